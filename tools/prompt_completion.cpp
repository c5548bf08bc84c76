#include "tools/prompt_completion.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <editline/readline.h>

#include "tools/call_syntax.h"
#include "tools/help_text.h"
#include "tools/record_syntax.h"
#include "tools/reference_pages.h"

namespace qz::tool {

namespace {

constexpr const char* kTopics[] = {"call", "show", "run", "scenario", "environment", "facts", "exit", "files", "records"};

bool starts_with_folded(std::string_view word, const std::string& prefix) {
    if (word.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::vector<std::string> matches;
const Session* completing_session = nullptr;

char* next_match(const char*, int state) {
    static std::size_t at = 0;
    if (state == 0) at = 0;
    if (at >= matches.size()) return nullptr;
    return strdup(matches[at++].c_str());
}

char** complete(const char* text, int start, int) {
    const std::string before(rl_line_buffer, static_cast<std::size_t>(start));
    matches = completions(before, text,
                          completing_session != nullptr ? completing_session->variable_names() : std::vector<std::string>{});
    rl_attempted_completion_over = 1;
    rl_completion_append_character = '\0';  // a '(' or ':' follows, not a blank
    return matches.empty() ? nullptr : rl_completion_matches(text, next_match);
}

}  // namespace

std::vector<std::string> completions(const std::string& line_before, const std::string& prefix,
                                     const std::vector<std::string>& variables) {
    std::vector<std::string> out;
    // $ and @ break words: the word completed is the name after the sign.
    const char sign = line_before.empty() ? '\0' : line_before.back();
    if (sign == '$' || sign == '@') {
        for (const std::string& v : variables)
            if (v[0] == sign && v.compare(1, prefix.size(), prefix) == 0) out.push_back(v.substr(1));
        return out;
    }
    const std::size_t last = line_before.find_last_not_of(' ');
    const char previous = last == std::string::npos ? '\0' : line_before[last];
    const bool after_help = line_before.rfind("help ", 0) == 0;
    if (previous == '{') {
        for (const RecordLayout& layout : record_layouts())
            if (starts_with_folded(layout.name, prefix)) out.emplace_back(layout.name);
        return out;
    }
    if (after_help)
        for (const char* topic : kTopics)
            if (starts_with_folded(topic, prefix)) out.emplace_back(topic);
    for (std::string_view name : reference_names())
        if (starts_with_folded(name, prefix)) out.emplace_back(name);
    return out;
}

void install_prompt_completion(const Session& session) {
    completing_session = &session;
    rl_attempted_completion_function = complete;
}

std::string prompt_help(const std::string& typed) {
    const std::size_t first = typed.find_first_not_of(' ');
    const std::size_t last = typed.find_last_not_of(' ');
    const std::string topic = first == std::string::npos ? std::string() : typed.substr(first, last - first + 1);
    if (topic.rfind("records", 0) == 0) {
        const std::size_t space = topic.find(' ');
        return records_help(space == std::string::npos ? "" : topic.substr(space + 1));
    }
    if (find_record_layout(topic) != nullptr) return records_help(topic);
    const char* text = help_text(topic);
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace qz::tool
