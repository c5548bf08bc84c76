// The string transforms: trims, case-insensitive substring replacement,
// byte replacement, upper case in place, character codes, tab expansion
// and token removal. Results built here go through the scratch buffer and
// its 8,192-byte limit; results that are a piece of the caller's text (the
// trims, a replacement with nothing to find, a token and the text after
// it) are made straight from that text, so they are never cut.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "frame/export_impl.h"
#include "strings/text_search.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

using text::Bytes;

constexpr std::int16_t kResultCut = -1;
constexpr std::int16_t kNoDelimiters = -1;
constexpr std::int16_t kTokenTooLong = -2;
// The token is built in one half of the scratch buffer.
constexpr std::size_t kTokenLimit = Library::kScratchSize / 2;

constexpr std::uint8_t kTab = 9;

bool is_white(std::uint8_t b) { return b == 0 || b == kTab || b == ' '; }

Bytes trim_left(Bytes t) {
    std::size_t i = 0;
    while (i < t.size() && is_white(t[i])) ++i;
    return t.subspan(i);
}

Bytes trim_right(Bytes t) {
    std::size_t n = t.size();
    while (n > 0 && is_white(t[n - 1])) --n;
    return t.first(n);
}

}  // namespace

HostString QZLTRIMM(Library& lib, HostString text) { return lib.string_result(trim_left(lib.text_of(text))); }

HostString QZRTRIMM(Library& lib, HostString text) { return lib.string_result(trim_right(lib.text_of(text))); }

HostString QZLRTRIMM(Library& lib, HostString text) {
    return lib.string_result(trim_right(trim_left(lib.text_of(text))));
}

HostString QZREPLACESTR(Library& lib, FarPtr count, HostString text, HostString find, HostString replacement) {
    const Bytes t = lib.text_of(text);
    const Bytes f = lib.text_of(find);
    if (f.empty()) return lib.string_result(t);
    if (t.empty()) return lib.empty_result();
    const Bytes r = lib.text_of(replacement);

    auto out = lib.scratch();
    std::size_t used = 0;
    // Plain bytes go in one by one, so as many as fit are kept.
    auto copy_bytes = [&](std::size_t from, std::size_t n) {
        const std::size_t fit = std::min(n, out.size() - used);
        if (fit != 0) std::memcpy(out.data() + used, t.data() + from, fit);
        used += fit;
        return fit == n;
    };
    // A replacement goes in whole or not at all.
    auto copy_replacement = [&] {
        if (r.size() > out.size() - used) return false;
        if (!r.empty()) std::memcpy(out.data() + used, r.data(), r.size());
        used += r.size();
        return true;
    };
    // Matches do not overlap: the scan resumes after each one.
    std::uint32_t occurrences = 0;
    bool cut = false;
    std::size_t i = 0;
    while (i < t.size()) {
        const auto hit = text::find_forward(t, f, i, text::CaseRule::folded);
        const std::size_t gap_end = hit ? *hit : t.size();
        if (!copy_bytes(i, gap_end - i)) {
            cut = true;
            break;
        }
        if (!hit) break;
        // Counted even when its replacement no longer fits.
        ++occurrences;
        if (!copy_replacement()) {
            cut = true;
            break;
        }
        i = *hit + f.size();
    }
    lib.memory().write_u16(count, static_cast<std::uint16_t>(occurrences));
    if (cut) lib.set_error_code(kResultCut);
    return lib.scratch_result(used);
}

HostString QZREPLACECHAR(Library& lib, HostString text, std::int16_t find, std::int16_t replacement) {
    const Bytes t = lib.text_of(text);
    auto out = lib.scratch();
    const std::size_t n = std::min(t.size(), out.size());
    const auto from = static_cast<std::uint8_t>(find);
    const auto to = static_cast<std::uint8_t>(replacement);
    std::replace_copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), out.begin(), from, to);
    if (n < t.size()) lib.set_error_code(kResultCut);
    return lib.scratch_result(n);
}

void QZUPPERCASE(Library& lib, HostString text) {
    for (std::uint8_t& b : lib.mutable_text_of(text)) b = text::upper_byte(b);
}

namespace {
// The one body of the first and last character codes.
std::int16_t end_code(Library& lib, HostString text, bool last) {
    const Bytes t = lib.text_of(text);
    if (t.empty()) return -1;
    return last ? t.back() : t.front();
}
}  // namespace

std::int16_t QZASCIILEFT(Library& lib, HostString text) { return end_code(lib, text, false); }

