// A file is never copied or expanded onto itself, however the two names
// reach it: another spelling, a symbolic link, a hard link, a second drive
// over the same directory. The same file is the same native file.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos/posix_dos.h"
#include "platform/machine_config.h"
#include "tests/filesys/filesys_fixture.h"
#include "tests/support/szdd.h"

namespace qz::testing {
namespace {

class SameFileTest : public FilesysTest {
protected:
    SameFileTest() { on_disk_ = true; }  // links: this computer's files
    // D: is a second drive over C:'s directory.
    MachineConfig machine_config() const override {
        MachineConfig config = FilesysTest::machine_config();
        config.dos.drives->map(3, dos::DriveConfig{disk().path().string(), "", false, {}});
        return config;
    }
    void SetUp() override {
        FilesysTest::SetUp();
        put("SETUP.EX_", original);
        make_dir("SUB");
        std::filesystem::create_symlink(disk().path() / "SETUP.EX_", disk().path() / "LINK.EX_");
        std::filesystem::create_hard_link(disk().path() / "SETUP.EX_", disk().path() / "SUB" / "HARD.EX_");
    }

    const std::string original = compressed("the program, as it was shipped");
    static constexpr const char* kOtherNames[] = {
        "c:\\setup.ex_", "C:\\SUB\\..\\SETUP.EX_", "C:\\LINK.EX_", "C:\\SUB\\HARD.EX_", "D:\\SETUP.EX_", "d:\\sub\\hard.ex_",
    };
};

TEST_F(SameFileTest, CopyOntoTheSameFileIsRefusedWhateverTheSharingAndVersion) {
    struct Setting {
        std::uint8_t sharing;
        dos::Version version;
    };
    for (const Setting s : {Setting{0xFF, {6, 22}}, Setting{0, {6, 22}}, Setting{0, {2, 11}}}) {
        lib().dos().settings()->set_sharing_answer(s.sharing);
        lib().dos().settings()->set_version(s.version);
        for (const char* to : kOtherNames) {
            EXPECT_EQ(QZCOPYFILE(lib(), path("C:\\SETUP.EX_"), path(to)), -1) << to;
            EXPECT_EQ(ecode(), 0x100 + dos::kSharingViolation) << to;
            EXPECT_EQ(contents("SETUP.EX_"), original) << "nothing lost copying onto " << to;
        }
    }
    // A file of its own is no obstacle, though its canonical name is alike.
    EXPECT_EQ(QZCOPYFILE(lib(), path("C:\\SETUP.EX_"), path("D:\\SUB\\SETUP.EX_")), 0);
    EXPECT_EQ(contents("SUB/SETUP.EX_"), original);
}

TEST_F(SameFileTest, ExpandingOntoTheSameFileIsRefused) {
    for (const char* to : kOtherNames) {
        EXPECT_EQ(QZLZEXPAND(lib(), path("C:\\SETUP.EX_"), path(to), 0), -1) << to;
        EXPECT_EQ(ecode(), -1) << to;
        EXPECT_EQ(contents("SETUP.EX_"), original) << "nothing lost expanding onto " << to;
    }
    EXPECT_EQ(QZLZEXPAND(lib(), path("D:\\LINK.EX_"), path("C:\\SETUP.EXE"), 0), 30);
    EXPECT_EQ(contents("SETUP.EXE"), "the program, as it was shipped");
}

}  // namespace
}  // namespace qz::testing
