#include "platform/trace_channels.h"

#include <cstdio>

namespace qz::trace {

std::string far_address(FarPtr at) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X:%04X", at.selector(), at.offset());
    return buffer;
}

namespace {

std::string handle_text(dos::Handle h) { return "handle " + std::to_string(h); }
std::string count_text(const std::uint16_t& n) { return std::to_string(n); }
std::string handle_value(const dos::Handle& h) { return handle_text(h); }
std::string position_text(const std::uint32_t& p) { return std::to_string(p); }
std::string attribute_text(const std::uint16_t& a) { return "attributes " + hex(a, 2); }
std::string drives_text(const std::uint8_t& n) { return std::to_string(n) + " drives"; }
std::string time_text(const dos::FileTime& t) { return "time " + hex(t.time, 4) + " date " + hex(t.date, 4); }
std::string string_text(const std::string& s) { return quoted(s, 128); }
std::string identity_text(const dos::FileIdentity& id) {
    return "device " + std::to_string(id.device) + " inode " + std::to_string(id.inode);
}
std::string replacement_text(const dos::Replacement& r) {
    return handle_text(r.handle) + (r.replaces_existing ? " (replacing a file)" : " (a new file)");
}
std::string region_text(dos::Handle h, std::uint32_t offset, std::uint32_t length) {
    return handle_text(h) + " offset " + std::to_string(offset) + " length " + std::to_string(length);
}

}  // namespace

void TracingDos::line(std::string_view service, const std::string& what, const std::string& outcome) {
    std::string text = "dos ";
    text += service;
    if (!what.empty()) text += " " + what;
    text += " = " + outcome;
    tracer_.service_line(text);
}

template <class T>
dos::Result<T> TracingDos::report(std::string_view service, const std::string& what, dos::Result<T> r,
                                  std::string (*value)(const T&)) {
    line(service, what, r.ok() ? value(r.value) : "error " + std::to_string(r.error));
    return r;
}

dos::Status TracingDos::report(std::string_view service, const std::string& what, dos::Status s) {
    line(service, what, s.ok() ? "ok" : "error " + std::to_string(s.error));
    return s;
}

dos::Version TracingDos::version() {
    const dos::Version v = ForwardingDos::version();
    if (shown()) line("30h version", "", std::to_string(v.major) + "." + std::to_string(v.minor));
    return v;
}

void TracingDos::set_dta(FarPtr dta) {
    ForwardingDos::set_dta(dta);
    if (shown()) line("1Ah set DTA", far_address(dta), "ok");
}

FarPtr TracingDos::get_dta() {
    const FarPtr dta = ForwardingDos::get_dta();
    if (shown()) line("2Fh get DTA", "", far_address(dta));
    return dta;
}

dos::FreeSpace TracingDos::free_space(std::uint8_t drive) {
    const dos::FreeSpace f = ForwardingDos::free_space(drive);
    if (shown())
        line("36h free space", "drive " + std::to_string(drive),
             f.sectors_per_cluster == 0xFFFF ? "invalid drive"
                                             : std::to_string(f.available_clusters) + " of " +
                                                   std::to_string(f.total_clusters) + " clusters");
    return f;
}

dos::Result<dos::Handle> TracingDos::create(std::string_view p, std::uint16_t attributes) {
    auto r = ForwardingDos::create(p, attributes);
    return shown() ? report<dos::Handle>("3Ch create", path(p) + " attributes " + hex(attributes, 2), r, handle_value)
                   : r;
}

dos::Result<dos::Handle> TracingDos::open(std::string_view p, std::uint8_t mode) {
    auto r = ForwardingDos::open(p, mode);
    return shown() ? report<dos::Handle>("3Dh open", path(p) + " mode " + hex(mode, 2), r, handle_value) : r;
}

dos::Status TracingDos::close(dos::Handle handle) {
    auto s = ForwardingDos::close(handle);
    return shown() ? report("3Eh close", handle_text(handle), s) : s;
}

dos::Result<std::uint16_t> TracingDos::read(dos::Handle handle, std::span<std::uint8_t> into) {
    auto r = ForwardingDos::read(handle, into);
    return shown() ? report<std::uint16_t>("3Fh read", handle_text(handle) + " count " + std::to_string(into.size()), r,
                                           count_text)
                   : r;
}

dos::Result<std::uint16_t> TracingDos::write(dos::Handle handle, std::span<const std::uint8_t> from) {
    auto r = ForwardingDos::write(handle, from);
    return shown() ? report<std::uint16_t>("40h write", handle_text(handle) + " count " + std::to_string(from.size()),
                                           r, count_text)
                   : r;
}

