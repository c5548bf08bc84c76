// DOS failures on demand, the one layer that the failure-path tests, the
// tests of short writes and the scenario files put over the machine's DOS:
// the Nth call (of one service, or of every service counted together) and
// the calls after it answer a DOS error, or for a write a full disk. It
// also keeps the count of calls, the handles open through it, and the sizes
// of the reads and writes asked for, and can fill the disk after a few
// bytes. Everything else passes through.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/forwarding_dos.h"

namespace qz::dos {

// Calls `call` (from 1) up to `call + times - 1` of a service answer `error`
// (`times` 0: every call from `call` on); for a write, `full_disk` writes
// nothing and answers no error. An empty `service` counts every service's
// calls together.
struct Fault {
    std::string service;
    std::uint64_t call = 1;
    std::uint64_t times = 1;
    std::uint8_t error = kAccessDenied;
    bool full_disk = false;
};

class FaultInjectingDos : public ForwardingDos {
public:
    explicit FaultInjectingDos(std::unique_ptr<Dos> inner, std::vector<Fault> faults = {})
        : ForwardingDos(std::move(inner)), faults_(std::move(faults)) {}

    // The services a scenario's fault can name (a forced delete counts as
    // "remove"); the others count as their own names.
    static bool known(std::string_view service) {
        static const char* const kServices[] = {"create", "open", "close", "read", "write", "remove", "seek",
                                                "get_attributes", "set_attributes", "find_first", "find_next",
                                                "rename", "lock", "unlock", "commit", "make_directory",
                                                "create_replacement"};
        return std::find(std::begin(kServices), std::end(kServices), service) != std::end(kServices);
    }

    void add_fault(Fault fault) { faults_.push_back(std::move(fault)); }

    // Makes call number `n` (from 1) of every service counted together fail
    // with `error`; 0: none fails. Persistent: every call from the Nth on
    // fails, as a drive that has gone bad does; otherwise the Nth alone.
    void fail_call(std::uint64_t n, std::uint8_t error, bool persistent = false) {
        std::erase_if(faults_, [](const Fault& f) { return f.service.empty(); });
        if (n != 0) faults_.push_back(Fault{{}, n, persistent ? 0u : 1u, error, false});
    }
    // Makes every replacement's last step, making the new contents durable
    // before they take the name, fail with `error` (0: none), whatever the
    // count: the new file is dropped and the old one stays, as when the
    // host's flush to disk fails.
    void fail_durability(std::uint8_t error) { durability_error_ = error; }
    // Makes every transfer of bytes (read, write, and the copy between two
    // files that moves them without a read or a write) fail with `error`
    // (0: none), whatever the count.
    void fail_transfers(std::uint8_t error) { transfer_error_ = error; }

    // Calls counted (every service together), and whether any failed.
    std::uint64_t calls() const { return calls_; }
    bool failed() const { return failed_; }
    // DOS handles opened, created or duplicated through this layer and not
    // closed since.
    const std::set<Handle>& open_handles() const { return open_; }

    // A disk with room for only `room` more bytes when set: a write beyond
    // it is short, as DOS reports a full disk.
    std::optional<std::size_t> room;
    // The sizes of the reads and writes asked for.
    std::vector<std::size_t> reads, writes;

