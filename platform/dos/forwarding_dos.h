// A DOS that passes every call to the one it wraps: the one base of every
// layer that sits between the library and the machine's DOS to watch or
// change its calls (the trace's DOS channel, the fault injector of the
// failure-path tests, counting layers in tests). A layer overrides the
// services it cares about and calls the base for the rest, so a service
// added to the interface reaches the inner DOS through every layer.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/dos/dos.h"

namespace qz::dos {

class ForwardingDos : public Dos {
public:
    explicit ForwardingDos(std::unique_ptr<Dos> inner) : inner_(std::move(inner)) {
        if (!inner_) throw std::invalid_argument("a forwarding DOS needs a DOS to forward to");
    }
    Dos& inner() { return *inner_; }

    Version version() override { return inner_->version(); }
    void set_dta(FarPtr dta) override { inner_->set_dta(dta); }
    FarPtr get_dta() override { return inner_->get_dta(); }
    FreeSpace free_space(std::uint8_t drive) override { return inner_->free_space(drive); }
    Result<Handle> create(std::string_view path, std::uint16_t attributes) override {
        return inner_->create(path, attributes);
    }
    Result<Handle> open(std::string_view path, std::uint8_t mode) override { return inner_->open(path, mode); }
    Status close(Handle handle) override { return inner_->close(handle); }
    Result<std::uint16_t> read(Handle handle, std::span<std::uint8_t> into) override {
        return inner_->read(handle, into);
    }
    Result<std::uint16_t> write(Handle handle, std::span<const std::uint8_t> from) override {
        return inner_->write(handle, from);
    }
    Status remove(std::string_view path) override { return inner_->remove(path); }
    Result<std::uint32_t> seek(Handle handle, std::int32_t offset, std::uint8_t method) override {
        return inner_->seek(handle, offset, method);
    }
    Result<std::uint16_t> get_attributes(std::string_view path) override { return inner_->get_attributes(path); }
    Status set_attributes(std::string_view path, std::uint16_t attributes) override {
        return inner_->set_attributes(path, attributes);
    }
    Result<Handle> duplicate(Handle handle) override { return inner_->duplicate(handle); }
    Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        return inner_->find_first(pattern, attributes);
    }
    Status find_next() override { return inner_->find_next(); }
    Status rename(std::string_view from, std::string_view to) override { return inner_->rename(from, to); }
    Result<FileTime> get_file_time(Handle handle) override { return inner_->get_file_time(handle); }
    Status set_file_time(Handle handle, FileTime when) override { return inner_->set_file_time(handle, when); }
    Status lock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        return inner_->lock(handle, offset, length);
    }
    Status unlock(Handle handle, std::uint32_t offset, std::uint32_t length) override {
        return inner_->unlock(handle, offset, length);
    }
    Status commit(Handle handle) override { return inner_->commit(handle); }
    Result<std::uint8_t> select_disk(std::uint8_t drive) override { return inner_->select_disk(drive); }
    std::uint8_t current_disk() override { return inner_->current_disk(); }
    Status make_directory(std::string_view path) override { return inner_->make_directory(path); }
    Status remove_directory(std::string_view path) override { return inner_->remove_directory(path); }
    Status change_directory(std::string_view path) override { return inner_->change_directory(path); }
    Result<std::string> current_directory(std::uint8_t drive) override { return inner_->current_directory(drive); }
    Result<std::string> truename(std::string_view path) override { return inner_->truename(path); }
    Result<FileIdentity> file_identity(std::string_view path) override { return inner_->file_identity(path); }
    Result<Replacement> create_replacement(std::string_view path, std::optional<std::uint16_t> attributes) override {
        return inner_->create_replacement(path, attributes);
    }
    Status finish_replacement(Handle handle) override { return inner_->finish_replacement(handle); }
    Status remove_protected(std::string_view path) override { return inner_->remove_protected(path); }
    Result<std::uint32_t> copy_range(Handle from, Handle to, std::uint32_t length) override {
        return inner_->copy_range(from, to, length);
    }
    DosSettings* settings() override { return inner_->settings(); }
    NativePaths* native_paths() override { return inner_->native_paths(); }
    std::uint8_t sharing_installed() override { return inner_->sharing_installed(); }
    std::uint16_t dpmi_present() override { return inner_->dpmi_present(); }

private:
    std::unique_ptr<Dos> inner_;
};

}  // namespace qz::dos
