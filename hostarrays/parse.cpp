// Splitting texts into the caller's String arrays: QZPARSEVB cuts a text into
// tokens at delimiter characters, bracketed and quoted runs kept whole;
// QZSTRIPVB takes a line of program text apart into its string literals and
// its code pieces with the delimiter that ended each, stopping at a comment.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "frame/export_impl.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kHandleSize = 4;

// The text and delimiter set are copied out before any element is assigned:
// an output element may be the very String the text came from, and assigning
// it gives that text's space back to the host.
std::vector<std::uint8_t> copy_of(Library& lib, HostString s) {
    const Bytes text = lib.text_of(s);
    return {text.begin(), text.end()};
}

bool contains(Bytes set, std::uint8_t c) { return std::find(set.begin(), set.end(), c) != set.end(); }

// A capacity below 0 allows no element at all (the count never reaches it).
std::size_t capacity_of(std::int16_t capacity) { return capacity < 0 ? 0 : static_cast<std::size_t>(capacity); }

// Elements of a String array written one after the other, huge addressing.
class StringArrayWriter {
public:
    StringArrayWriter(Library& lib, FarPtr first) : lib_(lib), first_(first) {}
    void assign_next(Bytes text) {
        lib_.assign_at(huge_add(first_, static_cast<std::uint32_t>(written_ * kHandleSize)), text);
        ++written_;
    }

private:
    Library& lib_;
    FarPtr first_;
    std::size_t written_ = 0;
};

// --- QZPARSEVB ---
constexpr std::int16_t kTooManyTokens = -1;
constexpr std::int16_t kNoDelimiters = -2;
constexpr std::int16_t kTokenTooLong = -4;

// Opening characters and their closing ones, in the order they are tried.
struct Bracket {
    std::uint8_t open;
    std::uint8_t close;
};
constexpr std::array<Bracket, 4> kBrackets{{{'"', '"'}, {'[', ']'}, {'{', '}'}, {'(', ')'}}};

const Bracket* bracket_opened_by(std::uint8_t c) {
    const auto it = std::find_if(kBrackets.begin(), kBrackets.end(), [c](const Bracket& b) { return b.open == c; });
    return it == kBrackets.end() ? nullptr : &*it;
}

bool is_parse_blank(std::uint8_t c) { return c == 0 || c == '\t' || c == ' '; }

// One token: where it lies in the text and where parsing goes on.
struct Token {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};

Token next_token(Bytes text, Bytes delimiters, std::size_t at) {
    const std::uint8_t c = text[at];
    if (const Bracket* bracket = bracket_opened_by(c)) {
        const auto close = std::find(text.begin() + static_cast<std::ptrdiff_t>(at + 1), text.end(), bracket->close);
        if (close != text.end()) {
            const auto end = static_cast<std::size_t>(close - text.begin());
            return {at + 1, end, end + 1};
        }
        // Never closed: the opening character begins an ordinary token.
    } else if (contains(delimiters, c)) {
        return {at, at, at + 1};
    }
    // An ordinary token ends at a delimiter (consumed) or before an opening
    // character (it begins the next token); a byte that is both counts as a
    // delimiter.
    std::size_t end = at + 1;
    while (end < text.size()) {
        if (contains(delimiters, text[end])) return {at, end, end + 1};
        if (bracket_opened_by(text[end]) != nullptr) break;
        ++end;
    }
    return {at, end, end};
}

// --- QZSTRIPVB ---
constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kApostrophe = '\'';

bool is_strip_blank(std::uint8_t c) { return c == '\t' || c == ' '; }

