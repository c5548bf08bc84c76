// Who answers the common dialogs of a machine (platform/commdlg/desktop_dialogs.h
// has the desktop module itself).
#pragma once

#include <string>

namespace qz::commdlg {

enum class DialogProvider {
    scripted,              // queued answers only (tests, machines without a screen)
    desktop,               // the desktop module; a dialog fails if it cannot be loaded
    desktop_if_available,  // the desktop module when it loads, the scripted user otherwise
};

struct DialogConfig {
    DialogProvider provider = DialogProvider::scripted;
    std::string desktop_module;  // the module's file; empty: found beside the library, then where it is installed
    std::string answers;         // scripted answers queued at start, in parse_answers' form
    // Problems of the dialogs (the desktop module cannot come, no default
    // printer) also go to standard error, once per process: the tool's and
    // the C interface's, whose person reads it there.
    bool problems_on_standard_error = false;
};

// The configuration the command-line tool and the C interface start with:
// QZUTIL_DIALOGS ("scripted", "desktop"; unset: the scripted user when
// QZUTIL_DIALOG_ANSWERS gives answers, else the desktop module when a
// display is there, DISPLAY or WAYLAND_DISPLAY), QZUTIL_DIALOG_MODULE and
// QZUTIL_DIALOG_ANSWERS.
DialogConfig dialog_config_from_environment();

}  // namespace qz::commdlg
