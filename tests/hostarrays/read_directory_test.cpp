// QZREADDIRECTORYVB: directory entries into the caller's 32-byte records.
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

constexpr std::uint16_t kRecordSize = 32;

class ReadDirectory : public LibraryTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }

    // An array of records filled with 0xEE, so untouched bytes show.
    FarPtr records(std::uint16_t count) {
        const FarPtr at = host().alloc_data(static_cast<std::uint16_t>(count * kRecordSize));
        const auto all = memory().span(at, count * kRecordSize);
        std::fill(all.begin(), all.end(), std::uint8_t{0xEE});
        return at;
    }
    Record entry(FarPtr array, std::uint16_t k) { return record_at(array.plus(k * kRecordSize), kRecordSize); }
    std::string name_field(FarPtr array, std::uint16_t k) {
        const auto bytes = memory().span(array.plus(static_cast<std::uint16_t>(k * kRecordSize + 12)), 12);
        return {bytes.begin(), bytes.end()};
    }
    std::int16_t read(std::string_view pattern, std::int16_t mask, FarPtr array, std::int16_t capacity) {
        lib().set_error_code(77);
        return QZREADDIRECTORYVB(lib(), bstr(pattern), mask, array, capacity);
    }
    std::int16_t ecode() { return lib().error_code(); }

    MemoryDir dir_;
};

TEST_F(ReadDirectory, FillsOneFileInformationRecordPerEntry) {
    dir_.write_file("A.B", "hello");
    dir_.write_file("LONGNAME.TXT", std::string(70000, 'x'));
    const FarPtr array = records(3);
    ASSERT_EQ(read("C:\\*.*", 0, array, 3), 2);
    EXPECT_EQ(ecode(), 256 + 18);

    EXPECT_EQ(name_field(array, 0), "A.B         ");
    EXPECT_EQ(entry(array, 0).u16(0) & ~dos::kAttrArchive, 0) << "a plain file's attribute byte, zero-extended";
    EXPECT_EQ(entry(array, 0).u16(4), 0);
    EXPECT_EQ(entry(array, 0).i32(8), 5);
    EXPECT_EQ(name_field(array, 1), "LONGNAME.TXT");
    EXPECT_EQ(entry(array, 1).i32(8), 70000);

    // Date and time are the entry's packed values, as DOS reports them.
    const auto handle = lib().dos().open("C:\\A.B", 0);
    ASSERT_TRUE(handle.ok());
    const auto when = lib().dos().get_file_time(handle.value);
    ASSERT_TRUE(when.ok());
    EXPECT_TRUE(lib().dos().close(handle.value).ok());
    EXPECT_EQ(entry(array, 0).u16(2), when.value.time);
    EXPECT_EQ(entry(array, 0).u16(6), when.value.date);

    for (std::uint16_t k = 0; k < 2; ++k)
        for (std::uint16_t b = 24; b < 32; ++b) EXPECT_EQ(memory().read_u8(array.plus(k * kRecordSize + b)), 0xEE);
    EXPECT_EQ(memory().read_u8(array.plus(2 * kRecordSize)), 0xEE) << "the unused record stays as it was";
}

TEST_F(ReadDirectory, NothingMatching) {
    const FarPtr array = records(2);
    EXPECT_EQ(read("C:\\*.XYZ", 0, array, 2), 0);
    EXPECT_EQ(ecode(), 256 + 18);
    EXPECT_EQ(read("C:\\NONE.TXT", 0, array, 2), 0);
    EXPECT_EQ(ecode(), 256 + 2);
    EXPECT_EQ(memory().read_u8(array), 0xEE);
}

TEST_F(ReadDirectory, CapacityExactAndOneShort) {
    for (const char* n : {"F1.TXT", "F2.TXT", "F3.TXT"}) dir_.write_file(n, "");
    FarPtr array = records(3);
    EXPECT_EQ(read("C:\\F*.TXT", 0, array, 3), 3);
    EXPECT_EQ(ecode(), 256 + 18);
    array = records(3);
    EXPECT_EQ(read("C:\\F*.TXT", 0, array, 2), -1);
    EXPECT_EQ(ecode(), -3);
    EXPECT_EQ(name_field(array, 0), "F1.TXT      ");
    EXPECT_EQ(name_field(array, 1), "F2.TXT      ");
    EXPECT_EQ(memory().read_u8(array.plus(2 * kRecordSize)), 0xEE) << "nothing past the capacity";
}

