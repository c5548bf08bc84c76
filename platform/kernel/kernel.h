// The Windows kernel services the library uses apart from memory and DOS:
// the critical-error mode, modules with their resources and file names, and
// the Windows version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/memory/global_handle.h"
#include "qzutil/types.h"

namespace qz::dos {
class Dos;
}
namespace qz::trace {
class Tracer;
}

namespace qz::kernel {

using Instance = std::uint16_t;   // module instance handle
using ResourceHandle = std::uint16_t;

inline constexpr std::uint16_t SEM_FAILCRITICALERRORS = 0x0001;

// A resource type or name: a string, or an integer id.
struct ResourceId {
    std::string name;
    std::uint16_t number = 0;
    static ResourceId named(std::string n) { return {std::move(n), 0}; }
    static ResourceId numbered(std::uint16_t n) { return {{}, n}; }
    friend bool operator==(const ResourceId&, const ResourceId&) = default;
    friend bool operator<(const ResourceId& a, const ResourceId& b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    }
};

// A module with its resources (platform/kernel/module.h).
struct Module;

// One change of a profile file: the key of the section set to the value;
// a null value removes the key, a null key the whole section.
struct ProfileChange {
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

// Modules that another platform owns (a real 16-bit machine's): the
// calling program's, and every library LoadLibrary loads when the kernel
// has such a machine, since only that machine can run a library's code (a
// printer driver's ExtDeviceMode). Their instances are none of the kernel's
// modules; the kernel hands what it is asked of them to the machine.
class ForeignModules {
public:
    virtual ~ForeignModules() = default;
    // The file name of the module of `instance`; empty when there is none.
    virtual std::string file_name(Instance instance) const = 0;
    // LoadLibrary / FreeLibrary as the machine does them: the instance, or
    // an error number below 32.
    virtual Instance load_library(std::string_view file_name) = 0;
    virtual bool free_library(Instance instance) = 0;
    // GetProcAddress by name; null when there is no such entry.
    virtual FarPtr entry(Instance instance, std::string_view name) = 0;
    // Calls an entry that `entry` gave; nullopt when it cannot be called.
    virtual std::optional<std::uint32_t> call(FarPtr entry, std::span<const std::uint32_t> arguments) = 0;
    // FindResource / LoadResource / FreeResource; a loaded resource is a
    // block of the machine's global heap (mem::ForeignBlocks locks it).
    virtual ResourceHandle find_resource(Instance instance, const ResourceId& name, const ResourceId& type) = 0;
    virtual mem::GlobalHandle load_resource(Instance instance, ResourceHandle resource) = 0;
    virtual bool free_resource(mem::GlobalHandle loaded) = 0;
};

// Profiles that another platform owns (a real 16-bit machine's profile
// service, which keeps its own copy of the files it has read): the kernel
// hands every profile read and write to it and touches no INI file itself.
// `path` is the DOS path Kernel::profile_path gives.
class ForeignProfiles {
public:
    virtual ~ForeignProfiles() = default;
    // GetPrivateProfileString: as Kernel::get_private_profile_string.
    virtual std::uint16_t read(std::optional<std::string_view> section, std::optional<std::string_view> key,
                               std::optional<std::string_view> default_text, std::span<std::uint8_t> buffer,
                               const std::string& path) = 0;
    // WritePrivateProfileString of one change; false when it was not made.
    virtual bool write(const ProfileChange& change, const std::string& path) = 0;
};

class Kernel {
public:
    explicit Kernel(mem::GlobalHeap& heap);
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // SetErrorMode: sets the mode, returns the previous one.
    std::uint16_t set_error_mode(std::uint16_t mode) {
        const std::uint16_t previous = error_mode_;
        error_mode_ = mode;
        return previous;
    }
    std::uint16_t error_mode() const { return error_mode_; }

    // Module registry. Instances are small even numbers, never 0.
    Instance add_module(Module module);
    const Module* module(Instance instance) const;
    Module* module(Instance instance);
    Instance find_module(std::string_view name) const;  // 0 if none

    // FindResource / LoadResource / LockResource / FreeResource. A loaded
    // resource lives in a global block; locking gives its far address.
    ResourceHandle find_resource(Instance instance, const ResourceId& name, const ResourceId& type);
    mem::GlobalHandle load_resource(Instance instance, ResourceHandle resource);
    FarPtr lock_resource(mem::GlobalHandle loaded);
    bool unlock_resource(mem::GlobalHandle loaded);
    bool free_resource(mem::GlobalHandle loaded);
    // Makes LockResource fail (a discarded resource that cannot be
    // reloaded), for exercising that path.
    void set_lock_resource_fails(bool fails) { lock_resource_fails_ = fails; }

