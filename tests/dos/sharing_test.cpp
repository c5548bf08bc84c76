// Sharing modes between the handles of the program, and region locks seen
// from the program and from a second process.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/dos/dos_fixture.h"

namespace qz::dos::testing {
namespace {

using SharingTest = DosTest;

constexpr std::uint8_t R = kAccessRead;
constexpr std::uint8_t W = kAccessWrite;
constexpr std::uint8_t RW = kAccessReadWrite;

TEST_F(SharingTest, SecondOpenFollowsTheSharingRules) {
    write_c("SHARED.DAT", "data");
    struct Case {
        std::uint8_t first;
        std::uint8_t second;
        bool allowed;
    } cases[] = {
        {R | kShareCompatibility, RW | kShareCompatibility, true},
        {R | kShareCompatibility, R | kShareDenyNone, false},
        {R | kShareDenyNone, R | kShareCompatibility, false},
        {R | kShareDenyNone, RW | kShareDenyNone, true},
        {R | kShareDenyWrite, R | kShareDenyWrite, true},
        {R | kShareDenyWrite, W | kShareDenyNone, false},
        {RW | kShareDenyNone, R | kShareDenyWrite, false},
        {W | kShareDenyRead, R | kShareDenyNone, false},
        {W | kShareDenyRead, W | kShareDenyNone, true},
        {W | kShareDenyNone, R | kShareDenyRead, true},
        {R | kShareDenyAll, R | kShareDenyNone, false},
        {R | kShareDenyNone, R | kShareDenyAll, false},
    };
    for (const auto& c : cases) {
        const Handle first = open_ok("SHARED.DAT", c.first);
        const auto second = dos().open("SHARED.DAT", c.second);
        EXPECT_EQ(second.ok(), c.allowed) << std::hex << int(c.first) << " then " << int(c.second);
        if (!c.allowed) {
            EXPECT_EQ(second.error, kSharingViolation);
        }
        if (second.ok()) {
            EXPECT_TRUE(dos().close(second.value).ok());
        }
        EXPECT_TRUE(dos().close(first).ok());
    }
}

TEST_F(SharingTest, OpenFilesCannotBeReplacedRemovedOrRenamed) {
    write_c("SHARED.DAT", "data");
    const Handle h = open_ok("SHARED.DAT", R | kShareDenyWrite);
    EXPECT_EQ(dos().create("SHARED.DAT", 0).error, kSharingViolation);
    EXPECT_EQ(dos().remove("SHARED.DAT").error, kSharingViolation);
    EXPECT_EQ(dos().rename("SHARED.DAT", "OTHER.DAT").error, kSharingViolation);
    EXPECT_EQ(read_c("SHARED.DAT"), "data");
    EXPECT_TRUE(dos().close(h).ok());
    EXPECT_TRUE(dos().remove("SHARED.DAT").ok());
}

TEST_F(SharingTest, ReadOnlyFileInCompatibilityModeSharesAsDenyWrite) {
    write_c("RO.DAT", "data");
    ASSERT_TRUE(dos().set_attributes("RO.DAT", kAttrReadOnly).ok());
    const Handle h = open_ok("RO.DAT", R | kShareCompatibility);
    const auto other = dos().open("RO.DAT", R | kShareDenyWrite);
    EXPECT_TRUE(other.ok());
    EXPECT_TRUE(dos().close(other.value).ok());
    EXPECT_TRUE(dos().close(h).ok());
}

TEST_F(SharingTest, LocksConflictBetweenOpensAndUnlockNeedsTheExactRegion) {
    write_c("DB.DAT", std::string(100, 'x'));
    const Handle a = open_ok("DB.DAT", RW | kShareDenyNone);
    const Handle b = open_ok("DB.DAT", RW | kShareDenyNone);
    ASSERT_TRUE(dos().lock(a, 10, 10).ok());
    EXPECT_EQ(dos().lock(b, 15, 10).error, kLockViolation);
    EXPECT_EQ(dos().lock(a, 19, 1).error, kLockViolation);
    EXPECT_TRUE(dos().lock(b, 20, 5).ok());  // adjacent regions do not overlap

    // Reads and writes through another open stop at the locked region.
    EXPECT_TRUE(dos().seek(b, 12, kSeekFromStart).ok());
    std::uint8_t byte = 0;
    EXPECT_EQ(dos().read(b, {&byte, 1}).error, kLockViolation);
    EXPECT_EQ(dos().write(b, {&byte, 1}).error, kLockViolation);
    EXPECT_TRUE(dos().seek(a, 12, kSeekFromStart).ok());
    EXPECT_EQ(read(a, 1), "x");

    EXPECT_EQ(dos().unlock(a, 10, 5).error, kLockViolation);
    EXPECT_EQ(dos().unlock(b, 10, 10).error, kLockViolation);
    ASSERT_TRUE(dos().unlock(a, 10, 10).ok());
    EXPECT_EQ(read(b, 1), "x");

    // Closing the last handle of an open drops its locks.
    ASSERT_TRUE(dos().close(b).ok());
    EXPECT_TRUE(dos().lock(a, 20, 5).ok());
    EXPECT_TRUE(dos().close(a).ok());
}

TEST_F(SharingTest, WithoutFileSharingThereAreNoLocksAndNoSharingChecks) {
    write_c("DB.DAT", "data");
    posix_dos().set_sharing_answer(0);
    const Handle a = open_ok("DB.DAT", R | kShareDenyAll);
    const Handle b = open_ok("DB.DAT", RW | kShareDenyNone);
    EXPECT_EQ(dos().lock(a, 0, 1).error, kInvalidFunction);
    EXPECT_EQ(dos().unlock(a, 0, 1).error, kInvalidFunction);
    EXPECT_TRUE(dos().close(a).ok());
    EXPECT_TRUE(dos().close(b).ok());
}

// Runs `body` in a child process and gives its exit status.
int in_child(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SharingTest, LocksHoldAgainstASecondProcess) {
    write_c("DB.DAT", std::string(200, 'x'));
    const Handle mine = open_ok("DB.DAT", RW | kShareDenyNone);
    ASSERT_TRUE(dos().lock(mine, 0, 100).ok());
    const DosConfig config = dos_config();
    auto other_process = [&](std::uint32_t offset, std::uint32_t length, bool read_inside) {
        return in_child([&] {
            MachineConfig machine_config;
            machine_config.dos = config;
            Machine other(machine_config);
            const auto h = other.dos().open("C:\\DB.DAT", RW | kShareDenyNone);
            if (!h.ok()) return 100 + h.error;
            if (read_inside) {
                std::uint8_t byte;
                EXPECT_TRUE(other.dos().seek(h.value, 50, kSeekFromStart).ok());
                return int(other.dos().read(h.value, {&byte, 1}).error);
            }
            return int(other.dos().lock(h.value, offset, length).error);
        });
    };
    EXPECT_EQ(other_process(50, 10, false), kLockViolation);
    EXPECT_EQ(other_process(0, 0, true), kLockViolation);
    EXPECT_EQ(other_process(100, 50, false), kOk);
    ASSERT_TRUE(dos().unlock(mine, 0, 100).ok());
    EXPECT_EQ(other_process(50, 10, false), kOk);
    EXPECT_EQ(other_process(0, 0, true), kOk);
    EXPECT_TRUE(dos().close(mine).ok());
}

}  // namespace
}  // namespace qz::dos::testing