TEST_F(ReadDirectory, MaskSelectsDirectoriesAndHiddenEntries) {
    dir_.write_file("PLAIN.TXT", "");
    dir_.write_file("SECRET.TXT", "");
    dir_.make_directories("SUB");
    ASSERT_TRUE(lib().dos().set_attributes("C:\\SECRET.TXT", dos::kAttrHidden).ok());
    FarPtr array = records(4);
    EXPECT_EQ(read("C:\\*.*", 0, array, 4), 1);
    EXPECT_EQ(name_field(array, 0), "PLAIN.TXT   ");
    array = records(4);
    ASSERT_EQ(read("C:\\*.*", dos::kAttrDirectory, array, 4), 2);
    EXPECT_EQ(name_field(array, 1), "SUB         ");
    EXPECT_EQ(entry(array, 1).u16(0) & dos::kAttrDirectory, dos::kAttrDirectory);
    array = records(4);
    EXPECT_EQ(read("C:\\*.*", dos::kAttrDirectory | dos::kAttrHidden, array, 4), 3);
}

TEST_F(ReadDirectory, Refusals) {
    dir_.write_file("A.TXT", "");
    const FarPtr array = records(1);
    EXPECT_EQ(read("C:\\*.*", 0, array, 0), -1);
    EXPECT_EQ(ecode(), -2);
    // A negative capacity is no room either, not an unbounded array.
    EXPECT_EQ(read("C:\\*.*", 0, array, -1), -1);
    EXPECT_EQ(ecode(), -2);
    EXPECT_EQ(read("", 0, array, 1), -1);
    EXPECT_EQ(ecode(), -1);
    lib().set_error_code(77);
    EXPECT_EQ(QZREADDIRECTORYVB(lib(), FarPtr(), 0, array, 1), -1);
    EXPECT_EQ(ecode(), -1);
    EXPECT_EQ(memory().read_u8(array), 0xEE);
}

TEST_F(ReadDirectory, OtherDosFailuresAreReported) {
    const FarPtr array = records(1);
    EXPECT_EQ(read("C:\\MISSING\\*.*", 0, array, 1), -1);
    EXPECT_EQ(ecode(), 256 + 3);
}

TEST_F(ReadDirectory, CallersDtaIsRestoredOnEveryPath) {
    dir_.write_file("A.TXT", "");
    dir_.write_file("B.TXT", "");
    const FarPtr callers = host().alloc_data(64);
    lib().dos().set_dta(callers);
    read("C:\\*.*", 0, records(2), 2);
    EXPECT_EQ(lib().dos().get_dta(), callers);
    read("C:\\*.*", 0, records(1), 1);  // -3
    EXPECT_EQ(lib().dos().get_dta(), callers);
    read("C:\\*.*", 0, FarPtr(0xFFF8, 0), 2);  // faults at the first record
    EXPECT_EQ(lib().dos().get_dta(), callers);
    EXPECT_EQ(host().faults().size(), 1u);
    EXPECT_EQ(memory().read_u8(callers), 0u) << "the caller's DTA is never written";
}

TEST_F(ReadDirectory, RecordsPastTheSegmentEndFaultRatherThanWrap) {
    for (const char* n : {"F1.TXT", "F2.TXT"}) dir_.write_file(n, "");
    const FarPtr block = host().alloc_huge(0x10000);
    memory().write_u8(block, 0x5A);
    const FarPtr last_room = block.with_offset(0x10000 - kRecordSize);
    EXPECT_EQ(QZREADDIRECTORYVB(lib(), bstr("C:\\F*.TXT"), 0, last_room, 5), -1);
    EXPECT_EQ(memory().read_u8(block), 0x5A);
    EXPECT_EQ(memory().span(last_room.plus(12), 6)[0], 'F');
    EXPECT_EQ(host().faults().size(), 1u);
}

}  // namespace
}  // namespace qz::testing