dos::Status TracingDos::remove(std::string_view p) {
    auto s = ForwardingDos::remove(p);
    return shown() ? report("41h delete", path(p), s) : s;
}

dos::Status TracingDos::remove_protected(std::string_view p) {
    auto s = ForwardingDos::remove_protected(p);
    return shown() ? report("41h delete protected", path(p), s) : s;
}

dos::Result<std::uint32_t> TracingDos::seek(dos::Handle handle, std::int32_t offset, std::uint8_t method) {
    auto r = ForwardingDos::seek(handle, offset, method);
    return shown() ? report<std::uint32_t>("42h seek",
                                           handle_text(handle) + " offset " + std::to_string(offset) + " method " +
                                               std::to_string(method),
                                           r, position_text)
                   : r;
}

dos::Result<std::uint16_t> TracingDos::get_attributes(std::string_view p) {
    auto r = ForwardingDos::get_attributes(p);
    return shown() ? report<std::uint16_t>("4300h get attributes", path(p), r, attribute_text) : r;
}

dos::Status TracingDos::set_attributes(std::string_view p, std::uint16_t attributes) {
    auto s = ForwardingDos::set_attributes(p, attributes);
    return shown() ? report("4301h set attributes", path(p) + " " + hex(attributes, 2), s) : s;
}

dos::Result<dos::Handle> TracingDos::duplicate(dos::Handle handle) {
    auto r = ForwardingDos::duplicate(handle);
    return shown() ? report<dos::Handle>("45h duplicate", handle_text(handle), r, handle_value) : r;
}

dos::Status TracingDos::find_first(std::string_view pattern, std::uint16_t attributes) {
    auto s = ForwardingDos::find_first(pattern, attributes);
    return shown() ? report("4Eh find first", path(pattern) + " attributes " + hex(attributes, 2), s) : s;
}

dos::Status TracingDos::find_next() {
    auto s = ForwardingDos::find_next();
    return shown() ? report("4Fh find next", "", s) : s;
}

dos::Status TracingDos::rename(std::string_view from, std::string_view to) {
    auto s = ForwardingDos::rename(from, to);
    return shown() ? report("56h rename", path(from) + " to " + path(to), s) : s;
}

dos::Result<dos::FileTime> TracingDos::get_file_time(dos::Handle handle) {
    auto r = ForwardingDos::get_file_time(handle);
    return shown() ? report<dos::FileTime>("5700h get file time", handle_text(handle), r, time_text) : r;
}

dos::Status TracingDos::set_file_time(dos::Handle handle, dos::FileTime when) {
    auto s = ForwardingDos::set_file_time(handle, when);
    return shown() ? report("5701h set file time", handle_text(handle) + " " + time_text(when), s) : s;
}

dos::Status TracingDos::lock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) {
    auto s = ForwardingDos::lock(handle, offset, length);
    return shown() ? report("5C00h lock", region_text(handle, offset, length), s) : s;
}

dos::Status TracingDos::unlock(dos::Handle handle, std::uint32_t offset, std::uint32_t length) {
    auto s = ForwardingDos::unlock(handle, offset, length);
    return shown() ? report("5C01h unlock", region_text(handle, offset, length), s) : s;
}

dos::Status TracingDos::commit(dos::Handle handle) {
    auto s = ForwardingDos::commit(handle);
    return shown() ? report("68h commit", handle_text(handle), s) : s;
}

dos::Result<std::uint8_t> TracingDos::select_disk(std::uint8_t drive) {
    auto r = ForwardingDos::select_disk(drive);
    return shown() ? report<std::uint8_t>("0Eh select disk", "drive " + std::to_string(drive), r, drives_text) : r;
}

std::uint8_t TracingDos::current_disk() {
    const std::uint8_t d = ForwardingDos::current_disk();
    if (shown()) line("19h current disk", "", std::to_string(d));
    return d;
}

dos::Status TracingDos::make_directory(std::string_view p) {
    auto s = ForwardingDos::make_directory(p);
    return shown() ? report("39h make directory", path(p), s) : s;
}

dos::Status TracingDos::remove_directory(std::string_view p) {
    auto s = ForwardingDos::remove_directory(p);
    return shown() ? report("3Ah remove directory", path(p), s) : s;
}

dos::Status TracingDos::change_directory(std::string_view p) {
    auto s = ForwardingDos::change_directory(p);
    return shown() ? report("3Bh change directory", path(p), s) : s;
}

dos::Result<std::string> TracingDos::current_directory(std::uint8_t drive) {
    auto r = ForwardingDos::current_directory(drive);
    return shown() ? report<std::string>("47h current directory", "drive " + std::to_string(drive), r, string_text)
                   : r;
}

