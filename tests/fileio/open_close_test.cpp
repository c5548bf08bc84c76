#include "fileio/fileio_state.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"
#include "tests/fileio/fileio_fixture.h"

namespace qz::testing {
namespace {

class OpenClose : public FileIoTest {};

TEST_F(OpenClose, ReadOfMissingFileFailsWithoutTakingSlot) {
    EXPECT_EQ(open_read("NONE.TXT"), -1);
    EXPECT_EQ(ecode(), 258);
    for (const auto& slot : fileio::state(lib()).files.slots()) EXPECT_EQ(slot.handle, fileio::kFreeHandle);
}

TEST_F(OpenClose, EmptyNameIsRefusedByEveryMode) {
    EXPECT_EQ(QZOPENREAD(lib(), 0, bstr("")), -1);
    EXPECT_EQ(ecode(), 1);
    lib().set_error_code(5);
    EXPECT_EQ(QZOPENWRITE(lib(), 0, 0, FarPtr()), -1);
    EXPECT_EQ(ecode(), 1);
    EXPECT_EQ(QZOPENRANDOM(lib(), 0, 0, bstr("")), -1);
    EXPECT_EQ(ecode(), 1);
}

TEST_F(OpenClose, RandomCreatesMissingFileWithAttribute) {
    const std::int16_t h = QZOPENRANDOM(lib(), dos::kAttrHidden, 0, name("NEW.DAT"));
    ASSERT_GT(h, 0);
    EXPECT_EQ(ecode(), 0);
    EXPECT_TRUE(exists("NEW.DAT"));
    EXPECT_EQ(fileio::state(lib()).files.find(static_cast<dos::Handle>(h)), std::optional<std::int16_t>(1));
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
    const auto attributes = lib().dos().get_attributes("C:\\NEW.DAT");
    ASSERT_TRUE(attributes.ok());
    EXPECT_TRUE(attributes.value & dos::kAttrHidden);
}

TEST_F(OpenClose, WriteEmptiesAnExistingFile) {
    put("OLD.TXT", "old contents");
    const std::int16_t h = QZOPENWRITE(lib(), 0, 0, name("OLD.TXT"));
    ASSERT_GT(h, 0);
    EXPECT_EQ(QZOPENFILESIZE(lib(), h), 0);
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
    EXPECT_EQ(contents("OLD.TXT"), "");
}

// A write open that the sharing rules refuse leaves the file as it was:
// the conflict is known before anything is emptied.
TEST_F(OpenClose, RefusedWriteOpenLeavesTheFileWhole) {
    put("HELD.TXT", "precious");
    const std::int16_t held = QZOPENREAD(lib(), 0, name("HELD.TXT"));  // compatibility mode
    ASSERT_GT(held, 0);
    for (const std::int16_t share : {dos::kShareDenyWrite, dos::kShareDenyAll, dos::kShareDenyNone}) {
        EXPECT_EQ(QZOPENWRITE(lib(), 0, share, name("HELD.TXT")), -1) << share;
        EXPECT_EQ(ecode(), 256 + dos::kSharingViolation) << share;
        EXPECT_EQ(contents("HELD.TXT"), "precious") << share;
    }
    EXPECT_EQ(QZCLOSEFILEM(lib(), held), 0);
    const std::int16_t h = QZOPENWRITE(lib(), 0, dos::kShareDenyWrite, name("HELD.TXT"));
    ASSERT_GT(h, 0);
    EXPECT_EQ(contents("HELD.TXT"), "");
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
}

// A file marked read-only is opened for reading only: a read-write or a
// write open is refused with "access denied" and the file stays as it was,
// contents and mark.
TEST_F(OpenClose, WritingOpensOfAReadOnlyFileAreRefused) {
    struct Case {
        const char* what;
        std::int16_t (*open)(Library&, std::int16_t share, FarPtr name);
        std::int16_t share;
    };
    const Case cases[] = {
        {"random", [](Library& l, std::int16_t share, FarPtr n) { return QZOPENRANDOM(l, 0, share, n); }, 0},
        {"random, deny none",
         [](Library& l, std::int16_t share, FarPtr n) { return QZOPENRANDOM(l, 0, share, n); }, dos::kShareDenyNone},
        {"random, deny write",
         [](Library& l, std::int16_t share, FarPtr n) { return QZOPENRANDOM(l, 0, share, n); }, dos::kShareDenyWrite},
        {"write", [](Library& l, std::int16_t share, FarPtr n) { return QZOPENWRITE(l, 0, share, n); }, 0},
        {"write, deny none",
         [](Library& l, std::int16_t share, FarPtr n) { return QZOPENWRITE(l, 0, share, n); }, dos::kShareDenyNone},
    };
    put("LOCKED.TXT", "kept as it is");
    ASSERT_TRUE(lib().dos().set_attributes("C:\\LOCKED.TXT", dos::kAttrReadOnly).ok());
    for (const Case& c : cases) {
        EXPECT_EQ(c.open(lib(), c.share, name("LOCKED.TXT")), -1) << c.what;
        EXPECT_EQ(ecode(), 256 + dos::kAccessDenied) << c.what;
        EXPECT_EQ(contents("LOCKED.TXT"), "kept as it is") << c.what;
        EXPECT_EQ(lib().dos().get_attributes("C:\\LOCKED.TXT").value & dos::kAttrReadOnly, dos::kAttrReadOnly)
            << c.what;
        for (const auto& slot : fileio::state(lib()).files.slots()) EXPECT_EQ(slot.handle, fileio::kFreeHandle);
    }
    const std::int16_t h = open_read("LOCKED.TXT");
    EXPECT_GT(h, 0) << "reading is allowed";
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
}

TEST_F(OpenClose, ShareBitsReachDosOnlyFromVersionThree) {
    put("S.TXT", "x");
    // Deny-write by the first open refuses a second open for writing.
    const std::int16_t first = QZOPENREAD(lib(), dos::kShareDenyWrite | 0x0F03, name("S.TXT"));
    ASSERT_GT(first, 0);
    EXPECT_EQ(QZOPENRANDOM(lib(), 0, 0, name("S.TXT")), -1);
    EXPECT_EQ(ecode(), 256 + dos::kSharingViolation);
    EXPECT_EQ(QZCLOSEFILEM(lib(), first), 0);

    lib().dos().settings()->set_version({2, 11});
    const std::int16_t old = QZOPENREAD(lib(), dos::kShareDenyAll, name("S.TXT"));
    ASSERT_GT(old, 0);
    const std::int16_t second = open_random("S.TXT");
    EXPECT_GT(second, 0);
    QZCLOSEFILEM(lib(), old);
    QZCLOSEFILEM(lib(), second);
}

TEST_F(OpenClose, CloseOfForeignHandleClosesItThenReportsUnknownHandle) {
    put("F.TXT", "x");
    const auto foreign = lib().dos().open("C:\\F.TXT", 0);
    ASSERT_TRUE(foreign.ok());
    const auto h = static_cast<std::int16_t>(foreign.value);
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), -1);
    EXPECT_EQ(ecode(), -2);
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), -1);
    EXPECT_EQ(ecode(), 262);
}

