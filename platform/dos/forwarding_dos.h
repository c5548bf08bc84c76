// A DOS that passes every call to the one it wraps. Layers derive from it
// to count the calls an export makes or to make chosen calls fail (tests,
// and machine set-ups with DOS failures on demand).
#pragma once

#include <memory>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace qz::dos {

class ForwardingDos : public dos::Dos {
public:
    explicit ForwardingDos(std::unique_ptr<dos::Dos> inner) : inner_(std::move(inner)) {}
    dos::Dos& inner() { return *inner_; }

    dos::Version version() override { return inner_->version(); }
    void set_dta(FarPtr dta) override { inner_->set_dta(dta); }
    FarPtr get_dta() override { return inner_->get_dta(); }
    dos::FreeSpace free_space(std::uint8_t drive) override { return inner_->free_space(drive); }
    dos::Result<dos::Handle> create(std::string_view path, std::uint16_t attributes) override {
        return inner_->create(path, attributes);
    }
    dos::Result<dos::Handle> open(std::string_view path, std::uint8_t mode) override { return inner_->open(path, mode); }
    dos::Status close(dos::Handle handle) override { return inner_->close(handle); }
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        return inner_->read(handle, into);
    }
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        return inner_->write(handle, from);
    }
    dos::Status remove(std::string_view path) override { return inner_->remove(path); }
    dos::Result<std::uint32_t> seek(dos::Handle handle, std::int32_t offset, std::uint8_t method) override {
        return inner_->seek(handle, offset, method);
    }
    dos::Result<std::uint16_t> get_attributes(std::string_view path) override { return inner_->get_attributes(path); }
    dos::Status set_attributes(std::string_view path, std::uint16_t attributes) override {
        return inner_->set_attributes(path, attributes);
    }
    dos::Result<dos::Handle> duplicate(dos::Handle handle) override { return inner_->duplicate(handle); }
    dos::Status find_first(std::string_view pattern, std::uint16_t attributes) override {
        return inner_->find_first(pattern, attributes);
    }
    dos::Status find_next() override { return inner_->find_next(); }
    dos::Status rename(std::string_view from, std::string_view to) override { return inner_->rename(from, to); }
    dos::Result<dos::FileTime> get_file_time(dos::Handle handle) override { return inner_->get_file_time(handle); }
    dos::Status set_file_time(dos::Handle handle, dos::FileTime when) override {
        return inner_->set_file_time(handle, when);
    }
    dos::Status lock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) override {
        return inner_->lock(handle, offset, length);
    }
    dos::Status unlock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) override {
        return inner_->unlock(handle, offset, length);
    }
    dos::Status commit(dos::Handle handle) override { return inner_->commit(handle); }
    dos::Result<std::uint8_t> select_disk(std::uint8_t drive) override { return inner_->select_disk(drive); }
    std::uint8_t current_disk() override { return inner_->current_disk(); }
    dos::Status make_directory(std::string_view path) override { return inner_->make_directory(path); }
    dos::Status remove_directory(std::string_view path) override { return inner_->remove_directory(path); }
    dos::Status change_directory(std::string_view path) override { return inner_->change_directory(path); }
    dos::Result<std::string> current_directory(std::uint8_t drive) override {
        return inner_->current_directory(drive);
    }
    dos::Result<std::string> truename(std::string_view path) override { return inner_->truename(path); }
    dos::Result<dos::FileIdentity> file_identity(std::string_view path) override {
        return inner_->file_identity(path);
    }
    dos::Result<dos::Replacement> create_replacement(std::string_view path,
                                                     std::optional<std::uint16_t> attributes) override {
        return inner_->create_replacement(path, attributes);
    }
    dos::Status finish_replacement(dos::Handle handle) override { return inner_->finish_replacement(handle); }
    dos::Result<std::uint32_t> copy_range(dos::Handle from, dos::Handle to, std::uint32_t length) override {
        return inner_->copy_range(from, to, length);
    }
    std::uint8_t sharing_installed() override { return inner_->sharing_installed(); }
    std::uint16_t dpmi_present() override { return inner_->dpmi_present(); }

private:
    std::unique_ptr<dos::Dos> inner_;
};

// Wraps the machine's DOS in a layer of type Wrapper (constructed from the
// old DOS and `args`) and gives the wrapper.
template <class Wrapper, class... Args>
Wrapper& wrap_dos(Machine& machine, Args&&... args) {
    auto old = machine.replace_dos(std::make_unique<ForwardingDos>(nullptr));
    auto wrapper = std::make_unique<Wrapper>(std::move(old), std::forward<Args>(args)...);
    Wrapper& ref = *wrapper;
    machine.replace_dos(std::move(wrapper));
    return ref;
}

}  // namespace qz::dos
