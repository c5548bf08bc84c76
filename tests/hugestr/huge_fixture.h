// What the huge string array tests share: calls through the public exports
// with one parameter record, and an independent reader of the two blocks
// that checks the data area's invariants after every change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hugestr/huge_store.h"
#include "tests/support/fixture.h"

namespace qz::testing {

// The layout of one array as read back from emulated memory.
struct BlockHeader {
    std::uint16_t size;
    std::uint16_t free;
    std::uint16_t next;
    std::uint8_t hole_flag;
};

class HugeStringTest : public LibraryTest {
protected:
    void SetUp() override;

    // Calls; `rec` is the parameter record they share.
    std::int16_t dim(std::uint16_t array, std::uint16_t count, std::uint32_t size);
    std::int16_t store(std::uint16_t array, std::uint16_t element, const std::string& text);
    std::int16_t insert(std::uint16_t array, std::uint16_t element, const std::string& text);
    std::int16_t remove(std::uint16_t array, std::uint16_t element);
    std::string fetch(std::uint16_t array, std::uint16_t element);
    std::vector<std::string> all(std::uint16_t array);
    void fill(std::uint16_t array, const std::vector<std::string>& texts);
    std::int16_t info(std::uint16_t array);
    std::uint32_t free_bytes_slot() { return static_cast<std::uint32_t>(rec().i32(0xb2)); }
    std::int16_t code() { return lib().error_code(); }

    const hugestr::HugeArray& entry(std::uint16_t array) { return lib().state<hugestr::State>().arrays[array]; }
    BlockHeader header(std::uint16_t array, std::uint32_t block);
    std::vector<std::uint8_t> index_bytes(std::uint16_t array, std::uint16_t element);
    std::vector<std::uint8_t> data_bytes(std::uint16_t array, std::uint32_t at, std::uint32_t length);

    // Every live chunk has exactly one owner whose index entry points at it,
    // every non-empty entry points at a live chunk naming it, chunks fill
    // each used area without gaps, each header's free bytes match, and a
    // block holding a hole has its hole flag set.
    void expect_invariants(std::uint16_t array);

    Record& rec() { return *record_; }

private:
    std::optional<Record> record_;
};

}  // namespace qz::testing
