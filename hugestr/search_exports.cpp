// Searching and sorting a range of a huge string array: linear search,
// bisection, sorted insert and delete, and the in-place sort (the shared
// quicksort over element numbers; only index entries and owner words move).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "frame/export_impl.h"
#include "hostarrays/quicksort.h"
#include "hostarrays/record_keys.h"
#include "hugestr/huge_store.h"
#include "qzutil/little_endian.h"
#include "qzutil/record_layouts.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

using namespace qz::hugestr;
using sort::Order;

constexpr std::uint16_t kSlotEnd = layout::huge_string_parameters::end.offset;
constexpr std::uint16_t kSlotStackSize = layout::huge_string_parameters::area_size.offset;
constexpr std::uint16_t kSlotStackSizeHigh = layout::huge_string_parameters::area_size.offset + 2;

// Codes of the searches and the sort.
constexpr std::int16_t kErrSortBadArray = -1;
constexpr std::int16_t kErrSortNoStack = -2;
constexpr std::int16_t kErrSortStackTooSmall = -3;
constexpr std::int16_t kErrSortEmptyRange = -4;
constexpr std::int16_t kErrEmptyKey = -11;
constexpr std::int16_t kErrNotFound = -12;
constexpr std::int16_t kErrSearchBadArray = -21;
constexpr std::int16_t kErrSearchRange = -24;

// How two texts compare: from a start column, over at most a compare
// length, folding or exact, ascending or descending.
struct CompareRule {
    std::size_t column_offset = 0;   // start column - 1
    std::size_t compare_length = 0;  // 0 = all
    bool fold = false;
    bool descending = false;
    bool key_from_column = false;    // searches: the key, too, starts at the column
};

std::span<const std::uint8_t> compared_part(std::span<const std::uint8_t> text, std::size_t from, std::size_t length) {
    text = text.size() <= from ? std::span<const std::uint8_t>{} : text.subspan(from);
    if (length != 0 && text.size() > length) text = text.first(length);
    return text;
}

bool is_lower(std::uint8_t c) { return c >= 'a' && c <= 'z'; }

// The folding compare changes only the first operand: a lower-case letter
// is tried as upper case; failing that, when the second byte is a
// lower-case letter, the first gets bit 0x20. So '`' and 'a' each sort
// before the other, depending on which comes first.
template <bool Fold>
Order compare_parts(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        std::uint8_t x = a[k];
        const std::uint8_t y = b[k];
        if (x == y) continue;
        if constexpr (Fold) {
            if (is_lower(x)) {
                x = static_cast<std::uint8_t>(x - 0x20);
                if (x == y) continue;
            }
            if (is_lower(y)) x |= 0x20;
        }
        if (x != y) return x < y ? Order::before : Order::after;
    }
    return sort::order_of(a.size(), b.size());
}

template <bool Fold, bool Descending>
Order compare_ordered(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const Order order = compare_parts<Fold>(a, b);
    return Descending ? sort::reversed(order) : order;
}

Order compare_parts(const CompareRule& rule, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (rule.fold) return rule.descending ? compare_ordered<true, true>(a, b) : compare_ordered<true, false>(a, b);
    return rule.descending ? compare_ordered<false, true>(a, b) : compare_ordered<false, false>(a, b);
}

// The search key is the first operand; under key column rule 0 it is
// compared from its first character.
Order compare_key(const CompareRule& rule, std::span<const std::uint8_t> key, std::span<const std::uint8_t> element) {
    const std::size_t key_from = rule.key_from_column ? rule.column_offset : 0;
    return compare_parts(rule, compared_part(key, key_from, rule.compare_length),
                         compared_part(element, rule.column_offset, rule.compare_length));
}

// The range and rule every search and the sort start from.
struct Setup {
    HugeArray* array = nullptr;
    std::uint16_t start = 0;
    std::uint16_t end = 0;
    CompareRule rule;
};

enum class SetupKind { search, sort };

