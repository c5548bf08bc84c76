#include "host/reference_program.h"
#include "platform/kernel/kernel.h"
#include "platform/machine_config.h"
#include "platform/user/window_manager.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

// The program, its file and its window on a machine whose C: is a
// temporary directory.
class ReferenceProgramTest : public LibraryTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }
    TempDir dir_;
};

TEST_F(ReferenceProgramTest, ProgramFileIsRealAndSharingWorks) {
    const host::ReferenceProgram program = host::install_reference_program(machine());
    EXPECT_EQ(std::filesystem::file_size(dir_ / "VBAPP" / "PROGRAM.EXE"), 1024u);
    EXPECT_EQ(machine().user().active_window(), program.main_form);
    EXPECT_EQ(machine().user().window_word(program.main_form, user::GWW_HINSTANCE), program.instance);
    EXPECT_EQ(machine().kernel().module_file_name(program.instance), "C:\\VBAPP\\PROGRAM.EXE");
    EXPECT_EQ(QZSHAREINSTALLED(lib()), -1);
    // A second program start finds the file there and keeps it.
    dir_.write_file("VBAPP/PROGRAM.EXE", "MZ-kept");
    host::install_reference_program(machine());
    EXPECT_EQ(dir_.read_file("VBAPP/PROGRAM.EXE"), "MZ-kept");
}

// A program's own map gets nothing written into it unless its
// configuration asks for the program's file.
TEST(ReferenceProgram, MakesNoFileInAProgramsOwnMap) {
    TempDir dir;
    MachineConfig config = config_with_drive_c(dir);
    config.dos.windows = {};
    Environment env(config);
    const host::ReferenceProgram program = host::install_reference_program(env.machine);
    EXPECT_EQ(env.machine.kernel().module_file_name(program.instance), "C:\\VBAPP\\PROGRAM.EXE");
    EXPECT_EQ(QZSHAREINSTALLED(env.lib), 0) << "no file to lock";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    config.dos.windows = {"D:\\WIN", "D:\\WIN\\SYS", "C:\\APP.EXE", true};
    Environment placed(config);
    const host::ReferenceProgram there = host::install_reference_program(placed.machine);
    EXPECT_EQ(placed.machine.kernel().module_file_name(there.instance), "C:\\APP.EXE");
    EXPECT_EQ(placed.machine.kernel().windows_directory(), "D:\\WIN");
    EXPECT_EQ(placed.machine.kernel().system_directory(), "D:\\WIN\\SYS");
    EXPECT_EQ(std::filesystem::file_size(dir / "APP.EXE"), 1024u);
}

std::int32_t count_calls(void* context, user::Window, std::uint16_t message, std::uint16_t, std::int32_t lparam) {
    ++*static_cast<int*>(context);
    return message + lparam;
}

TEST(WindowManager, ControlsMessagesAndClasses) {
    user::WindowManager wm;
    const user::Window form = wm.create_window("ThunderForm", "Form1", 0x10);
    const user::Window list = wm.create_child(form, "ListBox", "", 0x10);
    const user::Window combo = wm.create_child(form, "ComboBox", "", 0x10);
    wm.info(list)->items = {"a", "b"};
    wm.info(combo)->items = {"c"};
    EXPECT_EQ(wm.get_window(form, user::GW_CHILD), list);
    EXPECT_EQ(wm.get_window(list, user::GW_HWNDNEXT), combo);
    EXPECT_EQ(wm.get_window(combo, user::GW_HWNDNEXT), 0);
    EXPECT_EQ(wm.parent(list), form);

    wm.send_message(list, user::CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(wm.info(list)->items.size(), 2u) << "a list box does not understand the combo box message";
    wm.send_message(list, user::LB_RESETCONTENT, 0, 0);
    wm.send_message(combo, user::CB_RESETCONTENT, 0, 0);
    EXPECT_TRUE(wm.info(list)->items.empty());
    EXPECT_TRUE(wm.info(combo)->items.empty());

    int calls = 0;
    ASSERT_TRUE(wm.register_class("QzHook", 0x20, &count_calls, &calls));
    EXPECT_FALSE(wm.register_class("QZHOOK", 0x20, &count_calls, &calls)) << "class names ignore case";
    const user::Window hook = wm.create_window("QzHook", "", 0x20);
    EXPECT_EQ(wm.send_message(hook, 0x400, 0, 5), 0x405);
    EXPECT_TRUE(wm.post_message(hook, 1, 0, 0));
    EXPECT_EQ(calls, 1);
    wm.dispatch_posted();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(wm.unregister_class("QzHook", 0x20)) << "a window of the class still exists";
    EXPECT_TRUE(wm.destroy_window(hook));
    EXPECT_TRUE(wm.unregister_class("QzHook", 0x20));

    EXPECT_EQ(wm.register_window_message("commdlg_help"), wm.register_window_message("COMMDLG_HELP"));
    EXPECT_TRUE(wm.destroy_window(form));
    EXPECT_EQ(wm.info(list), nullptr) << "children go with their parent";
}

}  // namespace
}  // namespace qz::testing
