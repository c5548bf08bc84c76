// The common dialogs: the library loaded by name, the hook window as each
// dialog's owner (a Help press reaches the caller as the Help key), the
// focus kept where it was, and the results copied back into the caller's
// records.
#include <algorithm>
#include <array>
#include <string>

#include "dialogs/dialogs_state.h"
#include "dialogs/hook_window.h"
#include "frame/export_impl.h"
#include "platform/gdi/gdi.h"
#include "qzutil/little_endian.h"
#include "qzutil/win31_records.h"
#include "qzutil/record_layouts.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"
#include "platform/memory/global_heap.h"
#include "platform/user/user.h"

namespace qz::dialogs {

namespace {

constexpr std::uint16_t kVkHelp = 0x2F;

// --- the pieces every dialog export shares ---

void dialog_callback(Library& lib, user::Window, std::uint16_t message, std::uint16_t, std::int32_t) {
    const State& s = state(lib);
    if (s.help_message != 0 && message == s.help_message)
        lib.user().post_message(s.saved_owner, user::WM_KEYDOWN, kVkHelp, 1);
}

FarPtr data_at(Library& lib, std::uint16_t offset) {
    State& s = state(lib);
    if (s.data == 0) s.data = lib.memory().map_block(segment::kSize);
    return {s.data, offset};
}

// The dialog's owner: the hook window when this call could attach the
// dialog callback, else the caller's window. Only the call that attached
// detaches, so a dialog of another family opened on top leaves the outer
// dialog's owner and help forwarding in place.
class Attachment {
public:
    Attachment(Library& lib, user::Window caller) : lib_(lib), owner_(caller) {
        State& s = state(lib);
        if (s.help_message == 0) s.help_message = lib.user().register_window_message("commdlg_help");
        if (s.attached) return;
        define_routine(lib, kDialogCallback, &dialog_callback);
        const std::int16_t hook = attach(lib, kDialogCallback);
        // Without a hook window the dialog is owned by the caller's window,
        // which then gets the help message itself.
        if (hook <= 0) return;
        s.saved_owner = caller;
        s.attached = true;
        attached_here_ = true;
        owner_ = static_cast<user::Window>(hook);
    }
    ~Attachment() { end(); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    user::Window owner() const { return owner_; }
    void end() {
        if (!attached_here_) return;
        attached_here_ = false;
        detach(lib_, kDialogCallback);
        state(lib_).attached = false;
    }

private:
    Library& lib_;
    user::Window owner_;
    bool attached_here_ = false;
};

// The window that had the focus before the dialog.
class FocusKeeper {
public:
    explicit FocusKeeper(Library& lib) : lib_(lib), noted_(lib.user().focus()) {}
    ~FocusKeeper() { restore(); }
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;
    void restore() {
        if (done_) return;
        done_ = true;
        lib_.user().set_focus(noted_);
    }

private:
    Library& lib_;
    user::Window noted_;
    bool done_ = false;
};

// Calls a dialog entry with the structure's address: TRUE or not.
bool call_dialog(Library& lib, Entry entry, FarPtr structure) {
    const std::uint32_t argument = structure.raw();
    const auto result = lib.kernel().call_procedure(state(lib).entries[entry], {&argument, 1});
    return result.value_or(0) != 0;
}

// What every dialog export does around its dialog, written once: the
// library loaded and the family's dialog not open already (its own event
// code may not open it again), then the dialog shown owned by the hook
// window, and the focus given back after it.
class DialogCall {
public:
    // Loads the library and marks the family's dialog open; refused(), with
    // the library error code set, when it cannot open.
    DialogCall(Library& lib, bool State::*busy) : lib_(lib) {
        if (!load_common_dialogs(lib)) {
            lib.set_error_code(kNotLoaded);
            return;
        }
        bool& flag = state(lib).*busy;
        if (flag) {
            lib.set_error_code(kBusy);
            return;
        }
        flag = true;
        busy_ = &flag;
    }
    ~DialogCall() { close(); }
    DialogCall(const DialogCall&) = delete;
    DialogCall& operator=(const DialogCall&) = delete;
    bool refused() const { return busy_ == nullptr; }

