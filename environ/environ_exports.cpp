// Environment queries that are a thin layer over one platform service each:
// bit tests, the Windows version, the program's own file name, the Windows
// and system directories, clearing list and combo boxes, the Insert key's
// toggle. None of them touches the library error code.
#include <algorithm>

#include "frame/export_impl.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/address_space.h"
#include "platform/user/user.h"

namespace qz::impl {

namespace {

// Only the low 4 bits of the bit number count.
std::uint16_t bit_mask(std::int16_t bit_number) {
    return static_cast<std::uint16_t>(1u << (static_cast<std::uint16_t>(bit_number) & 15));
}

// The file name of the module of the window's instance, in the scratch
// buffer; its length.
std::uint16_t module_file_name_of(Library& lib, std::int16_t window) {
    const user::Instance instance =
        lib.user().window_word(static_cast<user::Window>(window), user::GWW_HINSTANCE);
    return lib.kernel().get_module_file_name(instance, lib.scratch());
}

std::int16_t send_to_control(Library& lib, std::int16_t window, std::uint16_t message) {
    return static_cast<std::int16_t>(
        lib.user().send_message(static_cast<user::Window>(window), message, 0, 0));
}

constexpr std::uint8_t kInsertKey = 0x2D;
constexpr std::uint8_t kToggleBit = 0x01;
constexpr std::uint32_t kKeyStateParagraphs = sizeof(user::KeyboardState) / 16;

}  // namespace

std::int16_t QZSETBIT(Library& lib, std::int16_t bit_number, FarPtr target) {
    const std::uint16_t mask = bit_mask(bit_number);
    lib.memory().write_u16(target, static_cast<std::uint16_t>(lib.memory().read_u16(target) | mask));
    return static_cast<std::int16_t>(mask);
}

std::int16_t QZBITSTATE(Library& lib, std::int16_t bit_number, FarPtr target) {
    return (lib.memory().read_u16(target) & bit_mask(bit_number)) != 0 ? -1 : 0;
}

std::int16_t QZWINVERSION(Library& lib, FarPtr major, FarPtr minor) {
    // Both places are checked before either is written.
    (void)lib.memory().span(major, 2);
    (void)lib.memory().span(minor, 2);
    const std::uint32_t version = lib.kernel().version();
    const std::uint16_t major_version = version & 0xFF;
    const std::uint16_t minor_version = (version >> 8) & 0xFF;
    lib.memory().write_u16(major, major_version);
    lib.memory().write_u16(minor, minor_version);
    return static_cast<std::int16_t>(100 * major_version + minor_version);
}

HostString QZEXENAME(Library& lib, std::int16_t window) {
    return lib.scratch_result(module_file_name_of(lib, window));
}

HostString QZEXEPATH(Library& lib, std::int16_t window) {
    const std::uint16_t length = module_file_name_of(lib, window);
    const auto name = lib.scratch().first(length);
    const auto last_backslash = std::find(name.rbegin(), name.rend(), '\\');
    if (last_backslash == name.rend()) return lib.empty_result();
    return lib.scratch_result(static_cast<std::size_t>(name.rend() - last_backslash - 1));
}

HostString QZWINDIR(Library& lib) {
    return lib.scratch_result(lib.kernel().get_windows_directory(lib.scratch()));
}

HostString QZSYSTEMDIR(Library& lib) {
    return lib.scratch_result(lib.kernel().get_system_directory(lib.scratch()));
}

std::int16_t QZLBOXCLEAR(Library& lib, std::int16_t window) {
    return send_to_control(lib, window, user::LB_RESETCONTENT);
}

std::int16_t QZCBOXCLEAR(Library& lib, std::int16_t window) {
    return send_to_control(lib, window, user::CB_RESETCONTENT);
}

std::int16_t QZINSERTOFF(Library& lib) {
    Library::ScopedBlock block(lib, kKeyStateParagraphs);
    if (!block) return -1;
    user::User& user = lib.user();
    user::KeyboardState state{};
    user.get_keyboard_state(state);
    const auto table = lib.memory().span(block.address(), static_cast<std::uint32_t>(state.size()));
    std::copy(state.begin(), state.end(), table.begin());
    table[kInsertKey] = static_cast<std::uint8_t>(table[kInsertKey] & ~kToggleBit);
    std::copy(table.begin(), table.end(), state.begin());
    user.set_keyboard_state(state);
    return 0;
}

}  // namespace qz::impl