// Reads the rule and the range; on failure gives the code to report
// (or, for a one-element sort, 0 with nothing to do).
std::optional<Setup> set_up(Library& lib, FarPtr record, SetupKind kind, std::int16_t& code) {
    mem::AddressSpace& memory = lib.memory();
    Setup setup;
    // The sorts' key description: the key start is the start column, the
    // key length the compare length, the key type slot the searches' key
    // column rule; here the case rule 0 folds.
    const sort::KeyDescription key = sort::read_key_description(memory, record, sort::FoldingCaseRule::zero);
    setup.rule.descending = key.descending;
    setup.rule.fold = key.fold_case;
    setup.rule.column_offset = key.offset;
    setup.rule.compare_length = key.length;
    setup.rule.key_from_column = kind == SetupKind::search && key.key_type != 0;

    setup.array = select_array(lib, record);
    if (setup.array == nullptr) {
        code = kind == SetupKind::sort ? kErrSortBadArray : kErrSearchBadArray;
        return std::nullopt;
    }
    const int start = std::max<int>(memory.read_i16(record.plus(kSlotElement)), 0);
    const int end = std::min<int>(memory.read_i16(record.plus(kSlotEnd)), int{setup.array->count} - 1);
    if (end <= start) {
        code = kind == SetupKind::sort ? (end < start ? kErrSortEmptyRange : 0) : kErrSearchRange;
        return std::nullopt;
    }
    setup.start = static_cast<std::uint16_t>(start);
    setup.end = static_cast<std::uint16_t>(end);
    return setup;
}


// The set-up of the four searches, with the key read; nothing after a failure
// (whose code is already set).
struct Search {
    Setup setup;
    std::span<const std::uint8_t> key;
};

std::optional<Search> begin_search(Library& lib, HostString key, FarPtr record) {
    std::int16_t code = 0;
    auto setup = set_up(lib, record, SetupKind::search, code);
    if (!setup) {
        fail(lib, code);
        return std::nullopt;
    }
    const std::span<const std::uint8_t> text = lib.text_of(key);
    if (text.empty()) {
        fail(lib, kErrEmptyKey);
        return std::nullopt;
    }
    return Search{*setup, text};
}

// Bisection over a sorted range: the probes are start, end, then midpoints.
std::optional<std::uint16_t> bisect(const ArrayStore& store, const Search& search) {
    const CompareRule& rule = search.setup.rule;
    std::uint16_t lo = search.setup.start;
    std::uint16_t hi = search.setup.end;
    Order order = compare_key(rule, search.key, store.text(lo));
    if (order == Order::equal) return lo;
    if (order == Order::before) return std::nullopt;
    order = compare_key(rule, search.key, store.text(hi));
    if (order == Order::equal) return hi;
    if (order == Order::after) return std::nullopt;
    while (hi - lo > 1) {
        const auto mid = static_cast<std::uint16_t>((lo + hi) / 2);
        order = compare_key(rule, search.key, store.text(mid));
        if (order == Order::equal) return mid;
        if (order == Order::before) hi = mid;
        else lo = mid;
    }
    return std::nullopt;
}

template <bool Fold, bool Descending>
sort::QuicksortOutcome sort_range(ArrayStore& store, const Setup& setup, std::span<std::uint8_t> stack,
                                  std::size_t capacity) {
    const CompareRule& rule = setup.rule;
    const std::size_t first = setup.start;
    return sort::quicksort<std::uint16_t>(
        std::size_t{setup.end} - first + 1, stack, capacity,
        [&](std::size_t a, std::size_t b) {
            return compare_ordered<Fold, Descending>(
                compared_part(store.text(static_cast<std::uint16_t>(first + a)), rule.column_offset, rule.compare_length),
                compared_part(store.text(static_cast<std::uint16_t>(first + b)), rule.column_offset, rule.compare_length));
        },
        [&](std::size_t a, std::size_t b) {
            store.exchange(static_cast<std::uint16_t>(first + a), static_cast<std::uint16_t>(first + b));
        });
}

}  // namespace

