/*
 * Carries the library's window, font, LZ expansion and module calls to the 16-bit USER, GDI,
 * LZEXPAND and KERNEL through call16. Texts and records travel in a 512-byte block that each
 * service object reuses, so an answer must be copied out before the next call is prepared. Window
 * messages come the other way: register_class and create_window fill one shared table, and
 * QZ16_WindowProc looks there for the library's procedure. A library entry can be called by far
 * address only after it was looked up by name in the same object.
 */
#include "platform/win16/win16_services.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "platform/memory/address_space.h"
#include "platform/win16/win16_calls.h"

namespace qz::win16 {

namespace {

// A small block of 16-bit memory for what a 16-bit entry reads or writes
// through a far address (names, the keyboard table, the open-file record).
class Block16 {
public:
    // One block serves several arguments of a call at fixed offsets (0, 64 and 256 below), so
    // parts needed at the same time must not overlap.
    static constexpr std::uint32_t kSize = 512;
    explicit Block16(mem::AddressSpace& space) : space_(space) {}
    // The address space is used here once more, so it must outlive the block and the service that
    // holds it.
    ~Block16() {
        if (selector_ != 0) space_.unmap_block(selector_);
    }
    Block16(const Block16&) = delete;
    Block16& operator=(const Block16&) = delete;