std::int16_t QZASCIIRIGHT(Library& lib, HostString text) { return end_code(lib, text, true); }

std::int16_t QZASCIIMID(Library& lib, HostString text, std::int16_t position) {
    const Bytes t = lib.text_of(text);
    const auto p = static_cast<std::uint16_t>(position);
    if (t.empty() || p == 0 || p > 32768 || p > t.size()) return -1;
    return t[p - 1u];
}

HostString QZEXPANDEDTAB(Library& lib, HostString text, std::int16_t tab_width) {
    const Bytes t = lib.text_of(text);
    if (t.empty()) return lib.empty_result();
    // 0 and negative widths mean 8; the 16-bit -32,768 reads as 32,768.
    std::size_t width = 8;
    if (tab_width == INT16_MIN)
        width = 32768;
    else if (tab_width > 0)
        width = static_cast<std::size_t>(tab_width);

    auto out = lib.scratch();
    const std::size_t limit = out.size();
    std::size_t column = 0;
    for (const std::uint8_t b : t) {
        if (b == kTab) {
            // Tab stops count from the start of the whole text.
            const std::size_t spaces = width - column % width;
            if (column + spaces >= limit) {
                lib.set_error_code(kResultCut);
                break;
            }
            std::memset(out.data() + column, ' ', spaces);
            column += spaces;
        } else {
            out[column++] = b;
            if (column == limit) {
                lib.set_error_code(kResultCut);
                break;
            }
        }
    }
    return lib.scratch_result(column);
}

namespace {

// The bracket table: opening characters and their closing partners.
constexpr std::array<std::uint8_t, 4> kOpeners = {'"', '[', '{', '('};
constexpr std::array<std::uint8_t, 4> kClosers = {'"', ']', '}', ')'};

int opener_index(std::uint8_t b) {
    for (std::size_t i = 0; i < kOpeners.size(); ++i)
        if (kOpeners[i] == b) return static_cast<int>(i);
    return -1;
}

// Where the first token of a text lies and where the text left after it
// begins (both as offsets into the text).
struct TokenSplit {
    std::size_t token_begin = 0;
    std::size_t token_end = 0;
    std::size_t rest_begin = 0;
};

TokenSplit split_first_token(Bytes t, std::size_t start, const std::array<bool, 256>& is_delimiter) {
    const std::size_t n = t.size();
    const std::uint8_t c = t[start];
    const int opener = opener_index(c);
    if (opener >= 0) {
        const void* close = std::memchr(t.data() + start + 1, kClosers[static_cast<std::size_t>(opener)], n - start - 1);
        if (close != nullptr) {
            const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(close) - t.data());
            return {start + 1, at, at + 1};
        }
        // No closing partner: c begins an ordinary token, delimiter or not.
    } else if (is_delimiter[c]) {
        return {start, start, start + 1};
    }
    for (std::size_t j = start + 1; j < n; ++j) {
        if (is_delimiter[t[j]]) return {start, j, j + 1};
        if (opener_index(t[j]) >= 0) return {start, j, j};
    }
    return {start, n, n};
}

}  // namespace

HostString QZREMOVETOKEN(Library& lib, HostString text, HostString delimiters) {
    const Bytes d = lib.text_of(delimiters);
    if (d.empty()) {
        lib.set_error_code(kNoDelimiters);
        return lib.empty_result();
    }
    const Bytes t = lib.text_of(text);
    if (t.empty()) return lib.empty_result();
    std::size_t start = 0;
    while (start < t.size() && is_white(t[start])) ++start;
    if (start == t.size()) {
        lib.assign(text, {});
        return lib.empty_result();
    }
    std::array<bool, 256> is_delimiter{};
    for (const std::uint8_t b : d) is_delimiter[b] = true;
    const TokenSplit split = split_first_token(t, start, is_delimiter);
    const std::size_t token_length = split.token_end - split.token_begin;
    if (token_length > kTokenLimit) {
        lib.set_error_code(kTokenTooLong);
        return lib.empty_result();
    }
    // Both pieces lie in the caller's text, which the assignment replaces:
    // keep the rest aside and make the token result before assigning.
    const std::vector<std::uint8_t> rest(t.begin() + static_cast<std::ptrdiff_t>(split.rest_begin), t.end());
    const HostString token = lib.string_result(t.subspan(split.token_begin, token_length));
    lib.assign(text, rest);
    return token;
}

}  // namespace qz::impl
