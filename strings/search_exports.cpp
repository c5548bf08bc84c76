// The searches within a caller's string: substring (forward with either
// case rule, backward folded), single byte (forward, backward) and the
// first byte out of a set. Results are 1-based positions, 0 for none; none
// of these exports touches the library error code.
#include <cstring>

#include "frame/export_impl.h"
#include "strings/text_search.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

using text::CaseRule;

// The 16-bit start read as unsigned, 0 counting as 1, made 0-based: a
// negative start is a very large position.
std::size_t start_index(std::int16_t start) {
    const auto s = static_cast<std::uint16_t>(start);
    return s == 0 ? 0 : s - 1u;
}

// 0-based position to the 16-bit 1-based result (texts hold at most 65,535
// bytes, so the position fits in 16 bits).
std::int16_t position_result(std::size_t position) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(position + 1));
}

std::int16_t search_forward(Library& lib, std::int16_t start, HostString text, HostString find, CaseRule rule) {
    const auto t = lib.text_of(text);
    const auto f = lib.text_of(find);
    const auto hit = text::find_forward(t, f, start_index(start), rule);
    return hit ? position_result(*hit) : 0;
}

}  // namespace

std::int16_t QZFWDINSTRNS(Library& lib, std::int16_t start, HostString text, HostString find) {
    return search_forward(lib, start, text, find, CaseRule::folded);
}

std::int16_t QZFWDINSTRS(Library& lib, std::int16_t start, HostString text, HostString find) {
    return search_forward(lib, start, text, find, CaseRule::exact);
}

std::int16_t QZBKWDINSTRNS(Library& lib, std::int16_t start, HostString text, HostString find) {
    const auto t = lib.text_of(text);
    const auto f = lib.text_of(find);
    const std::size_t s = start_index(start);
    if (s >= t.size()) return 0;
    // The start, counted from the end, leaves the last s bytes out.
    const auto hit = text::find_backward(t, f, t.size() - s, CaseRule::folded);
    return hit ? position_result(*hit) : 0;
}

std::int16_t QZFWDINSTRCHAR(Library& lib, std::int16_t start, std::int16_t character, HostString text) {
    const auto t = lib.text_of(text);
    const std::size_t s = start_index(start);
    if (s >= t.size()) return 0;
    const auto c = static_cast<std::uint8_t>(character);
    const void* hit = std::memchr(t.data() + s, c, t.size() - s);
    return hit ? position_result(static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - t.data())) : 0;
}

std::int16_t QZBKWDINSTRCHAR(Library& lib, std::int16_t start, std::int16_t character, HostString text) {
    const auto t = lib.text_of(text);
    const std::size_t s = start_index(start);
    if (s >= t.size()) return 0;
    const auto c = static_cast<std::uint8_t>(character);
    const void* hit = ::memrchr(t.data(), c, t.size() - s);
    return hit ? position_result(static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - t.data())) : 0;
}

std::int16_t QZINSTRLIST(Library& lib, FarPtr which, HostString list, HostString text) {
    const std::size_t s = start_index(lib.memory().read_i16(which));
    const auto l = lib.text_of(list);
    const auto t = lib.text_of(text);
    const auto hit = text::find_first_of(t, l, s);
    if (!hit) return 0;
    lib.memory().write_u16(which, static_cast<std::uint16_t>(hit->set_index + 1));
    return position_result(hit->text_position);
}

}  // namespace qz::impl
