#include "fileio/fileio_state.h"
#include "fileio/locks.h"
#include "platform/kernel/module.h"
#include "platform/machine_config.h"
#include "tests/fileio/fileio_fixture.h"

namespace qz::testing {
namespace {

// A window manager with one active window, owned by the given instance.
class OneWindow final : public user::User {
public:
    explicit OneWindow(user::Instance owner) : owner_(owner) {}
    user::Window active_window() override { return kWindow; }
    std::uint16_t window_word(user::Window w, std::int16_t index) override {
        return w == kWindow && index == user::GWW_HINSTANCE ? owner_ : 0;
    }
    std::int32_t send_message(user::Window, std::uint16_t, std::uint16_t, std::int32_t) override { return 0; }
    bool post_message(user::Window, std::uint16_t, std::uint16_t, std::int32_t) override { return false; }
    void get_keyboard_state(user::KeyboardState&) override {}
    void set_keyboard_state(const user::KeyboardState&) override {}
    user::Window focus() override { return kWindow; }
    user::Window set_focus(user::Window) override { return kWindow; }
    std::uint16_t get_dc(user::Window) override { return 0; }
    bool release_dc(user::Window, std::uint16_t) override { return false; }
    std::uint16_t register_window_message(std::string_view) override { return 0; }
    bool register_class(std::string_view, user::Instance, user::WindowProc, void*) override { return false; }
    bool unregister_class(std::string_view, user::Instance) override { return false; }
    user::Window create_window(std::string_view, std::string_view, user::Instance) override { return 0; }
    bool destroy_window(user::Window) override { return false; }
    user::Window get_window(user::Window, std::uint16_t) override { return 0; }
    user::Window parent(user::Window) override { return 0; }

private:
    static constexpr user::Window kWindow = 0x40;
    user::Instance owner_;
};

class Sharing : public FileIoTest {
protected:
    void SetUp() override {
        FileIoTest::SetUp();
        put("PROG.EXE", std::string(300, 'M'));
        const kernel::Instance program = machine().kernel().add_module({"PROG", "C:\\PROG.EXE", {}});
        machine().install(std::make_unique<OneWindow>(program));
    }
    std::size_t files_in_table() {
        std::size_t n = 0;
        for (const auto& slot : fileio::state(lib()).files.slots()) n += slot.handle != fileio::kFreeHandle;
        return n;
    }
};

TEST_F(Sharing, PresentWhenTheProgramsFileCanBeLocked) {
    QZECODESET(lib(), 77);
    EXPECT_EQ(QZSHAREINSTALLED(lib()), -1);
    EXPECT_EQ(ecode(), 0);  // the close of the program's file cleared it
    EXPECT_EQ(fileio::locks_held(lib()), 0u);
    EXPECT_EQ(files_in_table(), 0u);
    // Kept: a changed machine does not change the answer.
    lib().dos().settings()->set_sharing_answer(0);
    EXPECT_EQ(QZSHAREINSTALLED(lib()), -1);
}

TEST_F(Sharing, AbsentWhenTheRegionIsLockedElsewhere) {
    const auto other = lib().dos().open("C:\\PROG.EXE", dos::kAccessRead);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(lib().dos().lock(other.value, 0, 100).ok());
    EXPECT_EQ(QZSHAREINSTALLED(lib()), 0);
    EXPECT_EQ(ecode(), 0);  // the open worked: the lock was refused, then the close cleared the code
    EXPECT_EQ(fileio::locks_held(lib()), 0u);
    EXPECT_EQ(files_in_table(), 0u);
}

TEST_F(Sharing, AbsentWhenTheProgramsFileIsMissing) {
    remove_file("PROG.EXE");
    EXPECT_EQ(QZSHAREINSTALLED(lib()), 0);
    EXPECT_EQ(ecode(), 258);  // the open's code stays
}

struct NoSharingCase {
    const char* what;
    dos::Version version;
    std::uint8_t multiplex;
};

class NoSharing : public Sharing, public ::testing::WithParamInterface<NoSharingCase> {
protected:
    MachineConfig machine_config() const override {
        MachineConfig config = Sharing::machine_config();
        config.dos.version = GetParam().version;
        config.dos.sharing_answer = GetParam().multiplex;
        return config;
    }
};

TEST_P(NoSharing, AnswersNoAndLeavesTheCode) {
    QZECODESET(lib(), 77);
    EXPECT_EQ(QZSHAREINSTALLED(lib()), 0);
    EXPECT_EQ(ecode(), 77);
    lib().dos().settings()->set_sharing_answer(0xFF);
    EXPECT_EQ(QZSHAREINSTALLED(lib()), 0);
}

INSTANTIATE_TEST_SUITE_P(Machines, NoSharing,
                         ::testing::Values(NoSharingCase{"DOS 3.10", {3, 10}, 0xFF},
                                           NoSharingCase{"no sharing program", {6, 22}, 0x00}),
                         [](const auto& info) { return std::string(info.param.version.major == 3 ? "OldDos" : "NoShare"); });

TEST(LockRetries, BusyNetworkGetsSixCallsThenFails) {
    struct Case {
        std::vector<std::uint8_t> answers;  // the last one repeats
        int calls;
        std::uint8_t error;
    };
    const Case cases[] = {
        {{fileio::kNetworkBusy}, 6, fileio::kNetworkBusy},
        {{fileio::kTemporarilyPaused, fileio::kNetworkBusy, 0}, 3, 0},
        {{dos::kLockViolation}, 1, dos::kLockViolation},
    };
    for (const Case& c : cases) {
        std::uint16_t budget = 5;
        int calls = 0;
        const dos::Status s = fileio::call_with_retries(budget, [&] {
            const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(calls), c.answers.size() - 1);
            ++calls;
            return dos::Status{c.answers[i]};
        });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(s.error, c.error);
    }
}

class LockTable : public FileIoTest {};

TEST_F(LockTable, SixtyThreeLocksThenCloseReleasesThem) {
    put("D.DAT", std::string(1000, 'd'));
    const std::int16_t h = open_random("D.DAT");
    const auto handle = static_cast<dos::Handle>(h);
    for (int i = 0; i < 63; ++i) ASSERT_EQ(fileio::lock_region(lib(), handle, i * 10, 5), i + 1);
    EXPECT_EQ(fileio::lock_region(lib(), handle, 900, 5), -1);
    EXPECT_EQ(ecode(), -3);
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
    EXPECT_EQ(fileio::locks_held(lib()), 0u);
    // The regions are really free again: another handle can lock them.
    const auto again = lib().dos().open("C:\\D.DAT", 2);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(lib().dos().lock(again.value, 0, 5).ok());
}

TEST_F(LockTable, FailedLockTakesNoSlot) {
    put("D.DAT", std::string(100, 'd'));
    const auto first = static_cast<dos::Handle>(open_random("D.DAT"));
    const auto second = static_cast<dos::Handle>(open_random("D.DAT"));
    EXPECT_EQ(fileio::lock_region(lib(), first, 0, 10), 1);
    EXPECT_EQ(fileio::lock_region(lib(), second, 5, 10), -1);
    EXPECT_EQ(ecode(), 256 + dos::kLockViolation);
    EXPECT_EQ(fileio::locks_held(lib()), 1u);
}

TEST_F(LockTable, CloseGoesOnWhenTheLockServiceIsGone) {
    put("D.DAT", std::string(100, 'd'));
    const std::int16_t h = open_random("D.DAT");
    EXPECT_EQ(fileio::lock_region(lib(), static_cast<dos::Handle>(h), 0, 10), 1);
    lib().dos().settings()->set_sharing_answer(0);  // unlock now answers "invalid function"
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
    EXPECT_EQ(ecode(), 256 + dos::kInvalidFunction);
    EXPECT_EQ(QZOPENFILESIZE(lib(), h), -1);  // the file is closed all the same
}

TEST_F(LockTable, ReleaseOfAClosedHandleFreesItsSlots) {
    put("D.DAT", std::string(100, 'd'));
    const auto h = static_cast<dos::Handle>(open_random("D.DAT"));
    EXPECT_EQ(fileio::lock_region(lib(), h, 0, 10), 1);
    EXPECT_EQ(fileio::lock_region(lib(), h, 20, 10), 2);
    EXPECT_TRUE(lib().dos().close(h).ok());
    EXPECT_EQ(fileio::release_locks(lib(), h), -1);
    EXPECT_EQ(ecode(), 262);
    EXPECT_EQ(fileio::locks_held(lib()), 0u);
}

}  // namespace
}  // namespace qz::testing
