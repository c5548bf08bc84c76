// A machine with a window manager, the caller's form as the active window,
// and the machine's common dialog library answering from a script.
#pragma once

#include <memory>

#include "platform/commdlg/dialog_library.h"
#include "platform/gdi/font_table.h"
#include "platform/user/window_manager.h"
#include "tests/support/fixture.h"

namespace qz::testing {

class DialogTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        auto manager = std::make_unique<user::WindowManager>(&memory());
        windows_ = manager.get();
        machine().install(std::unique_ptr<user::User>(std::move(manager)));
        form_ = windows_->create_window("ThunderForm", "Form1", 0);
        focus_ = windows_->create_child(form_, "ThunderTextBox", "", 0);
        windows_->set_active(form_);
        windows_->set_focus(focus_);
    }
    commdlg::DialogLibrary& dialogs() { return dynamic_cast<commdlg::DialogLibrary&>(machine().commdlg()); }
    user::WindowManager& windows() { return *windows_; }
    gdi::FontTable& fonts() { return dynamic_cast<gdi::FontTable&>(machine().gdi()); }
    void answer(commdlg::Answer a) { dialogs().queue(std::move(a)); }
    // Key-downs of the Help key posted to a window.
    int help_keys(user::Window to) {
        int n = 0;
        for (const auto& p : windows().posted())
            if (p.window == to && p.message == user::WM_KEYDOWN && p.wparam == 0x2F && p.lparam == 1) ++n;
        return n;
    }

    user::WindowManager* windows_ = nullptr;
    user::Window form_ = 0;
    user::Window focus_ = 0;
};

}  // namespace qz::testing
