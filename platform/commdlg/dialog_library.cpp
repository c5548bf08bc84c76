#include "platform/commdlg/dialog_library.h"
#include "platform/dos/dos.h"
#include "platform/kernel/module.h"
#include "platform/kernel/procedure.h"
#include "platform/memory/global_heap.h"
#include "qzutil/ascii.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/font_table.h"
#include "platform/machine.h"
#include "qzutil/little_endian.h"
#include "qzutil/win31_records.h"

namespace qz::commdlg {

namespace {

using namespace win31::choosecolor;
using namespace win31::openfilename;
using namespace win31::choosefont;
using namespace win31::printdlg;
using win31::devmode::DM_COPIES;
using win31::devmode::DM_ORIENTATION;
using win31::devmode::DM_PAPERSIZE;
using win31::devnames::DN_DEFAULTPRN;
namespace cc_ = win31::choosecolor;
namespace ofn_ = win31::openfilename;
namespace cf_ = win31::choosefont;
namespace pd_ = win31::printdlg;
namespace dm_ = win31::devmode;
namespace dn_ = win31::devnames;
namespace lf_ = win31::logfont;
constexpr std::uint16_t kFwNormal = 400, kFwBold = 700;

// The far address in a record's 32-bit field.
FarPtr far_at(const mem::AddressSpace& memory, FarPtr record, std::uint16_t offset) {
    return FarPtr::from_raw(memory.read_u32(record.plus(offset)));
}

std::string text_at(const mem::AddressSpace& memory, FarPtr at) {
    if (at.is_null()) return {};
    const auto t = memory.c_string(at);
    return {t.begin(), t.end()};
}

// Writes text and a NUL into a buffer of `size` bytes; false (nothing
// written) when it does not fit.
bool put_text(mem::AddressSpace& memory, FarPtr at, std::uint32_t size, std::string_view text) {
    if (at.is_null() || text.size() + 1 > size) return false;
    auto out = memory.span(at, static_cast<std::uint32_t>(text.size() + 1));
    std::copy(text.begin(), text.end(), out.begin());
    out[text.size()] = 0;
    return true;
}

using ascii::upper;

// The pairs of a filter list: description, NUL, patterns, NUL, ... and a
// second NUL at the end.
std::vector<DialogView::Filter> filter_pairs(const mem::AddressSpace& memory, FarPtr list) {
    std::vector<DialogView::Filter> pairs;
    if (list.is_null()) return pairs;
    FarPtr at = list;
    while (true) {
        const std::string description = text_at(memory, at);
        if (description.empty() || at.offset() + description.size() + 1 > 0xFFFF) break;
        at = at.plus(static_cast<std::uint16_t>(description.size() + 1));
        const std::string patterns = text_at(memory, at);
        if (patterns.empty()) break;
        pairs.push_back({description, patterns});
        if (at.offset() + patterns.size() + 1 > 0xFFFF) break;
        at = at.plus(static_cast<std::uint16_t>(patterns.size() + 1));
    }
    return pairs;
}

// One answer's words. Values may be quoted to hold blanks or ';'.
std::optional<Answer> parse_one(std::string_view text) {
    Answer a;
    bool action_seen = false;
    std::size_t i = 0;
    auto next_word = [&]() -> std::optional<std::string> {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) return std::nullopt;
        std::string word;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            if (text[i] == '"') {
                const std::size_t close = text.find('"', i + 1);
                if (close == std::string_view::npos) return std::string("\x01");  // unreadable
                word.append(text.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                word.push_back(text[i++]);
            }
        }
        return word;
    };
    auto number = [](std::string_view v) -> std::optional<std::uint32_t> {
        if (v.empty()) return std::nullopt;
        int base = 10;
        if (v.size() > 2 && (v.substr(0, 2) == "&H" || v.substr(0, 2) == "&h")) {
            base = 16;
            v.remove_prefix(2);
        }
        const std::string s(v);
        char* end = nullptr;
        const unsigned long n = std::strtoul(s.c_str(), &end, base);
        if (end == s.c_str() || *end != 0 || n > 0xFFFFFFFFul) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    };
    while (auto word = next_word()) {
        const std::string w = *word;
        if (w == "\x01") return std::nullopt;
        const std::size_t eq = w.find('=');
        const std::string key = w.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string{} : w.substr(eq + 1);
        auto u16 = [&](std::optional<std::uint16_t>& field) {
            const auto n = number(value);
            if (!n || *n > 0xFFFF) return false;
            field = static_cast<std::uint16_t>(*n);
            return true;
        };
        if (key == "ok" || key == "cancel") {
            if (action_seen) return std::nullopt;
            action_seen = true;
            a.action = key == "ok" ? Answer::Action::confirm : Answer::Action::cancel;
        } else if (key == "help") {
            a.help = true;
        } else if (key == "file") {
            a.file = value;
        } else if (key == "filter") {
            const auto n = number(value);
            if (!n) return std::nullopt;
            a.filter_index = *n;
        } else if (key == "readonly") {
            a.read_only = true;
        } else if (key == "color") {
            const auto n = number(value);
            if (!n) return std::nullopt;
            a.color = *n;
        } else if (key == "face") {
            a.face = value;
        } else if (key == "points") {
            std::optional<std::uint16_t> p;
            if (!u16(p)) return std::nullopt;
            a.points = *p;
        } else if (key == "bold") {
            a.bold = true;
        } else if (key == "italic") {
            a.italic = true;
        } else if (key == "underline") {
            a.underline = true;
        } else if (key == "strikeout") {
            a.strike_out = true;
        } else if (key == "printer") {
            a.printer = value;
        } else if (key == "copies") {
            if (!u16(a.copies)) return std::nullopt;
        } else if (key == "from") {
            if (!u16(a.from_page)) return std::nullopt;
        } else if (key == "to") {
            if (!u16(a.to_page)) return std::nullopt;
        } else if (key == "all" || key == "selection") {
            a.range = key == "all" ? Answer::Range::all : Answer::Range::selection;
        } else if (key == "portrait" || key == "landscape") {
            a.orientation = key == "portrait" ? win31::devmode::DMORIENT_PORTRAIT : win31::devmode::DMORIENT_LANDSCAPE;
        } else {
            return std::nullopt;
        }
    }
    if (!action_seen) return std::nullopt;
    return a;
}

}  // namespace

