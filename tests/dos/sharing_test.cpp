// Sharing modes between the handles of the program, and region locks seen
// from the program and from a second process.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/machine_config.h"
#include "tests/dos/dos_fixture.h"

namespace qz::dos::testing {
namespace {

using SharingTest = DosTest;

constexpr std::uint8_t R = kAccessRead;
constexpr std::uint8_t W = kAccessWrite;
constexpr std::uint8_t RW = kAccessReadWrite;

struct SharingCase {
    std::uint8_t first;
    std::uint8_t second;
    bool allowed;
};
constexpr SharingCase kSharingCases[] = {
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

TEST_F(SharingTest, SecondOpenFollowsTheSharingRules) {
    write_c("SHARED.DAT", "data");
    for (const auto& c : kSharingCases) {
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
    settings().set_sharing_answer(0);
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

// The same rules hold between processes: each open is recorded in
// reserved lock bytes of the file that a second program sees.
TEST_F(SharingTest, SharingModesHoldAgainstASecondProcess) {
    write_c("SHARED.DAT", "data");
    const DosConfig config = dos_config();
    for (const auto& c : kSharingCases) {
        const Handle first = open_ok("SHARED.DAT", c.first);
        const int error = in_child([&] {
            MachineConfig machine_config;
            machine_config.dos = config;
            Machine other(machine_config);
            return int(other.dos().open("C:\\SHARED.DAT", c.second).error);
        });
        EXPECT_EQ(error, c.allowed ? kOk : kSharingViolation) << std::hex << int(c.first) << " then " << int(c.second);
        EXPECT_TRUE(dos().close(first).ok());
    }
}

// A file held deny-write or deny-all is neither emptied, overwritten,
// deleted nor renamed by another program.
TEST_F(SharingTest, AFileHeldInOneProcessIsNotReplacedByAnother) {
    const DosConfig config = dos_config();
    for (const std::uint8_t held : {std::uint8_t(R | kShareDenyWrite), std::uint8_t(RW | kShareDenyAll)}) {
        write_c("HELD.DAT", "data");
        const Handle h = open_ok("HELD.DAT", held);
        const struct {
            const char* what;
            std::function<std::uint8_t(Dos&)> call;
        } attempts[] = {
            {"create over", [](Dos& d) { return d.create("C:\\HELD.DAT", 0).error; }},
            {"replace", [](Dos& d) { return d.create_replacement("C:\\HELD.DAT", std::nullopt).error; }},
            {"open to write", [](Dos& d) { return d.open("C:\\HELD.DAT", W).error; }},
            {"delete", [](Dos& d) { return d.remove("C:\\HELD.DAT").error; }},
            {"rename", [](Dos& d) { return d.rename("C:\\HELD.DAT", "C:\\MOVED.DAT").error; }},
        };
        for (const auto& attempt : attempts) {
            const int error = in_child([&] {
                MachineConfig machine_config;
                machine_config.dos = config;
                Machine other(machine_config);
                return int(attempt.call(other.dos()));
            });
            EXPECT_EQ(error, kSharingViolation) << attempt.what << " of a file held " << std::hex << int(held);
        }
        EXPECT_EQ(read_c("HELD.DAT"), "data");
        EXPECT_TRUE(dos().close(h).ok());
    }
    // Once closed, the other program may.
    EXPECT_EQ(in_child([&] {
                  MachineConfig machine_config;
                  machine_config.dos = config;
                  Machine other(machine_config);
                  return int(other.dos().remove("C:\\HELD.DAT").error);
              }),
              kOk);
}

// A locked region is written by no open but the one that locked it, a
// compatibility-mode one included, in this process or another.
TEST_F(SharingTest, ALockedRegionIsWrittenOnlyByItsOwner) {
    write_c("DB.DAT", std::string(200, 'x'));
    const Handle mine = open_ok("DB.DAT", RW | kShareCompatibility);
    ASSERT_TRUE(dos().lock(mine, 0, 100).ok());
    const auto write_at = [](Dos& d, Handle h, std::uint32_t at) {
        const std::uint8_t byte = 'w';
        if (!d.seek(h, static_cast<std::int32_t>(at), kSeekFromStart).ok()) return std::uint8_t{kSeekError};
        return d.write(h, {&byte, 1}).error;
    };
    const Handle second = open_ok("DB.DAT", RW | kShareCompatibility);
    EXPECT_EQ(write_at(dos(), second, 50), kLockViolation);
    EXPECT_EQ(write_at(dos(), second, 150), kOk);
    const DosConfig config = dos_config();
    EXPECT_EQ(in_child([&] {
                  MachineConfig machine_config;
                  machine_config.dos = config;
                  Machine other(machine_config);
                  const auto h = other.dos().open("C:\\DB.DAT", RW | kShareCompatibility);
                  if (!h.ok()) return 100 + h.error;
                  return int(write_at(other.dos(), h.value, 50));
              }),
              kLockViolation);
    EXPECT_EQ(read_c("DB.DAT").substr(0, 100), std::string(100, 'x'));
    EXPECT_EQ(write_at(dos(), mine, 50), kOk);
    EXPECT_TRUE(dos().close(second).ok());
    EXPECT_TRUE(dos().close(mine).ok());
}

}  // namespace
}  // namespace qz::dos::testing
