// A caller of Torvel arrays: one parameter record, one element-number
// variable and helpers that dimension, store, fetch and set the window.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fixture.h"

namespace qz::testing {

class TorvelTest : public LibraryTest {
protected:
    static constexpr std::uint16_t kParamsSize = 190;

    void SetUp() override {
        LibraryTest::SetUp();
        params_ = std::make_unique<Record>(record(kParamsSize));
        number_ = host().alloc_data(4);
    }
    void TearDown() override {
        params_.reset();
        LibraryTest::TearDown();
    }

    Record& params() { return *params_; }

    // DIM of `count` elements of `size` bytes from a template (padded with
    // zeros to the element size).
    std::int16_t dim(std::uint16_t size, std::uint32_t count, std::string_view pattern = {}) {
        std::string bytes(pattern);
        bytes.resize(size, '\0');
        const FarPtr tpl = size > 0x4000 ? host().alloc_huge(size) : host().alloc_data(size);
        memory().write(tpl, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        params().set16(0x90, size).set32(0xb2, count);
        return QZTORVELARRAYDIM(lib(), tpl, params().address());
    }

    std::int16_t store(std::int16_t handle, std::uint32_t k, std::string_view bytes) {
        memory().write_u32(number_, k);
        const FarPtr rec = reusable(store_area_, store_size_, static_cast<std::uint16_t>(bytes.size()));
        memory().write(rec, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        return QZTORVELARRAYSTORE(lib(), handle, number_, rec);
    }
    std::int16_t store_i32(std::int16_t handle, std::uint32_t k, std::int32_t v, std::size_t size = 4) {
        std::string bytes(size, '\0');
        std::memcpy(bytes.data(), &v, 4);
        return store(handle, k, bytes);
    }
    // The element's bytes; empty when FETCH fails.
    std::string fetch(std::int16_t handle, std::uint32_t k, std::uint16_t size) {
        memory().write_u32(number_, k);
        const FarPtr rec = reusable(fetch_area_, fetch_size_, size);
        if (QZTORVELARRAYFETCH(lib(), handle, number_, rec) != 0) return {};
        std::string out(size, '\0');
        memory().read(rec, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
        return out;
    }
    std::int32_t fetch_i32(std::int16_t handle, std::uint32_t k, std::uint16_t size = 4) {
        const std::string b = fetch(handle, k, size);
        std::int32_t v = 0;
        std::memcpy(&v, b.data(), 4);
        return v;
    }
    // An array of one-byte elements holding the letters of `text`.
    std::int16_t letters(std::string_view text) {
        const std::int16_t h = dim(1, static_cast<std::uint32_t>(text.size()));
        for (std::size_t k = 0; k < text.size(); ++k) store(h, static_cast<std::uint32_t>(k), text.substr(k, 1));
        return h;
    }
    std::string contents(std::int16_t handle, std::uint32_t count) {
        std::string out;
        for (std::uint32_t k = 0; k < count; ++k) out += fetch(handle, k, 1);
        return out;
    }
    void window(std::int16_t handle, std::int64_t first, std::int64_t last) {
        params().set16(0xaa, handle).set32(0xb2, first).set32(0xb6, last);
    }
    // The key description of search and sort.
    void key(std::int16_t type, std::uint16_t start, std::uint16_t length = 0, std::int16_t case_rule = 1,
             std::int16_t order = 0) {
        params().set16(0x94, type).set16(0x92, start).set16(0xb0, length).set16(0x24, case_rule).set16(0x96, order);
    }

private:
    // A caller record kept for reuse, grown when a larger element comes.
    FarPtr reusable(FarPtr& area, std::uint16_t& capacity, std::uint16_t size) {
        if (size > capacity) {
            capacity = size;
            area = size > 0x4000 ? host().alloc_huge(size) : host().alloc_data(size);
        }
        return area;
    }

    std::unique_ptr<Record> params_;
    FarPtr number_;
    FarPtr fetch_area_;
    std::uint16_t fetch_size_ = 0;
    FarPtr store_area_;
    std::uint16_t store_size_ = 0;
};

}  // namespace qz::testing