std::optional<std::vector<Answer>> parse_answers(std::string_view text) {
    std::vector<Answer> answers;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '"') quoted = !quoted;
        if (i == text.size() || (text[i] == ';' && !quoted)) {
            const std::string_view one = text.substr(start, i - start);
            start = i + 1;
            if (one.find_first_not_of(" \t") == std::string_view::npos) continue;
            auto a = parse_one(one);
            if (!a) return std::nullopt;
            answers.push_back(std::move(*a));
        }
    }
    return answers;
}

DialogLibrary::DialogLibrary(Machine& machine)
    : machine_(machine),
      printers_{{"HP LaserJet III", "HPPCL", "LPT1:"}, {"PostScript Printer", "PSCRIPT", "LPT2:"}} {}

std::optional<Answer> DialogLibrary::show(FarPtr record, std::uint16_t owner, const DialogView& shown_view) {
    if (!person_ && !person_error_.empty()) {
        report_problem("the dialogs cannot be shown: " + person_error_);
        error_ = CDERR_DIALOGFAILURE;
        return std::nullopt;
    }
    // The dialog is a window of its own and takes the focus while open.
    user::User* user = machine_.has_user() ? &machine_.user() : nullptr;
    const user::Window dialog = user ? user->create_window("#32770", "", 0) : 0;
    if (user && dialog != 0) user->set_focus(dialog);
    DialogUser& person = person_ ? *person_ : static_cast<DialogUser&>(scripted_);
    DialogView view = shown_view;
    view.press_help = [this, record, owner, dialog, has_help = view.has_help] {
        press_help(record, owner, dialog, has_help);
    };
    std::optional<Answer> taken = person.answer(view);
    if (taken) {
        ++shown_;
        if (taken->help) press_help(record, owner, dialog, view.has_help);
        if (taken->while_open) taken->while_open();
    }
    if (user && dialog != 0) user->destroy_window(dialog);
    if (!taken || taken->action == Answer::Action::cancel) return std::nullopt;
    return taken;
}

// --- ChooseColor ---
bool DialogLibrary::choose_color(FarPtr cc) {
    error_ = 0;
    mem::AddressSpace& memory = machine_.memory();
    if (memory.read_u32(cc) != cc_::kBytes) return fail(CDERR_STRUCTSIZE);
    const std::uint32_t flags = memory.read_u32(cc.plus(cc_::kFlags));
    if ((flags & CC_ENABLEHOOK) && memory.read_u32(cc.plus(cc_::kHook)) == 0) return fail(CDERR_NOHOOK);
    if ((flags & CC_ENABLETEMPLATE) && memory.read_u32(cc.plus(cc_::kTemplateName)) == 0) return fail(CDERR_NOTEMPLATE);
    if ((flags & CC_ENABLETEMPLATE) && memory.read_u16(cc.plus(cc_::kInstance)) == 0) return fail(CDERR_NOHINSTANCE);
    // The dialog shows the 16 custom colours: their table must be there.
    const FarPtr custom = far_at(memory, cc, cc_::kCustomColors);
    if (custom.is_null()) return fail(CDERR_INITIALIZATION);
    memory.span(custom, cc_::kCustomColorCount * 4);
    DialogView view;
    view.kind = DialogView::Kind::color;
    view.has_help = (flags & CC_SHOWHELP) != 0;
    view.full_open = (flags & CC_FULLOPEN) != 0 && (flags & CC_PREVENTFULLOPEN) == 0;
    // Without CC_RGBINIT the dialog opens on black, so an OK without a
    // choice gives black.
    view.color = (flags & CC_RGBINIT) ? memory.read_u32(cc.plus(cc_::kResult)) & 0x00FFFFFF : 0;
    for (std::uint16_t i = 0; i < cc_::kCustomColorCount; ++i)
        view.custom_colors[i] = memory.read_u32(custom.plus(static_cast<std::uint16_t>(i * 4)));
    const auto answer = show(cc, memory.read_u16(cc.plus(cc_::kOwner)), view);
    if (!answer) return false;
    memory.write_u32(cc.plus(cc_::kResult), answer->color.value_or(view.color) & 0x00FFFFFF);
    if (answer->custom_colors)
        for (std::uint16_t i = 0; i < cc_::kCustomColorCount; ++i)
            memory.write_u32(custom.plus(static_cast<std::uint16_t>(i * 4)), (*answer->custom_colors)[i] & 0x00FFFFFF);
    return true;
}

