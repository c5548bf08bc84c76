// Storing, fetching, inserting and deleting elements: text placement, holes,
// compaction and owner renumbering.
#include <random>

#include "tests/hugestr/huge_fixture.h"

namespace qz::testing {
namespace {

using Elements = HugeStringTest;

TEST_F(Elements, ChunkAndIndexLayout) {
    ASSERT_EQ(dim(0, 4, 1000), 0);
    ASSERT_EQ(store(0, 2, "hello"), 0);
    expect_invariants(0);
    // Index entry of element 2: block 0, text at 13, length 5.
    EXPECT_EQ(index_bytes(0, 2), (std::vector<std::uint8_t>{0, 13, 0, 5, 0}));
    // The chunk: live, owner 2 * 5, text.
    EXPECT_EQ(data_bytes(0, 10, 8), (std::vector<std::uint8_t>{0, 10, 0, 'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(header(0, 0).free, 1014 - 8);

    ASSERT_EQ(store(0, 2, "hi"), 0);
    expect_invariants(0);
    // The old chunk is a hole holding its length; the new one follows it.
    EXPECT_EQ(data_bytes(0, 10, 3), (std::vector<std::uint8_t>{0xE5, 5, 0}));
    EXPECT_EQ(header(0, 0).hole_flag, 0xFF);
    EXPECT_EQ(index_bytes(0, 2), (std::vector<std::uint8_t>{0, 21, 0, 2, 0}));
    EXPECT_EQ(fetch(0, 2), "hi");
    EXPECT_EQ(code(), 0);
}

TEST_F(Elements, FetchOfEmptyAndBadElements) {
    ASSERT_EQ(dim(0, 3, 100), 0);
    lib().set_error_code(5);
    EXPECT_EQ(fetch(0, 1), "");
    EXPECT_EQ(code(), 0);
    struct Case {
        std::uint16_t element;
        std::int16_t code;
    };
    for (const Case c : {Case{3, -8}, Case{65535, -8}, Case{0x8000, -8}}) {
        EXPECT_EQ(fetch(0, c.element), "");
        EXPECT_EQ(code(), c.code);
        EXPECT_EQ(store(0, c.element, "x"), -1);
        EXPECT_EQ(code(), c.code);
        EXPECT_EQ(insert(0, c.element, "x"), -1);
        EXPECT_EQ(remove(0, c.element), -1);
        EXPECT_EQ(code(), c.code);
    }
    EXPECT_EQ(all(0), (std::vector<std::string>{"", "", ""}));
    expect_invariants(0);
}

TEST_F(Elements, StoringEmptyTextReleasesSpace) {
    ASSERT_EQ(dim(0, 2, 100), 0);
    ASSERT_EQ(store(0, 0, "abc"), 0);
    const std::uint16_t free = header(0, 0).free;
    ASSERT_EQ(store(0, 0, ""), 0);
    EXPECT_EQ(index_bytes(0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(header(0, 0).free, free) << "an empty text takes no space";
    EXPECT_EQ(data_bytes(0, 10, 3), (std::vector<std::uint8_t>{0xE5, 3, 0}));
    expect_invariants(0);
}

// First fit needs strictly more free bytes than the chunk.
TEST_F(Elements, FirstFitBoundaries) {
    struct Case {
        std::uint32_t requested;
        std::string text;
        std::int16_t result;
        std::uint16_t free_after;
    };
    const Case cases[] = {
        {0, "ab", 0, 1},                     // 6 free, chunk of 5
        {0, "abc", -1, 6},                   // chunk of 6 is not smaller than 6
        {65511, std::string(65521, 'x'), 0, 1},
        {65511, std::string(65522, 'x'), -1, 65525},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(dim(0, 2, c.requested), 0);
        EXPECT_EQ(store(0, 1, c.text), c.result) << c.text.size();
        EXPECT_EQ(code(), c.result == 0 ? 0 : -10);
        EXPECT_EQ(header(0, 0).free, c.free_after);
        EXPECT_EQ(fetch(0, 1), c.result == 0 ? c.text : "");
        expect_invariants(0);
    }
}

TEST_F(Elements, FailedStoreLeavesElementEmpty) {
    ASSERT_EQ(dim(0, 3, 20), 0);  // one block of 32 bytes, 22 free
    fill(0, {"aaaa", "bbbb"});
    EXPECT_EQ(store(0, 0, std::string(15, 'c')), -1);
    EXPECT_EQ(code(), -10);
    EXPECT_EQ(all(0), (std::vector<std::string>{"", "bbbb", ""}));
    expect_invariants(0);
}

TEST_F(Elements, FirstFitTakesTheFirstBlockWithRoom) {
    ASSERT_EQ(dim(0, 4, 100000), 0);
    ASSERT_EQ(store(0, 0, std::string(65000, 'a')), 0);
    ASSERT_EQ(store(0, 1, std::string(600, 'b')), 0);  // does not fit block 0 any more
    EXPECT_EQ(index_bytes(0, 1)[0], 1);
    ASSERT_EQ(store(0, 2, std::string(100, 'c')), 0);  // fits block 0
    EXPECT_EQ(index_bytes(0, 2)[0], 0);
    expect_invariants(0);
}

// Compaction visits only blocks with holes, in order, and stops at the
// first that then has room.
TEST_F(Elements, CompactionStopsAtTheFirstBlockWithRoom) {
    ASSERT_EQ(dim(0, 6, 131061), 0);  // two full blocks
    ASSERT_EQ(store(0, 0, std::string(40000, 'a')), 0);
    ASSERT_EQ(store(0, 1, std::string(25000, 'b')), 0);  // block 0 nearly full
    ASSERT_EQ(store(0, 2, std::string(40000, 'c')), 0);  // block 1
    ASSERT_EQ(store(0, 3, std::string(25000, 'd')), 0);  // block 1 nearly full
    ASSERT_EQ(store(0, 1, ""), 0);                       // hole in block 0
    ASSERT_EQ(store(0, 3, ""), 0);                       // hole in block 1
    const std::uint16_t block1_free = header(0, 1).free;
    ASSERT_EQ(store(0, 4, std::string(20000, 'e')), 0);
    EXPECT_EQ(index_bytes(0, 4)[0], 0);
    EXPECT_EQ(header(0, 1).free, block1_free) << "block 1 was not compacted";
    EXPECT_EQ(data_bytes(0, 0x10000 + 10 + 40003, 1)[0], 0xE5) << "its hole is still there";
    EXPECT_EQ(fetch(0, 4), std::string(20000, 'e'));
    EXPECT_EQ(fetch(0, 2), std::string(40000, 'c'));
    expect_invariants(0);
}

TEST_F(Elements, GrowingOneElementReusesItsOwnSpace) {
    ASSERT_EQ(dim(0, 2, 1000), 0);  // 1006 free
    ASSERT_EQ(store(0, 1, std::string(500, 'k')), 0);
    for (std::size_t length = 10; length <= 500; length += 10) {
        ASSERT_EQ(store(0, 0, std::string(length, 'g')), 0) << length;
        expect_invariants(0);
    }
    EXPECT_EQ(fetch(0, 0), std::string(500, 'g'));
    EXPECT_EQ(fetch(0, 1), std::string(500, 'k'));
}

TEST_F(Elements, InsertShiftsUpAndDropsTheLast) {
    ASSERT_EQ(dim(0, 3, 100), 0);
    fill(0, {"AB", "mid", "top"});
    ASSERT_EQ(insert(0, 0, "X"), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"X", "AB", "mid"}));
    expect_invariants(0);
    // At the last element it behaves as a store.
    ASSERT_EQ(insert(0, 2, "Z"), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"X", "AB", "Z"}));
    expect_invariants(0);
    ASSERT_EQ(insert(0, 1, ""), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"X", "", "AB"}));
    expect_invariants(0);
}

TEST_F(Elements, DeleteShiftsDownAndEmptiesTheLast) {
    ASSERT_EQ(dim(0, 3, 100), 0);
    fill(0, {"a", "b", "c"});
    ASSERT_EQ(remove(0, 0), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"b", "c", ""}));
    expect_invariants(0);
    ASSERT_EQ(remove(0, 2), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"b", "c", ""}));
    ASSERT_EQ(remove(0, 1), 0);
    EXPECT_EQ(all(0), (std::vector<std::string>{"b", "", ""}));
    expect_invariants(0);
}

