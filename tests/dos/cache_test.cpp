// The drive's directory cache: when a listing is read again, aliases that
// stay with their files across changes, changes made outside the layer and
// by the layer itself, and two library instances on two threads.
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/dos/name_cache.h"
#include "platform/machine_config.h"
#include "tests/dos/dos_fixture.h"

namespace qz::dos::testing {
namespace {

// A directory tree in memory, with a clock the test moves.
class MemoryDirectories final : public DirectoryReader {
public:
    struct Directory {
        std::vector<std::string> names;
        DirectoryStamp stamp;
    };
    std::map<std::string, Directory> dirs;
    std::int64_t clock_ms = 10'000;

    // Makes or replaces a directory (a new inode) as of now.
    void make(const std::string& dir, std::vector<std::string> names) {
        Directory& d = dirs[dir];
        d.names = std::move(names);
        d.stamp.inode = ++last_inode_;
        d.stamp.birth = at(clock_ms);
        touch(dir);
    }
    // Changes a directory's entries as of now.
    void change(const std::string& dir, std::vector<std::string> names) {
        dirs[dir].names = std::move(names);
        touch(dir);
    }
    void touch(const std::string& dir) { dirs[dir].stamp.modified = dirs[dir].stamp.changed = at(clock_ms); }

    std::optional<DirectoryStamp> stamp(const std::string& dir) override {
        const auto found = dirs.find(dir);
        if (found == dirs.end()) return std::nullopt;
        return found->second.stamp;
    }
    bool read(const std::string& dir, std::vector<ReadEntry>& entries) override {
        const auto found = dirs.find(dir);
        if (found == dirs.end()) return false;
        for (const auto& name : found->second.names) entries.push_back({name, 0});
        return true;
    }
    struct timespec now() override { return at(clock_ms); }

private:
    static struct timespec at(std::int64_t ms) {
        // A clock with nanoseconds, as local file systems keep them.
        return {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1'000'000 + 1)};
    }
    std::uint64_t last_inode_ = 0;
};

std::string short_of(NameCache& cache, const std::string& dir, const std::string& host) {
    const auto* entry = cache.listing(dir)->by_native_name(host);
    return entry ? entry->short_name : "(none)";
}

TEST(NameCacheTest, ReadsADirectoryAgainOnlyWhenItMayHaveChanged) {
    auto disk = std::make_shared<MemoryDirectories>();
    NameCache cache(disk);
    disk->make("/d", {"a.txt", "B.TXT"});
    // Right after a change, a change in the same clock tick could carry the
    // same time: the listing is not trusted yet.
    cache.listing("/d");
    cache.listing("/d");
    EXPECT_EQ(cache.directory_reads(), 2u);
    disk->clock_ms += 1000;
    cache.listing("/d");
    cache.listing("/d");
    EXPECT_EQ(cache.directory_reads(), 3u);  // settled: kept

    struct Step {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"entries changed", [&] { disk->change("/d", {"a.txt", "B.TXT", "c.txt"}); }},
        {"change time moved alone", [&] { disk->dirs["/d"].stamp.changed.tv_nsec += 1; }},
        {"directory replaced", [&] { disk->make("/d", {"a.txt"}); }},
        {"the layer changed it", [&] { cache.forget("/d"); }},
    };
    for (const auto& step : steps) {
        step.act();
        disk->clock_ms += 1000;
        const std::size_t before = cache.directory_reads();
        cache.listing("/d");
        cache.listing("/d");
        EXPECT_EQ(cache.directory_reads(), before + 1) << step.what;
    }
    EXPECT_EQ(cache.listing("/missing")->entries().size(), 0u);
}

TEST(NameCacheTest, AliasesStayWithTheirFilesAcrossRereads) {
    auto disk = std::make_shared<MemoryDirectories>();
    NameCache cache(disk);
    disk->make("/d", {"report one.txt", "report two.txt"});
    EXPECT_EQ(short_of(cache, "/d", "report one.txt"), "REPORT~1.TXT");
    EXPECT_EQ(short_of(cache, "/d", "report two.txt"), "REPORT~2.TXT");
    // The first goes and a new name sorts first: the second keeps ~2, the
    // new one takes the free ~1, also when the listing was dropped between.
    disk->clock_ms += 1000;
    disk->change("/d", {"report two.txt", "report a.txt"});
    cache.forget("/d");
    EXPECT_EQ(short_of(cache, "/d", "report two.txt"), "REPORT~2.TXT");
    EXPECT_EQ(short_of(cache, "/d", "report a.txt"), "REPORT~1.TXT");
    // Another cache (another drive, another process) numbers afresh; the
    // same contents give it the same names as a first look always gives.
    NameCache fresh(disk);
    EXPECT_EQ(short_of(fresh, "/d", "report a.txt"), "REPORT~1.TXT");
    EXPECT_EQ(short_of(fresh, "/d", "report two.txt"), "REPORT~2.TXT");
    // A new directory in the old one's place inherits nothing.
    disk->make("/d", {"report two.txt"});
    EXPECT_EQ(short_of(cache, "/d", "report two.txt"), "REPORT~1.TXT");
}

