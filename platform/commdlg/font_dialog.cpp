// The font dialog (ChooseFont): the faces of the machine's font table
// offered, the person's choice checked against the record's limits, and the
// chosen font written as the record's LOGFONT.
#include <array>
#include <cstring>
#include <string>

#include "platform/commdlg/dialog_library.h"
#include "platform/commdlg/dialog_records.h"
#include "platform/gdi/font_table.h"
#include "platform/machine.h"
#include "qzutil/little_endian.h"
#include "qzutil/win31_records.h"

namespace qz::commdlg {

namespace {

using namespace win31::choosefont;
namespace cf_ = win31::choosefont;
namespace lf_ = win31::logfont;
// The bold weight is also the threshold when an initial weight is read: 700 and above counts as
// bold, anything less as normal.
constexpr std::uint16_t kFwNormal = 400, kFwBold = 700;
// Stands in for an answer of 0 points, both in the limit check and in give_font, so the size
// checked is the size written.
constexpr std::uint16_t kDefaultPoints = 10;

// The font the record's LOGFONT holds, as the dialog opens on it.
void show_initial_font(const mem::AddressSpace& memory, FarPtr logfont, DialogView& view) {
    std::array<std::uint8_t, lf_::kBytes> initial{};
    memory.read(logfont, initial);
    const auto* face_text = reinterpret_cast<const char*>(initial.data() + lf_::kFaceName);
    // A name that fills the field has no terminating zero, so the length is bounded by the field
    // size.
    view.face.assign(face_text, strnlen(face_text, lf_::kFaceNameSize));
    // The height is signed, and either sign is taken as a size in pixels; zero leaves the view's
    // points as they were.
    const auto height = static_cast<std::int16_t>(le::get16(initial, lf_::kHeight));
    const int pixels = height < 0 ? -height : height;
    // Adding half the divisor rounds to the nearest point. At 96 pixels per inch, a height of -13
    // gives (13 * 72 + 48) / 96 = 10 points.
    if (pixels != 0) view.points = static_cast<std::uint16_t>((pixels * 72 + gdi::FontTable::kPixelsPerInch / 2) / gdi::FontTable::kPixelsPerInch);
    view.bold = le::get16(initial, lf_::kWeight) >= kFwBold;
    view.italic = initial[lf_::kItalic] != 0;
    view.underline = initial[lf_::kUnderline] != 0;
    view.strike_out = initial[lf_::kStrikeOut] != 0;
}

DialogView font_view(const mem::AddressSpace& memory, FarPtr cf, std::uint32_t flags, const gdi::Gdi& gdi,
                     FarPtr logfont, std::uint16_t size_min, std::uint16_t size_max) {
    DialogView view;
    view.kind = DialogView::Kind::font;
    view.has_help = (flags & CF_SHOWHELP) != 0;
    view.effects = (flags & CF_EFFECTS) != 0;
    for (const gdi::Face& f : gdi.faces())
        if (!(flags & CF_TTONLY) || f.true_type) view.faces.push_back(f.name);
    if (flags & CF_INITTOLOGFONTSTRUCT) show_initial_font(memory, logfont, view);
    // Covers both a dialog opened without an initial font and an initial LOGFONT whose face name
    // is empty.
    if (view.face.empty()) view.face = "MS Sans Serif";
    if (flags & CF_LIMITSIZE) {
        view.size_min = size_min;
        view.size_max = size_max;
    }
    // The mask drops the top byte, leaving one byte each of red, green and blue. The colour is
    // read whether or not effects are offered.
    view.color = memory.read_u32(cf.plus(cf_::kColors)) & 0x00FFFFFF;
    return view;
}

// The face the person chose: the one named, else the record's own.
std::string answered_face(const mem::AddressSpace& memory, FarPtr logfont, std::uint32_t flags, const Answer& answer) {
    std::string face_name = answer.face;
    // The LOGFONT's name counts only when the flags say the caller filled it in; otherwise its
    // contents mean nothing here.
    if (face_name.empty() && (flags & CF_INITTOLOGFONTSTRUCT)) {
        const auto bytes = memory.span(logfont.plus(lf_::kFaceName), gdi::kFaceNameSize);
        const auto* s = reinterpret_cast<const char*>(bytes.data());
        face_name.assign(s, strnlen(s, gdi::kFaceNameSize));
    }
    if (face_name.empty()) face_name = "MS Sans Serif";
    return face_name;
}

// The dialog keeps a face or size it cannot accept and the person answers
// again.
bool font_refused(std::uint32_t flags, const gdi::Face* face, const std::string& face_name, std::uint16_t points,
                  std::uint16_t size_min, std::uint16_t size_max) {
    // Without this flag an unknown face is accepted, and give_font then writes the name as the
    // person gave it.
    if ((flags & CF_FORCEFONTEXIST) && face == nullptr) return true;
    // An unknown face is refused here too, since nothing shows it to be TrueType.
    if ((flags & CF_TTONLY) && (face == nullptr || !face->true_type)) return true;
    if ((flags & CF_LIMITSIZE) && (points < size_min || points > size_max)) return true;
    // A name as long as the field is refused because no room would be left for its terminating
    // zero; give_font copies the name without a length check of its own.
    return face_name.size() >= gdi::kFaceNameSize;
}

// The chosen font into the record: its LOGFONT, point size, colour and
// font type.
void give_font(mem::AddressSpace& memory, FarPtr cf, std::uint32_t flags, FarPtr logfont, const Answer& answer,
               const gdi::Face* face, const std::string& face_name) {
    const std::uint16_t points = answer.points != 0 ? answer.points : kDefaultPoints;
    // Starting from zeros clears the fields not set below and terminates the face name, so nothing
    // of the initial LOGFONT survives.
    std::array<std::uint8_t, gdi::kLogFontSize> lf{};
    // The height is negative, which in a LOGFONT means character height, and rounded to whole
    // pixels. At 96 pixels per inch, 12 points give (1152 + 36) / 72 = 16, stored as -16 in two's
    // complement.
    le::put16(lf, lf_::kHeight,
              static_cast<std::uint16_t>(-((points * gdi::FontTable::kPixelsPerInch + 36) / 72)));
    le::put16(lf, lf_::kWeight, answer.bold ? kFwBold : kFwNormal);
    lf[lf_::kItalic] = answer.italic ? 1 : 0;
    lf[lf_::kUnderline] = (flags & CF_EFFECTS) && answer.underline ? 1 : 0;
    lf[lf_::kStrikeOut] = (flags & CF_EFFECTS) && answer.strike_out ? 1 : 0;
    lf[lf_::kCharSet] = face ? face->char_set : 0;
    lf[lf_::kOutPrecision] = 3;   // OUT_STROKE_PRECIS
    lf[lf_::kClipPrecision] = 2;  // CLIP_STROKE_PRECIS
    lf[lf_::kQuality] = 1;        // DRAFT_QUALITY
    lf[lf_::kPitchAndFamily] = face ? face->pitch_and_family : 0;
    // A known face is written with the font table's own spelling of its name.
    const std::string name = face ? face->name : face_name;
    std::copy(name.begin(), name.end(), lf.begin() + lf_::kFaceName);
    memory.write(logfont, lf);
    // The record holds tenths of a point, so 12 points are written as 120.
    memory.write_u16(cf.plus(cf_::kPointSize), static_cast<std::uint16_t>(points * 10));
    if ((flags & CF_EFFECTS) && answer.color) memory.write_u32(cf.plus(cf_::kColors), *answer.color & 0x00FFFFFF);
    std::uint16_t type = (answer.bold ? BOLD_FONTTYPE : 0) | (answer.italic ? ITALIC_FONTTYPE : 0);
    // Regular is set only when neither bold nor italic is; the screen or printer bit is then added
    // to whichever style bits there are.
    if (type == 0) type = REGULAR_FONTTYPE;
    type |= (face && face->printer) ? PRINTER_FONTTYPE : SCREEN_FONTTYPE;
    memory.write_u16(cf.plus(cf_::kFontType), type);
}

}  // namespace

bool DialogLibrary::choose_font(FarPtr cf) {
    if (!enter(cf, rules::kFontRules)) return false;
    mem::AddressSpace& memory = machine_.memory();
    const std::uint32_t flags = memory.read_u32(cf.plus(cf_::kFlags));
    const FarPtr logfont = far_at(memory, cf, cf_::kLogFont);
    if (logfont.is_null()) return fail(CDERR_INITIALIZATION);
    // The returned bytes are not used: the call asks for the whole LOGFONT range before a dialog
    // is shown, not first when the answer is written.
    memory.span(logfont, static_cast<std::uint32_t>(gdi::kLogFontSize));
    // Fonts to list: screen fonts, or a printer's through its context.
    if ((flags & (CF_SCREENFONTS | CF_PRINTERFONTS)) == 0) return fail(CFERR_NOFONTS);
    // Printer fonts alone need a device context to come from; with screen fonts also asked for, a
    // zero one is accepted.
    if ((flags & CF_PRINTERFONTS) && !(flags & CF_SCREENFONTS) && memory.read_u16(cf.plus(cf_::kDc)) == 0)
        return fail(CFERR_NOFONTS);
    const std::uint16_t size_min = memory.read_u16(cf.plus(cf_::kSizeMin)), size_max = memory.read_u16(cf.plus(cf_::kSizeMax));
    // Equal limits pass and leave exactly one size to choose.
    if ((flags & CF_LIMITSIZE) && size_max < size_min) return fail(CFERR_MAXLESSTHANMIN);

    gdi::Gdi& gdi = machine_.gdi();
    const DialogView view = font_view(memory, cf, flags, gdi, logfont, size_min, size_max);
    std::optional<Answer> answer;
    const gdi::Face* face = nullptr;
    std::string face_name;
    // A refused answer shows the same view again, so the dialog reopens on the initial font and
    // not on the refused one. The loop ends with an accepted answer or with none.
    while ((answer = show(cf, memory.read_u16(cf.plus(cf_::kOwner)), view))) {
        face_name = answered_face(memory, logfont, flags, *answer);
        face = gdi.find_face(face_name);
        const std::uint16_t points = answer->points != 0 ? answer->points : kDefaultPoints;
        if (!font_refused(flags, face, face_name, points, size_min, size_max)) break;
    }
    // No answer means the person cancelled: the LOGFONT and the record's results stay unwritten,
    // and no error code is set here.
    if (!answer) return false;
    give_font(memory, cf, flags, logfont, *answer, face, face_name);
    return true;
}

}  // namespace qz::commdlg