std::int16_t QZHUGESTRINGSEARCH(Library& lib, HostString key, FarPtr record) {
    const auto search = begin_search(lib, key, record);
    if (!search) return -1;
    const ArrayStore store(lib, *search->setup.array);
    for (std::uint16_t e = search->setup.start; e <= search->setup.end; ++e)
        if (compare_key(search->setup.rule, search->key, store.text(e)) == Order::equal) return static_cast<std::int16_t>(e);
    return fail(lib, kErrNotFound);
}

std::int16_t QZHUGESTRINGBINSEARCH(Library& lib, HostString key, FarPtr record) {
    const auto search = begin_search(lib, key, record);
    if (!search) return -1;
    const ArrayStore store(lib, *search->setup.array);
    const auto found = bisect(store, *search);
    return found ? static_cast<std::int16_t>(*found) : fail(lib, kErrNotFound);
}

// The scan is linear: the text goes after every element it does not sort
// strictly before, then the array's own insert places it (pushing the top
// element out).
std::int16_t QZHUGESTRINGBININSERT(Library& lib, HostString text, FarPtr record) {
    const auto search = begin_search(lib, text, record);
    if (!search) return -1;
    std::uint16_t position = static_cast<std::uint16_t>(search->setup.end + 1);
    {
        const ArrayStore store(lib, *search->setup.array);
        for (std::uint16_t e = search->setup.start; e <= search->setup.end; ++e) {
            if (compare_key(search->setup.rule, search->key, store.text(e)) == Order::before) {
                position = e;
                break;
            }
        }
    }
    if (modify_element(lib, *search->setup.array, position, ElementMode::insert, search->key) != 0) return -1;
    return static_cast<std::int16_t>(position);
}

std::int16_t QZHUGESTRINGBINDELETE(Library& lib, HostString key, FarPtr record) {
    const auto search = begin_search(lib, key, record);
    if (!search) return -1;
    std::optional<std::uint16_t> found;
    {
        const ArrayStore store(lib, *search->setup.array);
        found = bisect(store, *search);
    }
    if (!found) return fail(lib, kErrNotFound);
    if (modify_element(lib, *search->setup.array, *found, ElementMode::remove, {}) != 0) return -1;
    return static_cast<std::int16_t>(*found);
}

std::int16_t QZHUGESTRINGSORT(Library& lib, FarPtr record) {
    std::int16_t code = 0;
    const auto setup = set_up(lib, record, SetupKind::sort, code);
    if (!setup) return code == 0 ? 0 : fail(lib, code);

    mem::AddressSpace& memory = lib.memory();
    // Both words are resolved now: a record too short to take the size
    // reported on -3 faults before any element is exchanged.
    const std::span<std::uint8_t> stack_slot = memory.span(record.plus(kSlotStackSize), 2);
    const std::span<std::uint8_t> stack_slot_high = memory.span(record.plus(kSlotStackSizeHigh), 2);
    const std::uint16_t stack_size = le::get16(stack_slot, 0) & 0xFFF0;
    const std::size_t capacity =
        stack_size != 0 ? stack_size / 2u : static_cast<std::size_t>(std::max(setup->end - setup->start, 1040)) / 2;
    Library::ScopedBlock stack_block(lib, static_cast<std::uint32_t>((capacity + 15) / 8));
    if (!stack_block) return fail(lib, kErrSortNoStack);
    const std::span<std::uint8_t> stack = memory.span(stack_block.address(), static_cast<std::uint32_t>(capacity * 2));

    ArrayStore store(lib, *setup->array);
    const bool fold = setup->rule.fold;
    const bool descending = setup->rule.descending;
    const sort::QuicksortOutcome outcome =
        fold ? (descending ? sort_range<true, true>(store, *setup, stack, capacity)
                           : sort_range<true, false>(store, *setup, stack, capacity))
             : (descending ? sort_range<false, true>(store, *setup, stack, capacity)
                           : sort_range<false, false>(store, *setup, stack, capacity));
    if (outcome == sort::QuicksortOutcome::stack_full) {
        le::put16(stack_slot, 0, static_cast<std::uint16_t>(capacity * 2));
        le::put16(stack_slot_high, 0, 0);
        return fail(lib, kErrSortStackTooSmall);
    }
    return 0;
}

}  // namespace qz::impl