// --- GetOpenFileName / GetSaveFileName ---
bool DialogLibrary::get_open_file_name(FarPtr ofn) { return file_dialog(ofn, false); }
bool DialogLibrary::get_save_file_name(FarPtr ofn) { return file_dialog(ofn, true); }

bool DialogLibrary::file_dialog(FarPtr ofn, bool save) {
    error_ = 0;
    mem::AddressSpace& memory = machine_.memory();
    if (memory.read_u32(ofn) != ofn_::kBytes) return fail(CDERR_STRUCTSIZE);
    std::uint32_t flags = memory.read_u32(ofn.plus(ofn_::kFlags));
    if ((flags & OFN_ENABLEHOOK) && memory.read_u32(ofn.plus(ofn_::kHook)) == 0) return fail(CDERR_NOHOOK);
    if ((flags & OFN_ENABLETEMPLATE) && memory.read_u32(ofn.plus(ofn_::kTemplateName)) == 0) return fail(CDERR_NOTEMPLATE);
    if ((flags & OFN_ENABLETEMPLATE) && memory.read_u16(ofn.plus(ofn_::kInstance)) == 0) return fail(CDERR_NOHINSTANCE);
    const FarPtr file = far_at(memory, ofn, ofn_::kFile);
    const std::uint32_t max_file = memory.read_u32(ofn.plus(ofn_::kMaxFile));
    if (file.is_null() || max_file == 0) return fail(CDERR_INITIALIZATION);
    // The initial name is read (and the whole buffer must be there) before
    // the dialog opens.
    memory.span(file, std::min<std::uint32_t>(max_file, 0xFFFF - file.offset() + 1));
    const std::string initial_dir = text_at(memory, far_at(memory, ofn, ofn_::kInitialDir));
    const std::string default_ext = text_at(memory, far_at(memory, ofn, ofn_::kDefaultExtension));
    const FarPtr filter = far_at(memory, ofn, ofn_::kFilter);
    if (!filter.is_null()) memory.c_string(filter);

    DialogView view;
    view.kind = save ? DialogView::Kind::save_file : DialogView::Kind::open_file;
    view.has_help = (flags & OFN_SHOWHELP) != 0;
    view.title = text_at(memory, far_at(memory, ofn, ofn_::kTitle));
    view.filters = filter_pairs(memory, filter);
    view.filter_index = std::max<std::uint32_t>(memory.read_u32(ofn.plus(ofn_::kFilterIndex)), 1);
    view.initial_dir = initial_dir;
    view.initial_name = text_at(memory, file);
    view.default_extension = default_ext;
    view.file_must_exist = (flags & OFN_FILEMUSTEXIST) != 0;
    view.path_must_exist = (flags & OFN_PATHMUSTEXIST) != 0;
    view.overwrite_prompt = (flags & OFN_OVERWRITEPROMPT) != 0;
    view.show_read_only = (flags & OFN_HIDEREADONLY) == 0;
    view.read_only = (flags & OFN_READONLY) != 0;
    if (dos::NativePaths* native = machine_.dos().native_paths()) {
        view.initial_dir_host = native->native_path_of(initial_dir).value_or(std::string{});
        view.to_dos_path = [native](const std::string& path) {
            const dos::DosPathOf of = native->dos_path_of(path);
            return DialogView::DosPath{of.path, of.refusal};
        };
    } else {
        view.to_dos_path = [](const std::string&) {
            return DialogView::DosPath{{}, "This machine's drives are not on this computer's files."};
        };
    }
    add_drive_places(view);

    std::optional<Answer> answer;
    std::string path;
    while ((answer = show(ofn, memory.read_u16(ofn.plus(ofn_::kOwner)), view))) {
        std::string name = answer->file;
        if (name.empty()) name = text_at(memory, file);
        if (name.empty()) continue;  // OK with an empty name does nothing
        // A bare name is in the directory the dialog shows.
        if (name.find_first_of("\\:") == std::string::npos && !initial_dir.empty())
            name = initial_dir + (initial_dir.back() == '\\' ? "" : "\\") + name;
        const std::size_t base = name.find_last_of("\\:") + 1;
        if (name.find('.', base) == std::string::npos && !default_ext.empty()) name += "." + default_ext.substr(0, 3);
        // The dialog refuses a file or path that must exist and does not:
        // the person is told and answers again.
        if (!(flags & OFN_NOVALIDATE) && (flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST))) {
            const auto attributes = machine_.dos().get_attributes(name);
            const bool file_missing = !attributes.ok() || (attributes.value & 0x10) != 0;
            const std::string dir = base > 0 ? name.substr(0, base - 1) : std::string{};
            const bool dir_missing = !dir.empty() && dir.back() != ':' && !machine_.dos().get_attributes(dir).ok();
            if (((flags & OFN_FILEMUSTEXIST) && file_missing) || ((flags & OFN_PATHMUSTEXIST) && dir_missing))
                continue;
        }
        path = name;
        break;
    }
    if (!answer) return false;

    const std::size_t base = path.find_last_of("\\:") + 1;
    const std::size_t dot = path.find('.', base);
    if (path.size() + 1 > max_file) {
        // The size needed goes in the buffer's first word, as Windows does.
        if (max_file >= 2) memory.write_u16(file, static_cast<std::uint16_t>(std::min<std::size_t>(path.size() + 1, 0xFFFF)));
        return fail(FNERR_BUFFERTOOSMALL);
    }
    const FarPtr title = far_at(memory, ofn, ofn_::kFileTitle);
    const std::string file_title = path.substr(base);
    if (!title.is_null() && !put_text(memory, title, memory.read_u32(ofn.plus(ofn_::kMaxFileTitle)), file_title))
        return fail(FNERR_BUFFERTOOSMALL);
    put_text(memory, file, max_file, path);
    memory.write_u16(ofn.plus(ofn_::kFileOffset), static_cast<std::uint16_t>(base));
    // No extension: the offset of the terminating NUL.
    memory.write_u16(ofn.plus(ofn_::kFileExtension), static_cast<std::uint16_t>(dot == std::string::npos ? path.size() : dot + 1));
    if (answer->filter_index) memory.write_u32(ofn.plus(ofn_::kFilterIndex), *answer->filter_index);
    flags &= ~(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
    if (answer->read_only) flags |= OFN_READONLY;
    const std::string extension = dot == std::string::npos ? std::string{} : path.substr(dot + 1);
    if (!default_ext.empty() && upper(extension) != upper(default_ext)) flags |= OFN_EXTENSIONDIFFERENT;
    memory.write_u32(ofn.plus(ofn_::kFlags), flags);
    return true;
}

