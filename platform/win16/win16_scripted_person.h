// The scripted person of the Wine module (QZUTIL_DIALOGS=scripted): nobody
// sees the display, so every dialog box that waits for the person while a
// common dialog is open is cancelled, as the emulated machine's scripted
// person with no answers does.
#pragma once

#include <cstdint>

namespace qz::win16 {

// While it lives, a timer of the thread cancels the topmost dialog box of
// the thread that takes input: the common dialog itself, or a message box
// that the dialog opens over itself (the print dialog's "no printers"),
// whose owner is the dialog and not a window of the library's.
class ScriptedPerson {
public:
    ScriptedPerson();
    ~ScriptedPerson();
    ScriptedPerson(const ScriptedPerson&) = delete;
    ScriptedPerson& operator=(const ScriptedPerson&) = delete;

private:
    std::uintptr_t timer_;
};

}  // namespace qz::win16
