// Failures on demand for the failure-path sweeps: a DOS layer that makes
// its Nth service call fail, and a heap monitor that refuses the Nth global
// allocation. Both count every call they see, so a run without a failure
// tells how many there are to fail in turn.
#pragma once

#include <cstdint>
#include <set>

#include "platform/dos/forwarding_dos.h"
#include "platform/memory/global_heap.h"

namespace qz::testing {

class FaultInjectingDos final : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;

    // Makes call number `n` (from 1) fail with `error`; 0: none fails.
    // Persistent: every call from the Nth on fails, as a drive that has
    // gone bad does; otherwise the Nth alone fails.
    void fail_call(std::uint64_t n, std::uint8_t error, bool persistent = false) {
        fail_at_ = n;
        error_ = error;
        persistent_ = persistent;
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
    std::uint64_t calls() const { return calls_; }
    bool failed() const { return failed_; }
    // DOS handles opened, created or duplicated through this layer and not
    // closed since.
    const std::set<dos::Handle>& open_handles() const { return open_; }

    dos::Result<dos::Handle> create(std::string_view path, std::uint16_t attributes) override {
        if (fails()) return dos::Result<dos::Handle>::failure(error_);
        return opened(dos::ForwardingDos::create(path, attributes));
    }
    dos::Result<dos::Handle> open(std::string_view path, std::uint8_t mode) override {
        if (fails()) return dos::Result<dos::Handle>::failure(error_);
        return opened(dos::ForwardingDos::open(path, mode));
    }
    dos::Result<dos::Handle> duplicate(dos::Handle handle) override {
        if (fails()) return dos::Result<dos::Handle>::failure(error_);
        return opened(dos::ForwardingDos::duplicate(handle));
    }
    // A close that fails has still given the handle up, as a close whose
    // write-back fails does.
    dos::Status close(dos::Handle handle) override {
        const bool failing = fails();
        const dos::Status s = dos::ForwardingDos::close(handle);
        if (s.ok()) open_.erase(handle);
        return failing ? dos::Status{error_} : s;
    }
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        if (const std::uint8_t e = transfer_fails()) return dos::Result<std::uint16_t>::failure(e);
        return dos::ForwardingDos::read(handle, into);
    }
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        if (const std::uint8_t e = transfer_fails()) return dos::Result<std::uint16_t>::failure(e);
        return dos::ForwardingDos::write(handle, from);
    }
    dos::Status remove(std::string_view path) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::remove(path);
    }
    dos::Status remove_protected(std::string_view path) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::remove_protected(path);
    }
    dos::Result<std::uint32_t> seek(dos::Handle handle, std::int32_t offset, std::uint8_t method) override {
        if (fails()) return dos::Result<std::uint32_t>::failure(error_);
        return dos::ForwardingDos::seek(handle, offset, method);
    }
    dos::Result<std::uint16_t> get_attributes(std::string_view path) override {
        if (fails()) return dos::Result<std::uint16_t>::failure(error_);
        return dos::ForwardingDos::get_attributes(path);
    }
    dos::Status set_attributes(std::string_view path, std::uint16_t attributes) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::set_attributes(path, attributes);
    }
    dos::Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::find_first(pattern, attributes);
    }
    dos::Status find_next() override { return fails() ? dos::Status{error_} : dos::ForwardingDos::find_next(); }
    dos::Status rename(std::string_view from, std::string_view to) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::rename(from, to);
    }
    dos::Result<dos::FileTime> get_file_time(dos::Handle handle) override {
        if (fails()) return dos::Result<dos::FileTime>::failure(error_);
        return dos::ForwardingDos::get_file_time(handle);
    }
    dos::Status set_file_time(dos::Handle handle, dos::FileTime when) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::set_file_time(handle, when);
    }
    dos::Status lock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::lock(handle, offset, length);
    }
    dos::Status unlock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::unlock(handle, offset, length);
    }
    dos::Status commit(dos::Handle handle) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::commit(handle);
    }
    dos::Status make_directory(std::string_view path) override {
        return fails() ? dos::Status{error_} : dos::ForwardingDos::make_directory(path);
    }
    dos::Result<std::string> truename(std::string_view path) override {
        if (fails()) return dos::Result<std::string>::failure(error_);
        return dos::ForwardingDos::truename(path);
    }

    dos::Result<dos::FileIdentity> file_identity(std::string_view path) override {
        if (fails()) return dos::Result<dos::FileIdentity>::failure(error_);
        return ForwardingDos::file_identity(path);
    }
    dos::Result<dos::Replacement> create_replacement(std::string_view path,
                                                     std::optional<std::uint16_t> attributes) override {
        if (fails()) return dos::Result<dos::Replacement>::failure(error_);
        auto r = ForwardingDos::create_replacement(path, attributes);
        if (r.ok()) open_.insert(r.value.handle);
        return r;
    }
    // Like a close: a failure has given the handle up, the old file kept.
    dos::Status finish_replacement(dos::Handle handle) override {
        const bool failing = fails();
        if (failing || durability_error_ != 0) {
            if (ForwardingDos::close(handle).ok()) open_.erase(handle);
            if (!failing) failed_ = true;
            return dos::Status{failing ? error_ : durability_error_};
        }
        const dos::Status s = ForwardingDos::finish_replacement(handle);
        open_.erase(handle);
        return s;
    }
    dos::Result<std::uint32_t> copy_range(dos::Handle from, dos::Handle to, std::uint32_t length) override {
        if (const std::uint8_t e = transfer_fails()) return dos::Result<std::uint32_t>::failure(e);
        return ForwardingDos::copy_range(from, to, length);
    }

private:
    bool fails() {
        ++calls_;
        if (fail_at_ == 0 || calls_ < fail_at_ || (calls_ > fail_at_ && !persistent_)) return false;
        failed_ = true;
        return true;
    }
    // The error a transfer gives, 0 when it goes ahead.
    std::uint8_t transfer_fails() {
        if (fails()) return error_;
        if (transfer_error_ == 0) return 0;
        failed_ = true;
        return transfer_error_;
    }
    dos::Result<dos::Handle> opened(dos::Result<dos::Handle> r) {
        if (r.ok()) open_.insert(r.value);
        return r;
    }

    std::uint64_t fail_at_ = 0;
    std::uint8_t error_ = dos::kAccessDenied;
    bool persistent_ = false;
    std::uint8_t durability_error_ = 0;
    std::uint8_t transfer_error_ = 0;
    std::uint64_t calls_ = 0;
    bool failed_ = false;
    std::set<dos::Handle> open_;
};

class FailingAllocations final : public mem::HeapMonitor {
public:
    // Refuses allocation number `n` (from 1); 0: none. Persistent: every
    // allocation from the Nth on is refused.
    void fail_alloc(std::uint64_t n, bool persistent = false) {
        fail_at_ = n;
        persistent_ = persistent;
    }
    std::uint64_t allocations() const { return count_; }
    bool failed() const { return failed_; }

    bool allow_alloc(std::uint32_t) override {
        ++count_;
        if (fail_at_ == 0 || count_ < fail_at_ || (count_ > fail_at_ && !persistent_)) return true;
        failed_ = true;
        return false;
    }

private:
    std::uint64_t fail_at_ = 0;
    bool persistent_ = false;
    std::uint64_t count_ = 0;
    bool failed_ = false;
};

}  // namespace qz::testing
