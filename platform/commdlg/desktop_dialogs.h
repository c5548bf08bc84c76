// Who answers the common dialogs of a machine, and the desktop module: real
// dialogs of a desktop toolkit, built as a shared module of their own
// (libqzutil-gtk.so) and loaded at run time, so that the library itself
// needs no toolkit.
#pragma once

#include <memory>
#include <string>

#include "platform/commdlg/dialog_config.h"
#include "platform/commdlg/dialog_user.h"

namespace qz::commdlg {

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