TEST(NameCacheTest, FindsByShortNameNativeNameAndAnyCase) {
    auto disk = std::make_shared<MemoryDirectories>();
    NameCache cache(disk);
    disk->make("/d", {"Makefile", "makefile", "Long Name.text", "README.TXT"});
    const auto listing = cache.listing("/d");
    ASSERT_NE(listing->by_short_name("MAKEFILE"), nullptr);
    EXPECT_EQ(listing->by_short_name("MAKEFILE")->native_name, "Makefile");  // the first in byte order
    EXPECT_EQ(listing->by_short_name("MAKEFI~1")->native_name, "makefile");
    EXPECT_EQ(listing->by_name_any_case("MAKEFILE")->native_name, "Makefile");
    EXPECT_EQ(listing->by_name_any_case("long NAME.TEXT")->native_name, "Long Name.text");
    EXPECT_EQ(listing->by_short_name("LONGNA~1.TEX")->native_name, "Long Name.text");
    EXPECT_EQ(listing->by_short_name("NOSUCH"), nullptr);
}

using Names = std::vector<std::string>;

// The real layer over real files, with C:'s directory left alone long
// enough that its listing is trusted.
class DirectoryCacheTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        write_c("long file name.txt", "long");
        write_c("lower.txt", "lower");
        write_c("PLAIN.TXT", "plain");
        settle();
    }
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
    std::size_t reads() { return settings().drives().names(kC)->directory_reads(); }
    Names listing() { return names("C:\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory); }
};

TEST_F(DirectoryCacheTest, LookupsAndListingsShareOneReadOfAnUnchangedDirectory) {
    const Names first = listing();
    EXPECT_EQ(first, (Names{"PLAIN.TXT", "LONGFI~1.TXT", "LOWER.TXT"}));
    const std::size_t after_first = reads();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(listing(), first);
        EXPECT_TRUE(dos().find_first("C:\\LONGFI~1.TXT", 0).ok());
        EXPECT_TRUE(dos().find_first("C:\\LOWER.TXT", 0).ok());
        const Handle h = open_ok("C:\\longfi~1.txt", kAccessRead);
        EXPECT_EQ(read(h, 10), "long");
        EXPECT_TRUE(dos().close(h).ok());
    }
    EXPECT_EQ(reads(), after_first);
}

TEST_F(DirectoryCacheTest, ChangesMadeOutsideTheLayerAreSeen) {
    EXPECT_EQ(listing(), (Names{"PLAIN.TXT", "LONGFI~1.TXT", "LOWER.TXT"}));
    struct Case {
        const char* what;
        std::function<void()> change;
        Names expected;
    } cases[] = {
        {"a file made by another process",
         [&] {
             const pid_t child = fork();
             if (child == 0) {
                 FILE* f = std::fopen(c("another one.txt").c_str(), "w");
                 _exit(f != nullptr && std::fclose(f) == 0 ? 0 : 1);
             }
             int status = 0;
             waitpid(child, &status, 0);
             ASSERT_EQ(status, 0);
         },
         {"PLAIN.TXT", "ANOTHE~1.TXT", "LONGFI~1.TXT", "LOWER.TXT"}},
        {"a file removed", [&] { std::filesystem::remove(c("lower.txt")); },
         {"PLAIN.TXT", "ANOTHE~1.TXT", "LONGFI~1.TXT"}},
        {"a file renamed", [&] { std::filesystem::rename(c("PLAIN.TXT"), c("plain text.txt")); },
         {"ANOTHE~1.TXT", "LONGFI~1.TXT", "PLAINT~1.TXT"}},
        {"a directory made", [&] { std::filesystem::create_directory(c("sub")); },
         {"ANOTHE~1.TXT", "LONGFI~1.TXT", "PLAINT~1.TXT", "SUB"}},
    };
    for (const auto& step : cases) {
        step.change();
        EXPECT_EQ(listing(), step.expected) << step.what;
        settle();
        EXPECT_EQ(listing(), step.expected) << step.what << ", later";
    }
    // The long name keeps the alias it was given first, and opens by it.
    const Handle h = open_ok("C:\\LONGFI~1.TXT", kAccessRead);
    EXPECT_EQ(read(h, 10), "long");
    EXPECT_TRUE(dos().close(h).ok());
}

TEST_F(DirectoryCacheTest, AttributesChangedOutsideTheLayerAreSeen) {
    EXPECT_EQ(dos().get_attributes("C:\\LOWER.TXT").value, kAttrArchive);
    ASSERT_EQ(find_all("C:\\LOWER.TXT", 0).size(), 1u);
    const bool xattrs = setxattr(c("lower.txt").c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;
    if (xattrs) {
        EXPECT_TRUE(find_all("C:\\LOWER.TXT", 0).empty());  // hidden now
        EXPECT_EQ(find_all("C:\\LOWER.TXT", kAttrHidden).at(0).attributes, kAttrHidden | kAttrArchive);
        settle();
        EXPECT_EQ(find_all("C:\\LOWER.TXT", kAttrHidden).at(0).attributes, kAttrHidden | kAttrArchive);
        ASSERT_EQ(removexattr(c("lower.txt").c_str(), "user.DOSATTRIB"), 0);
    }
    std::filesystem::permissions(c("lower.txt"), std::filesystem::perms::owner_read);
    const auto found = find_all("C:\\*.TXT", kAttrHidden);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].name, "LOWER.TXT");
    EXPECT_EQ(found[2].attributes, kAttrReadOnly | kAttrArchive);
}