TEST_F(OpenClose, CloseGivesBackTheLineBuffer) {
    put("L.TXT", "A\r\nB\r\n");
    const std::int16_t h = open_read("L.TXT");
    const std::size_t blocks = lib().blocks_in_use();
    EXPECT_EQ(read_line(h).first, "A");
    EXPECT_EQ(lib().blocks_in_use(), blocks + 1);
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
    EXPECT_EQ(lib().blocks_in_use(), blocks);
    EXPECT_EQ(fileio::find_line_buffer(lib(), static_cast<dos::Handle>(h)), 0);
}

TEST_F(OpenClose, OpenFileSizeKeepsPosition) {
    put("SZ.TXT", std::string(1234, 'z'));
    const std::int16_t h = open_read("SZ.TXT");
    ASSERT_EQ(QZSETFILEPOINTER(lib(), 100, h), 0);
    EXPECT_EQ(QZOPENFILESIZE(lib(), h), 1234);
    EXPECT_EQ(lib().dos().seek(static_cast<dos::Handle>(h), 0, dos::kSeekFromCurrent).value, 100u);
    EXPECT_EQ(QZOPENFILESIZE(lib(), 200), -1);
    EXPECT_EQ(ecode(), 262);
}

TEST_F(OpenClose, NamedFileSizeTakesFirstMatch) {
    put("ONE.DAT", std::string(77, 'a'));
    EXPECT_EQ(QZFILESIZE(lib(), name("ONE.DAT")), 77);
    EXPECT_EQ(QZFILESIZE(lib(), name("O*.DAT")), 77);
    EXPECT_EQ(QZFILESIZE(lib(), name("NONE.*")), -1);
    EXPECT_TRUE(ecode() == 258 || ecode() == 274) << ecode();
    EXPECT_EQ(QZFILESIZE(lib(), bstr("")), -1);
    EXPECT_EQ(ecode(), -1);
}

