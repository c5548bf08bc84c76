// The window manager services the library uses: windows and their words,
// messages, the keyboard state table, focus, device contexts, window
// classes and registered messages.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qz::user {

using Window = std::uint16_t;  // 0 is no window
using Instance = std::uint16_t;

inline constexpr std::int16_t GWW_HINSTANCE = -6;
inline constexpr std::uint16_t LB_RESETCONTENT = 0x405;
inline constexpr std::uint16_t CB_RESETCONTENT = 0x40B;
inline constexpr std::uint16_t LB_ADDSTRING = 0x401;
inline constexpr std::uint16_t LB_GETTEXTLEN = 0x40B;  // the same number as CB_RESETCONTENT
inline constexpr std::uint16_t LB_GETCOUNT = 0x40C;
inline constexpr std::uint16_t CB_ADDSTRING = 0x403;
inline constexpr std::uint16_t CB_GETCOUNT = 0x406;
inline constexpr std::int32_t LB_ERR = -1;
inline constexpr std::int32_t CB_ERR = -1;
inline constexpr std::uint16_t GW_HWNDNEXT = 2;
inline constexpr std::uint16_t GW_CHILD = 5;
inline constexpr std::uint16_t WM_SETFONT = 0x0030;
inline constexpr std::uint16_t WM_GETFONT = 0x0031;
inline constexpr std::uint16_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint16_t WM_WININICHANGE = 0x001A;
inline constexpr Window HWND_BROADCAST = 0xFFFF;

using KeyboardState = std::array<std::uint8_t, 256>;

// A window procedure of the library's own class.
using WindowProc = std::int32_t (*)(void* context, Window, std::uint16_t message, std::uint16_t wparam,
                                    std::int32_t lparam);

class WindowManager;

class User {
public:
    virtual ~User() = default;

    virtual Window active_window() = 0;                                   // GetActiveWindow
    virtual std::uint16_t window_word(Window window, std::int16_t index) = 0;  // GetWindowWord
    virtual std::int32_t send_message(Window window, std::uint16_t message, std::uint16_t wparam,
                                      std::int32_t lparam) = 0;          // SendMessage
    virtual bool post_message(Window window, std::uint16_t message, std::uint16_t wparam,
                              std::int32_t lparam) = 0;                  // PostMessage
    virtual void get_keyboard_state(KeyboardState& state) = 0;           // GetKeyboardState
    virtual void set_keyboard_state(const KeyboardState& state) = 0;     // SetKeyboardState
    virtual Window focus() = 0;                                          // GetFocus
    virtual Window set_focus(Window window) = 0;                         // SetFocus
    virtual std::uint16_t get_dc(Window window) = 0;                     // GetDC
    virtual bool release_dc(Window window, std::uint16_t dc) = 0;        // ReleaseDC
    virtual std::uint16_t register_window_message(std::string_view name) = 0;  // RegisterWindowMessage
    virtual bool register_class(std::string_view name, Instance instance, WindowProc proc, void* context) = 0;
    virtual bool unregister_class(std::string_view name, Instance instance) = 0;
    virtual Window create_window(std::string_view class_name, std::string_view title, Instance instance) = 0;
    virtual bool destroy_window(Window window) = 0;
    virtual Window get_window(Window window, std::uint16_t relation) = 0;  // GetWindow
    virtual Window parent(Window window) = 0;                            // GetParent
    // DefWindowProc: the default processing of a message.
    virtual std::int32_t def_window_proc(Window, std::uint16_t, std::uint16_t, std::int32_t) { return 0; }

    // What the program running the machine does beside the library's calls:
    // activate a window (one that keeps no active window of its own ignores
    // it), and the table of windows of the machine's window manager (null
    // for another User). A layer put over a User passes both on.
    virtual void set_active(Window window) { (void)window; }
    virtual WindowManager* window_manager() { return nullptr; }
};

}  // namespace qz::user
