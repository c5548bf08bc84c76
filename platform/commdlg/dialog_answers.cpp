// The scripted user's answers written as text (parse_answers).
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/commdlg/dialog_library.h"

namespace qz::commdlg {

namespace {

// The blank-separated words of one answer. A quoted part of a word may
// hold blanks or ';'.
class AnswerWords {
public:
    explicit AnswerWords(std::string_view text) : text_(text) {}

    // The next word; nullopt at the end, and kUnreadable for a quote that
    // is not closed.
    std::optional<std::string> next() {
        while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t')) ++i_;
        if (i_ >= text_.size()) return std::nullopt;
        std::string word;
        while (i_ < text_.size() && text_[i_] != ' ' && text_[i_] != '\t') {
            if (text_[i_] == '"') {
                const std::size_t close = text_.find('"', i_ + 1);
                if (close == std::string_view::npos) return std::string(kUnreadable);
                word.append(text_.substr(i_ + 1, close - i_ - 1));
                i_ = close + 1;
            } else {
                word.push_back(text_[i_++]);
            }
        }
        return word;
    }

    static constexpr std::string_view kUnreadable = "\x01";

private:
    std::string_view text_;
    std::size_t i_ = 0;
};

// A decimal or &H hexadecimal number of 32 bits.
std::optional<std::uint32_t> answer_number(std::string_view v) {
    if (v.empty()) return std::nullopt;
    int base = 10;
    if (v.size() > 2 && (v.substr(0, 2) == "&H" || v.substr(0, 2) == "&h")) {
        base = 16;
        v.remove_prefix(2);
    }
    const std::string s(v);
    char* end = nullptr;
    const unsigned long n = std::strtoul(s.c_str(), &end, base);
    if (end == s.c_str() || *end != 0 || n > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

bool take_u16(const std::string& value, std::optional<std::uint16_t>& field) {
    const auto n = answer_number(value);
    if (!n || *n > 0xFFFF) return false;
    field = static_cast<std::uint16_t>(*n);
    return true;
}

// Puts one key or key=value word into the answer; false for a word it does
// not know, a value it cannot read, or a second ok or cancel.
bool take_word(Answer& a, bool& action_seen, const std::string& key, const std::string& value) {
    if (key == "ok" || key == "cancel") {
        if (action_seen) return false;
        action_seen = true;
        a.action = key == "ok" ? Answer::Action::confirm : Answer::Action::cancel;
    } else if (key == "help") {
        a.help = true;
    } else if (key == "file") {
        a.file = value;
    } else if (key == "filter") {
        const auto n = answer_number(value);
        if (!n) return false;
        a.filter_index = *n;
    } else if (key == "readonly") {
        a.read_only = true;
    } else if (key == "color") {
        const auto n = answer_number(value);
        if (!n) return false;
        a.color = *n;
    } else if (key == "face") {
        a.face = value;
    } else if (key == "points") {
        std::optional<std::uint16_t> p;
        if (!take_u16(value, p)) return false;
        a.points = *p;
    } else if (key == "bold") {
        a.bold = true;
    } else if (key == "italic") {
        a.italic = true;
    } else if (key == "underline") {
        a.underline = true;
    } else if (key == "strikeout") {
        a.strike_out = true;
    } else if (key == "printer") {
        a.printer = value;
    } else if (key == "copies") {
        if (!take_u16(value, a.copies)) return false;
    } else if (key == "from") {
        if (!take_u16(value, a.from_page)) return false;
    } else if (key == "to") {
        if (!take_u16(value, a.to_page)) return false;
    } else if (key == "all" || key == "selection") {
        a.range = key == "all" ? Answer::Range::all : Answer::Range::selection;
    } else if (key == "portrait" || key == "landscape") {
        a.orientation = key == "portrait" ? win31::devmode::DMORIENT_PORTRAIT : win31::devmode::DMORIENT_LANDSCAPE;
    } else {
        return false;
    }
    return true;
}

// One answer's words; it must say ok or cancel.
std::optional<Answer> parse_one(std::string_view text) {
    Answer a;
    bool action_seen = false;
    AnswerWords words(text);
    while (auto word = words.next()) {
        const std::string w = *word;
        if (w == AnswerWords::kUnreadable) return std::nullopt;
        const std::size_t eq = w.find('=');
        const std::string key = w.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string{} : w.substr(eq + 1);
        if (!take_word(a, action_seen, key, value)) return std::nullopt;
    }
    if (!action_seen) return std::nullopt;
    return a;
}

}  // namespace

std::optional<std::vector<Answer>> parse_answers(std::string_view text) {
    std::vector<Answer> answers;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '"') quoted = !quoted;
        if (i == text.size() || (text[i] == ';' && !quoted)) {
            const std::string_view one = text.substr(start, i - start);
            start = i + 1;
            if (one.find_first_not_of(" \t") == std::string_view::npos) continue;
            auto a = parse_one(one);
            if (!a) return std::nullopt;
            answers.push_back(std::move(*a));
        }
    }
    return answers;
}

}  // namespace qz::commdlg
