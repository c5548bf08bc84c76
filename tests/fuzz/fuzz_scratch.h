// The one temporary directory a harness writes in (/tmp/qz-<harness>-XXXXXX),
// made at start and removed at exit (a crash leaves it), and the
// environment the library and the tool read, set to point into it: the
// harness reads no setting of the user's and writes nowhere else. (The
// working directory stays: libFuzzer writes its corpus and crash files
// relative to it.)
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace qz::fuzz {

class Scratch {
public:
    static constexpr rlim_t kMostFileBytes = 64u << 20;

    static const Scratch& get() {
        // Never destroyed: the removal at exit runs after static objects
        // are gone.
        static const Scratch& scratch = *new Scratch;
        return scratch;
    }
    const std::filesystem::path& root() const { return root_; }
    // A folder of the scratch directory, made on first use.
    std::filesystem::path folder(const std::string& name) const {
        std::filesystem::path p = root_ / name;
        std::filesystem::create_directories(p);
        return p;
    }

private:
    Scratch() {
        std::string pattern = std::string("/tmp/qz-") + program_invocation_short_name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        // Every QZUTIL_ setting and the display go; the home, data, config
        // and temporary folders are the scratch directory's.
        std::vector<std::string> names;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name.rfind("QZUTIL_", 0) == 0 || name.rfind("XDG_", 0) == 0 || name == "DISPLAY" ||
                name == "WAYLAND_DISPLAY")
                names.push_back(name);
        }
        for (const std::string& name : names) unsetenv(name.c_str());
        // No file the harness writes grows past 64 MB (a copy of a sparse
        // file would otherwise fill the disk): a write past it fails with
        // EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit files{};
        if (getrlimit(RLIMIT_FSIZE, &files) != 0) std::abort();
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, kMostFileBytes);
        if (setrlimit(RLIMIT_FSIZE, &files) != 0) std::abort();
        setenv("HOME", folder("home").c_str(), 1);
        setenv("XDG_DATA_HOME", folder("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder("config").c_str(), 1);
        setenv("TMPDIR", folder("tmp").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(get().root_, ec);
        });
    }
    std::filesystem::path root_;
};

}  // namespace qz::fuzz