// --- ChooseFont ---
bool DialogLibrary::choose_font(FarPtr cf) {
    error_ = 0;
    mem::AddressSpace& memory = machine_.memory();
    if (memory.read_u32(cf) != cf_::kBytes) return fail(CDERR_STRUCTSIZE);
    const std::uint32_t flags = memory.read_u32(cf.plus(cf_::kFlags));
    if ((flags & CF_ENABLEHOOK) && memory.read_u32(cf.plus(cf_::kHook)) == 0) return fail(CDERR_NOHOOK);
    if ((flags & CF_ENABLETEMPLATE) && memory.read_u32(cf.plus(cf_::kTemplateName)) == 0) return fail(CDERR_NOTEMPLATE);
    if ((flags & CF_ENABLETEMPLATE) && memory.read_u16(cf.plus(cf_::kInstance)) == 0) return fail(CDERR_NOHINSTANCE);
    const FarPtr logfont = far_at(memory, cf, cf_::kLogFont);
    if (logfont.is_null()) return fail(CDERR_INITIALIZATION);
    memory.span(logfont, static_cast<std::uint32_t>(gdi::kLogFontSize));
    // Fonts to list: screen fonts, or a printer's through its context.
    if ((flags & (CF_SCREENFONTS | CF_PRINTERFONTS)) == 0) return fail(CFERR_NOFONTS);
    if ((flags & CF_PRINTERFONTS) && !(flags & CF_SCREENFONTS) && memory.read_u16(cf.plus(cf_::kDc)) == 0)
        return fail(CFERR_NOFONTS);
    const std::uint16_t size_min = memory.read_u16(cf.plus(cf_::kSizeMin)), size_max = memory.read_u16(cf.plus(cf_::kSizeMax));
    if ((flags & CF_LIMITSIZE) && size_max < size_min) return fail(CFERR_MAXLESSTHANMIN);

    gdi::Gdi& gdi = machine_.gdi();
    std::optional<Answer> answer;
    const gdi::Face* face = nullptr;
    std::string face_name;
    DialogView view;
    view.kind = DialogView::Kind::font;
    view.has_help = (flags & CF_SHOWHELP) != 0;
    view.effects = (flags & CF_EFFECTS) != 0;
    for (const gdi::Face& f : gdi.faces())
        if (!(flags & CF_TTONLY) || f.true_type) view.faces.push_back(f.name);
    if (flags & CF_INITTOLOGFONTSTRUCT) {
        std::array<std::uint8_t, lf_::kBytes> initial{};
        memory.read(logfont, initial);
        const auto* face_text = reinterpret_cast<const char*>(initial.data() + lf_::kFaceName);
        view.face.assign(face_text, strnlen(face_text, lf_::kFaceNameSize));
        const auto height = static_cast<std::int16_t>(le::get16(initial, lf_::kHeight));
        const int pixels = height < 0 ? -height : height;
        if (pixels != 0) view.points = static_cast<std::uint16_t>((pixels * 72 + gdi::FontTable::kPixelsPerInch / 2) / gdi::FontTable::kPixelsPerInch);
        view.bold = le::get16(initial, lf_::kWeight) >= kFwBold;
        view.italic = initial[lf_::kItalic] != 0;
        view.underline = initial[lf_::kUnderline] != 0;
        view.strike_out = initial[lf_::kStrikeOut] != 0;
    }
    if (view.face.empty()) view.face = "MS Sans Serif";
    if (flags & CF_LIMITSIZE) {
        view.size_min = size_min;
        view.size_max = size_max;
    }
    view.color = memory.read_u32(cf.plus(cf_::kColors)) & 0x00FFFFFF;
    while ((answer = show(cf, memory.read_u16(cf.plus(cf_::kOwner)), view))) {
        face_name = answer->face;
        if (face_name.empty() && (flags & CF_INITTOLOGFONTSTRUCT)) {
            const auto bytes = memory.span(logfont.plus(lf_::kFaceName), gdi::kFaceNameSize);
            const auto* s = reinterpret_cast<const char*>(bytes.data());
            face_name.assign(s, strnlen(s, gdi::kFaceNameSize));
        }
        if (face_name.empty()) face_name = "MS Sans Serif";
        face = gdi.find_face(face_name);
        const std::uint16_t points = answer->points != 0 ? answer->points : 10;
        // The dialog keeps a face or size it cannot accept and the person
        // answers again.
        if ((flags & CF_FORCEFONTEXIST) && face == nullptr) continue;
        if ((flags & CF_TTONLY) && (face == nullptr || !face->true_type)) continue;
        if ((flags & CF_LIMITSIZE) && (points < size_min || points > size_max)) continue;
        if (face_name.size() >= gdi::kFaceNameSize) continue;
        break;
    }
    if (!answer) return false;

    const std::uint16_t points = answer->points != 0 ? answer->points : 10;
    std::array<std::uint8_t, gdi::kLogFontSize> lf{};
    le::put16(lf, lf_::kHeight,
              static_cast<std::uint16_t>(-((points * gdi::FontTable::kPixelsPerInch + 36) / 72)));
    le::put16(lf, lf_::kWeight, answer->bold ? kFwBold : kFwNormal);
    lf[lf_::kItalic] = answer->italic ? 1 : 0;
    lf[lf_::kUnderline] = (flags & CF_EFFECTS) && answer->underline ? 1 : 0;
    lf[lf_::kStrikeOut] = (flags & CF_EFFECTS) && answer->strike_out ? 1 : 0;
    lf[lf_::kCharSet] = face ? face->char_set : 0;
    lf[lf_::kOutPrecision] = 3;   // OUT_STROKE_PRECIS
    lf[lf_::kClipPrecision] = 2;  // CLIP_STROKE_PRECIS
    lf[lf_::kQuality] = 1;        // DRAFT_QUALITY
    lf[lf_::kPitchAndFamily] = face ? face->pitch_and_family : 0;
    const std::string name = face ? face->name : face_name;
    std::copy(name.begin(), name.end(), lf.begin() + lf_::kFaceName);
    memory.write(logfont, lf);
    memory.write_u16(cf.plus(cf_::kPointSize), static_cast<std::uint16_t>(points * 10));
    if ((flags & CF_EFFECTS) && answer->color) memory.write_u32(cf.plus(cf_::kColors), *answer->color & 0x00FFFFFF);
    std::uint16_t type = (answer->bold ? BOLD_FONTTYPE : 0) | (answer->italic ? ITALIC_FONTTYPE : 0);
    if (type == 0) type = REGULAR_FONTTYPE;
    type |= (face && face->printer) ? PRINTER_FONTTYPE : SCREEN_FONTTYPE;
    memory.write_u16(cf.plus(cf_::kFontType), type);
    return true;
}

