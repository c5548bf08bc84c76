// The huge string sort through the shared library libqzutil.so.1 and its C
// interface, as a program that loads the library calls it, against
// std::sort of std::string: the library exactly as it is shipped (objects
// built position-independent, only the C interface exported), so that code
// generation that suits a static link only cannot hide a cost of the shared
// one. One call sorts the whole array, so the C interface's own cost per
// call does not count.
#include <benchmark/benchmark.h>

#include <qzutil/qzutil.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/huge_texts.h"
#include "bench/pairs.h"

namespace {

using qz::bench::kHugeTexts;

class CArray {
public:
    CArray() : texts_(qz::bench::random_texts()) {
        qzutil_config_reset(0);  // no drive, nothing read from the environment
        record_ = qzutil_data_alloc(190);
        for (const std::string& t : texts_) handles_.push_back(qzutil_string_new(t.data(), t.size()));
        put16(0xaa, 0).put16(0x92, kHugeTexts).put32(0xba, qz::bench::kHugeAreaSize);
        ok_ = record_ != 0 && QZHUGESTRINGDIMBEST(record_) == 0;
    }
    ~CArray() { qzutil_shutdown(); }
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    bool ok() const { return ok_; }
    const std::vector<std::string>& texts() const { return texts_; }

    // Stores the texts in round `round`'s order and sets the record for
    // the sort of the whole array (letters folded, ascending).
    void store_in_order(std::size_t round) {
        qz::bench::shuffle_for_round(handles_, order_, round);
        put16(0xaa, 0);
        ok_ = ok_ && QZHUGESTRINGERASEARRAY(record_) == 0;
        for (std::uint16_t e = 0; e < kHugeTexts; ++e) {
            put16(0x90, e);
            ok_ = ok_ && QZHUGESTRINGSTORE(order_[e], record_) == 0;
        }
        put16(0x90, 0).put16(0x54, kHugeTexts - 1).put16(0x92, 0).put16(0xb0, 0).put16(0x24, 0).put16(0x96, 0);
        put16(0xba, 0);
    }
    bool sort() { return QZHUGESTRINGSORT(record_) == 0; }
    std::vector<std::string> all() {
        std::vector<std::string> out;
        for (std::uint16_t e = 0; e < kHugeTexts; ++e) {
            put16(0x90, e);
            const qzutil_string s = QZHUGESTRINGFETCH(record_);
            std::string text(static_cast<std::size_t>(std::max(qzutil_string_length(s), 0)), '\0');
            qzutil_string_read(s, text.data(), text.size());
            qzutil_string_free(s);
            out.push_back(text);
        }
        return out;
    }

private:
    CArray& put16(std::uint16_t slot, std::uint16_t value) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        ok_ = ok_ && qzutil_write(record_ + slot, bytes, 2) == QZUTIL_OK;
        return *this;
    }
    CArray& put32(std::uint16_t slot, std::uint32_t value) {
        return put16(slot, static_cast<std::uint16_t>(value)).put16(static_cast<std::uint16_t>(slot + 2),
                                                                    static_cast<std::uint16_t>(value >> 16));
    }

    std::vector<std::string> texts_;
    qzutil_far record_ = 0;
    std::vector<qzutil_string> handles_, order_;
    bool ok_ = true;
};

void BM_HugeStringSortShared(benchmark::State& state) {
    CArray array;
    qz::bench::time_rounds(state, [&](std::size_t round) { array.store_in_order(round); },
                           [&](std::size_t) {
                               if (!array.sort()) state.SkipWithError("sort failed");
                           });
    array.store_in_order(1u << 20);
    if (!array.ok() || !array.sort() || !qz::bench::in_peer_order(array.all(), array.texts()))
        state.SkipWithError("not the order the peer leaves");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kHugeTexts));
}

void BM_HugeStringSortShared__StdSort(benchmark::State& state) { qz::bench::std_sort_rounds(state); }

BENCHMARK(BM_HugeStringSortShared)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringSortShared__StdSort)->Unit(benchmark::kMicrosecond);

}  // namespace