    // LoadLibrary / FreeLibrary (library_loader.cpp). A library file is a
    // 16-bit NE executable read through DOS; its resources become the
    // module's. Gives the instance, or an error number below 32.
    Instance load_library(dos::Dos& dos, std::string_view file_name);
    // Drops one use; the last use of a library loaded from its file
    // removes the module. False for an instance that LoadLibrary did not give.
    bool free_library(Instance instance);
    // Uses of a module through LoadLibrary (0 when none).
    unsigned library_uses(Instance instance) const;

    // The machine's own libraries (the common dialog library, printer
    // drivers): a module LoadLibrary finds by its file's name (no directory
    // given) before it looks for a file on disk; its last FreeLibrary keeps
    // it registered.
    Instance add_system_library(Module module);
    // Takes a machine library away (a machine without it): LoadLibrary no
    // longer finds it by its file's name. False when none has that module name.
    bool remove_system_library(std::string_view module_name);

    // Entry points of the machine's own libraries. A procedure's far
    // address is in a code selector that no data access can use; calling
    // it runs the procedure with the arguments as 32-bit values. (A
    // function of the arguments, platform/kernel/procedure.h.)
    class Procedure;
    FarPtr add_procedure(Instance instance, std::string_view name, Procedure procedure);
    // GetProcAddress by name: null when the module or the entry is missing.
    // Names compare without regard to case, as the 16-bit loader keeps them.
    FarPtr get_proc_address(Instance instance, std::string_view name) const;
    // Calls the procedure at a far address; nullopt when none is there.
    std::optional<std::uint32_t> call_procedure(FarPtr entry, std::span<const std::uint32_t> arguments) const;

    // GetModuleFileName: the file name, empty for an unknown instance.
    std::string module_file_name(Instance instance) const;
    // Another machine's modules (null: none; not owned): LoadLibrary, past
    // the machine's own libraries, and everything asked of an instance that
    // is none of the kernel's own modules go to them.
    void set_foreign_modules(ForeignModules* modules) { foreign_modules_ = modules; }

    // GetVersion: Windows major in the low byte, minor in the next, the DOS
    // version (major, minor) in the high word.
    std::uint32_t version() const;
    void set_windows_version(std::uint8_t major, std::uint8_t minor) {
        windows_major_ = major;
        windows_minor_ = minor;
    }
    void set_dos_version_word(std::uint16_t dos_major_minor) { dos_version_ = dos_major_minor; }

    // GetModuleFileName, GetWindowsDirectory, GetSystemDirectory into a
    // buffer: the text cut to the buffer's size - 1 and a NUL; the length
    // copied (0 for an unknown instance or an empty buffer).
    std::uint16_t get_module_file_name(Instance instance, std::span<std::uint8_t> buffer) const;
    std::uint16_t get_windows_directory(std::span<std::uint8_t> buffer) const;
    std::uint16_t get_system_directory(std::span<std::uint8_t> buffer) const;

    // GetWindowsDirectory / GetSystemDirectory.
    const std::string& windows_directory() const { return windows_directory_; }
    const std::string& system_directory() const { return system_directory_; }
    void set_windows_directory(std::string dir) { windows_directory_ = std::move(dir); }
    void set_system_directory(std::string dir) { system_directory_ = std::move(dir); }

    // GetPrivateProfileString over the INI file `file_name`, read through
    // `dos` (platform/kernel/profile.cpp has the rules). A name without a
    // drive or directory names a file in the Windows directory. A null key
    // gives the section's key list, each key NUL-terminated, then one more
    // NUL. Gives the number of bytes put in `buffer`, not counting the
    // final NUL.
    std::uint16_t get_private_profile_string(dos::Dos& dos, std::optional<std::string_view> section,
                                             std::optional<std::string_view> key,
                                             std::optional<std::string_view> default_text,
                                             std::span<std::uint8_t> buffer, std::string_view file_name);
    // GetProfileString: the same over WIN.INI in the Windows directory.
    std::uint16_t get_profile_string(dos::Dos& dos, std::optional<std::string_view> section,
                                     std::optional<std::string_view> key,
                                     std::optional<std::string_view> default_text, std::span<std::uint8_t> buffer);
    // WritePrivateProfileString / WriteProfileString: sets the key of the
    // section (made when missing) to the value, written back through `dos`;
    // a null value removes the key, a null key the whole section. False when
    // the file cannot be written.
    bool write_private_profile_string(dos::Dos& dos, std::string_view section, std::optional<std::string_view> key,
                                      std::optional<std::string_view> value, std::string_view file_name);
    bool write_profile_string(dos::Dos& dos, std::string_view section, std::optional<std::string_view> key,
                              std::optional<std::string_view> value) {
        return write_private_profile_string(dos, section, key, value, "WIN.INI");
    }
    // Several changes of one profile file made as one: the file is
    // rewritten once with all of them in order, or not at all (false: it
    // cannot be written, or a change names no section). That all-or-none
    // rewrite is the emulated profile's: foreign profiles take the changes
    // one after another, in order, up to the first that fails.
    bool write_private_profile_strings(dos::Dos& dos, std::span<const ProfileChange> changes,
                                       std::string_view file_name);
    // The DOS path a profile name stands for.
    std::string profile_path(std::string_view file_name) const;
    // Profiles read and written by another platform's service instead of
    // through DOS (null: none, the files are the kernel's own); the kernel
    // does not own it.
    void set_foreign_profiles(ForeignProfiles* profiles) { foreign_profiles_ = profiles; }