bool is_word_byte(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A comment begins with an apostrophe, or with Rem (exactly so spelt,
// wherever it stands) followed by at least one byte that cannot continue a
// word.
bool comment_at(Bytes text, std::size_t at) {
    if (text[at] == kApostrophe) return true;
    return text.size() - at > 3 && text[at] == 'R' && text[at + 1] == 'e' && text[at + 2] == 'm' &&
           !is_word_byte(text[at + 3]);
}

// What stopped the gathering of a piece.
enum class PieceEnd { delimiter, text_end, comment, literal };

class LineStripper {
public:
    LineStripper(Library& lib, Bytes text, Bytes delimiters, std::size_t literal_capacity, FarPtr literals,
                 FarPtr pieces, FarPtr codes)
        : lib_(lib), text_(text), delimiters_(delimiters), literal_capacity_(literal_capacity),
          literals_(lib, literals), pieces_(lib, pieces), codes_(codes) {}

    // Pieces counted, or -1 when a literal found the literal array full.
    std::int16_t run() {
        std::size_t at = 0;
        for (;;) {
            while (at < text_.size() && is_strip_blank(text_[at])) ++at;
            if (at >= text_.size()) break;
            const std::size_t begin = at;
            const PieceEnd end = gather(at);
            if (end == PieceEnd::literal) {
                // The bytes gathered before the quote are dropped: the
                // literal stands in the piece's place.
                if (!store_literal(at)) return -1;
                continue;
            }
            const std::size_t piece_end = at;
            std::uint8_t code = 0;
            if (end == PieceEnd::delimiter) code = text_[at++];
            store_piece(text_.subspan(begin, piece_end - begin), code);
            if (end != PieceEnd::delimiter) break;
        }
        // An empty last piece is written but not counted.
        return static_cast<std::int16_t>(last_piece_empty_ ? pieces_stored_ - 1 : pieces_stored_);
    }

    std::size_t literals_stored() const { return literals_stored_; }

private:
    // Moves `at` to the byte that ends the piece.
    PieceEnd gather(std::size_t& at) const {
        for (; at < text_.size(); ++at) {
            const std::uint8_t c = text_[at];
            if (c == kQuote) return PieceEnd::literal;
            if (comment_at(text_, at)) return PieceEnd::comment;
            if (contains(delimiters_, c)) return PieceEnd::delimiter;
        }
        return PieceEnd::text_end;
    }

    // The literal opened by the quote at `at`, up to the next quote or the
    // end of the text; `at` moves past it.
    bool store_literal(std::size_t& at) {
        if (literals_stored_ == literal_capacity_) return false;
        const auto close = std::find(text_.begin() + static_cast<std::ptrdiff_t>(at + 1), text_.end(), kQuote);
        const auto end = static_cast<std::size_t>(close - text_.begin());
        literals_.assign_next(text_.subspan(at + 1, end - (at + 1)));
        ++literals_stored_;
        at = std::min(end + 1, text_.size());
        return true;
    }

    // A piece is one run of the text, assigned straight from it: no buffer
    // bounds its length. The code array is one segment; a code that would
    // lie past its end faults rather than wrapping to the segment's start.
    void store_piece(Bytes piece, std::uint8_t code) {
        const auto used = static_cast<std::uint32_t>((pieces_stored_ + 1) * 2);
        const auto codes = lib_.memory().span(codes_, used);
        codes[used - 2] = code;
        codes[used - 1] = 0;
        pieces_.assign_next(piece);
        ++pieces_stored_;
        last_piece_empty_ = piece.empty();
    }

    Library& lib_;
    Bytes text_;
    Bytes delimiters_;
    std::size_t literal_capacity_;
    StringArrayWriter literals_;
    StringArrayWriter pieces_;
    FarPtr codes_;
    std::size_t literals_stored_ = 0;
    std::size_t pieces_stored_ = 0;
    bool last_piece_empty_ = false;
};

}  // namespace

std::int16_t QZPARSEVB(Library& lib, std::int16_t capacity, FarPtr first_element, HostString text_string,
                       HostString delimiter_string) {
    const std::vector<std::uint8_t> delimiters = copy_of(lib, delimiter_string);
    if (delimiters.empty()) {
        lib.set_error_code(kNoDelimiters);
        return -1;
    }
    const std::vector<std::uint8_t> text_copy = copy_of(lib, text_string);
    const Bytes text(text_copy);
    if (text.empty()) return -1;  // the code stays 0

    const std::size_t room = capacity_of(capacity);
    StringArrayWriter out(lib, first_element);
    std::size_t count = 0;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && is_parse_blank(text[at])) ++at;
        if (at >= text.size()) return static_cast<std::int16_t>(count);
        const Token token = next_token(text, delimiters, at);
        at = token.next;
        const Bytes piece = text.subspan(token.begin, token.end - token.begin);
        // Tokens are gathered in the scratch buffer before they are assigned.
        if (piece.size() > lib.scratch().size()) {
            lib.set_error_code(kTokenTooLong);
            return -1;
        }
        if (count == room) {
            lib.set_error_code(kTooManyTokens);
            return -1;
        }
        std::copy(piece.begin(), piece.end(), lib.scratch().begin());
        out.assign_next(Bytes(lib.scratch().data(), piece.size()));
        ++count;
    }
}

std::int16_t QZSTRIPVB(Library& lib, std::int16_t capacity, HostString text_string, FarPtr first_literal,
                       FarPtr literal_count, FarPtr first_piece, FarPtr first_code, HostString delimiter_string) {
    const std::vector<std::uint8_t> text = copy_of(lib, text_string);
    const std::vector<std::uint8_t> delimiters = copy_of(lib, delimiter_string);
    LineStripper stripper(lib, text, delimiters, capacity_of(capacity), first_literal, first_piece, first_code);
    const std::int16_t pieces = text.empty() ? std::int16_t{0} : stripper.run();
    lib.memory().write_u16(literal_count, static_cast<std::uint16_t>(stripper.literals_stored()));
    return pieces;
}

}  // namespace qz::impl