    // Shows the dialog of `entry` with its record, the record's owner field
    // set to the hook window over `caller`; the family's dialog is closed
    // after. Whether the person confirmed.
    bool show(Entry entry, FarPtr record, std::uint16_t owner_field, user::Window caller) {
        Attachment attachment(lib_, caller);
        lib_.memory().write_u16(record.plus(owner_field), attachment.owner());
        FocusKeeper focus(lib_);
        const bool chosen = call_dialog(lib_, entry, record);
        close();
        focus.restore();
        attachment.end();
        return chosen;
    }

private:
    void close() {
        if (busy_ != nullptr) *busy_ = false;
        busy_ = nullptr;
    }

    Library& lib_;
    bool* busy_ = nullptr;
};

std::int16_t extended_error(Library& lib) {
    const auto result = lib.kernel().call_procedure(state(lib).entries[kExtendedError], {});
    return static_cast<std::int16_t>(result.value_or(0));
}

HostString string_field(Library& lib, FarPtr record, std::uint16_t offset) {
    return HostString{lib.memory().read_u32(record.plus(offset))};
}

// Appends text and a NUL at `at` within [begin, end); false when it does
// not fit.
bool append_text(mem::AddressSpace& memory, FarPtr& at, std::uint32_t end, std::span<const std::uint8_t> text) {
    if (at.offset() + text.size() + 1 > end) return false;
    auto out = memory.span(at, static_cast<std::uint32_t>(text.size() + 1));
    std::copy(text.begin(), text.end(), out.begin());
    out[text.size()] = 0;
    at = at.plus(static_cast<std::uint16_t>(text.size() + 1));
    return true;
}

}  // namespace

void State::at_exit(Library& lib) {
    dialog_clean_up(lib);
    if (data != 0) lib.memory().unmap_block(data);
    data = 0;
}

void dialog_clean_up(Library& lib) {
    State& s = state(lib);
    if (s.attached) {
        detach(lib, kDialogCallback);
        s.attached = false;
    }
    if (s.library != 0) lib.kernel().free_library(s.library);
    s.library = 0;
    s.entries = {};
}

bool load_common_dialogs(Library& lib) {
    State& s = state(lib);
    if (s.library != 0) return true;
    // The dialogs need the window manager for their windows and the focus.
    if (!lib.has_user()) return false;
    kernel::Kernel& kernel = lib.kernel();
    const kernel::Instance loaded = kernel.load_library(lib.dos(), kCommonDialogLibrary);
    if (loaded < 32) {
        dialog_clean_up(lib);
        return false;
    }
    s.library = loaded;
    for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
        s.entries[i] = kernel.get_proc_address(loaded, kEntryNames[i]);
        if (s.entries[i].is_null()) {
            dialog_clean_up(lib);
            return false;
        }
    }
    return true;
}

}  // namespace qz::dialogs