// Owner words follow their elements across blocks and holes.
TEST_F(Elements, RenumberingAcrossBlocks) {
    ASSERT_EQ(dim(0, 8, 100000), 0);
    fill(0, {std::string(30000, '0'), std::string(30000, '1'), "two", std::string(30000, '3'), "four", "", "six"});
    ASSERT_EQ(store(0, 2, "TWO"), 0);  // leaves a hole in block 0
    ASSERT_EQ(insert(0, 1, "new"), 0);
    expect_invariants(0);
    ASSERT_EQ(remove(0, 3), 0);
    expect_invariants(0);
    EXPECT_EQ(all(0), (std::vector<std::string>{std::string(30000, '0'), "new", std::string(30000, '1'),
                                                std::string(30000, '3'), "four", "", "six", ""}));
    ASSERT_EQ(info(0), 0);  // compaction must find every owner
    expect_invariants(0);
    EXPECT_EQ(fetch(0, 6), "six");
}

TEST_F(Elements, ThirteenThousandOneHundredElements) {
    ASSERT_EQ(dim(0, 13100, 13100 * 12), 0);
    for (std::uint16_t e = 0; e < 13100; ++e) ASSERT_EQ(store(0, e, "e" + std::to_string(e)), 0);
    EXPECT_EQ(fetch(0, 13099), "e13099");
    ASSERT_EQ(insert(0, 0, "first"), 0);
    ASSERT_EQ(remove(0, 5000), 0);
    expect_invariants(0);
    EXPECT_EQ(fetch(0, 0), "first");
    EXPECT_EQ(fetch(0, 4999), "e4998");
    EXPECT_EQ(fetch(0, 5000), "e5000");
    EXPECT_EQ(fetch(0, 13099), "");
    EXPECT_EQ(fetch(0, 13098), "e13098");
}

