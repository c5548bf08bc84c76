// Search and sort of a Torvel array's element window by a key at a fixed
// place in every record. The sort is the library's quicksort with 32-bit
// stack entries; without a stack, or when the stack overflows (many equal
// keys), the comb sort finishes the window in place.
#include <algorithm>
#include <type_traits>

#include "frame/export_impl.h"
#include "hostarrays/quicksort.h"
#include "hostarrays/record_keys.h"
#include "torvel/comb_sort.h"
#include "torvel/torvel_array.h"
#include "platform/memory/address_space.h"

namespace qz::torvel {
namespace {

constexpr std::int16_t kNoComparison = -1;
constexpr std::int32_t kNotFound = -2;

using KeyRequest = sort::KeyDescription;

KeyRequest read_key_request(const mem::AddressSpace& memory, FarPtr params) {
    // Here the case rule 0 is the folding one.
    return sort::read_key_description(memory, params, sort::FoldingCaseRule::zero);
}

// A key that runs outside the record is refused: reading it would read the
// next record, or past the end of the block.
std::optional<sort::RecordKey> resolve_key(const KeyRequest& r, std::size_t element_size) {
    return sort::resolve_record_key(r.key_type, r.length, r.offset, element_size, r.fold_case);
}

// The key kinds with a comparison (numbers of 2, 4 or 8 bytes, floating ones
// of 4 or 8, byte strings of at least one byte), lying inside the record.
// A text key of explicit length starting past the record is let through:
// it fails only where a comparison would be made, after the window and
// never for a single element.
bool has_comparison(const KeyRequest& r, std::size_t element_size) {
    if (r.key_type == sort::kByteStringKeyType && r.length != 0 && r.offset >= element_size) return true;
    return resolve_key(r, element_size).has_value();
}

// Set-up shared by search and sort: handle, key kind, window. On success
// `key` is still to be resolved against the record (after the one-element
// case, which compares nothing).
struct SetUp {
    Window window;
    KeyRequest request;
    std::int16_t failure = kOk;
};

SetUp set_up(Library& lib, FarPtr params) {
    SetUp s;
    const Entry* array = array_of(lib, lib.memory().read_u16(params.plus(slot::kHandle)));
    if (!array) {
        s.failure = kBadHandle;
        return s;
    }
    s.request = read_key_request(lib.memory(), params);
    if (!has_comparison(s.request, array->layout.element_size)) {
        s.failure = kNoComparison;
        return s;
    }
    s.window = window_of(lib, params);
    s.failure = s.window.failure;
    return s;
}

// Elements of a window whose segments are not packed full: the address of
// each one comes from the segment layout.
struct SegmentedElements {
    std::uint8_t* block;
    Layout layout;
    std::uint32_t first;
    std::uint8_t* at(std::size_t position) const {
        return block + layout.offset(first + static_cast<std::uint32_t>(position));
    }
};

template <typename KeyCompare, bool Descending>
struct SegmentedCompare {
    SegmentedElements elements;
    std::size_t offset;
    KeyCompare key;
    sort::Order operator()(std::size_t a, std::size_t b) const {
        const sort::Order order = key(elements.at(a) + offset, elements.at(b) + offset);
        return Descending ? sort::reversed(order) : order;
    }
};

struct SegmentedExchange {
    SegmentedElements elements;
    void operator()(std::size_t a, std::size_t b) const {
        std::uint8_t* pa = elements.at(a);
        std::swap_ranges(pa, pa + elements.layout.element_size, elements.at(b));
    }
};

// Stack capacity of the quicksort for a window: a quarter of its length,
// at least 520 entries; nothing when it would need 65,536 or more.
std::optional<std::uint32_t> stack_capacity(const Window& w) {
    std::uint32_t d = w.last - w.first;
    if (d < 65536) d = std::max<std::uint32_t>(d, 2080);
    const std::uint32_t capacity = d / 4;
    if (capacity >= 65536) return std::nullopt;
    return capacity;
}

// The quicksort when its stack can be had and suffices; otherwise
// `comb_sort()` finishes the window.
template <typename Compare, typename Exchange, typename CombSort>
void sort_window(Library& lib, const Window& w, Compare& compare, Exchange& exchange, CombSort comb_sort) {
    constexpr std::uint32_t kMaxStackParagraphs = 16383;
    const std::size_t count = w.length();
    if (const auto capacity = stack_capacity(w)) {
        const std::uint32_t paragraphs = std::min((*capacity + 15) / 4, kMaxStackParagraphs);
        Library::ScopedBlock stack(lib, paragraphs);
        if (stack) {
            const auto storage = lib.memory().huge_span(stack.address(), paragraphs * 16);
            const auto outcome = sort::quicksort<std::uint32_t>(count, storage, *capacity, compare, exchange);
            if (outcome == sort::QuicksortOutcome::sorted) return;
            // Out of stack: the comb sort carries on from the partly sorted window.
        }
    }
    comb_sort();
}

// Whether record a sorts after record b, by the key at `offset`.
template <typename KeyCompare, bool Descending>
struct RecordAfter {
    std::size_t offset;
    KeyCompare key;
    bool operator()(const std::uint8_t* a, const std::uint8_t* b) const {
        // Every key comparison is antisymmetric: descending, a is after b
        // exactly when b is after a ascending.
        return Descending ? key.after(b + offset, a + offset) : key.after(a + offset, b + offset);
    }
};

// Records of a common size are moved as whole words by the comb sort;
// `f` gets the size as a constant, or 0 for any other size.
template <typename F>
void with_record_size(std::size_t element_size, F&& f) {
    switch (element_size) {
        case 2: return f(std::integral_constant<std::size_t, 2>{});
        case 4: return f(std::integral_constant<std::size_t, 4>{});
        case 8: return f(std::integral_constant<std::size_t, 8>{});
        case 16: return f(std::integral_constant<std::size_t, 16>{});
        case 24: return f(std::integral_constant<std::size_t, 24>{});
        case 32: return f(std::integral_constant<std::size_t, 32>{});
        default: return f(std::integral_constant<std::size_t, 0>{});
    }
}

template <bool Descending, typename KeyCompare>
void sort_by(Library& lib, const Window& w, const sort::RecordKey& key, KeyCompare key_compare) {
    const Layout& layout = w.array->layout;
    // The whole block is checked once; every record of the window lies in it.
    const auto block = block_bytes(lib, *w.array);
    if (layout.is_packed()) {
        const sort::RecordRange records{block.data() + static_cast<std::size_t>(w.first) * layout.element_size,
                                        layout.element_size};
        sort::RecordCompare<KeyCompare, Descending> compare{records, key.offset, key_compare};
        sort::with_record_exchange(records, [&](auto exchange) {
            with_record_size(layout.element_size, [&](auto size) {
                constexpr std::size_t kSize = decltype(size)::value;
                sort_window(lib, w, compare, exchange, [&] {
                    if constexpr (kSize != 0)
                        sort::comb_sort_records<kSize>(records.base, w.length(),
                                                        RecordAfter<KeyCompare, Descending>{key.offset, key_compare});
                    else
                        sort::comb_sort(w.length(), compare, exchange);
                });
            });
        });
    } else {
        const SegmentedElements elements{block.data(), layout, w.first};
        SegmentedCompare<KeyCompare, Descending> compare{elements, key.offset, key_compare};
        SegmentedExchange exchange{elements};
        sort_window(lib, w, compare, exchange, [&] { sort::comb_sort(w.length(), compare, exchange); });
    }
}

// First element of the window whose key equals `wanted`, walking segment by
// segment so that no element address needs a division.
template <typename KeyCompare>
std::optional<std::uint32_t> find_first(std::span<std::uint8_t> block, const Window& w, std::size_t offset,
                                        const std::uint8_t* wanted, KeyCompare key_compare) {
    const Layout& layout = w.array->layout;
    std::uint32_t k = w.first;
    while (true) {
        const std::uint64_t segment_end = (static_cast<std::uint64_t>(k / layout.per_segment) + 1) * layout.per_segment - 1;
        const auto stop = static_cast<std::uint32_t>(std::min<std::uint64_t>(segment_end, w.last));
        const std::uint8_t* at = block.data() + layout.offset(k) + offset;
        for (;; ++k, at += layout.element_size) {
            if (key_compare(at, wanted) == sort::Order::equal) return k;
            if (k == stop) break;
        }
        if (stop == w.last) return std::nullopt;
        ++k;
    }
}

}  // namespace
}  // namespace qz::torvel