// --- PrintDlg ---
std::optional<Printer> DialogLibrary::printer_named(std::string_view device) {
    for (const Printer& p : printers_)
        if (upper(p.device) == upper(device)) return p;
    return std::nullopt;
}

// The [windows] device= line: "device,driver,port".
std::optional<Printer> DialogLibrary::default_printer() {
    std::array<std::uint8_t, 256> buffer{};
    const std::uint16_t n =
        machine_.kernel().get_profile_string(machine_.dos(), "windows", "device", "", buffer);
    const std::string line(reinterpret_cast<const char*>(buffer.data()), n);
    const std::size_t c1 = line.find(','), c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
    if (c2 == std::string::npos) return std::nullopt;
    Printer p{line.substr(0, c1), line.substr(c1 + 1, c2 - c1 - 1), line.substr(c2 + 1)};
    if (p.device.empty() || p.driver.empty()) return std::nullopt;
    return p;
}

bool DialogLibrary::print_dialog(FarPtr pd) {
    error_ = 0;
    mem::AddressSpace& memory = machine_.memory();
    mem::GlobalHeap& heap = machine_.global_heap();
    if (memory.read_u32(pd) != pd_::kBytes) return fail(CDERR_STRUCTSIZE);
    const std::uint32_t flags = memory.read_u32(pd.plus(pd_::kFlags));
    if ((flags & PD_ENABLEPRINTHOOK) && memory.read_u32(pd.plus(pd_::kPrintHook)) == 0) return fail(CDERR_NOHOOK);
    if ((flags & PD_ENABLESETUPHOOK) && memory.read_u32(pd.plus(pd_::kSetupHook)) == 0) return fail(CDERR_NOHOOK);
    if ((flags & PD_ENABLEPRINTTEMPLATE) && memory.read_u32(pd.plus(pd_::kPrintTemplateName)) == 0) return fail(CDERR_NOTEMPLATE);
    if ((flags & PD_ENABLESETUPTEMPLATE) && memory.read_u32(pd.plus(pd_::kSetupTemplateName)) == 0) return fail(CDERR_NOTEMPLATE);
    const mem::GlobalHandle dev_mode_in = memory.read_u16(pd.plus(pd_::kDevMode));
    const mem::GlobalHandle dev_names_in = memory.read_u16(pd.plus(pd_::kDevNames));
    if ((flags & PD_RETURNDEFAULT) && (dev_mode_in != 0 || dev_names_in != 0)) return fail(PDERR_RETDEFFAILURE);
    if (printers_.empty()) return fail(PDERR_NODEVICES);

    // The printer shown first: the one of the caller's device-names block,
    // else the system's default.
    std::optional<Printer> printer;
    if (dev_names_in != 0) {
        const FarPtr names = heap.lock(dev_names_in);
        if (names.is_null()) return fail(CDERR_INITIALIZATION);
        const std::string device = text_at(memory, names.plus(memory.read_u16(names.plus(dn_::kDeviceOffset))));
        heap.unlock(dev_names_in);
        printer = printer_named(device);
        if (!printer) return fail(PDERR_PRINTERNOTFOUND);
    } else {
        printer = default_printer_on_first_use();
        if (!printer) return fail(PDERR_NODEFAULTPRN);
        const auto known = printer_named(printer->device);
        if (!known) return fail(PDERR_PRINTERNOTFOUND);
        printer->driver = known->driver;  // the port stays the one of the device= line
    }
    std::uint16_t copies = memory.read_u16(pd.plus(pd_::kCopies));
    std::uint16_t from = memory.read_u16(pd.plus(pd_::kFromPage)), to = memory.read_u16(pd.plus(pd_::kToPage));
    if (dev_mode_in != 0) {
        const FarPtr mode = heap.lock(dev_mode_in);
        if (mode.is_null()) return fail(CDERR_INITIALIZATION);
        if (memory.read_u32(mode.plus(dm_::kFields)) & DM_COPIES) copies = memory.read_u16(mode.plus(dm_::kCopies));
        heap.unlock(dev_mode_in);
    }

    std::uint16_t orientation = dm_::DMORIENT_PORTRAIT;
    std::uint32_t range_flags = flags;
    if (!(flags & PD_RETURNDEFAULT)) {
        DialogView view;
        view.kind = (flags & PD_PRINTSETUP) ? DialogView::Kind::print_setup : DialogView::Kind::print;
        view.has_help = (flags & PD_SHOWHELP) != 0;
        view.printers = printers_;
        for (std::size_t i = 0; i < printers_.size(); ++i)
            if (upper(printers_[i].device) == upper(printer->device)) view.printer = i;
        view.copies = copies == 0 ? 1 : copies;
        view.from_page = from;
        view.to_page = to;
        view.min_page = memory.read_u16(pd.plus(pd_::kMinPage));
        view.max_page = memory.read_u16(pd.plus(pd_::kMaxPage));
        view.page_numbers = (flags & PD_PAGENUMS) != 0;
        view.selection = (flags & PD_SELECTION) != 0 && !view.page_numbers;
        view.offers_pages = (flags & PD_NOPAGENUMS) == 0;
        view.offers_selection = (flags & PD_NOSELECTION) == 0;
        view.orientation = orientation;
        const auto answer = show(pd, memory.read_u16(pd.plus(pd_::kOwner)), view);
        if (!answer) return false;
        if (!answer->printer.empty()) {
            printer = printer_named(answer->printer);
            if (!printer) return fail(PDERR_PRINTERNOTFOUND);
        }
        if (answer->copies) copies = *answer->copies;
        if (answer->from_page) from = *answer->from_page;
        if (answer->to_page) to = *answer->to_page;
        if (answer->orientation) orientation = *answer->orientation;
        range_flags = print_range_flags(flags, *answer);
    }
    if (copies == 0) copies = 1;

    // The chosen printer's blocks replace the caller's.
    const mem::GlobalHandle dev_mode =
        heap.alloc(mem::GMEM_MOVEABLE | mem::GMEM_ZEROINIT, dm_::kBytes + kDriverExtraBytes);
    const std::uint16_t names_size = static_cast<std::uint16_t>(
        dn_::kTexts + printer->driver.size() + printer->device.size() + printer->port.size() + 3);
    const mem::GlobalHandle dev_names = heap.alloc(mem::GMEM_MOVEABLE | mem::GMEM_ZEROINIT, names_size);
    if (dev_mode == 0 || dev_names == 0) {
        if (dev_mode != 0) heap.free(dev_mode);
        if (dev_names != 0) heap.free(dev_names);
        return fail(CDERR_INITIALIZATION);  // CDERR_MEMALLOCFAILURE would say more; Windows 3.1 gives this
    }
    const FarPtr mode = heap.lock(dev_mode);
    put_text(memory, mode, 32, printer->device.substr(0, 31));
    memory.write_u16(mode.plus(dm_::kSpecVersion), dm_::kLayoutVersion);
    memory.write_u16(mode.plus(dm_::kDriverVersion), 0x0100);
    memory.write_u16(mode.plus(dm_::kSize), dm_::kBytes);
    memory.write_u16(mode.plus(dm_::kDriverExtra), kDriverExtraBytes);
    memory.write_u32(mode.plus(dm_::kFields), DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES);
    memory.write_u16(mode.plus(dm_::kOrientation), orientation);
    memory.write_u16(mode.plus(dm_::kPaperSize), dm_::DMPAPER_LETTER);
    memory.write_u16(mode.plus(dm_::kCopies), copies);
    heap.unlock(dev_mode);
    const FarPtr names = heap.lock(dev_names);
    std::uint16_t at = dn_::kTexts;
    auto put = [&](std::uint16_t field, const std::string& text) {
        memory.write_u16(names.plus(field), at);
        put_text(memory, names.plus(at), static_cast<std::uint32_t>(text.size() + 1), text);
        at = static_cast<std::uint16_t>(at + text.size() + 1);
    };
    put(dn_::kDriverOffset, printer->driver);
    put(dn_::kDeviceOffset, printer->device);
    put(dn_::kOutputOffset, printer->port);
    const auto system_default = default_printer();
    memory.write_u16(names.plus(dn_::kDefault),
                     system_default && upper(system_default->device) == upper(printer->device) ? DN_DEFAULTPRN : 0);
    heap.unlock(dev_names);
    // The caller's blocks are given up for the new ones, unless they are
    // locked: a locked block is in use (the library keeps its own blocks
    // locked), and freeing it would pull memory from under its user.
    if (dev_mode_in != 0 && heap.lock_count(dev_mode_in) == 0) heap.free(dev_mode_in);
    if (dev_names_in != 0 && heap.lock_count(dev_names_in) == 0) heap.free(dev_names_in);

    memory.write_u16(pd.plus(pd_::kDevMode), dev_mode);
    if (!gives_device_names_) {
        heap.free(dev_names);
        memory.write_u16(pd.plus(pd_::kDevNames), 0);
    } else {
        memory.write_u16(pd.plus(pd_::kDevNames), dev_names);
    }
    memory.write_u16(pd.plus(pd_::kDc), (flags & (PD_RETURNDC | PD_RETURNIC)) ? next_dc_++ : 0);
    memory.write_u32(pd.plus(pd_::kFlags), range_flags);
    if (range_flags & PD_PAGENUMS) {
        memory.write_u16(pd.plus(pd_::kFromPage), from);
        memory.write_u16(pd.plus(pd_::kToPage), to);
    }
    memory.write_u16(pd.plus(pd_::kCopies), copies);
    return true;
}

