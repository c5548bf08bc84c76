// A file that another program holds open (through its own library
// instance, in a process of its own) is neither emptied nor replaced by any
// export that creates over it: the create fails with DOS error 32.
#include <functional>

#include "fileio/fileio_state.h"
#include "platform/machine_config.h"
#include "tests/fileio/fileio_fixture.h"
#include "tests/support/other_process.h"

namespace qz::testing {
namespace {

constexpr std::int16_t kSharingViolation = 0x0100 + dos::kSharingViolation;
const std::string kHeld = "held by the other program\r\n";

class HeldElsewhere : public FileIoTest {
protected:
    HeldElsewhere() { on_disk_ = true; }  // another process sees only this computer's files
    // The other program: QZOPENREAD(0, "C:\A.TXT"), with a lock over the
    // whole file when `lock` is set; it holds both until released.
    std::unique_ptr<HoldingProcess> other_program_holds(bool lock) {
        const MachineConfig config = machine_config();
        return std::make_unique<HoldingProcess>([config, lock](const HoldingProcess::Hold& hold) {
            Environment other(config);
            const std::string path = "C:\\A.TXT";
            const FarPtr name = other.host.alloc_data(static_cast<std::uint16_t>(path.size() + 1));
            other.machine.memory().write(name, {reinterpret_cast<const std::uint8_t*>(path.data()), path.size() + 1});
            const std::int16_t handle = QZOPENREAD(other.lib, 0, name);
            if (handle < 0) hold(-1);
            if (lock && fileio::lock_region(other.lib, static_cast<dos::Handle>(handle), 0,
                                            static_cast<std::uint32_t>(kHeld.size())) < 1)
                hold(-2);
            hold(0);
        });
    }

    struct Attempt {
        const char* what;
        std::function<std::int32_t()> call;
        std::int32_t result;
        std::int16_t code;
    };
    std::vector<Attempt> attempts() {
        return {
            {"QZOPENWRITE", [this] { return QZOPENWRITE(lib(), 0, 0, name("A.TXT")); }, -1, kSharingViolation},
            {"QZWRITEARRAYFILEVB",
             [this] {
                 Record params = record();
                 params.set16(0x90, 2).set16(0x92, 2);
                 return QZWRITEARRAYFILEVB(lib(), params.address(), data("abcd"), name("A.TXT"));
             },
             -1, kSharingViolation},
            {"QZCOPYFILE", [this] { return QZCOPYFILE(lib(), name("SRC.TXT"), name("A.TXT")); }, -1, kSharingViolation},
            {"QZLZEXPAND", [this] { return QZLZEXPAND(lib(), name("SRC.TXT"), name("A.TXT"), 0); }, -1, -1},
        };
    }
};

TEST_F(HeldElsewhere, NoExportCreatesOverAFileAnotherProgramHoldsOpen) {
    put("SRC.TXT", "the new contents\r\n");
    for (const bool locked : {false, true}) {
        put("A.TXT", kHeld);
        const auto other = other_program_holds(locked);
        ASSERT_TRUE(other->holding());
        ASSERT_EQ(other->result(), 0);
        for (const Attempt& a : attempts()) {
            EXPECT_EQ(a.call(), a.result) << a.what << (locked ? " over a locked file" : "");
            EXPECT_EQ(ecode(), a.code) << a.what;
            EXPECT_EQ(contents("A.TXT"), kHeld) << a.what << (locked ? " over a locked file" : "");
        }
        // Once the other program has ended, the file is the caller's.
        other->release();
        const std::int16_t mine = QZOPENWRITE(lib(), 0, 0, name("A.TXT"));
        EXPECT_GE(mine, 5);
        EXPECT_EQ(contents("A.TXT"), "");
        EXPECT_EQ(QZCLOSEFILEM(lib(), mine), 0);
    }
}

// The same holds between the program's own handles: a create over a file
// the program itself holds open in compatibility mode is refused as well.
TEST_F(HeldElsewhere, NorOverAFileTheProgramItselfHoldsOpen) {
    put("SRC.TXT", "the new contents\r\n");
    put("A.TXT", kHeld);
    const std::int16_t reading = open_read("A.TXT");
    ASSERT_GE(reading, 5);
    for (const Attempt& a : attempts()) {
        EXPECT_EQ(a.call(), a.result) << a.what;
        EXPECT_EQ(contents("A.TXT"), kHeld) << a.what;
    }
    EXPECT_EQ(read_line(reading), (std::pair<std::string, std::int16_t>{"held by the other program", 0}));
    EXPECT_EQ(QZCLOSEFILEM(lib(), reading), 0);
}

}  // namespace
}  // namespace qz::testing
