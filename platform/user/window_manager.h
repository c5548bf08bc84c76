// The window manager of the emulated machine: a table of windows with their
// class, owner instance, parent and words; the active and focus windows;
// registered classes with their window procedures; registered messages; the
// keyboard state table. List and combo boxes keep their items, so the
// messages that clear them do something a test can see; given the address
// space, they also take items by LB_ADDSTRING / CB_ADDSTRING (whose lparam
// is the far address of the text).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace qz::mem {
class AddressSpace;
}

namespace qz::user {

class WindowManager final : public User {
public:
    struct WindowInfo {
        std::string class_name;  // upper case
        std::string title;
        Instance instance = 0;
        Window parent = 0;
        std::vector<std::string> items;  // list and combo boxes
        std::uint16_t font = 0;          // WM_SETFONT
        bool redrawn = false;            // the last WM_SETFONT asked for a redraw
    };

    // Without an address space, messages that carry a far address to text
    // fail with LB_ERR / CB_ERR.
    explicit WindowManager(const mem::AddressSpace* memory = nullptr) : memory_(memory) {}

    Window active_window() override { return active_; }
    std::uint16_t window_word(Window window, std::int16_t index) override;
    std::int32_t send_message(Window window, std::uint16_t message, std::uint16_t wparam,
                              std::int32_t lparam) override;
    bool post_message(Window window, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam) override;
    void get_keyboard_state(KeyboardState& state) override { state = keyboard_; }
    void set_keyboard_state(const KeyboardState& state) override { keyboard_ = state; }
    Window focus() override { return focus_; }
    Window set_focus(Window window) override;
    std::uint16_t get_dc(Window window) override;
    bool release_dc(Window window, std::uint16_t dc) override;
    std::uint16_t register_window_message(std::string_view name) override;
    bool register_class(std::string_view name, Instance instance, WindowProc proc, void* context) override;
    bool unregister_class(std::string_view name, Instance instance) override;
    Window create_window(std::string_view class_name, std::string_view title, Instance instance) override;
    bool destroy_window(Window window) override;
    Window get_window(Window window, std::uint16_t relation) override;
    Window parent(Window window) override;
    std::int32_t def_window_proc(Window window, std::uint16_t message, std::uint16_t wparam,
                                 std::int32_t lparam) override;
    // Makes CreateWindow fail (no memory for the window), for that path.
    void set_create_window_fails(bool fails) { create_window_fails_ = fails; }
    // Messages that reached the default processing, in order.
    struct Message {
        Window window;
        std::uint16_t message, wparam;
        std::int32_t lparam;
    };
    const std::vector<Message>& default_processed() const { return default_processed_; }

    // What a program does: make a child window (a control) and activate one.
    Window create_child(Window parent, std::string_view class_name, std::string_view title, Instance instance);
    void set_active(Window window) override { active_ = window; }
    WindowManager* window_manager() override { return this; }
    const WindowInfo* info(Window window) const;
    // Every window, in the order of their handles.
    std::vector<Window> windows() const;
    WindowInfo* info(Window window);
    // Messages posted and not yet dispatched.
    struct Posted {
        Window window;
        std::uint16_t message, wparam;
        std::int32_t lparam;
    };
    const std::vector<Posted>& posted() const { return posted_; }
    // Dispatches the posted messages to their windows, in order.
    void dispatch_posted();

private:
    std::int32_t list_box_message(WindowInfo& box, std::uint16_t message, std::uint16_t wparam,
                                  std::int32_t lparam);
    std::int32_t combo_box_message(WindowInfo& box, std::uint16_t message, std::int32_t lparam);
    std::int32_t add_item(WindowInfo& box, std::int32_t text_address);

    struct ClassInfo {
        Instance instance;
        WindowProc proc;
        void* context;
    };

    const mem::AddressSpace* memory_;
    std::map<Window, WindowInfo> windows_;
    std::map<std::string, ClassInfo> classes_;
    std::map<std::string, std::uint16_t> messages_;
    std::vector<Posted> posted_;
    KeyboardState keyboard_{};
    Window active_ = 0;
    Window focus_ = 0;
    Window next_window_ = 0x0100;
    std::uint16_t next_message_ = 0xC000;
    std::uint16_t next_dc_ = 0x0500;
    std::map<std::uint16_t, Window> dcs_;
    bool create_window_fails_ = false;
    std::vector<Message> default_processed_;
};

}  // namespace qz::user
