// A reading position in one call word, with the pieces of the argument
// language: names, numbers, texts with escapes, raw texts.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/call_syntax.h"

namespace qz::tool {

class Cursor {
public:
    explicit Cursor(const std::string& text) : s_(text) {}
    // The cursor reads the text in place: it must outlive the cursor.
    explicit Cursor(std::string&&) = delete;

    std::size_t position() const { return i_; }
    std::string slice(std::size_t from, std::size_t to) const { return s_.substr(from, to - from); }

    void skip_space() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    bool eat(char c) {
        skip_space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(c)) fail(std::string("expected '") + c + "'");
    }
    char peek() {
        skip_space();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    // The character k places after the next one, spaces not skipped.
    char peek_after(std::size_t k) {
        skip_space();
        return i_ + k < s_.size() ? s_[i_ + k] : '\0';
    }
    bool at_end() {
        skip_space();
        return i_ >= s_.size();
    }
    std::string word() {
        skip_space();
        const std::size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
        return s_.substr(start, i_ - start);
    }
    // The next name, not taken.
    std::string peek_word() {
        const std::size_t at = i_;
        std::string w = word();
        i_ = at;
        return w;
    }
    // Whether a text starts here: "..." or r"...", file("path"), or a
    // repeat count N*text.
    bool at_text() {
        const char c = peek();
        if (c == '"') return true;
        if (c == 'r' && peek_after(1) == '"') return true;
        if (peek_word() == "file") return true;
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        std::size_t k = i_;
        while (k < s_.size() && std::isalnum(static_cast<unsigned char>(s_[k]))) ++k;
        while (k < s_.size() && std::isspace(static_cast<unsigned char>(s_[k]))) ++k;
        if (k >= s_.size() || s_[k] != '*') return false;
        ++k;
        while (k < s_.size() && std::isspace(static_cast<unsigned char>(s_[k]))) ++k;
        return k < s_.size() && (s_[k] == '"' || s_[k] == 'r' || s_[k] == 'f');
    }
    bool at_digit() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }

    std::int64_t integer() {
        skip_space();
        const std::size_t start = i_;
        if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])))) ++i_;
        const std::string t = s_.substr(start, i_ - start);
        if (t.empty() || t == "-" || t == "+") fail("expected a number");
        std::size_t used = 0;
        long long v = 0;
        const std::string shown = t.size() > 24 ? t.substr(0, 24) + "..." : t;
        try {
            v = std::stoll(t, &used, 0);
        } catch (const std::exception&) {
            fail("bad number '" + shown + "'");
        }
        if (used != t.size()) fail("bad number '" + shown + "'");
        return v;
    }
    // A value that fits in `bits`, signed or unsigned (0xFFFB and -5 are
    // the same 16-bit value); anything wider is refused, not cut.
    void check_fits(std::int64_t v, unsigned bits) const {
        const std::int64_t lowest = -(std::int64_t{1} << (bits - 1));
        const std::int64_t highest = (std::int64_t{1} << bits) - 1;
        if (v < lowest || v > highest) fail(std::to_string(v) + " does not fit in " + std::to_string(bits) + " bits");
    }
    double real() {
        skip_space();
        const char* start = s_.c_str() + i_;
        char* end = nullptr;
        const double v = std::strtod(start, &end);
        if (end == start) fail("expected a number");
        i_ += static_cast<std::size_t>(end - start);
        return v;
    }
    // "text" with escapes, or r"text" taken as it stands.
    std::string quoted() {
        if (peek() == 'r') {
            ++i_;
            expect('"');
            const std::size_t end = s_.find('"', i_);
            if (end == std::string::npos) fail("unterminated raw text");
            std::string out = s_.substr(i_, end - i_);
            i_ = end + 1;
            return out;
        }
        expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) fail("unfinished escape");
            c = s_[i_++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case '0': out += '\0'; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                case 'x': {
                    if (i_ + 2 > s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_])) ||
                        !std::isxdigit(static_cast<unsigned char>(s_[i_ + 1])))
                        fail("\\x needs two hex digits");
                    out += static_cast<char>(std::stoi(s_.substr(i_, 2), nullptr, 16));
                    i_ += 2;
                    break;
                }
                default:
                    --i_;
                    fail(std::string("unknown escape \\") + c +
                         ": write \\\\ for a backslash, or a raw text r\"...\" that takes backslashes as they are");
            }
        }
        if (i_ >= s_.size()) fail("unterminated string");
        ++i_;
        return out;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw SyntaxError(what + " at column " + std::to_string(i_ + 1) + " of: " + window());
    }

private:
    // At most a short stretch of the word on each side of the column, so
    // that a mistake in a long argument gives a readable message.
    std::string window() const {
        constexpr std::size_t kSide = 30;
        if (s_.size() <= 2 * kSide + 10) return s_;
        const std::size_t from = i_ > kSide ? i_ - kSide : 0;
        const std::size_t to = std::min(s_.size(), i_ + kSide);
        return (from > 0 ? "..." : "") + s_.substr(from, to - from) + (to < s_.size() ? "..." : "");
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace qz::tool