namespace qz::impl {

using namespace qz::dialogs;

std::int16_t QZLOADCOMMDLG(Library& lib) { return load_common_dialogs(lib) ? 0 : -1; }

std::int16_t QZSETFONT(Library& lib, std::int16_t window, std::int16_t redraw, FarPtr font) {
    const auto bytes = lib.memory().span(font, win31::logfont::kBytes);
    const gdi::Font made =
        lib.gdi().create_font(std::span<const std::uint8_t, win31::logfont::kBytes>(bytes.data(), win31::logfont::kBytes));
    if (made != 0 && lib.has_user())
        lib.user().send_message(static_cast<user::Window>(window), user::WM_SETFONT, made,
                                          static_cast<std::uint16_t>(redraw));
    return static_cast<std::int16_t>(made);
}

std::int32_t QZCHOOSECOLOR(Library& lib, std::int16_t owner, std::int32_t color, FarPtr custom_colors,
                           std::int32_t flags) {
    DialogCall call(lib, &State::color_busy);
    if (call.refused()) return 0;
    lib.clear_error_code();
    mem::AddressSpace& memory = lib.memory();
    const FarPtr cc = data_at(lib, segment::kChooseColor);
    std::fill_n(memory.span(cc, win31::choosecolor::kBytes).begin(), win31::choosecolor::kBytes, std::uint8_t{0});
    memory.write_u32(cc, win31::choosecolor::kBytes);
    memory.write_i32(cc.plus(win31::choosecolor::kResult), color);
    memory.write_u32(cc.plus(win31::choosecolor::kCustomColors), custom_colors.raw());
    memory.write_i32(cc.plus(win31::choosecolor::kFlags), flags);
    const bool chosen = call.show(kChooseColor, cc, win31::choosecolor::kOwner, static_cast<user::Window>(owner));
    if (!chosen) {
        const std::int16_t error = extended_error(lib);
        // A cancel is told apart from a choice of black.
        lib.set_error_code(error == 0 ? kNotLoaded : error);
        return 0;
    }
    return memory.read_i32(cc.plus(win31::choosecolor::kResult));
}

namespace {

namespace ofn_ = win31::openfilename;
namespace info_ = layout::file_dialog_info;

// The file dialog's work block: the file name field, then the filter list.
constexpr std::uint32_t kWorkParagraphs = 1316;
constexpr std::uint16_t kFileField = 256, kFilterStart = 256;
constexpr std::uint32_t kWorkBytes = kWorkParagraphs * 16;

// The filter list: (description, pattern) pairs, a pair without a
// description skipped, an empty text at the end. Pairs that would not fit
// the block (with the final NUL) are left out, the list kept whole. False,
// the error code set, for a description without a pattern.
bool copy_filter_list(Library& lib, FarPtr info, FarPtr filters, FarPtr work) {
    mem::AddressSpace& memory = lib.memory();
    FarPtr at = work.plus(kFilterStart);
    const std::int16_t count = memory.read_i16(info.plus(info_::filter_count.offset));  // a negative count is no pairs
    bool full = false;
    for (std::int16_t i = 0; i < count; ++i) {
        const FarPtr pair = huge_add(filters, static_cast<std::uint32_t>(i) * 8);  // a huge array runs on
        const auto description = lib.text_of(string_field(lib, pair, 0));
        if (description.empty()) continue;
        const auto pattern = lib.text_of(string_field(lib, pair, 4));
        if (pattern.empty()) {
            lib.set_error_code(kEmptyPattern);
            return false;
        }
        if (full) continue;
        const FarPtr before = at;
        if (!append_text(memory, at, kWorkBytes - 1, description) || !append_text(memory, at, kWorkBytes - 1, pattern)) {
            at = before;
            full = true;
        }
    }
    memory.write_u8(at, 0);  // the closing empty text
    return true;
}

// Initial directory, title and default extension, one after another in the
// family's segment; each is cut to what is left of the area (with room for
// the NULs). Where each went.
std::array<FarPtr, 3> copy_file_texts(Library& lib, FarPtr info) {
    mem::AddressSpace& memory = lib.memory();
    std::array<FarPtr, 3> texts;
    FarPtr text_at = data_at(lib, segment::kFileTexts);
    const std::uint32_t texts_end = segment::kFileTexts + segment::kFileTextsSize;
    const std::uint16_t fields[3] = {info_::initial_dir.offset, info_::title.offset, info_::default_extension.offset};
    for (int i = 0; i < 3; ++i) {
        const auto text = lib.text_of(string_field(lib, info, fields[i]));
        const std::size_t room = texts_end - text_at.offset() - static_cast<std::size_t>(3 - i);
        texts[i] = text_at;
        append_text(memory, text_at, texts_end, text.first(std::min(text.size(), room)));
    }
    return texts;
}

// The dialog's record, but for its owner.
void fill_open_file_name(mem::AddressSpace& memory, FarPtr ofn, FarPtr info, FarPtr work,
                         const std::array<FarPtr, 3>& texts) {
    std::fill_n(memory.span(ofn, ofn_::kBytes).begin(), ofn_::kBytes, std::uint8_t{0});
    memory.write_u32(ofn, ofn_::kBytes);
    memory.write_u32(ofn.plus(ofn_::kFilter), work.plus(kFilterStart).raw());
    memory.write_u32(ofn.plus(ofn_::kFilterIndex), memory.read_u32(info.plus(info_::filter_index.offset)));
    memory.write_u32(ofn.plus(ofn_::kFile), work.raw());
    memory.write_u32(ofn.plus(ofn_::kMaxFile), kFileField);
    memory.write_u32(ofn.plus(ofn_::kInitialDir), texts[0].raw());
    memory.write_u32(ofn.plus(ofn_::kTitle), texts[1].raw());
    memory.write_u32(ofn.plus(ofn_::kFlags), memory.read_u32(info.plus(info_::flags.offset)));
    memory.write_u32(ofn.plus(ofn_::kDefaultExtension), texts[2].raw());
}

// The confirmed dialog's filter, flags and name offsets into the caller's
// record (the offsets counted from 1); the chosen name is the result.
HostString give_file_choice(Library& lib, FarPtr info, FarPtr ofn, FarPtr work) {
    mem::AddressSpace& memory = lib.memory();
    memory.write_u32(info.plus(info_::filter_index.offset), memory.read_u32(ofn.plus(ofn_::kFilterIndex)));
    memory.write_u32(info.plus(info_::flags.offset), memory.read_u32(ofn.plus(ofn_::kFlags)));
    memory.write_u16(info.plus(info_::file_offset.offset), static_cast<std::uint16_t>(memory.read_u16(ofn.plus(ofn_::kFileOffset)) + 1));
    memory.write_u16(info.plus(info_::extension_offset.offset), static_cast<std::uint16_t>(memory.read_u16(ofn.plus(ofn_::kFileExtension)) + 1));
    const auto field = memory.span(work, kFileField);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    lib.clear_error_code();
    return lib.string_result(std::span<const std::uint8_t>(field.begin(), end));
}

HostString file_dialog(Library& lib, FarPtr info, FarPtr filters, Entry entry) {
    DialogCall call(lib, &State::file_busy);
    if (call.refused()) return lib.empty_result();
    lib.clear_error_code();
    mem::AddressSpace& memory = lib.memory();
    Library::ScopedBlock work(lib, kWorkParagraphs);
    if (!work) {
        lib.set_error_code(kNoWorkBlock);
        return lib.empty_result();
    }
    if (!copy_filter_list(lib, info, filters, work.address())) return lib.empty_result();
    // The initial file name: cut to the field's 255 characters.
    const auto file_name = lib.text_of(string_field(lib, info, info_::file_name.offset));
    FarPtr name_at = work.address();
    append_text(memory, name_at, kFileField, file_name.first(std::min<std::size_t>(file_name.size(), kFileField - 1)));
    const std::array<FarPtr, 3> texts = copy_file_texts(lib, info);

    const FarPtr ofn = data_at(lib, segment::kOpenFileName);
    fill_open_file_name(memory, ofn, info, work.address(), texts);
    if (!call.show(entry, ofn, ofn_::kOwner, memory.read_u16(info.plus(info_::owner.offset)))) {
        lib.set_error_code(extended_error(lib));
        return lib.empty_result();
    }
    return give_file_choice(lib, info, ofn, work.address());
}

}  // namespace

HostString QZGETOPENFILENAME(Library& lib, FarPtr info, FarPtr filters) {
    return file_dialog(lib, info, filters, kGetOpenFilename);
}

HostString QZGETSAVEFILENAME(Library& lib, FarPtr info, FarPtr filters) {
    return file_dialog(lib, info, filters, kGetSaveFilename);
}

std::int16_t QZCHOOSEFONT(Library& lib, FarPtr font, FarPtr info) {
    DialogCall call(lib, &State::font_busy);
    if (call.refused()) return -1;
    mem::AddressSpace& memory = lib.memory();
    user::User& user = lib.user();
    constexpr std::uint16_t kInfoBytes = layout::font_dialog_info::kBytes;
    static_assert(kInfoBytes == win31::choosefont::kBytes - win31::choosefont::kOwner);
    const FarPtr cf = data_at(lib, segment::kChooseFont);
    memory.write_u32(cf, win31::choosefont::kBytes);
    std::array<std::uint8_t, kInfoBytes> fields{};
    memory.read(info, fields);
    memory.write(cf.plus(win31::choosefont::kOwner), fields);
    memory.write_u32(cf.plus(win31::choosefont::kLogFont), font.raw());
    memory.span(font, win31::logfont::kBytes);  // the dialog reads and writes the whole LOGFONT
    const user::Window caller = memory.read_u16(cf.plus(win31::choosefont::kOwner));
    const std::uint16_t caller_dc = memory.read_u16(cf.plus(win31::choosefont::kDc));
    const std::uint16_t taken_dc = caller_dc == 0 ? user.get_dc(caller) : 0;
    if (taken_dc != 0) memory.write_u16(cf.plus(win31::choosefont::kDc), taken_dc);

    const bool chosen = call.show(kChooseFont, cf, win31::choosefont::kOwner, caller);

    memory.write_u16(cf.plus(win31::choosefont::kOwner), caller);
    memory.write_u16(cf.plus(win31::choosefont::kDc), caller_dc);
    if (taken_dc != 0) user.release_dc(caller, taken_dc);
    memory.read(cf.plus(win31::choosefont::kOwner), fields);
    memory.write(info, fields);
    if (!chosen) {
        lib.set_error_code(extended_error(lib));
        return -1;
    }
    return 0;
}

namespace {

constexpr std::int16_t kNoDeviceModeEntry = 4101;  // 0x1005
constexpr std::int16_t kNoDeviceNames = 4103;      // 0x1007
constexpr std::int16_t kDefaultNotSet = 4104;      // 0x1008: the profile could not be written

// Unlocks a global block on every path.
class LockedBlock {
public:
    LockedBlock(mem::GlobalHeap& heap, mem::GlobalHandle handle)
        : heap_(heap), handle_(handle), at_(handle != 0 ? heap.lock(handle) : FarPtr{}) {}
    ~LockedBlock() {
        if (!at_.is_null()) heap_.unlock(handle_);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    FarPtr at() const { return at_; }

private:
    mem::GlobalHeap& heap_;
    mem::GlobalHandle handle_;
    FarPtr at_;
};

// Makes the printer of the device-names block the system's default: its
// settings through the driver's ExtDeviceMode, the [windows] device= line,
// and WM_WININICHANGE to every top-level window. The profile changes, the
// driver's and the device line, are made together in one rewrite: all of
// them or none.
std::int16_t make_default_printer(Library& lib, mem::GlobalHandle dev_names, mem::GlobalHandle dev_mode) {
    if (dev_names == 0) return kNoDeviceNames;
    mem::AddressSpace& memory = lib.memory();
    kernel::Kernel& kernel = lib.kernel();
    LockedBlock names(lib.global_heap(), dev_names);
    LockedBlock mode(lib.global_heap(), dev_mode);
    // A handle that names no block is no device-names block either.
    if (names.at().is_null()) return kNoDeviceNames;
    const FarPtr driver_at = names.at().plus(memory.read_u16(names.at().plus(win31::devnames::kDriverOffset)));
    const FarPtr device_at = names.at().plus(memory.read_u16(names.at().plus(win31::devnames::kDeviceOffset)));
    const FarPtr port_at = names.at().plus(memory.read_u16(names.at().plus(win31::devnames::kOutputOffset)));
    const std::string driver = memory.text(driver_at);
    const std::string device = memory.text(device_at);
    const std::string port = memory.text(port_at);

    kernel::Kernel::HeldProfileChanges profile_changes(kernel);
    const kernel::Instance loaded = kernel.load_library(lib.dos(), driver + ".DRV");
    // A driver that cannot be loaded skips the settings update; the
    // default is still set. So does a dialog without a device-mode block:
    // the driver has no settings to take.
    if (loaded >= 32) {
        const FarPtr entry = kernel.get_proc_address(loaded, "ExtDeviceMode");
        if (entry.is_null()) {
            kernel.free_library(loaded);
            return kNoDeviceModeEntry;
        }
        if (!mode.at().is_null()) {
            memory.write_u16(mode.at().plus(win31::devmode::kDriverExtra), 0);
            constexpr std::uint32_t kUpdateFromBuffer = 9;  // DM_UPDATE | DM_IN_BUFFER
            const std::array<std::uint32_t, 8> arguments{
                0, loaded, 0, device_at.raw(), port_at.raw(), mode.at().raw(), 0, kUpdateFromBuffer};
            kernel.call_procedure(entry, arguments);
        }
        kernel.free_library(loaded);
    }
    // A profile that could not be written (a full disk) leaves the old
    // default in place, and nobody is told of a change.
    if (!kernel.write_profile_string(lib.dos(), "windows", "device", device + "," + driver + "," + port) ||
        !profile_changes.write(lib.dos()))
        return kDefaultNotSet;
    const FarPtr windows_text = data_at(lib, segment::kWindowsText);
    memory.write(windows_text, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("windows"), 8));
    lib.user().send_message(user::HWND_BROADCAST, user::WM_WININICHANGE, 0,
                                      static_cast<std::int32_t>(windows_text.raw()));
    return 0;
}

std::int16_t print_dialog(Library& lib, FarPtr info, bool make_default) {
    DialogCall call(lib, &State::print_busy);
    if (call.refused()) return -1;
    mem::AddressSpace& memory = lib.memory();
    constexpr std::uint16_t kInfoBytes = layout::print_dialog_info::kBytes;
    static_assert(layout::print_dialog_info::copies.offset == win31::printdlg::kCopies - win31::printdlg::kOwner);
    const FarPtr pd = data_at(lib, segment::kPrintDlg);
    std::fill_n(memory.span(pd, win31::printdlg::kBytes).begin(), win31::printdlg::kBytes, std::uint8_t{0});
    memory.write_u32(pd, win31::printdlg::kBytes);
    std::array<std::uint8_t, kInfoBytes> fields{};
    memory.read(info, fields);
    memory.write(pd.plus(win31::printdlg::kOwner), fields);
    const bool confirmed =
        call.show(kPrintDlg, pd, win31::printdlg::kOwner, memory.read_u16(pd.plus(win31::printdlg::kOwner)));
    if (!confirmed) {
        lib.set_error_code(extended_error(lib));
        return -1;
    }
    const std::int16_t result =
        make_default ? make_default_printer(lib, memory.read_u16(pd.plus(win31::printdlg::kDevNames)), memory.read_u16(pd.plus(win31::printdlg::kDevMode))) : 0;
    std::array<std::uint8_t, kInfoBytes - 2> back{};
    memory.read(pd.plus(win31::printdlg::kDevMode), back);
    memory.write(info.plus(layout::print_dialog_info::dev_mode.offset), back);
    return result;
}

}  // namespace

std::int16_t QZPRINTDLG(Library& lib, FarPtr info) { return print_dialog(lib, info, false); }

std::int16_t QZPRINTDLGDEF(Library& lib, FarPtr info) { return print_dialog(lib, info, true); }

}  // namespace qz::impl
