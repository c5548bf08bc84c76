// QZSORTARRAYVB: in-place sort of a range of the caller's own array, on a
// numeric or byte-string key inside each element, on the texts of a String
// array, or on a String member of records. The result is the only report;
// the library error code is left alone.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "frame/export_impl.h"
#include "hostarrays/quicksort.h"
#include "hostarrays/record_keys.h"
#include "qzutil/record_layouts.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

using sort::Order;

// Parameter record slots (the key description's are read by
// sort::read_key_description).
constexpr std::uint16_t kLast = layout::array_sort_parameters::last.offset;
constexpr std::uint16_t kElementSize = layout::array_sort_parameters::element_size.offset;
constexpr std::uint16_t kFirst = layout::array_sort_parameters::first.offset;
constexpr std::uint16_t kStackSize = layout::array_sort_parameters::stack_size.offset;
constexpr std::uint16_t kStackSizeHigh = layout::array_sort_parameters::stack_size.offset + 2;

constexpr std::int16_t kSorted = 0;
constexpr std::int16_t kNoComparison = -1;
constexpr std::int16_t kNoStackMemory = -2;
constexpr std::int16_t kStackTooSmall = -3;
constexpr std::int16_t kEmptyRange = -4;

constexpr std::size_t kHandleSize = 4;

// Texts of host strings compared from character `start`; `length` 0 means
// to the end of the shorter, then the shorter first. A string with no
// character at `start`, or fewer than start + length, has no key.
Order compare_host_texts(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t start,
                         std::size_t length, bool fold_case) {
    if (a.size() <= start || b.size() <= start) return Order::failed;
    if (length != 0) {
        if (a.size() < start + length || b.size() < start + length) return Order::failed;
        return sort::compare_bytes(a.data() + start, b.data() + start, length, fold_case);
    }
    const std::size_t rest_a = a.size() - start;
    const std::size_t rest_b = b.size() - start;
    const Order order = sort::compare_bytes(a.data() + start, b.data() + start, std::min(rest_a, rest_b), fold_case);
    return order != Order::equal ? order : sort::order_of(rest_a, rest_b);
}

// Host string handles at `handle_offset` of each element (0 for a String
// array, the member's place for String-field keys).
template <bool Descending>
struct HostTextCompare {
    Library* lib;
    sort::RecordRange elements;
    std::size_t handle_offset;
    std::size_t start;
    std::size_t length;
    bool fold_case;
    Order operator()(std::size_t a, std::size_t b) const {
        const HostString ha{sort::load_le<std::uint32_t>(elements.at(a) + handle_offset)};
        const HostString hb{sort::load_le<std::uint32_t>(elements.at(b) + handle_offset)};
        const Order order = compare_host_texts(lib->text_of(ha), lib->text_of(hb), start, length, fold_case);
        return Descending ? sort::reversed(order) : order;
    }
};

struct HostTextKey {
    std::size_t handle_offset;
    std::size_t start;
    std::size_t length;
};

// What the key description selects, tested in this order: a String array
// (negative element size), a String member (negative key length), a key
// inside the element.
using KeyChoice = std::variant<HostTextKey, sort::RecordKey>;

struct SortRequest {
    bool descending;
    bool fold_case;
    std::int16_t element_size;
    std::size_t key_offset;
    std::int16_t key_length;
    std::int16_t key_type;
};

std::optional<KeyChoice> choose_key(const SortRequest& r) {
    if (r.element_size < 0) {
        if (r.key_length < 0) return std::nullopt;  // a character count cannot be negative
        return HostTextKey{0, r.key_offset, static_cast<std::size_t>(r.key_length)};
    }
    const auto element_size = static_cast<std::size_t>(r.element_size);
    if (r.key_length < 0) {
        // The member's handle must lie inside the record.
        if (element_size < kHandleSize || r.key_offset > element_size - kHandleSize) return std::nullopt;
        return HostTextKey{r.key_offset, 0, 0};
    }
    auto key = sort::resolve_record_key(r.key_type, static_cast<std::size_t>(r.key_length), r.key_offset,
                                        element_size, r.fold_case);
    if (!key) return std::nullopt;
    return *key;
}

