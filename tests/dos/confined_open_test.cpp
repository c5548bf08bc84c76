// Opening beneath a directory descriptor: what stays inside opens, what
// would lead out fails with EXDEV, by openat2 and by the component walk
// alike.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos/confined_open.h"
#include "tests/support/fixture.h"

namespace qz::dos::testing {
namespace {

using OpenFunction = int (*)(int, std::string_view, int, mode_t, Links);

class ConfinedOpen : public ::testing::TestWithParam<OpenFunction> {};

TEST_P(ConfinedOpen, OpensOnlyWhatLiesBeneathTheDirectory) {
    qz::testing::TempDir root;
    qz::testing::TempDir outside;
    outside.write_file("SECRET", "secret");
    std::filesystem::create_directory(root / "sub");
    root.write_file("sub/FILE", "file");
    std::filesystem::create_directory_symlink(outside.path(), root / "out");
    std::filesystem::create_symlink(outside / "SECRET", root / "secret-link");
    std::filesystem::create_symlink("../secret-link", root / "sub" / "up-link");
    const UniqueFd dir(::open(root.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    const OpenFunction open_in = GetParam();
    const struct {
        const char* path;
        int error;  // 0: opens
    } cases[] = {
        {"sub/FILE", 0},          {"sub", 0},           {"", 0},
        {"out/SECRET", EXDEV},    {"secret-link", EXDEV}, {"sub/up-link", EXDEV},
        {"../x", EXDEV},          {"sub/../../x", EXDEV}, {"sub/MISSING", ENOENT},
    };
    for (const auto& c : cases) {
        const UniqueFd fd(open_in(dir.get(), c.path, O_RDONLY, 0, Links::kFollowBeneath));
        EXPECT_EQ(fd.get() >= 0 ? 0 : -fd.get(), c.error) << c.path;
    }
    // Refusing links: any link on the way fails.
    std::filesystem::create_directory_symlink(root / "sub", root / "abs-in");
    EXPECT_LT(open_in(dir.get(), "abs-in/FILE", O_RDONLY, 0, Links::kRefuse), 0);
    // Creating makes the entry beneath the directory, never through a link.
    const UniqueFd made(open_in(dir.get(), "sub/NEW", O_RDWR | O_CREAT | O_EXCL, 0600, Links::kFollowBeneath));
    EXPECT_TRUE(made);
    EXPECT_TRUE(std::filesystem::exists(root / "sub" / "NEW"));
    EXPECT_LT(open_in(dir.get(), "secret-link", O_RDWR | O_CREAT | O_EXCL, 0600, Links::kFollowBeneath), 0);
    EXPECT_EQ(outside.read_file("SECRET"), "secret");
}

INSTANTIATE_TEST_SUITE_P(BothWays, ConfinedOpen,
                         ::testing::Values(&open_beneath, &open_beneath_by_components));

}  // namespace
}  // namespace qz::dos::testing
