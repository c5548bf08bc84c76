// Searches over a range of the caller's own array: QZARRAYSEARCHVB (a value
// of any fixed-size type, compared as bytes), QZSEARCHSORTEDARRAYVB (bisection
// of a sorted String array) and QZSEARCHUNSORTEDARRAYVB (linear search of a
// String array, whole key or prefix). Each reads its own slots of the
// parameter record; the caller's array and record are only read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "frame/export_impl.h"
#include "hostarrays/record_keys.h"
#include "strings/text_search.h"
#include "qzutil/record_layouts.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

using sort::Order;
using Bytes = std::span<const std::uint8_t>;

constexpr std::int16_t kNotFound = -1;
constexpr std::int16_t kRangeTooShort = -3;
constexpr std::int16_t kTextTooLong = -4;

constexpr std::size_t kHandleSize = 4;


// A start position counted from 1, where 0 counts as 1, as an offset.
std::size_t start_offset(std::uint16_t position) { return position == 0 ? 0 : position - 1u; }

// Elements first..last inclusive; exact over the whole 16-bit index range.
std::size_t element_count(int first, int last) { return static_cast<std::size_t>(last - first + 1); }

// --- QZARRAYSEARCHVB slots ---
constexpr std::uint16_t kValueCaseRule = layout::value_search_parameters::case_rule.offset;  // 0 = exact, other = A-Z as a-z
constexpr std::uint16_t kValueLast = layout::value_search_parameters::last.offset;
constexpr std::uint16_t kValueFirst = layout::value_search_parameters::first.offset;
constexpr std::uint16_t kValueKeyStart = layout::value_search_parameters::key_start.offset;
constexpr std::uint16_t kValueElementSize = layout::value_search_parameters::element_size.offset;
constexpr std::uint16_t kValueCompareLength = layout::value_search_parameters::compare_length.offset;

// Where the compared bytes of each element lie, and how they compare.
struct ByteWindow {
    std::size_t offset;
    std::size_t length;
    bool fold_case;
};

// Small elements searched from their first byte compare whole and exactly
// (the case rule and the compare length do not apply); otherwise the bytes
// from the start offset, over the compare length but never past the
// element. Nothing when the start lies at or past the element's end.
std::optional<ByteWindow> value_window(std::size_t element_size, std::uint16_t key_start,
                                       std::uint16_t compare_length, bool fold_case) {
    if ((element_size == 1 || element_size == 2) && key_start == 0) return ByteWindow{0, element_size, false};
    const std::size_t offset = start_offset(key_start);
    if (element_size <= offset) return std::nullopt;
    const std::size_t rest = element_size - offset;
    return ByteWindow{offset, compare_length == 0 ? rest : std::min<std::size_t>(rest, compare_length), fold_case};
}

// --- the String searches' slots ---
constexpr std::uint16_t kTextCaseRule = layout::text_search_parameters::case_rule.offset;  // 0 = A-Z as a-z, other = exact
constexpr std::uint16_t kTextFirst = layout::text_search_parameters::first.offset;
constexpr std::uint16_t kTextLast = layout::text_search_parameters::last.offset;
constexpr std::uint16_t kTextKeyStart = layout::text_search_parameters::key_start.offset;
constexpr std::uint16_t kTextPrefixMatch = layout::text_search_parameters::prefix_match.offset;

// The text to find and the rule both String searches share.
struct TextSearch {
    int first = 0;
    int last = 0;
    std::size_t key_offset = 0;
    bool fold_case = false;
    Bytes text;  // folded into the scratch buffer when the rule folds
};

// Steps 1 to 3 of both String searches: clears the code, checks the range
// (fewer than two elements is refused, even a single matching one), the
// text, and makes the folded copy. Nothing after a failure, whose code is set.
std::optional<TextSearch> begin_text_search(Library& lib, HostString text, FarPtr record) {
    mem::AddressSpace& memory = lib.memory();
    TextSearch s;
    s.first = memory.read_i16(record.plus(kTextFirst));
    s.last = memory.read_i16(record.plus(kTextLast));
    if (s.first >= s.last) {
        fail(lib, kRangeTooShort);
        return std::nullopt;
    }
    const Bytes wanted = lib.text_of(text);
    if (wanted.empty()) {
        fail(lib, kNotFound);
        return std::nullopt;
    }
    s.key_offset = start_offset(memory.read_u16(record.plus(kTextKeyStart)));
    s.fold_case = memory.read_u16(record.plus(kTextCaseRule)) == 0;
    if (!s.fold_case) {
        s.text = wanted;
        return s;
    }
    const auto scratch = lib.scratch();
    if (wanted.size() > scratch.size()) {
        fail(lib, kTextTooLong);
        return std::nullopt;
    }
    std::transform(wanted.begin(), wanted.end(), scratch.begin(), text::fold_byte);
    s.text = Bytes(scratch.data(), wanted.size());
    return s;
}