namespace qz::impl {

using namespace qz::torvel;

std::int32_t QZTORVELARRAYSEARCH(Library& lib, FarPtr key_record, FarPtr params) {
    const SetUp s = set_up(lib, params);
    if (s.failure != kOk) return s.failure;
    const Window& w = s.window;
    if (w.first == w.last) return kNotFound;
    const auto key = resolve_key(s.request, w.array->layout.element_size);
    if (!key) return kNoComparison;
    // The key record is of the element's type; only its key bytes are read.
    const auto wanted = lib.memory()
                            .span(key_record, static_cast<std::uint32_t>(key->offset + key->length))
                            .subspan(key->offset);
    const auto block = block_bytes(lib, *w.array);
    const auto found = sort::with_key_compare(*key, [&](auto key_compare) {
        return find_first(block, w, key->offset, wanted.data(), key_compare);
    });
    return found ? static_cast<std::int32_t>(*found) : kNotFound;
}

std::int16_t QZTORVELARRAYSORT(Library& lib, FarPtr params) {
    const SetUp s = set_up(lib, params);
    if (s.failure != kOk) return s.failure;
    const Window& w = s.window;
    if (w.first == w.last) return kOk;
    const auto key = resolve_key(s.request, w.array->layout.element_size);
    if (!key) return kNoComparison;
    sort::with_key_compare(*key, [&](auto key_compare) {
        if (s.request.descending)
            sort_by<true>(lib, w, *key, key_compare);
        else
            sort_by<false>(lib, w, *key, key_compare);
    });
    return kOk;
}

}  // namespace qz::impl