    // Profile writes held back to be made together (a service that writes
    // several keys in one call, some through a driver it calls): while a
    // HeldProfileChanges lives, every profile write is kept and answered as
    // made, and reads see it; its write() then makes them, each file in one
    // rewrite (for foreign profiles, one change after another). Changes not
    // written by then are dropped when it goes.
    class HeldProfileChanges {
    public:
        explicit HeldProfileChanges(Kernel& kernel);
        ~HeldProfileChanges();
        HeldProfileChanges(const HeldProfileChanges&) = delete;
        HeldProfileChanges& operator=(const HeldProfileChanges&) = delete;
        // False when a file could not be written: that file is as it was
        // (files written before it keep their changes).
        bool write(dos::Dos& dos);

    private:
        Kernel& kernel_;
        bool holds_ = false;  // false inside another one, which writes them
    };

    mem::GlobalHeap& heap() { return heap_; }

    // Kernel service calls are written to the trace's kernel channel.
    void set_tracer(trace::Tracer* tracer) { tracer_ = tracer; }

private:
    // The services themselves; the public names add the trace's lines.
    Instance load_library_untraced(dos::Dos& dos, std::string_view file_name);
    bool free_library_untraced(Instance instance);
    FarPtr get_proc_address_untraced(Instance instance, std::string_view name) const;
    std::optional<std::uint32_t> call_procedure_untraced(FarPtr entry, std::span<const std::uint32_t> arguments) const;
    ResourceHandle find_resource_untraced(Instance instance, const ResourceId& name, const ResourceId& type);
    mem::GlobalHandle load_resource_untraced(Instance instance, ResourceHandle resource);
    bool free_resource_untraced(mem::GlobalHandle loaded);
    std::uint16_t get_private_profile_string_untraced(dos::Dos& dos, std::optional<std::string_view> section,
                                             std::optional<std::string_view> key,
                                             std::optional<std::string_view> default_text,
                                             std::span<std::uint8_t> buffer, std::string_view file_name);
    bool write_private_profile_string_untraced(dos::Dos& dos, std::string_view section, std::optional<std::string_view> key,
                                      std::optional<std::string_view> value, std::string_view file_name);
    bool write_private_profile_strings_untraced(dos::Dos& dos, std::span<const ProfileChange> changes,
                                                std::string_view file_name);
    // Rewrites the profile at the DOS path with the changes; false when it
    // cannot be read whole or written.
    bool rewrite_profile(dos::Dos& dos, const std::string& path, std::span<const ProfileChange> changes);
    std::optional<std::string> with_held_changes(const std::string& path, std::optional<std::string> text) const;
    bool holds_changes_of(const std::string& path) const;
    // One section of a foreign profile as the text of a file.
    std::string foreign_section_text(std::string_view section, const std::string& path);

    // A change held back (HeldProfileChanges), with the DOS path of its file.
    struct HeldChange {
        std::string path;
        ProfileChange change;
    };
    struct LibraryUse {
        unsigned count = 0;
        bool from_file = false;  // loaded by LoadLibrary: removed at its last use
    };
    struct ProcedureEntry;
    // The modules, resources, library uses, procedures and held changes
    // (platform/kernel/kernel_state.h); owned, held by a plain pointer so
    // that this header stays light for the families that use the kernel.
    struct State;
    State* state_;

    trace::Tracer* tracer_ = nullptr;
    ForeignModules* foreign_modules_ = nullptr;
    ForeignProfiles* foreign_profiles_ = nullptr;
    mem::GlobalHeap& heap_;
    std::uint16_t error_mode_ = 0;
    Instance next_instance_ = 0x1000;
    ResourceHandle next_resource_ = 1;
    bool lock_resource_fails_ = false;
    std::uint8_t windows_major_ = 3;
    std::uint8_t windows_minor_ = 10;
    std::uint16_t dos_version_ = 0x0616;  // major << 8 | minor
    std::string windows_directory_ = "C:\\WINDOWS";
    std::string system_directory_ = "C:\\WINDOWS\\SYSTEM";
};

}  // namespace qz::kernel