TEST_F(OpenClose, NamedFileSizeRestoresTheCallersDta) {
    put("ONE.DAT", "abc");
    const FarPtr callers = host().alloc_data(64);
    lib().dos().set_dta(callers);
    EXPECT_EQ(QZFILESIZE(lib(), name("ONE.DAT")), 3);
    EXPECT_EQ(lib().dos().get_dta(), callers);
}

TEST_F(OpenClose, SetFilePointerKeepsAnEarlierErrorCode) {
    put("P.TXT", "0123456789");
    const std::int16_t h = open_read("P.TXT");
    QZECODESET(lib(), 42);
    EXPECT_EQ(QZSETFILEPOINTER(lib(), 4, h), 0);
    EXPECT_EQ(ecode(), 42);
    EXPECT_EQ(QZSETFILEPOINTER(lib(), 4, 250), -1);
    EXPECT_EQ(ecode(), 262);
}

TEST_F(OpenClose, GuardRestoresTheErrorModeOnFailure) {
    machine().kernel().set_error_mode(0);
    EXPECT_EQ(open_read("NONE.TXT"), -1);
    EXPECT_EQ(machine().kernel().error_mode(), 0);
}

TEST_F(OpenClose, BadNameAddressFaultsWithoutEffect) {
    EXPECT_EQ(QZOPENREAD(lib(), 0, FarPtr(0x7777, 0)), -1);
    EXPECT_EQ(host().faults().size(), 1u);
    EXPECT_EQ(machine().kernel().error_mode(), 0);
}

TEST_F(OpenClose, ExitClosesFilesLeftOpen) {
    put("E.TXT", "x");
    const std::int16_t h = open_read("E.TXT");
    ASSERT_GT(h, 0);
    lib().exit();
    EXPECT_FALSE(lib().dos().close(static_cast<dos::Handle>(h)).ok());
}

// Room for more DOS handles than the table has slots.
class FullTable : public FileIoTest {
protected:
    FullTable() { handle_capacity_ = 300; }
};

TEST_F(FullTable, OpenBeyond254FilesClosesTheFileAgain) {
    put("T.TXT", "x");
    std::vector<std::int16_t> handles;
    for (int i = 0; i < fileio::FileTable::kCapacity; ++i) {
        handles.push_back(open_read("T.TXT"));
        ASSERT_GT(handles.back(), 0) << i << " code " << ecode();
    }
    EXPECT_EQ(open_read("T.TXT"), -1);
    EXPECT_EQ(ecode(), -2);
    // The refused open's handle was given back to DOS: the next DOS open
    // gets the lowest free number, right after the last one in use.
    const auto probe = lib().dos().open("C:\\T.TXT", 0);
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe.value, handles.back() + 1);
    EXPECT_TRUE(lib().dos().close(probe.value).ok());

    EXPECT_EQ(QZSETRECORDTYPE(lib(), 1, 299), -1);
    EXPECT_EQ(QZCLOSEFILEM(lib(), handles[10]), 0);
    EXPECT_EQ(QZSETRECORDTYPE(lib(), 1, 299), 0);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (i == 10) continue;
        EXPECT_EQ(QZCLOSEFILEM(lib(), handles[i]), 0);
    }
}

}  // namespace
}  // namespace qz::testing
