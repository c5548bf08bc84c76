#include "platform/win16/win16_services.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/memory/address_space.h"
#include "platform/win16/win16_calls.h"

namespace qz::win16 {

namespace {

// A small block of 16-bit memory for what a 16-bit entry reads or writes
// through a far address (names, the keyboard table, the open-file record).
class Block16 {
public:
    static constexpr std::uint32_t kSize = 512;
    explicit Block16(mem::AddressSpace& space) : space_(space) {}
    ~Block16() {
        if (selector_ != 0) space_.unmap_block(selector_);
    }
    Block16(const Block16&) = delete;
    Block16& operator=(const Block16&) = delete;

    FarPtr at(std::uint16_t offset = 0) {
        if (selector_ == 0) selector_ = space_.map_block(kSize);
        if (selector_ == 0) throw std::runtime_error("no 16-bit memory for a system call's arguments");
        return FarPtr(selector_, offset);
    }
    // A NUL-terminated copy of `text` at `offset`.
    FarPtr text(std::string_view text, std::uint16_t offset = 0) {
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

class Win16User final : public user::User {
public:
    Win16User(mem::AddressSpace& space, std::function<void()> missing) : block_(space), missing_(std::move(missing)) {}

    Window active_window() override { return word(call16("USER", "GETACTIVEWINDOW", {})); }
    std::uint16_t window_word(Window window, std::int16_t index) override {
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
    // The library's own window class would need a 16-bit window procedure.
    bool register_class(std::string_view, user::Instance, user::WindowProc, void*) override {
        not_built("registering a window class");
    }
    bool unregister_class(std::string_view, user::Instance) override { not_built("a window class of its own"); }
    Window create_window(std::string_view, std::string_view, user::Instance) override {
        not_built("a window of its own class");
    }
    bool destroy_window(Window window) override {
        return word(call16("USER", "DESTROYWINDOW", {W::word(window)})) != 0;
    }
    Window get_window(Window window, std::uint16_t relation) override {
        return word(call16("USER", "GETWINDOW", {W::word(window), W::word(relation)}));
    }
    Window parent(Window window) override { return word(call16("USER", "GETPARENT", {W::word(window)})); }

private:
    static std::uint16_t word(std::uint32_t v) { return static_cast<std::uint16_t>(v); }
    [[noreturn]] void not_built(const char* what) {
        if (missing_) missing_();
        throw std::logic_error(std::string(what) + " is not built in the Wine module yet");
    }

    Block16 block_;
    std::function<void()> missing_;
};

// The 16-bit LZ expansion library: its handles are those of the program
// (DOS handles for plain files), so a DOS handle of the library's is a
// destination as it is.
class Win16Lz final : public lzexpand::LzExpand {
public:
    static constexpr std::uint16_t kOpenRecord = 256;  // OFSTRUCT after the name
    explicit Win16Lz(mem::AddressSpace& space) : block_(space) {}

    std::int16_t open_file(std::string_view path, std::uint16_t style) override {
        if (path.size() >= kOpenRecord) return lzexpand::LZERROR_BADINHANDLE;
        const FarPtr name = block_.text(path);
        return static_cast<std::int16_t>(
            call16("LZEXPAND", "LZOPENFILE", {W::address(name), W::address(block_.at(kOpenRecord)), W::word(style)}));
    }
    std::int32_t copy(std::int16_t source, std::int16_t destination) override {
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
    gdi::Font create_font(std::span<const std::uint8_t, 50> logfont) override {
        const FarPtr record = block_.at();
        block_.space().write(record, logfont);
        return static_cast<gdi::Font>(call16("GDI", "CREATEFONTINDIRECT", {W::address(record)}));
    }

private:
    Block16 block_;
};

class Win16Modules final : public kernel::ForeignModules {
public:
    explicit Win16Modules(mem::AddressSpace& space) : block_(space) {}
    std::string file_name(kernel::Instance instance) const override {
        if (instance == 0) return {};
        const FarPtr buffer = block_.at();
        const auto length = static_cast<std::uint16_t>(call16(
            "KERNEL", "GETMODULEFILENAME", {W::word(instance), W::address(buffer), W::word(Block16::kSize)}));
        if (length == 0 || length >= Block16::kSize) return {};
        const auto text = block_.space().span(buffer, length);
        return std::string(text.begin(), text.end());
    }

private:
    mutable Block16 block_;
};

}  // namespace

std::unique_ptr<gdi::Gdi> make_win16_gdi(mem::AddressSpace& space) { return std::make_unique<Win16Gdi>(space); }

std::unique_ptr<kernel::ForeignModules> make_win16_modules(mem::AddressSpace& space) {
    return std::make_unique<Win16Modules>(space);
}

std::unique_ptr<user::User> make_win16_user(mem::AddressSpace& space, std::function<void()> missing) {
    return std::make_unique<Win16User>(space, std::move(missing));
}

std::unique_ptr<lzexpand::LzExpand> make_win16_lzexpand(mem::AddressSpace& space) {
    return std::make_unique<Win16Lz>(space);
}

}  // namespace qz::win16
