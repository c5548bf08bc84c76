// Bit tests, the Windows version, the program's file name and the
// directories, clearing list and combo boxes and the Insert key's toggle.
#include <memory>

#include "host/reference_program.h"
#include "platform/kernel/module.h"
#include "platform/machine_config.h"
#include "platform/memory/global_heap.h"
#include "platform/user/window_manager.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

class EnvironTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        auto manager = std::make_unique<user::WindowManager>(&memory());
        windows_ = manager.get();
        machine().install(std::unique_ptr<user::User>(std::move(manager)));
    }

    FarPtr integer(std::int16_t value) {
        const FarPtr at = host().alloc_data(2);
        memory().write_u16(at, static_cast<std::uint16_t>(value));
        return at;
    }
    std::int16_t value_at(FarPtr at) { return memory().read_i16(at); }

    // A window of a module registered with `file_name`.
    std::int16_t window_of_module(std::string_view file_name) {
        const kernel::Instance instance = machine().kernel().add_module({"APP", std::string(file_name), {}});
        return static_cast<std::int16_t>(windows_->create_window("ThunderForm", "Form1", instance));
    }

    user::WindowManager* windows_ = nullptr;
};

struct BitCase {
    std::int16_t bit_number;
    std::int16_t target;
    std::int16_t mask;      // QZSETBIT's result
    std::int16_t after;     // the target after QZSETBIT
    std::int16_t is_set;    // QZBITSTATE before the set
};

class BitTest : public EnvironTest, public ::testing::WithParamInterface<BitCase> {};