// The key of an element: its text from the key offset; nothing when the
// text is not longer than the offset.
std::optional<Bytes> element_key(Bytes element, std::size_t key_offset) {
    if (element.size() <= key_offset) return std::nullopt;
    return element.subspan(key_offset);
}

// An element's key against the text: bytes first (element bytes folded
// when the rule folds), then the shorter is the smaller. An element with
// no key is smaller than any text.
Order compare_element(Bytes element, const TextSearch& s) {
    const std::optional<Bytes> key = element_key(element, s.key_offset);
    if (!key) return Order::before;
    const std::size_t n = std::min(key->size(), s.text.size());
    const Order order = sort::compare_bytes(key->data(), s.text.data(), n, s.fold_case);
    return order != Order::equal ? order : sort::order_of(key->size(), s.text.size());
}

// Host string handles laid end to end, element `first` at the start.
struct HandleRange {
    Bytes handles;
    int first;
    HostString at(int index) const {
        return HostString{sort::load_le<std::uint32_t>(handles.data() + static_cast<std::size_t>(index - first) * kHandleSize)};
    }
};

}  // namespace

std::int16_t QZARRAYSEARCHVB(Library& lib, FarPtr value, FarPtr first_element, FarPtr record) {
    mem::AddressSpace& memory = lib.memory();
    const std::size_t element_size = memory.read_u16(record.plus(kValueElementSize));
    const int first = memory.read_i16(record.plus(kValueFirst));
    const int last = memory.read_i16(record.plus(kValueLast));
    const std::uint16_t key_start = memory.read_u16(record.plus(kValueKeyStart));
    const std::uint16_t compare_length = memory.read_u16(record.plus(kValueCompareLength));
    const bool fold_case = memory.read_u16(record.plus(kValueCaseRule)) != 0;
    if (last < first) return fail(lib, kNotFound);

    const std::optional<ByteWindow> window = value_window(element_size, key_start, compare_length, fold_case);
    if (!window) return fail(lib, kNotFound);

    // The whole range lies inside the first element's segment; a range that
    // runs past it faults here rather than wrapping to the segment's start.
    const std::size_t count = element_count(first, last);
    const Bytes elements = memory.span(first_element, static_cast<std::uint32_t>(count * element_size));
    const std::uint8_t* wanted = memory.span(value, static_cast<std::uint32_t>(element_size)).data() + window->offset;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* candidate = elements.data() + k * element_size + window->offset;
        if (sort::compare_bytes(candidate, wanted, window->length, window->fold_case) == Order::equal)
            return static_cast<std::int16_t>(first + static_cast<int>(k));
    }
    return fail(lib, kNotFound);
}

std::int16_t QZSEARCHSORTEDARRAYVB(Library& lib, FarPtr first_element, HostString text, FarPtr record) {
    const std::optional<TextSearch> s = begin_text_search(lib, text, record);
    if (!s) return -1;
    // One segment holds the range: probes are offsets inside it.
    const HandleRange range{lib.memory().span(first_element, static_cast<std::uint32_t>(
                                                                  element_count(s->first, s->last) * kHandleSize)),
                            s->first};
    const auto compare_at = [&](int index) { return compare_element(lib.text_of(range.at(index)), *s); };

    int lo = s->first;
    int hi = s->last;
    Order order = compare_at(lo);
    if (order == Order::equal) return static_cast<std::int16_t>(lo);
    if (order == Order::after) return fail(lib, kNotFound);
    order = compare_at(hi);
    if (order == Order::equal) return static_cast<std::int16_t>(hi);
    if (order == Order::before) return fail(lib, kNotFound);
    int probed = hi;
    for (;;) {
        const int mid = (lo + hi) >> 1;  // floor, also for negative indices
        if (mid == probed) return fail(lib, kNotFound);
        probed = mid;
        order = compare_at(mid);
        if (order == Order::equal) return static_cast<std::int16_t>(mid);
        (order == Order::after ? hi : lo) = mid;
    }
}

std::int16_t QZSEARCHUNSORTEDARRAYVB(Library& lib, FarPtr first_element, HostString text, FarPtr record) {
    const std::optional<TextSearch> s = begin_text_search(lib, text, record);
    if (!s) return -1;
    const bool prefix_match = lib.memory().read_u16(record.plus(kTextPrefixMatch)) != 0;
    // A huge array: the range may run on through the following selectors.
    const HandleRange range{lib.memory().huge_span(first_element, static_cast<std::uint32_t>(
                                                                       element_count(s->first, s->last) * kHandleSize)),
                            s->first};
    const std::size_t wanted = s->text.size();
    for (int index = s->first; index <= s->last; ++index) {
        const Bytes element = lib.text_of(range.at(index));
        if (element.size() < s->key_offset) continue;
        const std::size_t rest = element.size() - s->key_offset;
        if (rest < wanted || (rest > wanted && !prefix_match)) continue;
        if (sort::compare_bytes(element.data() + s->key_offset, s->text.data(), wanted, s->fold_case) == Order::equal)
            return static_cast<std::int16_t>(index);
    }
    return fail(lib, kNotFound);
}

}  // namespace qz::impl