dos::Result<std::string> TracingDos::truename(std::string_view p) {
    auto r = ForwardingDos::truename(p);
    return shown() ? report<std::string>("60h true name", path(p), r, string_text) : r;
}

// The services beyond DOS's own are named by what they do.
dos::Result<dos::FileIdentity> TracingDos::file_identity(std::string_view p) {
    auto r = ForwardingDos::file_identity(p);
    return shown() ? report<dos::FileIdentity>("file identity", path(p), r, identity_text) : r;
}

dos::Result<dos::Replacement> TracingDos::create_replacement(std::string_view p,
                                                             std::optional<std::uint16_t> attributes) {
    auto r = ForwardingDos::create_replacement(p, attributes);
    return shown() ? report<dos::Replacement>("create replacement",
                                              path(p) + " attributes " +
                                                  (attributes ? hex(*attributes, 2) : std::string("kept")),
                                              r, replacement_text)
                   : r;
}

dos::Status TracingDos::finish_replacement(dos::Handle handle) {
    auto s = ForwardingDos::finish_replacement(handle);
    return shown() ? report("finish replacement", handle_text(handle), s) : s;
}

dos::Result<std::uint32_t> TracingDos::copy_range(dos::Handle from, dos::Handle to, std::uint32_t length) {
    auto r = ForwardingDos::copy_range(from, to, length);
    return shown() ? report<std::uint32_t>("copy range",
                                           handle_text(from) + " to " + handle_text(to) + " length " +
                                               std::to_string(length),
                                           r, position_text)
                   : r;
}

std::uint8_t TracingDos::sharing_installed() {
    const std::uint8_t answer = ForwardingDos::sharing_installed();
    if (shown()) line("2Fh 1000h sharing installed", "", hex(answer, 2));
    return answer;
}

std::uint16_t TracingDos::dpmi_present() {
    const std::uint16_t answer = ForwardingDos::dpmi_present();
    if (shown()) line("2Fh 1686h DPMI present", "", hex(answer, 4));
    return answer;
}

// --- global heap ---

void HeapTrace::allocated(std::uint16_t flags, std::uint32_t bytes, std::uint16_t handle) {
    if (!tracer_.shows(Channel::Global)) return;
    tracer_.service_line("global alloc " + std::to_string(bytes) + " bytes flags " + hex(flags, 4) + " = " +
                         (handle == 0 ? std::string("failed") : "handle " + hex(handle, 4)));
}

void HeapTrace::freed(std::uint16_t handle, std::uint16_t result) {
    if (!tracer_.shows(Channel::Global)) return;
    tracer_.service_line("global free handle " + hex(handle, 4) + " = " + (result == 0 ? "ok" : "not a block"));
}

// --- common dialogs ---

// A dialog runs the caller's event code while it is open: the exports that
// code calls nest under the dialog's entry line.
bool TracingDialogs::run(std::string_view service, FarPtr record, bool (commdlg::CommonDialogs::*dialog)(FarPtr)) {
    if (!tracer_.shows(Channel::Dialogs)) return (inner_.get()->*dialog)(record);
    tracer_.begin_service("dialog " + std::string(service) + "(" + far_address(record) + ")");
    struct End {
        Tracer& t;
        std::string_view s;
        std::string outcome = "raised";
        ~End() { t.end_service("dialog " + std::string(s) + " = " + outcome); }
    } end{tracer_, service};
    const bool confirmed = (inner_.get()->*dialog)(record);
    end.outcome = confirmed ? "confirmed" : "cancelled or failed";
    return confirmed;
}

bool TracingDialogs::choose_font(FarPtr r) { return run("ChooseFont", r, &CommonDialogs::choose_font); }
bool TracingDialogs::print_dialog(FarPtr r) { return run("PrintDlg", r, &CommonDialogs::print_dialog); }
bool TracingDialogs::get_open_file_name(FarPtr r) {
    return run("GetOpenFileName", r, &CommonDialogs::get_open_file_name);
}
bool TracingDialogs::get_save_file_name(FarPtr r) {
    return run("GetSaveFileName", r, &CommonDialogs::get_save_file_name);
}
bool TracingDialogs::choose_color(FarPtr r) { return run("ChooseColor", r, &CommonDialogs::choose_color); }

std::uint32_t TracingDialogs::extended_error() {
    const std::uint32_t e = inner_->extended_error();
    if (tracer_.shows(Channel::Dialogs)) tracer_.service_line("dialog CommDlgExtendedError = " + hex(e, 4));
    return e;
}

}  // namespace qz::trace
