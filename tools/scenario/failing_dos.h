// DOS failures on demand: a layer over the machine's DOS in which the Nth
// call of a service (and the calls after it, `times` in all) answers a DOS
// error, or, for a write, a full disk (no bytes written, no error).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/dos/forwarding_dos.h"
#include "tools/scenario/scenario.h"

namespace qz::scenario {

class FailingDos final : public dos::ForwardingDos {
public:
    FailingDos(std::unique_ptr<dos::Dos> inner, std::vector<DosFailure> failures)
        : ForwardingDos(std::move(inner)), failures_(std::move(failures)) {}

    // The services a failure can name.
    static bool known(const std::string& service);

    dos::Result<dos::Handle> create(std::string_view path, std::uint16_t attributes) override {
        if (auto e = due("create")) return dos::Result<dos::Handle>::failure(e->error);
        return ForwardingDos::create(path, attributes);
    }
    dos::Result<dos::Handle> open(std::string_view path, std::uint8_t mode) override {
        if (auto e = due("open")) return dos::Result<dos::Handle>::failure(e->error);
        return ForwardingDos::open(path, mode);
    }
    dos::Status close(dos::Handle handle) override {
        if (auto e = due("close")) return {e->error};
        return ForwardingDos::close(handle);
    }
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        if (auto e = due("read")) return dos::Result<std::uint16_t>::failure(e->error);
        return ForwardingDos::read(handle, into);
    }
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        if (auto e = due("write")) {
            if (e->full_disk) return {0, dos::kOk};
            return dos::Result<std::uint16_t>::failure(e->error);
        }
        return ForwardingDos::write(handle, from);
    }
    dos::Status remove(std::string_view path) override {
        if (auto e = due("remove")) return {e->error};
        return ForwardingDos::remove(path);
    }
    dos::Status remove_protected(std::string_view path) override {  // a delete too
        if (auto e = due("remove")) return {e->error};
        return ForwardingDos::remove_protected(path);
    }
    dos::Result<std::uint32_t> seek(dos::Handle handle, std::int32_t offset, std::uint8_t method) override {
        if (auto e = due("seek")) return dos::Result<std::uint32_t>::failure(e->error);
        return ForwardingDos::seek(handle, offset, method);
    }
    dos::Result<std::uint16_t> get_attributes(std::string_view path) override {
        if (auto e = due("get_attributes")) return dos::Result<std::uint16_t>::failure(e->error);
        return ForwardingDos::get_attributes(path);
    }
    dos::Status set_attributes(std::string_view path, std::uint16_t attributes) override {
        if (auto e = due("set_attributes")) return {e->error};
        return ForwardingDos::set_attributes(path, attributes);
    }
    dos::Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        if (auto e = due("find_first")) return {e->error};
        return ForwardingDos::find_first(pattern, attributes);
    }
    dos::Status find_next() override {
        if (auto e = due("find_next")) return {e->error};
        return ForwardingDos::find_next();
    }
    dos::Status rename(std::string_view from, std::string_view to) override {
        if (auto e = due("rename")) return {e->error};
        return ForwardingDos::rename(from, to);
    }
    dos::Status lock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) override {
        if (auto e = due("lock")) return {e->error};
        return ForwardingDos::lock(handle, offset, length);
    }
    dos::Status unlock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) override {
        if (auto e = due("unlock")) return {e->error};
        return ForwardingDos::unlock(handle, offset, length);
    }
    dos::Status commit(dos::Handle handle) override {
        if (auto e = due("commit")) return {e->error};
        return ForwardingDos::commit(handle);
    }
    dos::Result<dos::Replacement> create_replacement(std::string_view path,
                                                     std::optional<std::uint16_t> attributes) override {
        if (auto e = due("create_replacement")) return dos::Result<dos::Replacement>::failure(e->error);
        return ForwardingDos::create_replacement(path, attributes);
    }
    dos::Status make_directory(std::string_view path) override {
        if (auto e = due("make_directory")) return {e->error};
        return ForwardingDos::make_directory(path);
    }

private:
    // Counts the call; the failure it is due for, if any.
    const DosFailure* due(const std::string& service) {
        const unsigned n = ++calls_[service];
        for (const DosFailure& f : failures_)
            if (f.service == service && n >= f.call && n < f.call + f.times) return &f;
        return nullptr;
    }

    std::vector<DosFailure> failures_;
    std::map<std::string, unsigned> calls_;
};

inline bool FailingDos::known(const std::string& service) {
    static const char* const kServices[] = {"create", "open", "close", "read", "write", "remove", "seek",
                                            "get_attributes", "set_attributes", "find_first", "find_next", "rename",
                                            "lock", "unlock", "commit", "make_directory", "create_replacement"};
    for (const char* s : kServices)
        if (service == s) return true;
    return false;
}

}  // namespace qz::scenario
