// The kernel's profile service at buffer sizes the exports never use: the
// cut of a value and of a key list, and the counts returned.
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/machine_config.h"
#include "platform/user/window_manager.h"
#include "tests/support/fixture.h"
#include "platform/dos/forwarding_dos.h"

namespace qz::testing {
namespace {

class ProfileServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.make_directories("WINDOWS");
        dir_.write_file("WINDOWS/T.INI", "[S]\r\nKey=abcdef\r\nAB=1\r\nCD=2\r\n");
        env_ = std::make_unique<Environment>(config_with_drive_c(dir_));
    }
    struct Answer {
        std::uint16_t count;
        std::string bytes;  // the whole buffer
    };
    Answer get(std::optional<std::string_view> key, std::size_t size, std::string_view file = "T.INI") {
        std::vector<std::uint8_t> buffer(size, 0xEE);
        const std::uint16_t count = env_->machine.kernel().get_private_profile_string(
            env_->machine.dos(), "s", key, "dflt", buffer, file);
        return {count, std::string(buffer.begin(), buffer.end())};
    }

    MemoryDir dir_;
    std::unique_ptr<Environment> env_;
};

struct CutCase {
    std::optional<std::string_view> key;
    std::size_t size;
    std::uint16_t count;
    std::string_view bytes;
};

class ProfileCutTest : public ProfileServiceTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ProfileCutTest, TextIsCutToTheBufferAndCounted) {
    const CutCase c = GetParam();
    const Answer a = get(c.key, c.size);
    EXPECT_EQ(a.count, c.count);
    EXPECT_EQ(a.bytes, std::string(c.bytes.data(), c.bytes.size()));
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileCutTest,
    ::testing::Values(CutCase{"KEY", 10, 6, "abcdef\0\xEE\xEE\xEE"sv},  // fits
                      CutCase{"key", 7, 6, "abcdef\0"sv},               // just fits
                      CutCase{"key", 6, 5, "abcde\0"sv},                // size - 1
                      CutCase{"key", 1, 0, "\0"sv},
                      CutCase{"key", 0, 0, ""sv},
                      CutCase{"none", 3, 2, "df\0"sv},                  // the default is cut alike
                      // The key list: each key, a NUL, and one more NUL.
                      CutCase{std::nullopt, 14, 10, "Key\0AB\0CD\0\0\xEE\xEE\xEE"sv},
                      CutCase{std::nullopt, 11, 10, "Key\0AB\0CD\0\0"sv},
                      CutCase{std::nullopt, 10, 8, "Key\0AB\0C\0\0"sv},  // size - 2, two NULs
                      CutCase{std::nullopt, 2, 0, "\0\0"sv},
                      CutCase{std::nullopt, 1, 0, "\0"sv},
                      CutCase{std::nullopt, 0, 0, ""sv}));

TEST_F(ProfileServiceTest, AMissingFileGivesAnEmptyKeyList) {
    const Answer a = get(std::nullopt, 4, "NONE.INI");
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.bytes, std::string("\0\xEE\xEE\xEE", 4));
}

TEST_F(ProfileServiceTest, ANameWithoutADirectoryIsInTheWindowsDirectory) {
    kernel::Kernel& k = env_->machine.kernel();
    EXPECT_EQ(k.profile_path("T.INI"), "C:\\WINDOWS\\T.INI");
    EXPECT_EQ(k.profile_path("SUB\\T.INI"), "SUB\\T.INI");
    EXPECT_EQ(k.profile_path("A:T.INI"), "A:T.INI");
    k.set_windows_directory("C:\\");
    EXPECT_EQ(k.profile_path("T.INI"), "C:\\T.INI");
}

TEST(WindowManagerItems, AddingTextNeedsTheAddressSpace) {
    user::WindowManager manager;
    const user::Window list = manager.create_window("ListBox", "", 0x10);
    EXPECT_EQ(manager.send_message(list, user::LB_ADDSTRING, 0, 0x12340000), user::LB_ERR);
    EXPECT_EQ(manager.send_message(list, user::LB_GETCOUNT, 0, 0), 0);
}

TEST(WindowManagerItems, AddingTextFromABadAddressFails) {
    Machine machine;
    user::WindowManager manager(&machine.memory());
    const user::Window combo = manager.create_window("ComboBox", "", 0x10);
    EXPECT_EQ(manager.send_message(combo, user::CB_ADDSTRING, 0, 0x7FF70000), user::CB_ERR);
    EXPECT_EQ(manager.send_message(combo, user::CB_ADDSTRING, 0, 0), user::CB_ERR);
    EXPECT_EQ(manager.send_message(combo, user::CB_GETCOUNT, 0, 0), 0);
}

