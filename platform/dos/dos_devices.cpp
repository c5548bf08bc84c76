#include "platform/dos/dos_devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos_names.h"

namespace qz::dos {

Device device_named(std::string_view name) {
    const std::string_view written = name.substr(0, name.find('.'));
    if (written.size() < 3 || written.size() > 6) return Device::kNone;  // NUL to CLOCK$
    const std::string stem = upper_ascii(written);
    if (stem == "NUL") return Device::kNull;
    if (stem == "CON") return Device::kConsole;
    static constexpr const char* kOthers[] = {"AUX", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* other : kOthers)
        if (stem == other) return Device::kUnavailable;
    return Device::kNone;
}

OpenFilePtr open_device(Device device, std::uint8_t access) {
    auto file = std::make_shared<OpenFile>();
    file->seekable = false;
    file->access = access;
    if (device == Device::kNull) {
        file->fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    } else if (device == Device::kConsole) {
        file->fd = ::fcntl(access == kAccessRead ? STDIN_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        file->owns_fd = false;
        file->device_unavailable = true;
        return file;
    }
    return file->fd >= 0 ? file : nullptr;
}

}  // namespace qz::dos