// The text argument is read through the host and never kept.
TEST_F(Elements, TextIsCopied) {
    ASSERT_EQ(dim(0, 2, 100), 0);
    const HostString s = str("orig");
    rec().set16(0xaa, 0).set16(0x90, 0);
    ASSERT_EQ(QZHUGESTRINGSTORE(lib(), s, rec().address()), 0);
    host().assign(s, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("changed"), 7));
    EXPECT_EQ(fetch(0, 0), "orig");
    expect_invariants(0);
}

}  // namespace
}  // namespace qz::testing

namespace qz::testing {
namespace {

// A caller can reach the blocks through the identifiers INFO reports and
// overwrite them. Whatever the blocks then hold, no operation reads or
// writes outside them (the sanitizer build checks the host side).
TEST_F(Elements, DamagedBlocksNeverLeadOutside) {
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(dim(0, 12, 300 + round * 50), 0);
        for (std::uint16_t e = 0; e < 12; ++e) store(0, e, std::string(1 + rng() % 30, 'a' + e % 26));
        store(0, 3, "");
        const hugestr::HugeArray& a = entry(0);
        auto data = memory().huge_span({a.data_block, 0}, a.area_size);
        auto index = memory().span({a.index_block, 0}, a.count * 5u);
        for (int k = 0; k < 6; ++k) data[rng() % data.size()] = static_cast<std::uint8_t>(rng());
        for (int k = 0; k < 3; ++k) index[rng() % index.size()] = static_cast<std::uint8_t>(rng());
        if (round % 4 == 0) data[rng() % 10] = 0xFF;  // a header word
        for (std::uint16_t e = 0; e < 12; ++e) fetch(0, e);
        store(0, 5, std::string(40, 'z'));
        insert(0, 1, "ins");
        remove(0, 7);
        rec().set16(0x90, 0).set16(0x54, 11).set16(0x92, 0).set16(0xb0, 0).set16(0x24, 0).set16(0x96, 0);
        rec().set32(0xba, 0);
        QZHUGESTRINGSORT(lib(), rec().address());
        info(0);
        store(0, 11, std::string(200, 'q'));
    }
    EXPECT_TRUE(host().faults().empty());
}

}  // namespace
}  // namespace qz::testing

namespace qz::testing {
namespace {

// Random stores, inserts, deletes and descriptions against a plain vector.
// In a one-block area a text fits exactly when the block, compacted, would
// have more free bytes than its chunk needs, so every -10 is predicted too.
TEST_F(Elements, RandomOperationsMatchAModel) {
    struct Area {
        std::uint32_t requested;
        std::size_t max_text;
        bool one_block;
    };
    std::mt19937 rng(17);
    for (const Area area : {Area{290, 40, true}, Area{65511 + 200, 9000, false}}) {
        constexpr std::uint16_t kCount = 9;
        ASSERT_EQ(dim(1, kCount, area.requested), 0);
        const std::uint32_t block_size = header(1, 0).size;
        std::vector<std::string> model(kCount);
        const auto live_bytes = [&] {
            std::uint32_t live = 0;
            for (const auto& t : model) live += t.empty() ? 0 : static_cast<std::uint32_t>(t.size() + 3);
            return live;
        };
        for (int step = 0; step < 400; ++step) {
            const auto e = static_cast<std::uint16_t>(rng() % kCount);
            const std::string text(rng() % (area.max_text + 1), static_cast<char>('a' + step % 26));
            const unsigned op = rng() % 8;
            std::int16_t result = 0;
            if (op < 4) {
                model[e].clear();
                result = store(1, e, text);
            } else if (op < 6) {
                model.pop_back();
                model.insert(model.begin() + e, std::string());
                result = insert(1, e, text);
            } else if (op < 7) {
                model.erase(model.begin() + e);
                model.push_back({});
                ASSERT_EQ(remove(1, e), 0);
            } else {
                ASSERT_EQ(info(1), 0);
            }
            if (op < 6) {
                const bool fits = text.empty() || !area.one_block || block_size - 10 - live_bytes() > text.size() + 3;
                if (area.one_block) {
                    ASSERT_EQ(result, fits ? 0 : -1) << "step " << step;
                }
                if (result == 0) {
                    model[e] = text;
                } else {
                    ASSERT_EQ(code(), -10);
                }
            }
            ASSERT_NO_FATAL_FAILURE(expect_invariants(1)) << "step " << step;
        }
        EXPECT_EQ(all(1), model);
    }
}

}  // namespace
}  // namespace qz::testing
