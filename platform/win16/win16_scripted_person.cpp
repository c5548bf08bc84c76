#include "platform/win16/win16_scripted_person.h"

#include <windows.h>

#include <cstring>

namespace qz::win16 {

namespace {

constexpr UINT kLookEveryMs = 100;

// The first visible, enabled dialog box of the thread in the window order:
// a dialog disabled by a box it opened is passed over for that box.
BOOL CALLBACK take_dialog(HWND window, LPARAM found) {
    char class_name[8];
    if (!IsWindowVisible(window) || !IsWindowEnabled(window) ||
        GetClassNameA(window, class_name, sizeof class_name) == 0 || std::strcmp(class_name, "#32770") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Cancels as the person's Esc key would. A box still closing when the
// timer comes again is told again, which it ignores.
void CALLBACK cancel_waiting_dialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &take_dialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog != nullptr) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

ScriptedPerson::ScriptedPerson() : timer_(SetTimer(nullptr, 0, kLookEveryMs, &cancel_waiting_dialog)) {}

ScriptedPerson::~ScriptedPerson() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
}

}  // namespace qz::win16