    // The memory is taken at the first use and then kept, so later far addresses have the same
    // selector. After a failure the selector is still 0, and the next call tries again.
    FarPtr at(std::uint16_t offset = 0) {
        if (selector_ == 0) selector_ = space_.map_block(kSize);
        if (selector_ == 0) throw std::runtime_error("no 16-bit memory for a system call's arguments");
        return FarPtr(selector_, offset);
    }
    // A NUL-terminated copy of `text` at `offset`.
    FarPtr text(std::string_view text, std::uint16_t offset = 0) {
        // The NUL counts too: at offset 256 a text of 255 bytes fits and one of 256 throws. The
        // subtraction is unsigned, so the offset must not exceed kSize.
        if (text.size() + 1 > kSize - offset) throw std::length_error("a name too long for a system call");
        const FarPtr p = at(offset);
        auto to = space_.span(p, static_cast<std::uint32_t>(text.size() + 1));
        std::copy(text.begin(), text.end(), to.begin());
        to[text.size()] = 0;
        return p;
    }
    mem::AddressSpace& space() { return space_; }

private:
    mem::AddressSpace& space_;
    std::uint16_t selector_ = 0;
};

using user::Window;
using W = Arg16;

// A 16-bit result (AX of DX:AX).
std::uint16_t word(std::uint32_t v) { return static_cast<std::uint16_t>(v); }

// The library's window classes. Every one has the module's own 16-bit
// window procedure (QZ16WNDPROC in the .spec), which finds the library's
// procedure of the window's class here: a window is bound to its class
// when its first message comes during CreateWindow.
struct ClassProc {
    user::WindowProc proc = nullptr;
    // Handed back unchanged as the first argument of each call of proc.
    void* context = nullptr;
};
struct WindowClasses {
    // Windows does not tell upper from lower case in class names, so the key must not either.
    std::map<std::string, ClassProc> classes;      // by upper-case name
    // Each window has its own copy of the class's procedure, so its messages still arrive after
    // the class entry is erased.
    std::map<Window, ClassProc> windows;
    std::optional<ClassProc> creating;             // the class of the window CreateWindow makes
};
// The table is a static and no member of Win16User because the 16-bit USER calls QZ16_WindowProc
// with a window handle and no object.
WindowClasses& window_classes() {
    static WindowClasses classes;
    return classes;
}

// Changes only a to z and leaves other bytes as they are, whatever the locale. Names must pass
// through here both when stored and when looked up.
std::string upper_name(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A free function, so that QZ16_WindowProc can reach it without a Win16User. The cast of lparam
// keeps its bits: -1 goes as 0xFFFFFFFF.
std::int32_t default_window_proc(Window window, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam) {
    return static_cast<std::int32_t>(call16("USER", "DEFWINDOWPROC",
                                            {W::word(window), W::word(message), W::word(wparam),
                                             W::dword_of(static_cast<std::uint32_t>(lparam))}));
}

// The module's own 16-bit handle: the instance of its window classes.
std::uint16_t module_handle() {
    using GetModuleHandle16Fn = WORD(WINAPI*)(LPCSTR);
    // Looked up at run time; when the export is absent the handle is 0, which register_class takes
    // as a failure.
    auto get = reinterpret_cast<GetModuleHandle16Fn>(kernel_export("GetModuleHandle16"));
    return get == nullptr ? 0 : get("QZUTIL");
}

constexpr std::uint16_t kNcDestroy = 0x0082;  // WM_NCDESTROY: the window's last message
constexpr std::uint32_t kPopup = 0x80000000;  // WS_POPUP, not visible

class Win16User final : public user::User {
public:
    explicit Win16User(mem::AddressSpace& space) : block_(space) {}

    Window active_window() override { return word(call16("USER", "GETACTIVEWINDOW", {})); }
    std::uint16_t window_word(Window window, std::int16_t index) override {
        // A negative index keeps its 16 bits: -6 goes as 0xFFFA.
        return word(call16("USER", "GETWINDOWWORD", {W::word(window), W::word(static_cast<std::uint16_t>(index))}));
    }
    std::int32_t send_message(Window window, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam) override {
        return static_cast<std::int32_t>(call16(
            "USER", "SENDMESSAGE",
            {W::word(window), W::word(message), W::word(wparam), W::dword_of(static_cast<std::uint32_t>(lparam))}));
    }
    bool post_message(Window window, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam) override {
        return word(call16("USER", "POSTMESSAGE",
                           {W::word(window), W::word(message), W::word(wparam),
                            W::dword_of(static_cast<std::uint32_t>(lparam))})) != 0;
    }
    void get_keyboard_state(user::KeyboardState& state) override {
        const FarPtr table = block_.at();
        call16("USER", "GETKEYBOARDSTATE", {W::address(table)});
        // USER has filled the table in 16-bit memory; it is copied out at once, since the next
        // call through the block overwrites it.
        const auto from = block_.space().span(table, static_cast<std::uint32_t>(state.size()));
        std::copy(from.begin(), from.end(), state.begin());
    }
    void set_keyboard_state(const user::KeyboardState& state) override {
        const FarPtr table = block_.at();
        block_.space().write(table, state);
        call16("USER", "SETKEYBOARDSTATE", {W::address(table)});
    }
    Window focus() override { return word(call16("USER", "GETFOCUS", {})); }
    Window set_focus(Window window) override { return word(call16("USER", "SETFOCUS", {W::word(window)})); }
    std::uint16_t get_dc(Window window) override { return word(call16("USER", "GETDC", {W::word(window)})); }
    bool release_dc(Window window, std::uint16_t dc) override {
        return word(call16("USER", "RELEASEDC", {W::word(window), W::word(dc)})) != 0;
    }
    std::uint16_t register_window_message(std::string_view name) override {
        return word(call16("USER", "REGISTERWINDOWMESSAGE", {W::address(block_.text(name))}));
    }
    // WNDCLASS (26 bytes): style, lpfnWndProc, cbClsExtra, cbWndExtra,
    // hInstance, hIcon, hCursor, hbrBackground, lpszMenuName, lpszClassName.
    // The instance is the module's own, whatever the library's is.
    bool register_class(std::string_view name, user::Instance, user::WindowProc proc, void* context) override {
        const FarPtr procedure = entry16("QZUTIL", "QZ16WNDPROC");
        const std::uint16_t instance = module_handle();
        // Checked before the block or the class table is touched, so a refusal changes neither.
        if (procedure.is_null() || instance == 0 || proc == nullptr) return false;
        // The record takes bytes 0 to 25 and the name starts at 64, so both are in place for the
        // one call.
        const FarPtr record = block_.at();
        const FarPtr class_name = block_.text(name, kClassName);
        mem::AddressSpace& space = block_.space();
        // The block still holds what the last call left. Only three fields are written below, and
        // the others (style, extra bytes, icon, cursor, brush, menu) must be 0.
        std::fill_n(space.span(record, kWndClassBytes).begin(), kWndClassBytes, std::uint8_t{0});
        // The fields are packed: the style takes 2 bytes, so the procedure is at 2. It takes 4 and
        // the two extra counts 2 each, which puts the instance at 10. Three handles and the 4-byte
        // menu name then bring the class name to 22.
        space.write_u32(record.plus(2), procedure.raw());
        space.write_u16(record.plus(10), instance);
        space.write_u32(record.plus(22), class_name.raw());
        if (word(call16("USER", "REGISTERCLASS", {W::address(record)})) == 0) return false;
        // Stored only once USER has accepted the class, since create_window takes an entry here as
        // proof that the class exists.
        window_classes().classes[upper_name(name)] = {proc, context};
        return true;
    }
    bool unregister_class(std::string_view name, user::Instance) override {
        const bool done =
            word(call16("USER", "UNREGISTERCLASS", {W::address(block_.text(name)), W::word(module_handle())})) != 0;
        // If USER refuses, for instance because a window of the class is still open, the entry
        // stays and the class remains usable.
        if (done) window_classes().classes.erase(upper_name(name));
        return done;
    }
    // A hidden pop-up window without a parent.
    Window create_window(std::string_view class_name, std::string_view title, user::Instance) override {
        WindowClasses& classes = window_classes();
        const auto known = classes.classes.find(upper_name(class_name));
        // A class that was not registered through register_class gives 0 without a call to USER.
        if (known == classes.classes.end()) return 0;
        const FarPtr name = block_.text(class_name, kClassName);
        // Cut to 200 bytes, so with its NUL the caption ends at byte 456 of the 512 and a long
        // title does not throw.
        const FarPtr caption = block_.text(title.substr(0, 200), kCaption);
        // Must be set before the call: the first messages arrive inside it, when the new handle is
        // not yet known here.
        classes.creating = known->second;
        Window made = 0;
        try {
            made = word(call16("USER", "CREATEWINDOW",
                               {W::address(name), W::address(caption), W::dword_of(kPopup), W::word(0), W::word(0),
                                W::word(0), W::word(0), W::word(0), W::word(0), W::word(module_handle()),
                                W::dword_of(0)}));
        } catch (...) {
            // Left set, it would bind the next unknown window that gets a message to this class.
            classes.creating.reset();
            throw;
        }
        classes.creating.reset();
        // Covers a window that got no message during the call; for one already bound it writes the
        // same pair again.
        if (made != 0) classes.windows[made] = known->second;
        return made;
    }
    std::int32_t def_window_proc(Window window, std::uint16_t message, std::uint16_t wparam,
                                 std::int32_t lparam) override {
        return default_window_proc(window, message, wparam, lparam);
    }
    // The window's entry is not erased here, because the messages sent during destruction still
    // need it; QZ16_WindowProc drops it at the last one.
    bool destroy_window(Window window) override {
        return word(call16("USER", "DESTROYWINDOW", {W::word(window)})) != 0;
    }
    Window get_window(Window window, std::uint16_t relation) override {
        return word(call16("USER", "GETWINDOW", {W::word(window), W::word(relation)}));
    }
    Window parent(Window window) override { return word(call16("USER", "GETPARENT", {W::word(window)})); }

private:
    static constexpr std::uint32_t kWndClassBytes = 26;
    static constexpr std::uint16_t kClassName = 64, kCaption = 256;

    Block16 block_;
};

// The 16-bit LZ expansion library: its handles are those of the program
// (DOS handles for plain files), so a DOS handle of the library's is a
// destination as it is.
class Win16Lz final : public lzexpand::LzExpand {
public:
    static constexpr std::uint16_t kOpenRecord = 256;  // OFSTRUCT after the name
    explicit Win16Lz(mem::AddressSpace& space) : block_(space) {}

    std::int16_t open_file(std::string_view path, std::uint16_t style) override {
        // A path of 255 bytes and its NUL fill bytes 0 to 255, right up to the record. A longer
        // one is answered with an LZ error code, not an exception.
        if (path.size() >= kOpenRecord) return lzexpand::LZERROR_BADINHANDLE;
        const FarPtr name = block_.text(path);
        // The sign matters: LZ errors are negative, so 0xFFFF in AX becomes -1.
        return static_cast<std::int16_t>(
            call16("LZEXPAND", "LZOPENFILE", {W::address(name), W::address(block_.at(kOpenRecord)), W::word(style)}));
    }
    std::int32_t copy(std::int16_t source, std::int16_t destination) override {
        // The full DX:AX is kept, as the result is a 32-bit byte count or a negative error.
        return static_cast<std::int32_t>(call16(
            "LZEXPAND", "LZCOPY",
            {W::word(static_cast<std::uint16_t>(source)), W::word(static_cast<std::uint16_t>(destination))}));
    }
    void close(std::int16_t handle) override {
        call16("LZEXPAND", "LZCLOSE", {W::word(static_cast<std::uint16_t>(handle))});
    }

private:
    Block16 block_;
};

class Win16Gdi final : public gdi::Gdi {
public:
    explicit Win16Gdi(mem::AddressSpace& space) : block_(space) {}
    // The span's fixed length of 50 bytes is the size of a 16-bit LOGFONT, so a record of another
    // size does not compile.
    gdi::Font create_font(std::span<const std::uint8_t, 50> logfont) override {
        const FarPtr record = block_.at();
        block_.space().write(record, logfont);
        return static_cast<gdi::Font>(call16("GDI", "CREATEFONTINDIRECT", {W::address(record)}));
    }

private:
    Block16 block_;
};

// The argument widths of the library entries the library calls by far
// address (only these: a Pascal frame cannot be built without them).
struct KnownEntry {
    // Compared with the result of upper_name, so a lower-case letter here would never match.
    std::string_view name;       // upper case
    std::string_view arguments;  // in order: w a word, d a doubleword
};
// One letter for each argument, in the order of the declaration: three words and five doublewords
// make a frame of 26 bytes. An entry the library is to call needs its row here.
constexpr KnownEntry kKnownEntries[] = {
    // ExtDeviceMode(hWnd, hDriver, lpdmOutput, lpszDevice, lpszPort, lpdmInput, lpszProfile, wMode)
    {"EXTDEVICEMODE", "wwdddddw"},
};

class Win16Modules final : public kernel::ForeignModules {
public:
    explicit Win16Modules(mem::AddressSpace& space) : block_(space) {}

    std::string file_name(kernel::Instance instance) const override {
        if (instance == 0) return {};
        const FarPtr buffer = block_.at();
        const auto length = static_cast<std::uint16_t>(call16(
            "KERNEL", "GETMODULEFILENAME", {W::word(instance), W::address(buffer), W::word(Block16::kSize)}));
        // The length leaves out the NUL, so one that reaches the buffer size may be a cut name and
        // counts as none.
        if (length == 0 || length >= Block16::kSize) return {};
        const auto text = block_.space().span(buffer, length);
        return std::string(text.begin(), text.end());
    }

    kernel::Instance load_library(std::string_view file_name) override {
        return word(call16("KERNEL", "LOADLIBRARY", {W::address(block_.text(file_name))}));
    }
    bool free_library(kernel::Instance instance) override {
        // The 16-bit FreeLibrary returns nothing, so there is no result to pass on.
        call16("KERNEL", "FREELIBRARY", {W::word(instance)});
        return true;
    }

    FarPtr entry(kernel::Instance instance, std::string_view name) override {
        const FarPtr found =
            FarPtr::from_raw(call16("KERNEL", "GETPROCADDRESS", {W::word(instance), W::address(block_.text(name))}));
        // call() gets only a far address, so the name is kept under it to find the argument widths
        // later. A null address is not kept.
        if (!found.is_null()) entry_names_[found.raw()] = upper_name(name);
        return found;
    }

    std::optional<std::uint32_t> call(FarPtr entry, std::span<const std::uint32_t> arguments) override {
        const auto named = entry_names_.find(entry.raw());
        // An address that entry() did not give out has no value to return; the same holds below
        // for a wrong number of arguments.
        if (named == entry_names_.end()) return std::nullopt;
        for (const KnownEntry& known : kKnownEntries) {
            if (known.name != named->second) continue;
            if (arguments.size() != known.arguments.size()) return std::nullopt;
            std::vector<Arg16> frame;
            // The caller passes every argument as 32 bits; a word argument keeps the low half, so
            // 0x00012345 goes as 0x2345.
            for (std::size_t i = 0; i < arguments.size(); ++i)
                frame.push_back(known.arguments[i] == 'd' ? W::dword_of(arguments[i])
                                                          : W::word(static_cast<std::uint16_t>(arguments[i])));
            return call16(entry, frame);
        }
        // A Pascal routine takes its own arguments off the stack, so a frame of guessed widths
        // would leave the stack wrong on return.
        throw std::logic_error("the library entry " + named->second + " cannot be called from the Wine module: " +
                               "its arguments are not known");
    }

    kernel::ResourceHandle find_resource(kernel::Instance instance, const kernel::ResourceId& name,
                                         const kernel::ResourceId& type) override {
        // Name and type must both be readable during the call, so they start at 0 and 256 in the
        // same block.
        return word(call16("KERNEL", "FINDRESOURCE",
                           {W::word(instance), W::address(resource_id(name, 0)), W::address(resource_id(type, 256))}));
    }
    mem::GlobalHandle load_resource(kernel::Instance instance, kernel::ResourceHandle resource) override {
        return word(call16("KERNEL", "LOADRESOURCE", {W::word(instance), W::word(resource)}));
    }
    bool free_resource(mem::GlobalHandle loaded) override {
        return word(call16("KERNEL", "FREERESOURCE", {W::word(loaded)})) == 0;  // 0: freed
    }

private:
    // A resource name or type as FindResource takes it: a number as
    // MAKEINTRESOURCE, a name as a text in the block at `offset`.
    FarPtr resource_id(const kernel::ResourceId& id, std::uint16_t offset) {
        // Selector 0 marks a number: resource 5 goes as 0000:0005 and needs no memory. An empty
        // name therefore means that the number counts.
        if (id.name.empty()) return FarPtr(0, id.number);
        return block_.text(id.name, offset);
    }

    // Mutable because file_name() is const and yet needs the block for its answer.
    mutable Block16 block_;
    std::map<std::uint32_t, std::string> entry_names_;  // far address -> upper-case name
};

}  // namespace

std::unique_ptr<gdi::Gdi> make_win16_gdi(mem::AddressSpace& space) { return std::make_unique<Win16Gdi>(space); }

std::unique_ptr<kernel::ForeignModules> make_win16_modules(mem::AddressSpace& space) {
    return std::make_unique<Win16Modules>(space);
}

std::unique_ptr<user::User> make_win16_user(mem::AddressSpace& space) {
    return std::make_unique<Win16User>(space);
}

std::unique_ptr<lzexpand::LzExpand> make_win16_lzexpand(mem::AddressSpace& space) {
    return std::make_unique<Win16Lz>(space);
}

}  // namespace qz::win16

// The window procedure of every window class of the library's: the 16-bit
// USER calls it (through the module's entry QZ16WNDPROC) with each message
// of such a window. Nothing raised inside goes back into 16-bit code.
extern "C" LONG WINAPI QZ16_WindowProc(WORD window, WORD message, WORD wparam, LONG lparam) {
    using namespace qz::win16;
    // A C++ exception cannot unwind through the 16-bit frames below this call, so it ends here and
    // the message is answered with 0.
    try {
        WindowClasses& classes = window_classes();
        auto bound = classes.windows.find(window);
        // The first message of a window being made: create_window has no handle yet, so the window
        // is bound here to the class it left in creating. Later messages find the entry.
        if (bound == classes.windows.end() && classes.creating)
            bound = classes.windows.emplace(window, *classes.creating).first;
        // No class is known for the window, so USER's default handling answers.
        if (bound == classes.windows.end()) return default_window_proc(window, message, wparam, lparam);
        // A copy, because the entry may be erased on the next line, and the procedure may itself
        // make or destroy windows and so change the map.
        const ClassProc proc = bound->second;
        // Erased before the procedure runs, since USER may give the same handle to a later window;
        // the procedure still gets this last message through the copy.
        if (message == kNcDestroy) classes.windows.erase(bound);
        return proc.proc(proc.context, window, message, wparam, lparam);
    } catch (...) {
        return 0;
    }
}
