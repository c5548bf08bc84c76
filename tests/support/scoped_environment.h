// Environment variables changed for one scope, the old values put back at
// its end: a test sets (or removes) every variable that what it calls reads.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace qz::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->existed) ::setenv(it->name.c_str(), it->value.c_str(), 1);
            else ::unsetenv(it->name.c_str());
        }
    }

    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }
    // Removes every variable whose name begins with `prefix`.
    void unset_all(std::string_view prefix) {
        std::vector<std::string> names;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text = *entry;
            if (text.starts_with(prefix)) names.emplace_back(text.substr(0, text.find('=')));
        }
        for (const auto& name : names) unset(name);
    }

private:
    void save(const std::string& name) {
        const char* old = ::getenv(name.c_str());
        saved_.push_back({name, old != nullptr, old ? old : ""});
    }
    struct Saved {
        std::string name;
        bool existed;
        std::string value;
    };
    std::vector<Saved> saved_;
};

}  // namespace qz::testing
