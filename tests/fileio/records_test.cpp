#include "platform/dos/dos.h"
#include "platform/memory/address_space.h"
#include "tests/fileio/fileio_fixture.h"

namespace qz::testing {
namespace {

class Records : public FileIoTest {
protected:
    FarPtr number(std::int32_t n) {
        const FarPtr at = host().alloc_data(4);
        memory().write_i32(at, n);
        return at;
    }
    std::string bytes_at(FarPtr at, std::uint32_t n) {
        const auto s = memory().span(at, n);
        return {reinterpret_cast<const char*>(s.data()), s.size()};
    }
    static std::string numbered(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i);
        return s;
    }
};

TEST_F(Records, DefaultTypeIsOneBytePerRecord) {
    const std::int16_t h = open_random("R.DAT");
    EXPECT_EQ(QZPUT(lib(), data("X"), number(5), h), 0);
    QZCLOSEFILEM(lib(), h);
    EXPECT_EQ(contents("R.DAT"), std::string(4, '\0') + "X");
}

TEST_F(Records, FixedRecordsByNumberAndInSequence) {
    const std::string file = numbered(512);
    put("F.DAT", file);
    const std::int16_t h = open_random("F.DAT");
    ASSERT_EQ(QZSETRECORDTYPE(lib(), 128, h), 0);
    const FarPtr rec = host().alloc_data(128);
    EXPECT_EQ(QZGET(lib(), rec, number(1), h), 0);
    EXPECT_EQ(bytes_at(rec, 128), file.substr(0, 128));
    const FarPtr next = number(0);
    EXPECT_EQ(QZGET(lib(), rec, next, h), 0);
    EXPECT_EQ(bytes_at(rec, 128), file.substr(128, 128));
    EXPECT_EQ(memory().read_i32(next), 0);  // the number is only read
    EXPECT_EQ(QZGET(lib(), rec, number(4), h), 0);
    EXPECT_EQ(bytes_at(rec, 128), file.substr(384, 128));
}

TEST_F(Records, StringRecordsMoveTheStringsLength) {
    const std::int16_t h = open_random("S.DAT");
    ASSERT_EQ(QZSETRECORDTYPE(lib(), -20, h), 0);
    const HostString s = str("hello");
    EXPECT_EQ(QZPUT(lib(), FarPtr::from_raw(s.value), number(3), h), 0);
    const HostString back = str("?????");
    EXPECT_EQ(QZGET(lib(), FarPtr::from_raw(back.value), number(3), h), 0);
    EXPECT_EQ(text(back), "hello");
    QZCLOSEFILEM(lib(), h);
    EXPECT_EQ(contents("S.DAT"), std::string(40, '\0') + "hello");
}

TEST_F(Records, EmptyRecordsSetTheEndOfFile) {
    struct Case {
        std::int16_t type;
        std::int32_t record;
        std::int32_t pointer;
        std::string_view after;
    };
    const Case cases[] = {
        {-4, 2, 9, "0123"},    // an empty string record at record 2's place
        {0, 0, 6, "012345"},   // type 0 moves nothing, at the current position
        {0, 7, 6, ""},         // every type 0 record begins at 0
    };
    for (const Case& c : cases) {
        put("E.DAT", "0123456789");
        const std::int16_t h = open_random("E.DAT");
        ASSERT_EQ(QZSETRECORDTYPE(lib(), c.type, h), 0);
        // Type 0 never looks at the record argument.
        const FarPtr rec = c.type < 0 ? FarPtr::from_raw(str().value) : FarPtr(0x7777, 0);
        QZSETFILEPOINTER(lib(), c.pointer, h);
        EXPECT_EQ(QZPUT(lib(), rec, number(c.record), h), 0) << c.type;
        QZCLOSEFILEM(lib(), h);
        EXPECT_EQ(contents("E.DAT"), c.after) << c.type << " " << c.record;
    }
}

TEST_F(Records, ReadPastTheEndGivesElevenWithWhatCame) {
    put("P.DAT", "abcdef");
    const std::int16_t h = open_random("P.DAT");
    ASSERT_EQ(QZSETRECORDTYPE(lib(), 4, h), 0);
    const FarPtr rec = data("....");
    EXPECT_EQ(QZGET(lib(), rec, number(2), h), -1);
    EXPECT_EQ(ecode(), 11);
    EXPECT_EQ(bytes_at(rec, 4), "ef..");
}

TEST_F(Records, HandleMustBeInTheTable) {
    put("T.DAT", "abcd");
    const auto foreign = lib().dos().open("C:\\T.DAT", 2);
    ASSERT_TRUE(foreign.ok());
    const auto h = static_cast<std::int16_t>(foreign.value);
    const FarPtr rec = data("..");
    EXPECT_EQ(QZGET(lib(), rec, number(1), h), -1);
    EXPECT_EQ(ecode(), -1);
    QZECODESET(lib(), 9);
    EXPECT_EQ(QZSETRECORDTYPE(lib(), 2, h), 0);
    EXPECT_EQ(ecode(), 9);  // never touched
    EXPECT_EQ(QZGET(lib(), rec, number(2), h), 0);
    EXPECT_EQ(bytes_at(rec, 2), "cd");
    EXPECT_EQ(QZSETRECORDTYPE(lib(), 2, -1), -1);
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
}

TEST_F(Records, RecordOutsideCallerMemoryReadsNothing) {
    put("B.DAT", "abcd");
    const std::int16_t h = open_random("B.DAT");
    ASSERT_EQ(QZSETRECORDTYPE(lib(), 300, h), 0);
    const FarPtr small = host().alloc_huge(100);
    EXPECT_EQ(QZGET(lib(), small, number(1), h), -1);
    EXPECT_EQ(host().faults().size(), 1u);
    EXPECT_EQ(lib().dos().seek(static_cast<dos::Handle>(h), 0, dos::kSeekFromCurrent).value, 0u);
}

}  // namespace
}  // namespace qz::testing
