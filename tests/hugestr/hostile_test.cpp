// A program can reach an array's two blocks (INFO reports their selectors)
// and write anything over them. Whatever they then hold, every export
// returns, stays inside the blocks (the sanitizer build checks the host
// side) and leaves every other array alone.
#include <functional>

#include "tests/hugestr/huge_fixture.h"

namespace qz::testing {
namespace {

// Access to one array's blocks as a program poking them would have it.
struct Blocks {
    std::span<std::uint8_t> data;
    std::span<std::uint8_t> index;

    void put16(std::span<std::uint8_t> s, std::size_t at, std::uint16_t v) {
        s[at] = static_cast<std::uint8_t>(v);
        s[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // Offset in the area of the chunk that element e's entry names.
    std::size_t chunk(std::uint16_t e) const {
        const std::uint8_t* x = &index[e * 5u];
        return x[0] * 0x10000u + (x[1] | x[2] << 8) - 3u;
    }
    void set_entry(std::uint16_t e, std::uint8_t block, std::uint16_t offset, std::uint16_t length) {
        index[e * 5u] = block;
        put16(index, e * 5u + 1, offset);
        put16(index, e * 5u + 3, length);
    }
};

struct Damage {
    const char* what;
    bool two_blocks;  // block 0 nearly full, the later texts in block 1
    std::function<void(Blocks&, std::uint16_t data_selector)> apply;
};

class Hostile : public HugeStringTest {
protected:
    static constexpr std::uint16_t kCount = 8;

    // Array 0: eight texts, element 2 released (a hole) and element 6
    // stored again (a chunk after the hole). Array 1: a bystander.
    void build(bool two_blocks) {
        ASSERT_EQ(dim(0, kCount, two_blocks ? 70000 : 300), 0);
        const std::vector<std::string> texts{
            two_blocks ? std::string(65500, 'x') : "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
            "hotel"};
        fill(0, texts);
        ASSERT_EQ(store(0, 2, ""), 0);
        ASSERT_EQ(store(0, 6, "golf2"), 0);
        ASSERT_NO_FATAL_FAILURE(expect_invariants(0));
        if (two_blocks) {
            ASSERT_EQ(index_bytes(0, 7)[0], 1) << "the later texts are in block 1";
        }
        ASSERT_EQ(dim(1, 3, 100), 0);
        fill(1, bystander_);
    }

    Blocks blocks() {
        const hugestr::HugeArray& a = entry(0);
        return {memory().huge_span({a.data_block, 0}, a.area_size), memory().span({a.index_block, 0}, a.count * 5u)};
    }

    void set_rule(std::int16_t end, std::uint16_t case_rule, std::uint16_t order) {
        rec().set16(0xaa, 0).set16(0x90, 0).set16(0x54, end).set16(0x92, 0).set16(0xb0, 0);
        rec().set16(0x24, case_rule).set16(0x96, order).set16(0x94, 0).set32(0xba, 0);
    }

    // Every export that reads the blocks, once or twice each.
    void exercise() {
        all(0);
        for (const std::uint16_t order : {0, 1}) {
            set_rule(kCount - 1, order, order);
            QZHUGESTRINGSEARCH(lib(), str("delta"), rec().address());
            QZHUGESTRINGBINSEARCH(lib(), str("delta"), rec().address());
            QZHUGESTRINGSORT(lib(), rec().address());
        }
        info(0);
        all(0);
        store(0, 1, std::string(200, 'L'));  // needs compaction in the small area
        insert(0, 2, "ins");
        remove(0, 0);
        set_rule(kCount - 2, 1, 0);
        QZHUGESTRINGBININSERT(lib(), str("m"), rec().address());
        set_rule(kCount - 1, 1, 0);
        QZHUGESTRINGBINDELETE(lib(), str("m"), rec().address());
        store(0, kCount - 1, std::string(40, 'z'));
        info(0);
        all(0);
    }

    const std::vector<std::string> bystander_{"one", "two", "three"};
};

const Damage kDamage[] = {
    {"block size 0", false, [](Blocks& b, std::uint16_t) { b.put16(b.data, 0, 0); }},
    {"block size past the area", false, [](Blocks& b, std::uint16_t) { b.put16(b.data, 0, 0xFFFF); }},
    {"block size inside the header", false, [](Blocks& b, std::uint16_t) { b.put16(b.data, 0, 4); }},
    {"free bytes above the block size", false, [](Blocks& b, std::uint16_t) { b.put16(b.data, 2, 0xFFFF); }},
    {"free bytes 0: the used area claims the whole block", false,
     [](Blocks& b, std::uint16_t) { b.put16(b.data, 2, 0); }},
    {"next block names itself", false, [](Blocks& b, std::uint16_t sel) { b.put16(b.data, 4, sel); }},
    {"whole header 0xFF", false,
     [](Blocks& b, std::uint16_t) { std::fill(b.data.begin(), b.data.begin() + 10, std::uint8_t{0xFF}); }},
    {"hole flag cleared over a hole", false, [](Blocks& b, std::uint16_t) { b.data[8] = 0; }},
    {"hole of length 0", false, [](Blocks& b, std::uint16_t) { b.put16(b.data, 10 + 8 + 8 + 1, 0); }},
    {"hole running past the block", false, [](Blocks& b, std::uint16_t) { b.put16(b.data, 10 + 8 + 8 + 1, 0xFFFF); }},
    {"live chunk turned into a hole of its owner word", false,
     [](Blocks& b, std::uint16_t) { b.data[b.chunk(3)] = 0x7F; }},
    {"hole turned live", false, [](Blocks& b, std::uint16_t) { b.data[10 + 8 + 8] = 0; }},
    {"owner past the count", false, [](Blocks& b, std::uint16_t) { b.put16(b.data, b.chunk(4) + 1, 200 * 5); }},
    {"owner not a multiple of 5", false, [](Blocks& b, std::uint16_t) { b.put16(b.data, b.chunk(4) + 1, 7); }},
    {"owner naming another element", false,
     [](Blocks& b, std::uint16_t) { b.put16(b.data, b.chunk(4) + 1, 5 * 5); }},
    {"entry names a block past the area", false, [](Blocks& b, std::uint16_t) { b.index[3 * 5] = 9; }},
    {"entry offset inside the header", false, [](Blocks& b, std::uint16_t) { b.set_entry(3, 0, 4, 5); }},
    {"entry offset 0 with a length", false, [](Blocks& b, std::uint16_t) { b.set_entry(3, 0, 0, 7); }},
    {"entry length past the block", false, [](Blocks& b, std::uint16_t) { b.put16(b.index, 3 * 5 + 3, 0xFFFF); }},
    {"entry offset past the block", false, [](Blocks& b, std::uint16_t) { b.set_entry(3, 0, 0xFFF0, 5); }},
    {"two entries naming one chunk", false,
     [](Blocks& b, std::uint16_t) {
         std::copy_n(b.index.begin() + 5 * 5, 5, b.index.begin() + 6 * 5);
     }},
    {"entry pointing into another text", false,
     [](Blocks& b, std::uint16_t) {
         const std::size_t at = b.chunk(5) + 5;
         b.set_entry(4, 0, static_cast<std::uint16_t>(at), 20);
     }},
    {"whole index 0xFF", false,
     [](Blocks& b, std::uint16_t) { std::fill(b.index.begin(), b.index.end(), std::uint8_t{0xFF}); }},
    {"used area all 0xE5 holes of length 0xE5E5", false,
     [](Blocks& b, std::uint16_t) { std::fill(b.data.begin() + 10, b.data.end(), std::uint8_t{0xE5}); }},
    {"used area all zero: live chunks owned by element 0", false,
     [](Blocks& b, std::uint16_t) { std::fill(b.data.begin() + 10, b.data.end(), std::uint8_t{0}); }},
    {"last block claims a full 64 KB", true, [](Blocks& b, std::uint16_t) { b.put16(b.data, 0x10000, 0xFFFF); }},
    {"last block's free bytes 0 and hole flag set", true,
     [](Blocks& b, std::uint16_t) {
         b.put16(b.data, 0x10000 + 2, 0);
         b.data[0x10000 + 8] = 0xFF;
     }},
    {"blocks chained in a cycle", true,
     [](Blocks& b, std::uint16_t sel) {
         b.put16(b.data, 4, static_cast<std::uint16_t>(sel + 8));
         b.put16(b.data, 0x10000 + 4, sel);
     }},
    {"entry in block 1 with a block-0 offset past block 1", true,
     [](Blocks& b, std::uint16_t) { b.set_entry(7, 1, 0x8000, 100); }},
};

TEST_F(Hostile, DamagedBlocksGiveGarbageNeverHarm) {
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        ASSERT_NO_FATAL_FAILURE(build(d.two_blocks));
        Blocks b = blocks();
        d.apply(b, entry(0).data_block);
        exercise();
        EXPECT_TRUE(host().faults().empty()) << "every offset is checked against the blocks";
        // The bystander keeps its texts, and erasing the damaged array
        // makes it whole again.
        EXPECT_EQ(all(1), bystander_);
        ASSERT_NO_FATAL_FAILURE(expect_invariants(1));
        rec().set16(0xaa, 0);
        ASSERT_EQ(QZHUGESTRINGERASEARRAY(lib(), rec().address()), 0);
        ASSERT_NO_FATAL_FAILURE(expect_invariants(0));
        ASSERT_EQ(store(0, 3, "fresh"), 0);
        EXPECT_EQ(fetch(0, 3), "fresh");
    }
}

// A run time that takes a String's descriptor as the program left it can
// hand over a text lying in the data area itself, right where the new chunk
// goes (the data area's selector is in INFO's slot 0x94). The text is still
// copied as it was.
TEST_F(Hostile, TextTakenFromTheDataAreaItself) {
    ASSERT_EQ(dim(0, 4, 300), 0);
    ASSERT_EQ(store(0, 0, "abc"), 0);
    const std::uint32_t used_end = header(0, 0).size - header(0, 0).free;
    const std::string bytes = "OVERLAPPING TEXT";
    hugestr::ArrayStore array(lib(), entry(0));
    const auto area = memory().huge_span({entry(0).data_block, 0}, entry(0).area_size);
    std::copy(bytes.begin(), bytes.end(), area.begin() + used_end + 1);

    ASSERT_TRUE(array.place_text(1, area.subspan(used_end + 1, bytes.size())));
    EXPECT_EQ(fetch(0, 1), bytes);
    expect_invariants(0);
}

// A parameter record cut short by the end of its segment faults before
// the array is touched: nothing is emptied, compacted or exchanged for a
// result the record cannot take.
TEST_F(Hostile, ShortRecordChangesNothing) {
    ASSERT_EQ(dim(0, 4, 300), 0);
    fill(0, {"a", "b", "c", "d"});
    ASSERT_EQ(store(0, 1, ""), 0);  // a hole INFO would compact
    // Twelve equal texts overflow a stack of 16 bytes (8 entries): -3.
    ASSERT_EQ(dim(1, 12, 300), 0);
    fill(1, std::vector<std::string>(12, "same"));

    struct Case {
        const char* what;
        std::uint16_t array;
        std::uint32_t record_bytes;  // the segment ends there
        std::function<std::int16_t(FarPtr)> call;
    };
    const Case cases[] = {
        {"ERASEARRAY without slot 0xb2", 0, 0xb0, [&](FarPtr r) { return QZHUGESTRINGERASEARRAY(lib(), r); }},
        {"INFO without slot 0xba", 0, 0xb6, [&](FarPtr r) { return QZHUGESTRINGINFO(lib(), r); }},
        {"SORT -3 without slot 0xbc", 1, 0xbc, [&](FarPtr r) { return QZHUGESTRINGSORT(lib(), r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> area = data_bytes(c.array, 0, entry(c.array).area_size);
        std::vector<std::uint8_t> index;
        for (std::uint16_t e = 0; e < entry(c.array).count; ++e) {
            const auto x = index_bytes(c.array, e);
            index.insert(index.end(), x.begin(), x.end());
        }
        const std::uint16_t selector = memory().map_block(c.record_bytes);
        ASSERT_NE(selector, 0);
        Record short_rec = record_at({selector, 0}, static_cast<std::uint16_t>(c.record_bytes));
        short_rec.set16(0xaa, c.array).set16(0x90, 0).set16(0x54, 11).set16(0x92, 0).set16(0x24, 1);
        const bool has_stack_slot = c.record_bytes >= 0xbc;
        if (has_stack_slot) short_rec.set16(0xba, 16);
        const std::size_t faults = host().faults().size();
        c.call(short_rec.address());
        EXPECT_EQ(host().faults().size(), faults + 1);
        EXPECT_EQ(short_rec.u16(0x92), 0) << "no slot written";
        if (has_stack_slot) {
            EXPECT_EQ(short_rec.u16(0xba), 16) << "no slot written";
        }
        EXPECT_EQ(data_bytes(c.array, 0, entry(c.array).area_size), area) << "the array is as it was";
        for (std::uint16_t e = 0; e < entry(c.array).count; ++e) {
            const auto before = index.begin() + e * 5;
            EXPECT_EQ(index_bytes(c.array, e), std::vector<std::uint8_t>(before, before + 5)) << "element " << e;
        }
        memory().unmap_block(selector);
    }
    EXPECT_EQ(all(0), (std::vector<std::string>{"a", "", "c", "d"}));
    expect_invariants(0);
    expect_invariants(1);
}

}  // namespace
}  // namespace qz::testing
