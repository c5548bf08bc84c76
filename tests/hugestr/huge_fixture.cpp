#include "tests/hugestr/huge_fixture.h"

#include <map>

namespace qz::testing {

void HugeStringTest::SetUp() {
    LibraryTest::SetUp();
    record_ = record();
}

std::int16_t HugeStringTest::dim(std::uint16_t array, std::uint16_t count, std::uint32_t size) {
    rec().set16(0xaa, array).set16(0x92, count).set32(0xba, size);
    return QZHUGESTRINGDIMBEST(lib(), rec().address());
}

std::int16_t HugeStringTest::store(std::uint16_t array, std::uint16_t element, const std::string& text) {
    rec().set16(0xaa, array).set16(0x90, element);
    return QZHUGESTRINGSTORE(lib(), str(text), rec().address());
}

std::int16_t HugeStringTest::insert(std::uint16_t array, std::uint16_t element, const std::string& text) {
    rec().set16(0xaa, array).set16(0x90, element);
    return QZHUGESTRINGINSERT(lib(), str(text), rec().address());
}

std::int16_t HugeStringTest::remove(std::uint16_t array, std::uint16_t element) {
    rec().set16(0xaa, array).set16(0x90, element);
    return QZHUGESTRINGDELETE(lib(), rec().address());
}

std::string HugeStringTest::fetch(std::uint16_t array, std::uint16_t element) {
    rec().set16(0xaa, array).set16(0x90, element);
    return take(QZHUGESTRINGFETCH(lib(), rec().address()));
}

std::vector<std::string> HugeStringTest::all(std::uint16_t array) {
    std::vector<std::string> out;
    for (std::uint16_t e = 0; e < entry(array).count; ++e) out.push_back(fetch(array, e));
    return out;
}

void HugeStringTest::fill(std::uint16_t array, const std::vector<std::string>& texts) {
    for (std::size_t e = 0; e < texts.size(); ++e)
        ASSERT_EQ(store(array, static_cast<std::uint16_t>(e), texts[e]), 0) << e;
}

std::int16_t HugeStringTest::info(std::uint16_t array) {
    rec().set16(0xaa, array);
    return QZHUGESTRINGINFO(lib(), rec().address());
}

BlockHeader HugeStringTest::header(std::uint16_t array, std::uint32_t block) {
    const auto b = data_bytes(array, block * 0x10000, 10);
    return {static_cast<std::uint16_t>(b[0] | b[1] << 8), static_cast<std::uint16_t>(b[2] | b[3] << 8),
            static_cast<std::uint16_t>(b[4] | b[5] << 8), b[8]};
}

std::vector<std::uint8_t> HugeStringTest::index_bytes(std::uint16_t array, std::uint16_t element) {
    const auto s = memory().span({entry(array).index_block, static_cast<std::uint16_t>(element * 5)}, 5);
    return {s.begin(), s.end()};
}

std::vector<std::uint8_t> HugeStringTest::data_bytes(std::uint16_t array, std::uint32_t at, std::uint32_t length) {
    const auto s = memory().huge_span(huge_add({entry(array).data_block, 0}, at), length);
    return {s.begin(), s.end()};
}

void HugeStringTest::expect_invariants(std::uint16_t array) {
    const hugestr::HugeArray& a = entry(array);
    ASSERT_TRUE(a.dimensioned());
    const auto data = memory().huge_span({a.data_block, 0}, a.area_size);
    const auto index = memory().span({a.index_block, 0}, a.count * 5u);
    const auto u16 = [](const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); };

    std::map<std::uint32_t, std::uint16_t> live;  // chunk text offset in the area -> owner element
    const std::uint32_t blocks = (a.area_size + 0xFFFF) / 0x10000;
    for (std::uint32_t k = 0; k < blocks; ++k) {
        const std::uint32_t base = k * 0x10000;
        const std::uint32_t size = u16(&data[base]);
        const std::uint32_t expected_size = std::min<std::uint32_t>(0xFFFF, a.area_size - base);
        ASSERT_EQ(size, expected_size) << "block " << k;
        const std::uint32_t free = u16(&data[base + 2]);
        ASSERT_LE(free + 10, size) << "block " << k;
        const std::uint32_t end = base + size - free;
        const bool hole_flag = data[base + 8] != 0;
        std::uint32_t at = base + 10;
        while (at < end) {
            ASSERT_LE(at + 3, end) << "chunk header past the used area, block " << k;
            const std::uint32_t word = u16(&data[at + 1]);
            std::uint32_t length;
            if (data[at] == 0) {
                ASSERT_EQ(word % 5, 0u) << "owner word at " << at;
                const std::uint32_t owner = word / 5;
                ASSERT_LT(owner, a.count);
                const std::uint8_t* e = &index[owner * 5];
                ASSERT_EQ(e[0], k) << "owner " << owner << " names another block";
                ASSERT_EQ(u16(e + 1), at - base + 3) << "owner " << owner << " points elsewhere";
                length = u16(e + 3);
                ASSERT_GT(length, 0u);
                ASSERT_TRUE(live.emplace(at + 3, static_cast<std::uint16_t>(owner)).second);
            } else {
                // Compaction skips blocks without the flag: a hole there would be lost space.
                ASSERT_TRUE(hole_flag) << "hole at " << at << " in a block without the hole flag";
                length = word;
            }
            at += 3 + length;
        }
        ASSERT_EQ(at, end) << "chunks do not fill the used area of block " << k;
    }
    std::size_t non_empty = 0;
    std::map<std::uint16_t, int> owners;
    for (const auto& [offset, owner] : live) ++owners[owner];
    for (std::uint16_t e = 0; e < a.count; ++e) {
        const std::uint8_t* entry_bytes = &index[e * 5u];
        const std::uint32_t offset = u16(entry_bytes + 1);
        if (offset == 0) {
            EXPECT_EQ(u16(entry_bytes + 3) | entry_bytes[0], 0u) << "empty element " << e << " not all zero";
            continue;
        }
        ++non_empty;
        const auto it = live.find(entry_bytes[0] * 0x10000u + offset);
        ASSERT_NE(it, live.end()) << "element " << e << " points at no live chunk";
        EXPECT_EQ(it->second, e);
        EXPECT_EQ(owners[e], 1);
    }
    EXPECT_EQ(non_empty, live.size()) << "live chunks without an owner";
}

}  // namespace qz::testing
