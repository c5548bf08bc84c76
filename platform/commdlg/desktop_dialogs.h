// Who answers the common dialogs of a machine, and the desktop module: real
// dialogs of a desktop toolkit, built as a shared module of their own
// (libqzutil-gtk.so) and loaded at run time, so that the library itself
// needs no toolkit.
#pragma once

#include <memory>
#include <string>

#include "platform/commdlg/dialog_user.h"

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

// Loads the desktop module and makes its person; null and the reason when
// the module is missing or cannot start (no display, say). A module once
// loaded stays for the life of the process, as toolkits expect.
struct DesktopUser {
    std::unique_ptr<DialogUser> user;
    std::string error;
};
DesktopUser load_desktop_user(const std::string& module_path);
// Whether a desktop module is there to be loaded (configured, or found).
bool desktop_module_found(const std::string& module_path);

}  // namespace qz::commdlg