// --- the machine's modules ---

namespace {

FarPtr arg_ptr(std::span<const std::uint32_t> a, std::size_t i) {
    return i < a.size() ? FarPtr::from_raw(a[i]) : FarPtr{};
}

// ExtDeviceMode(hWnd, hModule, lpdmOutput, lpszDevice, lpszPort, lpdmInput,
// lpszProfile, wMode). With DM_UPDATE the settings of the input block are
// written to the profile section "device,port", as a driver keeps them.
std::uint32_t ext_device_mode(Machine& machine, std::span<const std::uint32_t> a) {
    constexpr std::uint32_t DM_UPDATE = 1, DM_COPY = 2, DM_IN_BUFFER = 8;
    if (a.size() < 8) return static_cast<std::uint32_t>(-1);
    mem::AddressSpace& memory = machine.memory();
    const std::uint32_t mode = a[7];
    if (mode == 0) return dm_::kBytes + kDriverExtraBytes;  // the size of the block
    const std::string device = text_at(memory, arg_ptr(a, 3));
    const std::string port = text_at(memory, arg_ptr(a, 4));
    const FarPtr input = arg_ptr(a, 5);
    if ((mode & DM_IN_BUFFER) == 0 || input.is_null() || device.empty()) return 1;  // IDOK, nothing to do
    memory.span(input, dm_::kBytes);
    const std::uint32_t fields = memory.read_u32(input.plus(dm_::kFields));
    if (mode & DM_UPDATE) {
        // The settings together, in one rewrite of the profile.
        const std::string section = device + "," + port;
        std::vector<kernel::ProfileChange> settings;
        auto set = [&](const char* key, std::uint16_t value) {
            settings.push_back({section, key, std::to_string(value)});
        };
        if (fields & DM_ORIENTATION) set("Orientation", memory.read_u16(input.plus(dm_::kOrientation)));
        if (fields & DM_PAPERSIZE) set("Paper Size", memory.read_u16(input.plus(dm_::kPaperSize)));
        if (fields & DM_COPIES) set("Copies", memory.read_u16(input.plus(dm_::kCopies)));
        if (!settings.empty()) machine.kernel().write_private_profile_strings(machine.dos(), settings, "WIN.INI");
    }
    if ((mode & DM_COPY) && !arg_ptr(a, 2).is_null()) {
        std::array<std::uint8_t, dm_::kBytes> block{};
        memory.read(input, block);
        memory.write(arg_ptr(a, 2), block);
    }
    return 1;  // IDOK
}

}  // namespace