    Result<Handle> create(std::string_view path, std::uint16_t attributes) override {
        if (const Fault* f = due("create")) return Result<Handle>::failure(f->error);
        return opened(ForwardingDos::create(path, attributes));
    }
    Result<Handle> open(std::string_view path, std::uint8_t mode) override {
        if (const Fault* f = due("open")) return Result<Handle>::failure(f->error);
        return opened(ForwardingDos::open(path, mode));
    }
    Result<Handle> duplicate(Handle handle) override {
        if (const Fault* f = due("duplicate")) return Result<Handle>::failure(f->error);
        return opened(ForwardingDos::duplicate(handle));
    }
    // A close that fails has still given the handle up, as a close whose
    // write-back fails does.
    Status close(Handle handle) override {
        const Fault* f = due("close");
        const Status s = ForwardingDos::close(handle);
        if (s.ok()) open_.erase(handle);
        return f != nullptr ? Status{f->error} : s;
    }
    Result<std::uint16_t> read(Handle handle, std::span<std::uint8_t> into) override {
        reads.push_back(into.size());
        if (const std::uint8_t e = transfer_fails("read")) return Result<std::uint16_t>::failure(e);
        return ForwardingDos::read(handle, into);
    }
    Result<std::uint16_t> write(Handle handle, std::span<const std::uint8_t> from) override {
        writes.push_back(from.size());
        if (const Fault* f = due("write")) {
            if (f->full_disk) return {0, kOk};
            return Result<std::uint16_t>::failure(f->error);
        }
        if (const std::uint8_t e = transfer_error()) return Result<std::uint16_t>::failure(e);
        if (room) {
            const std::size_t n = std::min(from.size(), *room);
            if (n == 0 && !from.empty()) return {0, kOk};
            *room -= n;
            from = from.first(n);
        }
        return ForwardingDos::write(handle, from);
    }
    Status remove(std::string_view path) override {
        if (const Fault* f = due("remove")) return {f->error};
        return ForwardingDos::remove(path);
    }
    Status remove_protected(std::string_view path) override {
        if (const Fault* f = due("remove")) return {f->error};
        return ForwardingDos::remove_protected(path);
    }
    Result<std::uint32_t> seek(Handle handle, std::int32_t offset, std::uint8_t method) override {
        if (const Fault* f = due("seek")) return Result<std::uint32_t>::failure(f->error);
        return ForwardingDos::seek(handle, offset, method);
    }
    Result<std::uint16_t> get_attributes(std::string_view path) override {
        if (const Fault* f = due("get_attributes")) return Result<std::uint16_t>::failure(f->error);
        return ForwardingDos::get_attributes(path);
    }
    Status set_attributes(std::string_view path, std::uint16_t attributes) override {
        if (const Fault* f = due("set_attributes")) return {f->error};
        return ForwardingDos::set_attributes(path, attributes);
    }
    Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        if (const Fault* f = due("find_first")) return {f->error};
        return ForwardingDos::find_first(pattern, attributes);
    }
    Status find_next() override {
        if (const Fault* f = due("find_next")) return {f->error};
        return ForwardingDos::find_next();
    }
    Status rename(std::string_view from, std::string_view to) override {
        if (const Fault* f = due("rename")) return {f->error};
        return ForwardingDos::rename(from, to);
    }
    Result<FileTime> get_file_time(Handle handle) override {
        if (const Fault* f = due("get_file_time")) return Result<FileTime>::failure(f->error);
        return ForwardingDos::get_file_time(handle);
    }
    Status set_file_time(Handle handle, FileTime when) override {
        if (const Fault* f = due("set_file_time")) return {f->error};
        return ForwardingDos::set_file_time(handle, when);
    }
    Status lock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        if (const Fault* f = due("lock")) return {f->error};
        return ForwardingDos::lock(handle, offset, length);
    }
    Status unlock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        if (const Fault* f = due("unlock")) return {f->error};
        return ForwardingDos::unlock(handle, offset, length);
    }
    Status commit(Handle handle) override {
        if (const Fault* f = due("commit")) return {f->error};
        return ForwardingDos::commit(handle);
    }
    Status make_directory(std::string_view path) override {
        if (const Fault* f = due("make_directory")) return {f->error};
        return ForwardingDos::make_directory(path);
    }
    Result<std::string> truename(std::string_view path) override {
        if (const Fault* f = due("truename")) return Result<std::string>::failure(f->error);
        return ForwardingDos::truename(path);
    }
    Result<FileIdentity> file_identity(std::string_view path) override {
        if (const Fault* f = due("file_identity")) return Result<FileIdentity>::failure(f->error);
        return ForwardingDos::file_identity(path);
    }
    Result<Replacement> create_replacement(std::string_view path, std::optional<std::uint16_t> attributes) override {
        if (const Fault* f = due("create_replacement")) return Result<Replacement>::failure(f->error);
        auto r = ForwardingDos::create_replacement(path, attributes);
        if (r.ok()) open_.insert(r.value.handle);
        return r;
    }
    // Like a close: a failure has given the handle up, the old file kept.
    Status finish_replacement(Handle handle) override {
        const Fault* f = due("finish_replacement");
        if (f != nullptr || durability_error_ != 0) {
            if (ForwardingDos::close(handle).ok()) open_.erase(handle);
            if (f == nullptr) failed_ = true;
            return Status{f != nullptr ? f->error : durability_error_};
        }
        const Status s = ForwardingDos::finish_replacement(handle);
        open_.erase(handle);
        return s;
    }
    Result<std::uint32_t> copy_range(Handle from, Handle to, std::uint32_t length) override {
        if (const std::uint8_t e = transfer_fails("copy_range")) return Result<std::uint32_t>::failure(e);
        return ForwardingDos::copy_range(from, to, length);
    }

private:
    // Counts the call; the fault it is due for, if any.
    const Fault* due(std::string_view service) {
        ++calls_;
        const std::uint64_t n = ++service_calls_[std::string(service)];
        for (const Fault& f : faults_) {
            const std::uint64_t count = f.service.empty() ? calls_ : f.service == service ? n : 0;
            if (count == 0 || count < f.call || (f.times != 0 && count >= f.call + f.times)) continue;
            failed_ = true;
            return &f;
        }
        return nullptr;
    }
    // The error of a transfer's standing failure, 0 when there is none.
    std::uint8_t transfer_error() {
        if (transfer_error_ == 0) return 0;
        failed_ = true;
        return transfer_error_;
    }
    // The error a transfer gives, 0 when it goes ahead.
    std::uint8_t transfer_fails(std::string_view service) {
        if (const Fault* f = due(service)) return f->error;
        return transfer_error();
    }
    Result<Handle> opened(Result<Handle> r) {
        if (r.ok()) open_.insert(r.value);
        return r;
    }

    std::vector<Fault> faults_;
    std::unordered_map<std::string, std::uint64_t> service_calls_;
    std::uint8_t durability_error_ = 0;
    std::uint8_t transfer_error_ = 0;
    std::uint64_t calls_ = 0;
    bool failed_ = false;
    std::set<Handle> open_;
};

}  // namespace qz::dos
