// LoadLibrary and FreeLibrary: a library is a file on a DOS drive in the
// NE format, found by its name as given (the current directory) and then in
// the Windows and the system directory, in Windows' own order; its resources
// become the module's.
#include <algorithm>
#include <vector>

#include "platform/dos/dos.h"
#include "qzutil/ascii.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/ne_image.h"

namespace qz::kernel {

namespace {

// LoadLibrary's error numbers (results below 32).
constexpr Instance kFileNotFound = 2;
constexpr Instance kPathNotFound = 3;
constexpr Instance kOutOfMemory = 8;
constexpr Instance kInvalidExecutable = 11;
constexpr Instance kFirstInstance = 32;

// Larger files are refused as the 16-bit loader would run out of memory.
constexpr std::uint32_t kLargestLibraryFile = 16u << 20;

bool has_directory(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

std::string_view base_name(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// A name without an extension means a .DLL file.
std::string with_default_extension(std::string_view name) {
    std::string file(name);
    if (base_name(file).find('.') == std::string_view::npos) file += ".DLL";
    return file;
}

using ascii::upper;

// The module name a file gives when its resident name table has none.
std::string stem_of(std::string_view path) {
    const std::string_view base = base_name(path);
    return upper(base.substr(0, base.find('.')));
}

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    Instance error = 0;
};

FileBytes read_whole_file(dos::Dos& dos, dos::Handle handle) {
    FileBytes out;
    const auto end = dos.seek(handle, 0, dos::kSeekFromEnd);
    if (!end.ok() || !dos.seek(handle, 0, dos::kSeekFromStart).ok()) return {{}, kInvalidExecutable};
    if (end.value > kLargestLibraryFile) return {{}, kOutOfMemory};
    out.bytes.resize(end.value);
    std::size_t done = 0;
    while (done < out.bytes.size()) {
        const auto got = dos.read(handle, std::span<std::uint8_t>(out.bytes).subspan(done));
        if (!got.ok() || got.value == 0) return {{}, kInvalidExecutable};
        done += got.value;
    }
    return out;
}

}  // namespace

Instance Kernel::load_library_untraced(dos::Dos& dos, std::string_view file_name) {
    if (file_name.empty()) return kFileNotFound;
    const std::string file = with_default_extension(file_name);
    if (!has_directory(file)) {
        for (const Instance system : state_->system_libraries) {
            const Module* m = module(system);
            if (m != nullptr && upper(base_name(m->file_name)) == upper(file)) {
                ++state_->library_uses[system].count;
                return system;
            }
        }
    }
    if (foreign_modules_ != nullptr) return foreign_modules_->load_library(file);
    std::vector<std::string> candidates{file};
    if (!has_directory(file)) {
        candidates.push_back(windows_directory_ + "\\" + file);
        candidates.push_back(system_directory_ + "\\" + file);
    }

    Instance error = kFileNotFound;
    for (const std::string& path : candidates) {
        const auto opened = dos.open(path, dos::kAccessRead | dos::kShareDenyWrite);
        if (!opened.ok()) {
            if (opened.error == dos::kFileNotFound || opened.error == dos::kPathNotFound) {
                if (path == file) error = opened.error == dos::kPathNotFound ? kPathNotFound : kFileNotFound;
                continue;
            }
            // Another DOS error ends the search; numbers from 32 on would
            // read as an instance.
            return opened.error < kFirstInstance ? opened.error : kFileNotFound;
        }
        FileBytes read = read_whole_file(dos, opened.value);
        (void)dos.close(opened.value);  // read only: nothing is lost by a failed close
        if (read.error != 0) return read.error;
        std::optional<NeImage> image = read_ne_image(read.bytes);
        if (!image) return kInvalidExecutable;

        const std::string name = image->module_name.empty() ? stem_of(path) : upper(image->module_name);
        // A module of that name already loaded gains a use.
        if (const Instance loaded = find_module(name); loaded != 0) {
            ++state_->library_uses[loaded].count;
            return loaded;
        }
        const Instance instance = add_module({name, path, std::move(image->resources)});
        state_->library_uses[instance] = {1, true};
        return instance;
    }
    return error;
}

Instance Kernel::add_system_library(Module module) {
    const Instance instance = add_module(std::move(module));
    state_->system_libraries.push_back(instance);
    return instance;
}

bool Kernel::remove_system_library(std::string_view module_name) {
    const Instance instance = find_module(module_name);
    const auto it = std::find(state_->system_libraries.begin(), state_->system_libraries.end(), instance);
    if (instance == 0 || it == state_->system_libraries.end()) return false;
    state_->system_libraries.erase(it);
    return true;
}

bool Kernel::free_library_untraced(Instance instance) {
    auto use = state_->library_uses.find(instance);
    if (use == state_->library_uses.end())
        return module(instance) == nullptr && foreign_modules_ != nullptr && foreign_modules_->free_library(instance);
    if (--use->second.count != 0) return true;
    const bool from_file = use->second.from_file;
    state_->library_uses.erase(use);
    if (from_file) {
        state_->modules.erase(instance);
        std::erase_if(state_->found, [&](const auto& entry) { return entry.second.first == instance; });
    }
    return true;
}

unsigned Kernel::library_uses(Instance instance) const {
    auto use = state_->library_uses.find(instance);
    return use == state_->library_uses.end() ? 0 : use->second.count;
}

}  // namespace qz::kernel