// A DOS whose reads fail after the first piece, as a failing disk would.
class FailingReadsDos : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        if (reads_++ > 0) return dos::Result<std::uint16_t>::failure(dos::kReadFault);
        return dos::ForwardingDos::read(handle, into.first(std::min<std::size_t>(into.size(), 8)));
    }

private:
    int reads_ = 0;
};

TEST_F(ProfileServiceTest, AFileThatCannotBeReadWholeIsNotWrittenOver) {
    FailingReadsDos& failing = env_->machine.wrap_dos<FailingReadsDos>();
    (void)failing;
    EXPECT_FALSE(env_->machine.kernel().write_private_profile_string(env_->machine.dos(), "S", "New", "1", "T.INI"));
    EXPECT_EQ(dir_.read_file("WINDOWS/T.INI"), "[S]\r\nKey=abcdef\r\nAB=1\r\nCD=2\r\n");
}

// A new key goes after the section's last entry, before the blank lines and
// the next header; every other byte of the file stays as it was.
TEST_F(ProfileServiceTest, ANewKeyGoesAfterTheSectionsLastEntry) {
    struct Case {
        std::string_view before, after;
    };
    for (const Case c : {
             Case{"[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nC=3\r\n", "[S]\r\nA=1\r\nB=2\r\nNew=v\r\n\r\n[T]\r\nC=3\r\n"},
             Case{"[S]\r\nA=1\r\n\r\n\r\n[T]\r\n", "[S]\r\nA=1\r\nNew=v\r\n\r\n\r\n[T]\r\n"},
             Case{"[S]\r\nA=1\r\n[T]\r\nC=3\r\n", "[S]\r\nA=1\r\nNew=v\r\n[T]\r\nC=3\r\n"},
             Case{"; top\r\n[S]\r\n; note\r\nA = 1 \r\n\r\n[T]\r\n", "; top\r\n[S]\r\n; note\r\nA = 1 \r\nNew=v\r\n\r\n[T]\r\n"},
             Case{"[S]\r\n\r\n[T]\r\n", "[S]\r\nNew=v\r\n\r\n[T]\r\n"},
             Case{"[T]\r\nC=3\r\n\r\n[S]\r\nA=1\r\n", "[T]\r\nC=3\r\n\r\n[S]\r\nA=1\r\nNew=v\r\n"},
         }) {
        dir_.write_file("WINDOWS/T.INI", c.before);
        EXPECT_TRUE(env_->machine.kernel().write_private_profile_string(env_->machine.dos(), "S", "New", "v", "T.INI"));
        EXPECT_EQ(dir_.read_file("WINDOWS/T.INI"), c.after) << c.before;
    }
}

// Counts the profile rewrites.
class CountingReplacements : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<dos::Replacement> create_replacement(std::string_view path,
                                                     std::optional<std::uint16_t> attributes) override {
        ++made;
        return dos::ForwardingDos::create_replacement(path, attributes);
    }
    int made = 0;
};

// Changes held back are seen by reads, made together in one rewrite of
// each file, and dropped when never written.
TEST_F(ProfileServiceTest, HeldChangesAreMadeInOneRewrite) {
    kernel::Kernel& kernel = env_->machine.kernel();
    CountingReplacements& counting = env_->machine.wrap_dos<CountingReplacements>();
    dos::Dos& dos = env_->machine.dos();
    const std::string before = dir_.read_file("WINDOWS/T.INI");
    {
        kernel::Kernel::HeldProfileChanges held(kernel);
        const kernel::ProfileChange two[] = {{"S", "AB", "10"}, {"New", "X", "y"}};
        EXPECT_TRUE(kernel.write_private_profile_strings(dos, two, "T.INI"));
        EXPECT_TRUE(kernel.write_private_profile_string(dos, "S", "CD", std::nullopt, "C:\\WINDOWS\\T.INI"));
        EXPECT_FALSE(kernel.write_private_profile_string(dos, " ", "K", "v", "T.INI")) << "no section: refused at once";
        EXPECT_EQ(get("AB", 10).count, 2u) << "reads see what is held";
        EXPECT_EQ(get("CD", 10).bytes.substr(0, 5), std::string("dflt\0", 5));
        EXPECT_EQ(dir_.read_file("WINDOWS/T.INI"), before);
        EXPECT_EQ(counting.made, 0);
        EXPECT_TRUE(held.write(dos));
    }
    EXPECT_EQ(counting.made, 1);
    EXPECT_EQ(dir_.read_file("WINDOWS/T.INI"), "[S]\r\nKey=abcdef\r\nAB=10\r\n\r\n[New]\r\nX=y\r\n");
    {
        kernel::Kernel::HeldProfileChanges dropped(kernel);
        EXPECT_TRUE(kernel.write_private_profile_string(dos, "S", "AB", "99", "T.INI"));
    }
    EXPECT_EQ(counting.made, 1);
    EXPECT_EQ(get("AB", 10).count, 2u);
}

}  // namespace
}  // namespace qz::testing