TEST_P(BitTest, SetAndTestUseTheBitNumberModulo16) {
    const BitCase c = GetParam();
    const FarPtr target = integer(c.target);
    EXPECT_EQ(qz::QZBITSTATE(lib(), c.bit_number, target), c.is_set);
    EXPECT_EQ(value_at(target), c.target) << "the test leaves the target alone";
    EXPECT_EQ(qz::QZSETBIT(lib(), c.bit_number, target), c.mask);
    EXPECT_EQ(value_at(target), c.after);
    EXPECT_EQ(qz::QZBITSTATE(lib(), c.bit_number, target), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitTest,
    ::testing::Values(BitCase{3, 0, 8, 8, 0}, BitCase{19, 0, 8, 8, 0},
                      BitCase{15, 0, -32768, -32768, 0}, BitCase{0, 1, 1, 1, -1}, BitCase{1, 2, 2, 2, -1},
                      BitCase{0, 2, 1, 3, 0},
                      // Only the low 8 bits are read, and of them the low 4.
                      BitCase{0x0104, 0, 16, 16, 0}, BitCase{-1, 0, -32768, -32768, 0},
                      BitCase{16, 0x00F0, 1, 0x00F1, 0}));

TEST_F(EnvironTest, BitExportsLeaveTheErrorCodeAlone) {
    lib().set_error_code(-7);
    const FarPtr target = integer(0);
    qz::QZSETBIT(lib(), 2, target);
    qz::QZBITSTATE(lib(), 2, target);
    EXPECT_EQ(lib().error_code(), -7);
}

TEST_F(EnvironTest, BitExportsOnABadAddressFailWithoutWriting) {
    EXPECT_EQ(qz::QZSETBIT(lib(), 3, FarPtr(0x7FF7, 0)), 0);
    EXPECT_EQ(qz::QZBITSTATE(lib(), 3, FarPtr(0x7FF7, 0)), 0);
    EXPECT_EQ(host().faults().size(), 2u);
}

TEST_F(EnvironTest, WindowsVersionIsMajorTimes100PlusMinor) {
    const FarPtr major = integer(-1);
    const FarPtr minor = integer(-1);
    EXPECT_EQ(qz::QZWINVERSION(lib(), major, minor), 310);
    EXPECT_EQ(value_at(major), 3);
    EXPECT_EQ(value_at(minor), 10);

    machine().kernel().set_windows_version(3, 0);
    EXPECT_EQ(qz::QZWINVERSION(lib(), major, minor), 300);
    EXPECT_EQ(value_at(minor), 0);
    machine().kernel().set_windows_version(3, 95);  // each byte zero-extended
    EXPECT_EQ(qz::QZWINVERSION(lib(), major, minor), 395);
    EXPECT_EQ(value_at(minor), 95);
}

TEST_F(EnvironTest, WindowsVersionWithOneBadAddressWritesNeither) {
    const FarPtr major = integer(-1);
    EXPECT_EQ(qz::QZWINVERSION(lib(), major, FarPtr(0x7FF7, 0)), 0);
    EXPECT_EQ(value_at(major), -1);
}

struct ExeCase {
    std::string_view file_name;
    std::string_view path;
};

class ExeNameTest : public EnvironTest, public ::testing::WithParamInterface<ExeCase> {};

TEST_P(ExeNameTest, NameAndPathOfTheWindowsModule) {
    const std::int16_t window = window_of_module(GetParam().file_name);
    EXPECT_EQ(take(qz::QZEXENAME(lib(), window)), GetParam().file_name);
    EXPECT_EQ(take(qz::QZEXEPATH(lib(), window)), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExeNameTest,
                         ::testing::Values(ExeCase{"C:\\VB\\APP.EXE", "C:\\VB"}, ExeCase{"C:\\APP.EXE", "C:"},
                                           ExeCase{"APP.EXE", ""}, ExeCase{"C:\\A\\B\\C\\D.EXE", "C:\\A\\B\\C"},
                                           ExeCase{"C:\\DIR\\", "C:\\DIR"}));

TEST_F(EnvironTest, ExeNameOfTheReferenceProgram) {
    MemoryDir dir;
    Environment env(config_with_drive_c(dir));
    const host::ReferenceProgram program = host::install_reference_program(env.machine);
    const auto window = static_cast<std::int16_t>(program.main_form);
    EXPECT_EQ(env.host.text(qz::QZEXENAME(env.lib, window)), "C:\\VBAPP\\PROGRAM.EXE");
    EXPECT_EQ(env.host.text(qz::QZEXEPATH(env.lib, window)), "C:\\VBAPP");
}

TEST_F(EnvironTest, ExeNameOfAWindowThatDoesNotExistIsEmpty) {
    EXPECT_EQ(take(qz::QZEXENAME(lib(), 0x7770)), "");
    EXPECT_EQ(take(qz::QZEXEPATH(lib(), 0)), "");
}

TEST_F(EnvironTest, AFileNameLongerThanTheBufferIsCutToIt) {
    const std::string long_name = "C:\\" + std::string(9000, 'N');
    const std::int16_t window = window_of_module(long_name);
    EXPECT_EQ(take(qz::QZEXENAME(lib(), window)), long_name.substr(0, Library::kScratchSize - 1));
    EXPECT_EQ(take(qz::QZEXEPATH(lib(), window)), "C:");
}

TEST_F(EnvironTest, WindowsAndSystemDirectories) {
    EXPECT_EQ(take(qz::QZWINDIR(lib())), "C:\\WINDOWS");
    EXPECT_EQ(take(qz::QZSYSTEMDIR(lib())), "C:\\WINDOWS\\SYSTEM");
    machine().kernel().set_windows_directory("D:\\WIN31");
    machine().kernel().set_system_directory("D:\\WIN31\\SYSTEM");
    EXPECT_EQ(take(qz::QZWINDIR(lib())), "D:\\WIN31");
    EXPECT_EQ(take(qz::QZSYSTEMDIR(lib())), "D:\\WIN31\\SYSTEM");
}

// --- list and combo boxes ---

class BoxTest : public EnvironTest {
protected:
    user::Window box(std::string_view class_name, std::initializer_list<std::string_view> items) {
        const user::Window form = windows_->create_window("ThunderForm", "Form1", 0x10);
        const user::Window w = windows_->create_child(form, class_name, "", 0x10);
        const bool combo = class_name == "ComboBox";
        for (std::string_view item : items) {
            const auto added = windows_->send_message(w, combo ? user::CB_ADDSTRING : user::LB_ADDSTRING, 0,
                                                      static_cast<std::int32_t>(bstr(item).raw()));
            EXPECT_GE(added, 0);
        }
        return w;
    }
    std::int32_t count(user::Window w, std::uint16_t message) { return windows_->send_message(w, message, 0, 0); }
};

TEST_F(BoxTest, ListBoxClearEmptiesTheListBox) {
    const user::Window list = box("ListBox", {"one", "two", "three"});
    ASSERT_EQ(count(list, user::LB_GETCOUNT), 3);
    EXPECT_EQ(qz::QZLBOXCLEAR(lib(), static_cast<std::int16_t>(list)), 0);
    EXPECT_EQ(count(list, user::LB_GETCOUNT), 0);
}

TEST_F(BoxTest, ComboBoxClearEmptiesTheComboBox) {
    const user::Window combo = box("ComboBox", {"red", "green"});
    ASSERT_EQ(count(combo, user::CB_GETCOUNT), 2);
    EXPECT_EQ(qz::QZCBOXCLEAR(lib(), static_cast<std::int16_t>(combo)), 0);
    EXPECT_EQ(count(combo, user::CB_GETCOUNT), 0);
}

// The handle goes on unchecked: the wrong kind of control gets a message
// it reads otherwise, and keeps its items.
TEST_F(BoxTest, TheWrongKindOfControlKeepsItsItems) {
    const user::Window list = box("ListBox", {"abcd", "ef"});
    const user::Window combo = box("ComboBox", {"x"});
    // 0x40B is the list box's "length of item wParam's text": item 0 has 4.
    EXPECT_EQ(qz::QZCBOXCLEAR(lib(), static_cast<std::int16_t>(list)), 4);
    EXPECT_EQ(qz::QZLBOXCLEAR(lib(), static_cast<std::int16_t>(combo)), 0);
    EXPECT_EQ(count(list, user::LB_GETCOUNT), 2);
    EXPECT_EQ(count(combo, user::CB_GETCOUNT), 1);

    const user::Window empty_list = box("ListBox", {});
    EXPECT_EQ(qz::QZCBOXCLEAR(lib(), static_cast<std::int16_t>(empty_list)), -1) << "LB_ERR";
    EXPECT_EQ(qz::QZLBOXCLEAR(lib(), 0x7770), 0) << "no such window";
}

// --- the Insert key ---

TEST_F(EnvironTest, InsertOffClearsOnlyTheInsertToggleBit) {
    user::KeyboardState state{};
    for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i * 7 + 1);
    state[0x2D] = 0x81;  // Insert down and toggled on
    windows_->set_keyboard_state(state);
    EXPECT_EQ(qz::QZINSERTOFF(lib()), 0);

    user::KeyboardState after{};
    windows_->get_keyboard_state(after);
    user::KeyboardState expected = state;
    expected[0x2D] = 0x80;
    EXPECT_EQ(after, expected);
    EXPECT_EQ(lib().blocks_in_use(), 0u) << "the work block is given back";
}

TEST_F(EnvironTest, InsertOffWithoutAFreeBlockFailsAndChangesNothing) {
    user::KeyboardState state{};
    state[0x2D] = 0x01;
    windows_->set_keyboard_state(state);
    std::vector<std::uint16_t> held;
    while (auto block = lib().alloc_block(1)) held.push_back(block.selector);
    ASSERT_EQ(held.size(), Library::kBlockSlots);

    lib().set_error_code(-3);
    EXPECT_EQ(qz::QZINSERTOFF(lib()), -1);
    user::KeyboardState after{};
    windows_->get_keyboard_state(after);
    EXPECT_EQ(after[0x2D], 0x01);
    EXPECT_EQ(lib().error_code(), -3);

    lib().release_block(held.back());
    EXPECT_EQ(qz::QZINSERTOFF(lib()), 0);
    windows_->get_keyboard_state(after);
    EXPECT_EQ(after[0x2D], 0x00);
    for (std::size_t i = 0; i + 1 < held.size(); ++i) lib().release_block(held[i]);
}

TEST_F(EnvironTest, InsertOffWithoutMemoryFails) {
    machine().global_heap().set_budget(0);
    EXPECT_EQ(qz::QZINSERTOFF(lib()), -1);
}

}  // namespace
}  // namespace qz::testing