TEST_F(DirectoryCacheTest, TheLayersOwnChangesAreSeenAtOnce) {
    EXPECT_EQ(listing(), (Names{"PLAIN.TXT", "LONGFI~1.TXT", "LOWER.TXT"}));
    struct Case {
        const char* what;
        std::function<bool()> change;
        Names expected;
    } cases[] = {
        {"create", [&] { const auto r = dos().create("C:\\new.txt", 0); return r.ok() && dos().close(r.value).ok(); },
         {"PLAIN.TXT", "LONGFI~1.TXT", "LOWER.TXT", "NEW.TXT"}},
        {"rename", [&] { return dos().rename("C:\\NEW.TXT", "C:\\Renamed.Txt").ok(); },
         {"PLAIN.TXT", "RENAMED.TXT", "LONGFI~1.TXT", "LOWER.TXT"}},
        {"delete", [&] { return dos().remove("C:\\LOWER.TXT").ok(); }, {"PLAIN.TXT", "RENAMED.TXT", "LONGFI~1.TXT"}},
        {"mkdir", [&] { return dos().make_directory("C:\\Dir").ok(); },
         {"DIR", "PLAIN.TXT", "RENAMED.TXT", "LONGFI~1.TXT"}},
        {"hidden", [&] { return dos().set_attributes("C:\\PLAIN.TXT", kAttrHidden).ok(); },
         {"DIR", "PLAIN.TXT", "RENAMED.TXT", "LONGFI~1.TXT"}},
        {"rmdir", [&] { return dos().remove_directory("C:\\DIR").ok(); }, {"PLAIN.TXT", "RENAMED.TXT", "LONGFI~1.TXT"}},
    };
    for (const auto& step : cases) {
        ASSERT_TRUE(step.change()) << step.what;
        EXPECT_EQ(listing(), step.expected) << step.what;
    }
    EXPECT_EQ(names("C:\\PLAIN.TXT", 0), Names{});  // hidden: not listed without the bit
}

// Two library instances on two threads over one directory, their drive maps
// copies of one (so they share its cache): one makes and removes long-named
// files while the other lists and opens by alias. Files that neither
// touches keep their names and contents throughout.
TEST(DirectoryCacheThreadsTest, TwoLibraryInstancesOnTwoThreads) {
    qz::testing::TempDir dir;
    for (int i = 0; i < 20; ++i) dir.write_file("steady file " + std::to_string(i) + ".txt", std::to_string(i));
    const MachineConfig config = qz::testing::config_with_drive_c(dir);
    std::atomic<bool> failed{false};
    std::atomic<int> writer_done{0};

    auto writer = [&] {
        qz::testing::Environment env(config);
        Dos& dos = env.machine.dos();
        for (int round = 0; round < 150; ++round) {
            const std::string name = "C:\\TMP" + std::to_string(round % 7) + ".TXT";
            const auto made = dos.create(name, 0);
            if (!made.ok() || !dos.close(made.value).ok() || !dos.remove(name).ok()) failed = true;
            const std::string host = (dir / ("passing file " + std::to_string(round) + ".txt")).string();
            FILE* f = std::fopen(host.c_str(), "w");
            if (f) std::fclose(f);
            if (round % 2) std::filesystem::remove(host);
        }
        writer_done = 1;
    };
    auto reader = [&] {
        qz::testing::Environment env(config);
        Dos& dos = env.machine.dos();
        const FarPtr dta(env.machine.memory().map_block(64), 0);
        dos.set_dta(dta);
        std::map<std::string, std::string> steady;  // alias -> contents
        for (int round = 0; round < 150 || !writer_done; ++round) {
            std::map<std::string, std::string> seen;
            for (Status s = dos.find_first("C:\\STEAD*.TXT", 0); s.ok(); s = dos.find_next()) {
                const auto record = env.machine.memory().span(dta, kFindRecordSize);
                const std::string alias = reinterpret_cast<const char*>(record.data() + kFindName);
                const auto h = dos.open("C:\\" + alias, kAccessRead);
                if (!h.ok()) {
                    failed = true;
                    continue;
                }
                std::uint8_t bytes[8] = {};
                const auto got = dos.read(h.value, bytes);
                seen[alias] = std::string(reinterpret_cast<const char*>(bytes), got.value);
                if (!dos.close(h.value).ok()) failed = true;
            }
            if (seen.size() != 20 || (!steady.empty() && seen != steady)) failed = true;
            steady = seen;
            for (Status s = dos.find_first("C:\\*.*", 0); s.ok(); s = dos.find_next()) {
            }
        }
    };
    std::thread a(writer);
    std::thread b(reader);
    a.join();
    b.join();
    EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace qz::dos::testing
