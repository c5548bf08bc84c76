// The kernel's services as the trace's kernel channel shows them: one line
// on entry with the arguments, the services they call nested under it, and
// one line with the result.
#include "platform/kernel/kernel.h"
#include "platform/trace.h"

#include <optional>

namespace qz::kernel {

namespace {

std::string text_or_null(std::optional<std::string_view> text) {
    return text ? trace::quoted(*text, 64) : std::string("NULL");
}

std::string resource_id(const ResourceId& id) {
    return id.name.empty() ? "#" + std::to_string(id.number) : trace::quoted(id.name, 64);
}

// The entry and return lines of one traced kernel service; `call` runs it.
template <class Call, class Describe>
auto traced(trace::Tracer* tracer, std::string_view name, const std::string& arguments, Call&& call,
            Describe&& describe) {
    if (tracer == nullptr || !tracer->shows(trace::Channel::Kernel)) return call();
    tracer->begin_service("kernel " + std::string(name) + "(" + arguments + ")");
    struct End {
        trace::Tracer& t;
        std::string_view n;
        std::string result = "raised";
        ~End() { t.end_service("kernel " + std::string(n) + " = " + result); }
    } end{*tracer, name};
    auto r = call();
    end.result = describe(r);
    return r;
}

std::string hex4(std::uint32_t v) { return trace::hex(v, 4); }

}  // namespace

Instance Kernel::load_library(dos::Dos& dos, std::string_view file_name) {
    return traced(tracer_, "LoadLibrary", trace::quoted(file_name, 64),
                  [&] { return load_library_untraced(dos, file_name); },
                  [](Instance r) { return r < 32 ? "error " + std::to_string(r) : "instance " + hex4(r); });
}

bool Kernel::free_library(Instance instance) {
    return traced(tracer_, "FreeLibrary", hex4(instance), [&] { return free_library_untraced(instance); },
                  [](bool r) { return std::string(r ? "ok" : "not a library"); });
}

FarPtr Kernel::get_proc_address(Instance instance, std::string_view name) const {
    return traced(tracer_, "GetProcAddress", hex4(instance) + ", " + trace::quoted(name, 64),
                  [&] { return get_proc_address_untraced(instance, name); },
                  [](FarPtr r) { return r.is_null() ? std::string("NULL") : trace::hex(r.raw(), 8); });
}

std::optional<std::uint32_t> Kernel::call_procedure(FarPtr entry, std::span<const std::uint32_t> arguments) const {
    return traced(tracer_, "call", trace::hex(entry.raw(), 8) + " with " + std::to_string(arguments.size()) + " arguments",
                  [&] { return call_procedure_untraced(entry, arguments); },
                  [](const std::optional<std::uint32_t>& r) {
                      return r ? trace::number(static_cast<std::int32_t>(*r), 8) : std::string("no procedure");
                  });
}

ResourceHandle Kernel::find_resource(Instance instance, const ResourceId& name, const ResourceId& type) {
    return traced(tracer_, "FindResource", hex4(instance) + ", " + resource_id(name) + ", " + resource_id(type),
                  [&] { return find_resource_untraced(instance, name, type); },
                  [](ResourceHandle r) { return r == 0 ? std::string("not found") : hex4(r); });
}

mem::GlobalHandle Kernel::load_resource(Instance instance, ResourceHandle resource) {
    return traced(tracer_, "LoadResource", hex4(instance) + ", " + hex4(resource),
                  [&] { return load_resource_untraced(instance, resource); },
                  [](mem::GlobalHandle r) { return r == 0 ? std::string("failed") : "handle " + hex4(r); });
}

bool Kernel::free_resource(mem::GlobalHandle loaded) {
    return traced(tracer_, "FreeResource", hex4(loaded), [&] { return free_resource_untraced(loaded); },
                  [](bool r) { return std::string(r ? "ok" : "failed"); });
}

std::uint16_t Kernel::get_private_profile_string(dos::Dos& dos, std::optional<std::string_view> section,
                                                 std::optional<std::string_view> key,
                                                 std::optional<std::string_view> default_text,
                                                 std::span<std::uint8_t> buffer, std::string_view file_name) {
    return traced(tracer_, "GetPrivateProfileString",
                  text_or_null(section) + ", " + text_or_null(key) + ", " + text_or_null(default_text) + ", size " +
                      std::to_string(buffer.size()) + ", " + trace::quoted(file_name, 64),
                  [&] { return get_private_profile_string_untraced(dos, section, key, default_text, buffer, file_name); },
                  [&](std::uint16_t n) {
                      return std::to_string(n) + " " + trace::quoted(buffer.first(std::min<std::size_t>(n, buffer.size())), 64);
                  });
}

bool Kernel::write_private_profile_string(dos::Dos& dos, std::string_view section, std::optional<std::string_view> key,
                                          std::optional<std::string_view> value, std::string_view file_name) {
    return traced(tracer_, "WritePrivateProfileString",
                  trace::quoted(section, 64) + ", " + text_or_null(key) + ", " + text_or_null(value) + ", " +
                      trace::quoted(file_name, 64),
                  [&] { return write_private_profile_string_untraced(dos, section, key, value, file_name); },
                  [](bool r) { return std::string(r ? "ok" : "failed"); });
}

bool Kernel::write_private_profile_strings(dos::Dos& dos, std::span<const ProfileChange> changes,
                                           std::string_view file_name) {
    return traced(tracer_, "WritePrivateProfileStrings",
                  std::to_string(changes.size()) + " changes, " + trace::quoted(file_name, 64),
                  [&] { return write_private_profile_strings_untraced(dos, changes, file_name); },
                  [](bool r) { return std::string(r ? "ok" : "failed"); });
}

}  // namespace qz::kernel