std::int16_t outcome_result(sort::QuicksortOutcome outcome) {
    switch (outcome) {
        case sort::QuicksortOutcome::sorted: return kSorted;
        case sort::QuicksortOutcome::stack_full: return kStackTooSmall;
        case sort::QuicksortOutcome::compare_failed: return kNoComparison;
    }
    return kNoComparison;
}

template <typename Compare, typename Exchange>
sort::QuicksortOutcome run(std::size_t count, std::span<std::uint8_t> stack, std::size_t capacity,
                           const Compare& compare, const Exchange& exchange) {
    return sort::quicksort<std::uint16_t>(count, stack, capacity, compare, exchange);
}

template <bool Descending>
sort::QuicksortOutcome sort_elements(Library& lib, const KeyChoice& choice, const SortRequest& request,
                                     sort::RecordRange elements, std::size_t count, std::span<std::uint8_t> stack,
                                     std::size_t capacity) {
    if (const auto* text_key = std::get_if<HostTextKey>(&choice)) {
        const HostTextCompare<Descending> compare{&lib,           elements,           text_key->handle_offset,
                                                  text_key->start, text_key->length, request.fold_case};
        return sort::with_record_exchange(elements, [&](const auto& exchange) {
            return run(count, stack, capacity, compare, exchange);
        });
    }
    const auto& key = std::get<sort::RecordKey>(choice);
    return sort::with_key_compare(key, [&](auto key_compare) {
        const sort::RecordCompare<decltype(key_compare), Descending> compare{elements, key.offset, key_compare};
        return sort::with_record_exchange(elements, [&](const auto& exchange) {
            return run(count, stack, capacity, compare, exchange);
        });
    });
}

}  // namespace

std::int16_t QZSORTARRAYVB(Library& lib, FarPtr first_element, FarPtr record) {
    mem::AddressSpace& memory = lib.memory();
    const auto slot = [&](std::uint16_t offset) { return memory.read_i16(record.plus(offset)); };

    SortRequest request{};
    // Exact arithmetic: a range running backwards is empty, never a wrapped length.
    const int distance = static_cast<int>(slot(kLast)) - static_cast<int>(slot(kFirst));
    if (distance < 0) return kEmptyRange;
    if (distance == 0) return kSorted;

    const std::uint16_t stack_size = memory.read_u16(record.plus(kStackSize)) & 0xFFF0;
    const std::size_t capacity =
        stack_size != 0 ? stack_size / 2u : static_cast<std::size_t>(std::max(distance, 1040)) / 2;
    Library::ScopedBlock stack_block(lib, static_cast<std::uint32_t>((capacity + 15) / 8));
    if (!stack_block) return kNoStackMemory;

    // Here any case rule but 0 folds.
    const sort::KeyDescription key = sort::read_key_description(memory, record, sort::FoldingCaseRule::not_zero);
    request.descending = key.descending;
    request.fold_case = key.fold_case;
    request.element_size = slot(kElementSize);
    request.key_offset = key.offset;
    request.key_length = static_cast<std::int16_t>(key.length);  // negative: a String member
    request.key_type = key.key_type;
    const std::optional<KeyChoice> choice = choose_key(request);
    if (!choice) return kNoComparison;

    // The whole range must lie inside the first element's segment; a range
    // that runs past it faults here, before anything is moved.
    const std::size_t count = static_cast<std::size_t>(distance) + 1;
    const std::size_t element_size = request.element_size < 0 ? kHandleSize : static_cast<std::size_t>(request.element_size);
    const std::span<std::uint8_t> range =
        memory.span(first_element, static_cast<std::uint32_t>(count * element_size));
    const sort::RecordRange elements{range.data(), element_size};
    const std::span<std::uint8_t> stack = memory.span(stack_block.address(), static_cast<std::uint32_t>(capacity * 2));

    const sort::QuicksortOutcome outcome =
        request.descending ? sort_elements<true>(lib, *choice, request, elements, count, stack, capacity)
                           : sort_elements<false>(lib, *choice, request, elements, count, stack, capacity);
    if (outcome == sort::QuicksortOutcome::stack_full) {
        memory.write_u16(record.plus(kStackSize), static_cast<std::uint16_t>(capacity * 2));
        memory.write_u16(record.plus(kStackSizeHigh), 0);
    }
    return outcome_result(outcome);
}

}  // namespace qz::impl
