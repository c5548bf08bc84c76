// Handles, reads and writes, errors, attributes, dates and renames on real
// files.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <grp.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_time.h"
#include "platform/kernel/kernel.h"
#include "platform/machine_config.h"
#include "tests/dos/dos_fixture.h"

namespace qz::dos::testing {
namespace {

using FilesTest = DosTest;

// The new handle is 5 or above. Each seek's expected value follows from the 12 bytes written: 12 -
// 5 = 7 from the end, then 7 - 2 = 5 from the current position. The zero-byte writes then act at
// positions 5 and 10.
TEST_F(FilesTest, WritesReadsSeeksAndTruncatesWithAZeroByteWrite) {
    const Handle h = create_ok("C:\\DATA.BIN");
    EXPECT_GE(h, 5);
    EXPECT_EQ(write(h, "hello, world"), 12);
    EXPECT_EQ(dos().seek(h, 7, kSeekFromStart).value, 7u);
    EXPECT_EQ(read(h, 100), "world");
    EXPECT_EQ(dos().seek(h, -5, kSeekFromEnd).value, 7u);
    EXPECT_EQ(dos().seek(h, -2, kSeekFromCurrent).value, 5u);
    EXPECT_EQ(write(h, ""), 0);  // sets the end of the file here
    EXPECT_EQ(dos().seek(h, 0, kSeekFromEnd).value, 5u);
    EXPECT_EQ(dos().seek(h, 10, kSeekFromStart).value, 10u);
    // The file is 5 bytes long and the position is 10, so the gap of 5 bytes has to be filled with
    // zeros.
    EXPECT_EQ(write(h, ""), 0);  // and extends it
    ASSERT_TRUE(dos().close(h).ok());
    // The explicit length of 10 makes the string keep its NUL bytes; without it the constructor
    // would stop after "hello".
    EXPECT_EQ(read_c("DATA.BIN"), std::string("hello\0\0\0\0\0", 10));
}

// Both refused seeks would land on -1: 3 - 4 from the current position and 6 - 7 from the end of
// the six-byte file. Reading "d" afterwards shows that the position is still 3.
TEST_F(FilesTest, SeekBeforeTheStartFailsAndKeepsThePosition) {
    write_c("A.TXT", "abcdef");
    const Handle h = open_ok("A.TXT", kAccessRead);
    EXPECT_TRUE(dos().seek(h, 3, kSeekFromStart).ok());
    EXPECT_EQ(dos().seek(h, -4, kSeekFromCurrent).error, kSeekError);
    EXPECT_EQ(dos().seek(h, -7, kSeekFromEnd).error, kSeekError);
    EXPECT_EQ(read(h, 1), "d");
    // Method 0 takes the distance as unsigned: 0xFFFFFFFF is a position.
    EXPECT_EQ(dos().seek(h, -1, kSeekFromStart).value, 0xFFFFFFFFu);
    // A position far past the end is allowed, and a read there gives no bytes.
    EXPECT_EQ(read(h, 1), "");
    // Methods 0 to 2 exist; 3 is refused as an unknown function, whatever the distance.
    EXPECT_EQ(dos().seek(h, 0, 3).error, kInvalidFunction);
}

// Creating over an existing file must find it without regard to case and empty that very entry. A
// second host file differing just in case would leave two natives for one DOS name.
TEST_F(FilesTest, CreateTruncatesAndKeepsTheNativeName) {
    write_c("report.txt", "old contents");
    const Handle h = create_ok("C:\\REPORT.TXT");
    EXPECT_TRUE(dos().close(h).ok());
    EXPECT_EQ(read_c("report.txt"), "");
    EXPECT_FALSE(exists_c("REPORT.TXT"));
    // A new file takes the name as the program wrote it.
    EXPECT_TRUE(dos().close(create_ok("C:\\New.Dat")).ok());
    EXPECT_TRUE(exists_c("New.Dat"));
    // A forward slash and a lower-case drive letter are accepted, and the trailing dot is dropped
    // from the host name.
    EXPECT_TRUE(dos().close(create_ok("c:/trail.")).ok());
    EXPECT_TRUE(exists_c("trail"));
}

TEST_F(FilesTest, LookupIgnoresCaseAndAliasesOpenTheSameFile) {
    write_c("Mixed.Txt", "m");
    write_c("A Long Name.text", "long");
    EXPECT_EQ(read(open_ok("C:\\MIXED.TXT", kAccessRead), 9), "m");
    EXPECT_EQ(read(open_ok("c:\\mixed.txt", kAccessRead), 9), "m");
    // The alias is built from the long name without its spaces: the first six characters, then ~1,
    // with the extension cut to three, so "A Long Name.text" gives ALONGN~1.TEX.
    EXPECT_EQ(read(open_ok("C:\\ALONGN~1.TEX", kAccessRead), 9), "long");
    EXPECT_EQ(read(open_ok("C:\\a long name.TEXT", kAccessRead), 9), "long");
}

TEST_F(FilesTest, FailingCallsGiveDosErrorNumbersAndChangeNothing) {
    write_c("FILE.TXT", "x");
    std::filesystem::create_directory(c_dir_ / "SUB");
    struct Case {
        const char* what;
        std::uint8_t got;
        std::uint8_t expected;
    };
    // This makes 133 characters, counting the drive and the backslash.
    const std::string too_long = "C:\\" + std::string(130, 'A');
    // The calls run while this array is initialised, in the order written, so each one sees
    // whatever an earlier one left behind. The sharing code sits in the bits from 4 up, hence 0x50
    // for code 5. The length 13 in the NUL case covers the 11 characters of the path, the NUL and
    // the X; a plain literal would end at the NUL and name an existing file.
    const Case cases[] = {
        {"open missing", dos().open("C:\\MISSING.TXT", 0).error, kFileNotFound},
        {"open in missing dir", dos().open("C:\\NODIR\\FILE.TXT", 0).error, kPathNotFound},
        {"file used as dir", dos().open("C:\\FILE.TXT\\X", 0).error, kPathNotFound},
        {"unmapped drive", dos().open("Q:\\FILE.TXT", 0).error, kInvalidDrive},
        {"access code 3", dos().open("C:\\FILE.TXT", 3).error, kInvalidAccessCode},
        {"sharing code 5", dos().open("C:\\FILE.TXT", 0x50).error, kInvalidAccessCode},
        {"open a directory", dos().open("C:\\SUB", 0).error, kAccessDenied},
        {"NUL inside", dos().open(std::string_view("C:\\FILE.TXT\0X", 13), 0).error, kPathNotFound},
        {"path too long", dos().open(too_long, 0).error, kPathNotFound},
        {"create long name", dos().create("C:\\LONGFILENAME.TXT", 0).error, kPathNotFound},
        {"create with wildcard", dos().create("C:\\A*.TXT", 0).error, kPathNotFound},
        {"create over dir", dos().create("C:\\SUB", 0).error, kAccessDenied},
        {"create with dir bit", dos().create("C:\\NEW.TXT", kAttrDirectory).error, kAccessDenied},
        {"close not open", dos().close(200).error, kInvalidHandle},
        {"close out of range", dos().close(999).error, kInvalidHandle},
        {"read not open", dos().read(77, {}).error, kInvalidHandle},
        {"seek not open", dos().seek(77, 0, 0).error, kInvalidHandle},
        {"dup not open", dos().duplicate(77).error, kInvalidHandle},
        {"time not open", dos().get_file_time(77).error, kInvalidHandle},
        {"commit not open", dos().commit(77).error, kInvalidHandle},
        {"delete missing", dos().remove("C:\\MISSING.TXT").error, kFileNotFound},
        {"delete dir", dos().remove("C:\\SUB").error, kAccessDenied},
        {"delete wildcard", dos().remove("C:\\*.TXT").error, kFileNotFound},
        {"attributes missing", dos().get_attributes("C:\\MISSING").error, kFileNotFound},
        {"set volume bit", dos().set_attributes("C:\\FILE.TXT", kAttrVolume).error, kAccessDenied},
        {"rename missing", dos().rename("C:\\MISSING", "C:\\OTHER").error, kFileNotFound},
        {"rename across drives", dos().rename("C:\\FILE.TXT", "D:\\FILE.TXT").error, kNotSameDevice},
        {"rename onto existing", dos().rename("C:\\SUB", "C:\\FILE.TXT").error, kAccessDenied},
        {"rename to long name", dos().rename("C:\\FILE.TXT", "C:\\VERYLONGNAME").error, kPathNotFound},
        {"lock not open", dos().lock(77, 0, 1).error, kInvalidHandle},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // The error numbers alone would not show a call that failed after doing half its work, so the
    // host folder is checked as well.
    EXPECT_EQ(read_c("FILE.TXT"), "x");
    EXPECT_TRUE(std::filesystem::is_directory(c_dir_ / "SUB"));
    EXPECT_FALSE(exists_c("NEW.TXT"));
    EXPECT_FALSE(exists_c("OTHER"));
}

// The access code given at open holds for the life of the handle: a read handle refuses writes and
// a write handle refuses reads, both with 5, although the host file itself permits either.
TEST_F(FilesTest, AccessCodesAreEnforced) {
    write_c("FILE.TXT", "abc");
    const Handle reader = open_ok("C:\\FILE.TXT", kAccessRead);
    EXPECT_EQ(dos().write(reader, {reinterpret_cast<const std::uint8_t*>("z"), 1}).error, kAccessDenied);
    EXPECT_TRUE(dos().close(reader).ok());
    const Handle writer = open_ok("C:\\FILE.TXT", kAccessWrite);
    std::uint8_t byte;
    EXPECT_EQ(dos().read(writer, {&byte, 1}).error, kAccessDenied);
    EXPECT_TRUE(dos().close(writer).ok());
    EXPECT_EQ(read_c("FILE.TXT"), "abc");
}

// Runs the tests with a table of 8 handles. As 5 is the first one handed out, three are left for a
// test: 5, 6 and 7.
class SmallHandleTable : public DosTest {
protected:
    DosConfig dos_config() override {
        // Starting from the base configuration keeps its other settings; just the capacity
        // differs.
        DosConfig config = DosTest::dos_config();
        config.handle_capacity = 8;
        return config;
    }
};

TEST_F(SmallHandleTable, FullTableGivesTooManyOpenFilesAndFreesTheLowestHandleFirst) {
    write_c("F", "");
    EXPECT_EQ(open_ok("F", 0), 5);
    EXPECT_EQ(open_ok("F", 0), 6);
    EXPECT_EQ(open_ok("F", 0), 7);
    EXPECT_EQ(dos().open("F", 0).error, kTooManyOpenFiles);
    EXPECT_EQ(dos().duplicate(5).error, kTooManyOpenFiles);
    // A create that finds no free handle must fail without leaving an empty file on the host,
    // which the next check confirms.
    EXPECT_EQ(dos().create("G", 0).error, kTooManyOpenFiles);
    EXPECT_FALSE(exists_c("G"));
    EXPECT_TRUE(dos().close(6).ok());
    // 5 and 7 are still open, so the freed 6 is the lowest one available and is given out again.
    EXPECT_EQ(open_ok("F", 0), 6);
}

// A duplicate refers to the same open file, so reading "012" through one handle makes the other go
// on at "345". Closing one must leave the file open until the last handle goes; the "678" read
// shows this.
TEST_F(FilesTest, DuplicatesShareThePositionAndOutliveTheOriginal) {
    write_c("FILE.TXT", "0123456789");
    const Handle h = open_ok("FILE.TXT", kAccessRead);
    const Handle copy = dos().duplicate(h).value;
    EXPECT_NE(copy, h);
    EXPECT_EQ(read(h, 3), "012");
    EXPECT_EQ(read(copy, 3), "345");
    ASSERT_TRUE(dos().close(h).ok());
    EXPECT_EQ(read(copy, 3), "678");
    EXPECT_TRUE(dos().commit(copy).ok());
    EXPECT_TRUE(dos().close(copy).ok());
    // The number was released by the close before it, so a second close finds nothing open.
    EXPECT_EQ(dos().close(copy).error, kInvalidHandle);
}

// The DOS read-only bit is mapped to the host's permission bits: setting it clears write
// permission for owner, group and others, and clearing it gives at least the owner's back.
TEST_F(FilesTest, ReadOnlyIsTheHostWritePermission) {
    write_c("FILE.TXT", "keep");
    ASSERT_TRUE(dos().set_attributes("C:\\FILE.TXT", kAttrReadOnly).ok());
    struct stat info;
    stat(c("FILE.TXT").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_EQ(dos().get_attributes("C:\\FILE.TXT").value, kAttrReadOnly);  // exactly as set
    // Refused even where the host would allow it (as the superuser).
    EXPECT_EQ(dos().open("C:\\FILE.TXT", kAccessWrite).error, kAccessDenied);
    // Create would empty the file, so it has to check the read-only bit before it truncates; the
    // contents are compared below.
    EXPECT_EQ(dos().create("C:\\FILE.TXT", 0).error, kAccessDenied);
    EXPECT_EQ(dos().remove("C:\\FILE.TXT").error, kAccessDenied);
    EXPECT_EQ(read_c("FILE.TXT"), "keep");
    ASSERT_TRUE(dos().set_attributes("C:\\FILE.TXT", 0).ok());
    // The structure still holds the mode from before the change, so it has to be filled again.
    stat(c("FILE.TXT").c_str(), &info);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
    EXPECT_TRUE(dos().remove("C:\\FILE.TXT").ok());
    EXPECT_FALSE(exists_c("FILE.TXT"));
}

// Bits the host has no place for are kept as hexadecimal text in user.DOSATTRIB. Without that
// attribute, a file reports archive, a directory just its directory bit, and a name starting with
// a dot counts as hidden too.
TEST_F(FilesTest, HiddenSystemAndArchiveLiveInTheExtendedAttribute) {
    write_c("FILE.TXT", "");
    write_c(".profile", "");
    std::filesystem::create_directory(c_dir_ / "DIR");
    EXPECT_EQ(dos().get_attributes("FILE.TXT").value, kAttrArchive);  // nothing stored yet
    EXPECT_EQ(dos().get_attributes("DIR").value, kAttrDirectory);
    EXPECT_EQ(dos().get_attributes(".profile").value, kAttrArchive | kAttrHidden);
    ASSERT_TRUE(dos().set_attributes("FILE.TXT", kAttrHidden | kAttrSystem).ok());
    char stored[32] = {};
    // One byte less than the buffer is offered, so the text stays NUL-terminated for the string
    // comparison.
    const auto length = getxattr(c("FILE.TXT").c_str(), "user.DOSATTRIB", stored, sizeof stored - 1);
    if (length < 0) GTEST_SKIP() << "no extended attributes on this file system";
    // Hidden is 2 and system is 4, together 6. The archive bit, which the file reported by
    // default, is gone because the set call replaced it.
    EXPECT_STREQ(stored, "0x6");
    EXPECT_EQ(dos().get_attributes("FILE.TXT").value, kAttrHidden | kAttrSystem);
    // Writing through a handle sets the archive bit again.
    const Handle h = open_ok("FILE.TXT", kAccessWrite);
    write(h, "x");
    EXPECT_TRUE(dos().close(h).ok());
    EXPECT_EQ(dos().get_attributes("FILE.TXT").value, kAttrHidden | kAttrSystem | kAttrArchive);
    // The attribute as other layers write it is read too.
    setxattr(c("FILE.TXT").c_str(), "user.DOSATTRIB", "0x22", 4, 0);
    // 0x22 is archive (0x20) plus hidden (0x02). The value was stored as four characters without a
    // closing NUL, so the reader has to go by the length.
    EXPECT_EQ(dos().get_attributes("FILE.TXT").value, kAttrHidden | kAttrArchive);
    ASSERT_TRUE(dos().set_attributes("DIR", kAttrReadOnly | kAttrHidden).ok());
    EXPECT_EQ(dos().get_attributes("DIR").value, kAttrDirectory | kAttrReadOnly | kAttrHidden);
    // Creating with attributes applies them.
    EXPECT_TRUE(dos().close(create_ok("NEW.SYS", kAttrSystem | kAttrReadOnly)).ok());
    // Create adds the archive bit to what was asked for, whereas setting attributes on an existing
    // file stores exactly what it is given.
    EXPECT_EQ(dos().get_attributes("NEW.SYS").value, kAttrSystem | kAttrReadOnly | kAttrArchive);
}

// A folder where a body run as an ordinary user may work, and the running
// of it. Not as the superuser, that is this process in a temporary folder of
// the test's own. As the superuser, it is the user nobody in a folder of its
// own under the system's temporary directory (the test's folder may lie below
// one that only the superuser may enter, such as /root), handed to nobody and
// removed at the end.
class OrdinaryUsersFolder {
public:
    // Serves as both the user and the group number.
    static constexpr uid_t kNobody = 65534;
    // An exit status, so it must fit in 8 bits and stay apart from the body's own results and from
    // 102 (the identity could not be changed) and 103 (the child did not exit normally).
    static constexpr int kUnreachable = 104;

    // The name is recorded in own_ as soon as the folder exists, so that the destructor removes it
    // even when the change of owner fails. In that case path_ stays empty, which tells the caller
    // that the folder is not usable. For an ordinary user both stay empty.
    OrdinaryUsersFolder() {
        if (geteuid() != 0) return;
        std::string name = std::string(P_tmpdir) + "/qz-nobody-XXXXXX";
        // The X's are replaced in place, so the string must be writable and own_ can be set just
        // after this call.
        if (mkdtemp(name.data()) == nullptr) return;
        own_ = name;
        if (chown(own_.c_str(), kNobody, kNobody) == 0) path_ = own_;
    }
    ~OrdinaryUsersFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, as a destructor must
        // not throw.
        if (!own_.empty()) std::filesystem::remove_all(own_, ec);
    }
    // A copy would remove the same folder a second time, and the first destructor to run would
    // take it away from the other object.
    OrdinaryUsersFolder(const OrdinaryUsersFolder&) = delete;
    OrdinaryUsersFolder& operator=(const OrdinaryUsersFolder&) = delete;

    // Empty where the folder could not be made or handed over.
    const std::filesystem::path& path() const { return path_; }
    bool as_superuser() const { return geteuid() == 0; }

    // Hands what was written into the folder to the user.
    bool hand_over() const {
        // The path must not be empty here, or the iterator throws. It visits what lies below the
        // folder but not the folder itself, which the constructor has already handed over. A
        // symbolic link is changed itself, not its target.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_))
            if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
        return true;
    }

    // The body's result as the user, or kUnreachable when the user cannot
    // enter and write the folder.
    int run(const std::function<int()>& body) const {
        // Giving up the superuser's identity cannot be undone, so it happens in a child process.
        // The body sees a copy of the caller's memory: what it changes there is lost, and its
        // result comes back as the exit status.
        const pid_t pid = fork();
        if (pid == 0) {
            // The order matters: groups and group number go first, because after setuid the
            // process no longer has the right to change them.
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(102);
            // access() checks with the real user, which setuid has changed too when called by the
            // superuser. _exit skips the destructors and exit handlers inherited from the parent,
            // which would otherwise remove the folder while the parent still uses it.
            _exit(access(path_.c_str(), R_OK | W_OK | X_OK) == 0 ? body() : kUnreachable);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 103;
    }

private:
    // What the destructor removes; set even if the folder could not be handed over.
    std::filesystem::path own_;
    // What callers may use; set after the change of owner succeeded.
    std::filesystem::path path_;
};

// The host asks for write permission on a file before it lets an ordinary user change its user
// attributes, and the read-only bit takes that permission away. The superuser passes such checks,
// so the test needs an ordinary owner to show anything.
TEST_F(FilesTest, AttributesOfReadOnlyFilesChangeForTheirOwner) {
    const OrdinaryUsersFolder users;
    const std::filesystem::path folder = users.as_superuser() ? users.path() : c_dir_.path();
    ASSERT_FALSE(folder.empty()) << "no folder for the user nobody under " << P_tmpdir << ": "
                                 << std::strerror(errno);
    const std::string file = (folder / "FILE.TXT").string();
    std::ofstream(file, std::ios::binary) << "keep";
    // Stores the archive bit and finds out at the same time whether the file system keeps such
    // attributes at all.
    if (setxattr(file.c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0)
        GTEST_SKIP() << "no extended attributes on this file system";
    DosConfig config = dos_config();
    config.drives->map(kC, DriveConfig{folder.string(), "SYSTEMDISK1", false, {}});
    // Builds a machine of its own on the remapped C: drive. Each failing step returns a different
    // number, because in a child process the exit status is what the parent gets to see.
    const auto body = [&] {
        MachineConfig machine_config;
        machine_config.dos = config;
        Machine machine(machine_config);
        Dos& dos = machine.dos();
        if (!dos.set_attributes("C:\\FILE.TXT", kAttrReadOnly | kAttrHidden).ok()) return 1;
        // The first call has already cleared the write bits, so storing the new system bit has to
        // work on a file its owner cannot write.
        if (!dos.set_attributes("C:\\FILE.TXT", kAttrReadOnly | kAttrSystem).ok()) return 2;  // while read-only
        if (dos.get_attributes("C:\\FILE.TXT").value != (kAttrReadOnly | kAttrSystem)) return 3;
        const auto made = dos.create("C:\\NEW.SYS", kAttrReadOnly | kAttrHidden);
        if (!made.ok()) return 4;
        // Read-only takes hold at close: the creating handle still writes.
        const std::uint8_t bytes[] = {'a', 'b', 'c'};
        if (dos.write(made.value, bytes).value != 3) return 6;
        EXPECT_TRUE(dos.close(made.value).ok());
        if (dos.get_attributes("C:\\NEW.SYS").value != (kAttrReadOnly | kAttrHidden | kAttrArchive)) return 5;
        return 0;
    };
    int result = 0;
    if (users.as_superuser()) {
        // The file was written by the superuser, and just its owner may change its mode, so this
        // has to come before the body runs.
        ASSERT_TRUE(users.hand_over());
        result = users.run(body);
        if (result == OrdinaryUsersFolder::kUnreachable)
            GTEST_SKIP() << "SKIPPED LOUDLY: the user nobody cannot enter " << folder
                         << " (a parent folder shuts it out), so the superuser cannot test an ordinary owner here";
    } else {
        result = body();
    }
    EXPECT_EQ(result, 0);
    struct stat info;
    stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

// Converts local calendar time to host time. The tm structure counts years from 1900 and months
// from 0, so March 1993 becomes 93 and 2.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date; 0 would
    // shift summer dates by an hour where it does.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST_F(FilesTest, DatesRoundTripAndClampToTheDosRange) {
    write_c("FILE.TXT", "x");
    const Handle h = open_ok("FILE.TXT", kAccessRead);
    // The time word holds hours, minutes and seconds halved, so 42 seconds are stored as 21. The
    // date word holds the years since 1980, the month and the day, so 1993 is stored as 13.
    const FileTime when{static_cast<std::uint16_t>(13 << 11 | 15 << 5 | 21),   // 13:15:42
                        static_cast<std::uint16_t>(13 << 9 | 3 << 5 | 5)};     // 1993-03-05
    ASSERT_TRUE(dos().set_file_time(h, when).ok());
    const auto got = dos().get_file_time(h);
    EXPECT_EQ(got.value.time, when.time);
    EXPECT_EQ(got.value.date, when.date);
    struct stat info;
    stat(c("FILE.TXT").c_str(), &info);
    EXPECT_EQ(info.st_mtime, local_time(1993, 3, 5, 13, 15, 42));

    // 1975 clamps to the first moment, 1980-01-01 00:00:00, and 2120 to the last, 2107-12-31
    // 23:59:58 (1980 + 127). The leap day is in range and loses just its odd second: 59 is stored
    // as 29, which reads back as 58.
    struct Case {
        std::time_t host;
        std::uint16_t time;
        std::uint16_t date;
    } cases[] = {
        {local_time(1975, 6, 1, 12, 0, 0), 0, 1 << 5 | 1},
        {local_time(2120, 6, 1, 12, 0, 0), 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},
        {local_time(2000, 2, 29, 23, 59, 59), 23 << 11 | 59 << 5 | 29, 20 << 9 | 2 << 5 | 29},
    };
    // Times beyond what the calendar holds clamp too.
    EXPECT_EQ(pack_time(std::numeric_limits<std::time_t>::max()).date, 127 << 9 | 12 << 5 | 31);
    EXPECT_EQ(pack_time(std::numeric_limits<std::time_t>::min()).date, 1 << 5 | 1);
    for (const auto& c : cases) {
        const struct utimbuf times{c.host, c.host};
        // The loop variable hides the fixture's c(), hence this->. The time is changed on the host
        // behind the open handle, so get_file_time must ask the host again rather than repeat the
        // value set earlier.
        utime(this->c("FILE.TXT").c_str(), &times);
        const auto packed = dos().get_file_time(h).value;
        EXPECT_EQ(packed.time, c.time);
        EXPECT_EQ(packed.date, c.date);
    }
}

TEST_F(FilesTest, RenameMovesAcrossDirectoriesOfOneDrive) {
    write_c("FILE.TXT", "moved");
    std::filesystem::create_directories(c_dir_ / "A" / "B");
    ASSERT_TRUE(dos().rename("C:\\FILE.TXT", "C:\\A\\B\\NEW.TXT").ok());
    EXPECT_FALSE(exists_c("FILE.TXT"));
    EXPECT_EQ(c_dir_.read_file("A/B/NEW.TXT"), "moved");
    // A case-only rename changes the native name.
    ASSERT_TRUE(dos().rename("C:\\A\\B\\NEW.TXT", "C:\\A\\B\\new.txt").ok());
    EXPECT_EQ(c_dir_.read_file("A/B/new.txt"), "moved");
    // Directories are renamed in place, not moved.
    ASSERT_TRUE(dos().rename("C:\\A\\B", "C:\\A\\C").ok());
    EXPECT_TRUE(std::filesystem::is_directory(c_dir_ / "A" / "C"));
    // The parent would change from A to the root, which is refused for a directory although a file
    // may make such a move.
    EXPECT_EQ(dos().rename("C:\\A\\C", "C:\\C").error, kAccessDenied);
    EXPECT_EQ(dos().rename("C:\\A\\C\\new.txt", "D:\\new.txt").error, kNotSameDevice);
}

TEST_F(FilesTest, CriticalErrorsFollowTheErrorMode) {
    // Handle 4 is the printer, which this machine does not have.
    const std::uint8_t byte = 'x';
    EXPECT_EQ(dos().write(4, {&byte, 1}).error, kDriveNotReady);
    // The same write now reports the failure of the critical-error handler instead of the device's
    // own error, so the mode has to be looked up at the time of the failure.
    kernel().set_error_mode(0);
    EXPECT_EQ(dos().write(4, {&byte, 1}).error, kFailOnInt24);
}

TEST_F(FilesTest, DeviceNamesOpenDevicesInEveryDirectory) {
    std::filesystem::create_directory(c_dir_ / "SUB");
    // The directory and the extension do not matter: NUL.TXT in SUB is still the device. It takes
    // all bytes written and gives none back.
    const Handle null = open_ok("C:\\SUB\\NUL.TXT", kAccessReadWrite);
    EXPECT_EQ(write(null, "gone"), 4);
    EXPECT_EQ(read(null, 10), "");
    EXPECT_TRUE(dos().close(null).ok());
    // Opening the printer succeeds even though it is absent; the error comes with the first write.
    // No host file called "prn" may appear.
    const Handle printer = create_ok("prn");
    const std::uint8_t byte = 'x';
    EXPECT_EQ(dos().write(printer, {&byte, 1}).error, kDriveNotReady);
    EXPECT_TRUE(dos().close(printer).ok());
    EXPECT_FALSE(exists_c("SUB/NUL.TXT"));
    EXPECT_FALSE(exists_c("prn"));
}

// What is neither a regular file nor a directory (a FIFO, a socket, a
// character device such as /dev/zero) is no file to DOS: opening it fails
// with 5 at once, never blocking, and nothing is read from it. DOS's own
// device names keep working.
TEST_F(FilesTest, HostEntriesThatAreNoFilesAreRefused) {
    // A plain open of a FIFO for reading waits for a writer, and none exists here, so a missing
    // check would hang the test rather than fail it.
    ASSERT_EQ(mkfifo(c("PIPE").c_str(), 0666), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socket_path = c("SOCKET");
    // The path must be strictly shorter than the field: the copy below brings no NUL, and the
    // zeroed structure supplies it.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding is what creates the SOCKET entry in the folder.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Drives count from A: as 0, so 4 is E:.
    settings().drives().map(4, DriveConfig{"/dev", "", false, {}, true});
    for (const char* path : {"C:\\PIPE", "C:\\SOCKET", "E:\\ZERO", "E:\\URANDOM"}) {
        for (const std::uint8_t mode : {kAccessRead, kAccessReadWrite}) {
            EXPECT_EQ(dos().open(path, mode).error, kAccessDenied) << path;
        }
    }
    EXPECT_EQ(dos().create("C:\\PIPE", 0).error, kAccessDenied);
    const auto null = dos().open("E:\\NUL", kAccessRead);  // the emulated device
    EXPECT_EQ(null.error, kOk);
    EXPECT_TRUE(dos().close(null.value).ok());
    ::close(listener);
}

// A disk that fills up is a file-size limit here (the host refuses with
// EFBIG past it), set in a child process so that no other test feels it.
TEST_F(FilesTest, AFullDiskIsAShortWrite) {
    // Created before the fork, so the child inherits the open host file and writes to the same one
    // that the parent reads afterwards.
    const Handle file = create_ok("C:\\FULL.TXT");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passing the size limit raises this signal, which by default ends the process; once
        // ignored, the host call returns the error instead.
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {2, 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto r = dos().write(file, {reinterpret_cast<const std::uint8_t*>("abc"), 3});
        // Two of three bytes fit, and DOS reports that as success with a smaller count. The result
        // travels as the exit status, and _exit keeps the child from running the rest of the test
        // program.
        _exit(r.ok() && r.value == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_c("FULL.TXT"), "ab");
    EXPECT_TRUE(dos().close(file).ok());
}

// The host number alone does not decide the DOS error: EIO becomes a read fault, a write fault or
// a general failure depending on the operation passed along with it.
TEST(ErrorTable, HostErrorsMapToDosNumbers) {
    struct Case {
        int host;
        NativeOperation operation;
        std::uint8_t dos;
    } cases[] = {
        {ENOENT, NativeOperation::kOther, kFileNotFound},   {ENOTDIR, NativeOperation::kOther, kPathNotFound},
        {EMFILE, NativeOperation::kOther, kTooManyOpenFiles}, {EACCES, NativeOperation::kOther, kAccessDenied},
        {ENOTEMPTY, NativeOperation::kOther, kAccessDenied}, {EBADF, NativeOperation::kOther, kInvalidHandle},
        {EXDEV, NativeOperation::kOther, kNotSameDevice},   {EEXIST, NativeOperation::kOther, kFileExists},
        {EROFS, NativeOperation::kWrite, kWriteProtected},  {ENOSPC, NativeOperation::kOther, kWriteFault},
        {ENOMEDIUM, NativeOperation::kRead, kDriveNotReady}, {EIO, NativeOperation::kRead, kReadFault},
        {EIO, NativeOperation::kWrite, kWriteFault},        {EIO, NativeOperation::kOther, kGeneralFailure},
        {EAGAIN, NativeOperation::kOther, kLockViolation},  {ENOLCK, NativeOperation::kOther, kSharingBufferExceeded},
    };
    for (const auto& c : cases) EXPECT_EQ(dos_error_from_errno(c.host, c.operation), c.dos) << c.host;
}

// A native file larger than 4 GB - 1 is no DOS file: whatever would report
// or reach its size is refused with 5, and nothing of it is cut short.
TEST_F(FilesTest, AFileLargerThanDosHoldsIsRefusedWhereItsSizeWouldShow) {
    // The largest size DOS can express in 32 bits is 4,294,967,295, so this lies beyond it.
    constexpr std::uint64_t kBig = 5'000'000'000;
    if (!c_dir_.make_sparse("BIG.DAT", kBig)) GTEST_SKIP() << "the file system here makes no sparse files";
    // Searches go through the names in order, so these two put one ordinary entry before the big
    // file and one after it.
    write_c("A.DAT", "a");
    write_c("Z.DAT", "z");
    EXPECT_EQ(dos().open("C:\\BIG.DAT", kAccessRead).error, kAccessDenied);
    EXPECT_EQ(dos().open("C:\\BIG.DAT", kAccessReadWrite | kShareDenyNone).error, kAccessDenied);
    EXPECT_EQ(dos().find_first("C:\\BIG.DAT", 0).error, kAccessDenied);
    // A listing says so at the entry, and goes on past it.
    ASSERT_TRUE(dos().find_first("C:\\*.DAT", 0).ok());
    EXPECT_EQ(memory().c_string(dta_.plus(kFindName)).size(), 5u);  // A.DAT
    // The failing entry must still be stepped over, or the next call would report the same error
    // again instead of finding Z.DAT.
    EXPECT_EQ(dos().find_next().error, kAccessDenied);
    ASSERT_TRUE(dos().find_next().ok());
    EXPECT_EQ(dos().find_next().error, kNoMoreFiles);
    // Its attributes, its name and its removal need no size.
    EXPECT_TRUE(dos().get_attributes("C:\\BIG.DAT").ok());
    EXPECT_TRUE(dos().rename("C:\\BIG.DAT", "C:\\HUGE.DAT").ok());

    // A file that grows past the size on the host while it is open.
    const Handle h = open_ok("C:\\A.DAT", kAccessReadWrite | kShareDenyNone);
    const Handle other = open_ok("C:\\Z.DAT", kAccessReadWrite | kShareDenyNone);
    ASSERT_TRUE(c_dir_.make_sparse("A.DAT", kBig));
    // The end at 5,000,000,000 cannot be returned as a 32-bit position.
    EXPECT_EQ(dos().seek(h, 0, kSeekFromEnd).error, kAccessDenied);
    ASSERT_TRUE(dos().seek(h, -16, kSeekFromStart).ok());  // 4 GB - 16
    std::uint8_t bytes[64] = {};
    // From 0xFFFFFFF0, 64 bytes would run past 0xFFFFFFFF. The whole read is refused and the
    // position stays, so the next read of 15 bytes ends exactly at 0xFFFFFFFF.
    EXPECT_EQ(dos().read(h, bytes).error, kAccessDenied);
    EXPECT_EQ(dos().read(h, std::span(bytes, 15)).value, 15) << "what lies below 4 GB - 1 reads";
    EXPECT_EQ(dos().copy_range(h, other, 0xFFFFFFFF).error, kAccessDenied);
    EXPECT_EQ(read_c("Z.DAT"), "z");
    // Nor does a write make a file grow past it.
    ASSERT_TRUE(dos().seek(other, -16, kSeekFromStart).ok());
    // Refused as a whole rather than cut to the 15 bytes that would fit; the size of 1 below shows
    // that nothing was written.
    EXPECT_EQ(dos().write(other, bytes).error, kAccessDenied);
    EXPECT_EQ(std::filesystem::file_size(c("Z.DAT")), 1u);
    EXPECT_EQ(dos().write(other, std::span(bytes, 15)).value, 15);
    // 4 GB - 16 plus 15 bytes gives the largest size allowed.
    EXPECT_EQ(std::filesystem::file_size(c("Z.DAT")), 0xFFFFFFFFu);
    EXPECT_TRUE(dos().close(h).ok());
    EXPECT_TRUE(dos().close(other).ok());

    // A create empties it, as it would any file.
    const Handle made = create_ok("C:\\HUGE.DAT");
    // The size is no obstacle to a create, since the file is emptied and then fits again.
    EXPECT_EQ(std::filesystem::file_size(c("HUGE.DAT")), 0u);
    EXPECT_TRUE(dos().close(made).ok());
}

TEST_F(FilesTest, FreeSpaceVersionAndMultiplexAnswers) {
    // 0 stands for the current drive and 1 for A:, one more than the drive map's own numbers,
    // hence kD + 1 below. 0xFFFF sectors per cluster marks a drive that is not valid.
    const FreeSpace space = dos().free_space(0);
    EXPECT_NE(space.sectors_per_cluster, 0xFFFF);
    EXPECT_EQ(space.bytes_per_sector, 512);
    EXPECT_GT(space.total_clusters, 0);
    EXPECT_LE(space.available_clusters, space.total_clusters);
    EXPECT_EQ(dos().free_space(kD + 1).bytes_per_sector, 512);
    EXPECT_EQ(dos().free_space(1).sectors_per_cluster, 0xFFFF);   // A: is not mapped
    // Z: is 26, so 27 is no drive letter at all and must give the same answer as an unmapped one.
    EXPECT_EQ(dos().free_space(27).sectors_per_cluster, 0xFFFF);

    EXPECT_EQ(dos().version().major, 6);
    EXPECT_EQ(dos().version().minor, 22);
    EXPECT_EQ(dos().sharing_installed(), 0xFF);
    EXPECT_EQ(dos().dpmi_present(), 0);
    // The settings are changed while the machine runs, so the three answers have to be read from
    // them at each call and not kept from the start.
    settings().set_version({3, 10});
    settings().set_sharing_answer(0);
    settings().set_dpmi_answer(0x1686);
    EXPECT_EQ(dos().version().minor, 10);
    EXPECT_EQ(dos().sharing_installed(), 0);
    EXPECT_EQ(dos().dpmi_present(), 0x1686);
}

}  // namespace
}  // namespace qz::dos::testing
