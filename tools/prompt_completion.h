// The prompt's completion (export names, record layouts, help topics, the
// session's variables) and its `help NAME`.
#pragma once

#include <string>
#include <vector>

namespace qz::tool {

// The words that complete `prefix`, given the line before it and the names
// of the session's variables ("$s", "@p").
std::vector<std::string> completions(const std::string& line_before, const std::string& prefix,
                                     const std::vector<std::string>& variables);

// Makes the prompt's Tab complete through completions(), with the
// variables `session` holds at the time of each Tab.
void install_prompt_completion(const class Session& session);

// The text of `help TOPIC` typed at the prompt (an export's page, a record
// layout, a section of qzutil help); empty when there is none.
std::string prompt_help(const std::string& topic);

}  // namespace qz::tool
