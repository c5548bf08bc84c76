// The hook window: a hidden window of the library's own class through which
// library routines receive window messages. A routine attaches itself by
// its near address; the window's procedure calls every attached routine
// with every message, in slot order, before the default processing.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "frame/library.h"
#include "platform/user/user.h"

namespace qz::dialogs {

inline constexpr std::string_view kHookClass = "QuarzelHook";
inline constexpr std::uint32_t kCallbackListParagraphs = 32;
inline constexpr std::uint16_t kCallbackSlots = 255;

// Attach's error codes (the library error code is not touched).
inline constexpr std::int16_t kHookNoMemory = -101;
inline constexpr std::int16_t kHookNoClass = -102;
inline constexpr std::int16_t kHookNoWindow = -103;
inline constexpr std::int16_t kHookListFull = -104;

// A routine of the library that takes the hook window's messages; its
// result is not used.
using HookRoutine = void (*)(Library& lib, user::Window window, std::uint16_t message, std::uint16_t wparam,
                             std::int32_t lparam);

struct HookState : FamilyState {
    std::uint16_t list = 0;      // selector of the callback list block; 0: no list
    user::Window window = 0;     // 0: no hook window
    std::map<std::uint16_t, HookRoutine> routines;  // near address -> routine
};
inline HookState& hook_state(Library& lib) { return lib.state<HookState>(); }

// Makes a routine known under its near address (never 0).
void define_routine(Library& lib, std::uint16_t address, HookRoutine routine);

// Attach: the hook window's handle (positive), or one of the codes above.
std::int16_t attach(Library& lib, std::uint16_t callback);
// Detach: the window goes with the last callback.
void detach(Library& lib, std::uint16_t callback);
// The class's window procedure.
std::int32_t hook_window_proc(Library& lib, user::Window window, std::uint16_t message, std::uint16_t wparam,
                              std::int32_t lparam);

}  // namespace qz::dialogs