kernel::Instance install_printer_driver(Machine& machine, std::string_view driver, bool with_ext_device_mode) {
    kernel::Kernel& k = machine.kernel();
    const std::string name = upper(driver);
    const kernel::Instance instance = k.add_system_library({name, k.system_directory() + "\\" + name + ".DRV", {}});
    if (with_ext_device_mode)
        k.add_procedure(instance, "ExtDeviceMode",
                        [&machine](std::span<const std::uint32_t> a) { return ext_device_mode(machine, a); });
    return instance;
}

void install_common_dialogs(Machine& machine, const DialogConfig& config) {
    auto library = std::make_unique<DialogLibrary>(machine);
    DialogLibrary& dialogs = *library;
    if (auto parsed = parse_answers(config.answers))
        for (Answer& a : *parsed) dialogs.queue(std::move(a));
    dialogs.set_problems_on_standard_error(config.problems_on_standard_error);
    if (config.provider != DialogProvider::scripted) {
        DesktopUser desktop = load_desktop_user(config.desktop_module);
        if (desktop.user) dialogs.set_person(std::move(desktop.user));
        else if (config.provider == DialogProvider::desktop) dialogs.set_person_missing(desktop.error);
        else report_desktop_stand_in(dialogs, config, desktop.error);
    }
    machine.install(std::unique_ptr<CommonDialogs>(std::move(library)));

    kernel::Kernel& k = machine.kernel();
    const kernel::Instance instance = k.add_system_library({std::string(kModuleName), k.system_directory() + "\\COMMDLG.DLL", {}});
    auto record = [&machine](bool (CommonDialogs::*dialog)(FarPtr)) {
        return [&machine, dialog](std::span<const std::uint32_t> a) -> std::uint32_t {
            return (machine.commdlg().*dialog)(arg_ptr(a, 0)) ? 1 : 0;
        };
    };
    k.add_procedure(instance, "ChooseColor", record(&CommonDialogs::choose_color));
    k.add_procedure(instance, "CommDlgExtendedError",
                    [&machine](std::span<const std::uint32_t>) { return machine.commdlg().extended_error(); });
    k.add_procedure(instance, "GetOpenFileName", record(&CommonDialogs::get_open_file_name));
    k.add_procedure(instance, "GetSaveFileName", record(&CommonDialogs::get_save_file_name));
    // GetFileTitle(lpszFile, lpszTitle, cbBuf): the name after the last
    // directory; 0, or the size needed when the buffer is too small.
    k.add_procedure(instance, "GetFileTitle", [&machine](std::span<const std::uint32_t> a) -> std::uint32_t {
        if (a.size() < 3) return static_cast<std::uint32_t>(-1);
        const std::string path = text_at(machine.memory(), arg_ptr(a, 0));
        const std::string title = path.substr(path.find_last_of("\\:") + 1);
        if (title.empty()) return static_cast<std::uint32_t>(-1);
        if (!put_text(machine.memory(), arg_ptr(a, 1), a[2] & 0xFFFF, title))
            return static_cast<std::uint32_t>(title.size() + 1);
        return 0;
    });
    // The find and replace boxes are modeless: they need a message loop
    // this machine does not run, so they are never made (no window).
    k.add_procedure(instance, "FindText", [](std::span<const std::uint32_t>) -> std::uint32_t { return 0; });
    k.add_procedure(instance, "ReplaceText", [](std::span<const std::uint32_t>) -> std::uint32_t { return 0; });
    k.add_procedure(instance, "PrintDlg", record(&CommonDialogs::print_dialog));
    k.add_procedure(instance, "ChooseFont", record(&CommonDialogs::choose_font));
    for (const Printer& p : dialogs.printers())
        if (k.find_module(upper(p.driver)) == 0) install_printer_driver(machine, p.driver);
}

}  // namespace qz::commdlg
