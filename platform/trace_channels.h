// The trace's service channels: layers over the machine's DOS, global heap
// and common dialog library that write one line per service call.
#pragma once

#include <memory>

#include "platform/commdlg/commdlg.h"
#include "platform/dos/forwarding_dos.h"
#include "platform/memory/global_heap.h"
#include "platform/trace.h"

namespace qz::trace {

// Each DOS service: its function number, path or handle and the result or
// DOS error.
class TracingDos final : public dos::ForwardingDos {
public:
    TracingDos(std::unique_ptr<dos::Dos> inner, Tracer& tracer) : ForwardingDos(std::move(inner)), tracer_(tracer) {}

    dos::Version version() override;
    void set_dta(FarPtr dta) override;
    FarPtr get_dta() override;
    dos::FreeSpace free_space(std::uint8_t drive) override;
    dos::Result<dos::Handle> create(std::string_view path, std::uint16_t attributes) override;
    dos::Result<dos::Handle> open(std::string_view path, std::uint8_t mode) override;
    dos::Status close(dos::Handle handle) override;
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override;
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override;
    dos::Status remove(std::string_view path) override;
    dos::Result<std::uint32_t> seek(dos::Handle handle, std::int32_t offset, std::uint8_t method) override;
    dos::Result<std::uint16_t> get_attributes(std::string_view path) override;
    dos::Status set_attributes(std::string_view path, std::uint16_t attributes) override;
    dos::Result<dos::Handle> duplicate(dos::Handle handle) override;
    dos::Status find_first(std::string_view pattern, std::uint16_t attributes) override;
    dos::Status find_next() override;
    dos::Status rename(std::string_view from, std::string_view to) override;
    dos::Result<dos::FileTime> get_file_time(dos::Handle handle) override;
    dos::Status set_file_time(dos::Handle handle, dos::FileTime when) override;
    dos::Status lock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) override;
    dos::Status unlock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) override;
    dos::Status commit(dos::Handle handle) override;
    dos::Result<std::uint8_t> select_disk(std::uint8_t drive) override;
    std::uint8_t current_disk() override;
    dos::Status make_directory(std::string_view path) override;
    dos::Status remove_directory(std::string_view path) override;
    dos::Status change_directory(std::string_view path) override;
    dos::Result<std::string> current_directory(std::uint8_t drive) override;
    dos::Result<std::string> truename(std::string_view path) override;
    dos::Result<dos::FileIdentity> file_identity(std::string_view path) override;
    dos::Result<dos::Replacement> create_replacement(std::string_view path,
                                                     std::optional<std::uint16_t> attributes) override;
    dos::Status finish_replacement(dos::Handle handle) override;
    dos::Status remove_protected(std::string_view path) override;
    dos::Result<std::uint32_t> copy_range(dos::Handle from, dos::Handle to, std::uint32_t length) override;
    std::uint8_t sharing_installed() override;
    std::uint16_t dpmi_present() override;

private:
    bool shown() const { return tracer_.shows(Channel::Dos); }
    std::string path(std::string_view p) const { return quoted(p, tracer_.config().text_limit); }
    void line(std::string_view service, const std::string& what, const std::string& outcome);
    template <class T>
    dos::Result<T> report(std::string_view service, const std::string& what, dos::Result<T> r,
                          std::string (*value)(const T&));
    dos::Status report(std::string_view service, const std::string& what, dos::Status s);

    Tracer& tracer_;
};

// Each global allocation and release.
class HeapTrace final : public mem::HeapMonitor {
public:
    explicit HeapTrace(Tracer& tracer) : tracer_(tracer) {}
    void allocated(std::uint16_t flags, std::uint32_t bytes, std::uint16_t handle) override;
    void freed(std::uint16_t handle, std::uint16_t result) override;

private:
    Tracer& tracer_;
};

// Each common dialog service.
class TracingDialogs final : public commdlg::CommonDialogs {
public:
    TracingDialogs(std::unique_ptr<commdlg::CommonDialogs> inner, Tracer& tracer)
        : inner_(std::move(inner)), tracer_(tracer) {}
    commdlg::CommonDialogs& inner() { return *inner_; }

    bool choose_font(FarPtr record) override;
    bool print_dialog(FarPtr record) override;
    bool get_open_file_name(FarPtr record) override;
    bool get_save_file_name(FarPtr record) override;
    bool choose_color(FarPtr record) override;
    std::uint32_t extended_error() override;
    commdlg::DialogSetup* setup() override { return inner_->setup(); }

private:
    bool run(std::string_view service, FarPtr record, bool (commdlg::CommonDialogs::*dialog)(FarPtr));

    std::unique_ptr<commdlg::CommonDialogs> inner_;
    Tracer& tracer_;
};

// "1234:5678".
std::string far_address(FarPtr at);

}  // namespace qz::trace
