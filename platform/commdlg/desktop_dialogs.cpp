#include "platform/commdlg/desktop_dialogs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#ifndef QZ_DESKTOP_MODULE_DIR
#define QZ_DESKTOP_MODULE_DIR ""
#endif

namespace qz::commdlg {

namespace {

constexpr std::string_view kModuleFile = "libqzutil-gtk.so";

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : nullptr;
}

// Where the module is looked for: beside the file holding this code (the
// shared library, or a program linked with the static one), in a qzutil
// folder there, then in the installed module folder.
std::vector<std::string> module_candidates() {
    std::vector<std::string> candidates;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&module_candidates), &info) != 0 && info.dli_fname != nullptr) {
        std::string dir = info.dli_fname;
        const std::size_t slash = dir.find_last_of('/');
        dir = slash == std::string::npos ? "." : dir.substr(0, slash);
        candidates.push_back(dir + "/" + std::string(kModuleFile));
        candidates.push_back(dir + "/qzutil/" + std::string(kModuleFile));
    }
    if (*QZ_DESKTOP_MODULE_DIR != 0) candidates.push_back(std::string(QZ_DESKTOP_MODULE_DIR) + "/" + std::string(kModuleFile));
    return candidates;
}

std::string find_module(const std::string& configured) {
    if (!configured.empty()) return configured;
    for (const std::string& path : module_candidates())
        if (access(path.c_str(), R_OK) == 0) return path;
    return {};
}

}  // namespace

bool desktop_module_found(const std::string& module_path) { return !find_module(module_path).empty(); }

DialogConfig dialog_config_from_environment() {
    DialogConfig config;
    config.problems_on_standard_error = true;
    if (const char* module = env("QZUTIL_DIALOG_MODULE")) config.desktop_module = module;
    if (const char* answers = std::getenv("QZUTIL_DIALOG_ANSWERS")) config.answers = answers;
    const char* choice = env("QZUTIL_DIALOGS");
    if (choice != nullptr && std::string_view(choice) == "desktop") {
        config.provider = DialogProvider::desktop;
    } else if (choice != nullptr && std::string_view(choice) == "scripted") {
        config.provider = DialogProvider::scripted;
    } else {
        if (choice != nullptr)
            std::fprintf(stderr, "qzutil: QZUTIL_DIALOGS=%s is neither scripted nor desktop; taken as unset\n", choice);
        // Answers scripted by the user are theirs to be used; otherwise a
        // person at a display answers.
        if (config.answers.empty() && (env("DISPLAY") != nullptr || env("WAYLAND_DISPLAY") != nullptr))
            config.provider = DialogProvider::desktop_if_available;
    }
    return config;
}

DesktopUser load_desktop_user(const std::string& module_path) {
    const std::string path = find_module(module_path);
    if (path.empty())
        return {nullptr, "the desktop dialog module (" + std::string(kModuleFile) +
                             ") is not installed: install it, or set QZUTIL_DIALOG_MODULE to its file"};
    // One toolkit per process: the module is opened once and kept.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        return {nullptr, "the desktop dialog module cannot be loaded (" + std::string(why ? why : "unknown error") +
                             "): set QZUTIL_DIALOG_MODULE to the file of " + std::string(kModuleFile)};
    }
    auto make = reinterpret_cast<MakeDesktopUser>(dlsym(module, kMakeDesktopUserSymbol));
    if (make == nullptr)
        return {nullptr, path + " is not a desktop dialog module: set QZUTIL_DIALOG_MODULE to the file of " +
                             std::string(kModuleFile)};
    std::string error;
    DialogUser* user = make(&error);
    if (user == nullptr) return {nullptr, error.empty() ? "the desktop dialogs cannot start" : error};
    return {std::unique_ptr<DialogUser>(user), {}};
}

}  // namespace qz::commdlg
