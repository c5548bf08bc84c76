// The kernel's profile service at buffer sizes the exports never use: the
// cut of a value and of a key list, and the counts returned.
#include <memory>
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

// Another platform's profile service for the kernel to hand its profiles
// to: the emulated rules over the files of the DOS it is given, every call
// logged.
class StandInProfiles : public kernel::ForeignProfiles {
public:
    StandInProfiles(mem::GlobalHeap& heap, dos::Dos& dos) : own_(heap), dos_(dos) {}
    std::uint16_t read(std::optional<std::string_view> section, std::optional<std::string_view> key,
                       std::optional<std::string_view> default_text, std::span<std::uint8_t> buffer,
                       const std::string& path) override {
        log.push_back("read " + shown(section) + " " + shown(key) + " " + path);
        return own_.get_private_profile_string(dos_, section, key, default_text, buffer, path);
    }
    bool write(const kernel::ProfileChange& change, const std::string& path) override {
        log.push_back("write " + change.section + " " + shown(change.key) + " " + shown(change.value) + " " + path);
        if (change.section == refused) return false;
        return own_.write_private_profile_string(dos_, change.section, change.key, change.value, path);
    }
    std::vector<std::string> log;
    std::string refused;  // a section whose changes fail

private:
    static std::string shown(std::optional<std::string_view> text) { return text ? std::string(*text) : "NULL"; }
    kernel::Kernel own_;
    dos::Dos& dos_;
};

// Counts the files the kernel opens or creates itself.
class CountingOpens : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<dos::Handle> open(std::string_view path, std::uint8_t mode) override {
        ++made;
        return dos::ForwardingDos::open(path, mode);
    }
    dos::Result<dos::Replacement> create_replacement(std::string_view path,
                                                     std::optional<std::uint16_t> attributes) override {
        ++made;
        return dos::ForwardingDos::create_replacement(path, attributes);
    }
    int made = 0;
};

class ForeignProfileTest : public ProfileServiceTest {
protected:
    void SetUp() override {
        ProfileServiceTest::SetUp();
        dir_.write_file("WINDOWS/T.INI", "[S]\r\nKey=abcdef\r\nAB=1\r\nQ=\"\"x y\"\"\r\nCD=2\r\n");
        counting_ = &env_->machine.wrap_dos<CountingOpens>();
        foreign_ = std::make_unique<StandInProfiles>(env_->machine.global_heap(), counting_->inner());
        env_->machine.kernel().set_foreign_profiles(foreign_.get());
    }
    void TearDown() override { env_->machine.kernel().set_foreign_profiles(nullptr); }
    std::string text(std::string_view key) {
        const Answer a = get(key, 20);
        return a.bytes.substr(0, a.count);
    }

    CountingOpens* counting_ = nullptr;
    std::unique_ptr<StandInProfiles> foreign_;
};

TEST_F(ForeignProfileTest, ReadsAndWritesAreTheForeignServices) {
    kernel::Kernel& kernel = env_->machine.kernel();
    EXPECT_EQ(text("key"), "abcdef");
    EXPECT_EQ(get(std::nullopt, 20).bytes.substr(0, 13), std::string("Key\0AB\0Q\0CD\0\0", 13));
    const kernel::ProfileChange changes[] = {{"S", "AB", "10"}, {"S", std::nullopt, std::nullopt}, {"T", "X", "y"}};
    EXPECT_TRUE(kernel.write_private_profile_strings(env_->machine.dos(), changes, "T.INI"));
    EXPECT_EQ(foreign_->log, (std::vector<std::string>{
                                 "read s key C:\\WINDOWS\\T.INI",
                                 "read s NULL C:\\WINDOWS\\T.INI",
                                 "write S AB 10 C:\\WINDOWS\\T.INI",
                                 "write S NULL NULL C:\\WINDOWS\\T.INI",
                                 "write T X y C:\\WINDOWS\\T.INI",
                             }));
    EXPECT_EQ(dir_.read_file("WINDOWS/T.INI"), "[T]\r\nX=y\r\n");
    EXPECT_EQ(counting_->made, 0) << "the kernel opened a profile itself";

    // Changes are made one after another, up to the first that fails.
    foreign_->refused = "R";
    const kernel::ProfileChange failing[] = {{"T", "X", "1"}, {"R", "K", "v"}, {"T", "Z", "2"}};
    EXPECT_FALSE(kernel.write_private_profile_strings(env_->machine.dos(), failing, "T.INI"));
    EXPECT_EQ(dir_.read_file("WINDOWS/T.INI"), "[T]\r\nX=1\r\n");
}

TEST_F(ForeignProfileTest, HeldChangesAreSeenAndThenWrittenInOrder) {
    kernel::Kernel& kernel = env_->machine.kernel();
    dos::Dos& dos = env_->machine.dos();
    const std::string before = dir_.read_file("WINDOWS/T.INI");
    {
        kernel::Kernel::HeldProfileChanges held(kernel);
        EXPECT_TRUE(kernel.write_private_profile_string(dos, "S", "AB", "10", "T.INI"));
        EXPECT_TRUE(kernel.write_private_profile_string(dos, "S", "CD", std::nullopt, "T.INI"));
        EXPECT_TRUE(kernel.write_private_profile_string(dos, "S", "New", "v", "T.INI"));
        EXPECT_EQ(text("AB"), "10");
        EXPECT_EQ(text("CD"), "dflt");
        EXPECT_EQ(text("Q"), "\"x y\"") << "a value read from the foreign service is kept as it was";
        EXPECT_EQ(text("Key"), "abcdef");
        EXPECT_EQ(get(std::nullopt, 20).bytes.substr(0, 15), std::string("Key\0AB\0Q\0New\0\0\xEE", 15));
        EXPECT_EQ(dir_.read_file("WINDOWS/T.INI"), before);
        foreign_->log.clear();
        EXPECT_TRUE(held.write(dos));
    }
    EXPECT_EQ(foreign_->log, (std::vector<std::string>{
                                 "write S AB 10 C:\\WINDOWS\\T.INI",
                                 "write S CD NULL C:\\WINDOWS\\T.INI",
                                 "write S New v C:\\WINDOWS\\T.INI",
                             }));
    EXPECT_EQ(dir_.read_file("WINDOWS/T.INI"), "[S]\r\nKey=abcdef\r\nAB=10\r\nQ=\"\"x y\"\"\r\nNew=v\r\n");
    EXPECT_EQ(counting_->made, 0) << "the kernel opened a profile itself";
}

}  // namespace
}  // namespace qz::testing
