#include "platform/dos/dos_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/dos/dos.h"

namespace qz::dos {
namespace {

constexpr const char* kXattrName = "user.DOSATTRIB";
constexpr std::uint8_t kKeptBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

std::optional<std::uint8_t> parse_dosattrib(const char* text, ssize_t length) {
    if (length < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    unsigned value = 0;
    bool any = false;
    for (ssize_t i = 2; i < length && text[i] != '\0'; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        value = (value << 4 | digit) & 0xFFFFFFu;
        any = true;
    }
    if (!any) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<std::uint8_t> stored_bits(const std::string& native_path) {
    int error = 0;
    return read_stored_attributes(native_path, error);
}

std::uint8_t default_bits(const struct stat& info) { return S_ISDIR(info.st_mode) ? 0 : kAttrArchive; }

}  // namespace

std::optional<std::uint8_t> read_stored_attributes(const std::string& native_path, int& error) {
    char text[64];
    const ssize_t length = getxattr(native_path.c_str(), kXattrName, text, sizeof text);
    if (length < 0) error = errno;
    if (length <= 0) return std::nullopt;
    return parse_dosattrib(text, length);
}

std::uint8_t read_attributes(const std::string& native_path, const struct stat& info, std::string_view native_name) {
    return attributes_from(info, stored_bits(native_path), native_name);
}

std::uint8_t attributes_from(const struct stat& info, std::optional<std::uint8_t> stored, std::string_view native_name) {
    const bool directory = S_ISDIR(info.st_mode);
    std::uint8_t attributes = stored ? *stored & (kAttrHidden | kAttrSystem | kAttrArchive) : default_bits(info);
    if (directory) {
        attributes |= kAttrDirectory;
        if (stored) attributes |= *stored & kAttrReadOnly;  // directories keep it in the attribute only
    } else if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        attributes |= kAttrReadOnly;
    }
    if (!native_name.empty() && native_name[0] == '.' && native_name != "." && native_name != "..")
        attributes |= kAttrHidden;
    return attributes;
}

int write_attributes(const std::string& native_path, const struct stat& info, std::uint8_t attributes) {
    attributes &= kKeptBits;
    const bool directory = S_ISDIR(info.st_mode);
    const mode_t old_mode = info.st_mode & 07777;
    mode_t new_mode = old_mode;
    if (!directory) {
        if (attributes & kAttrReadOnly) new_mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
        else if ((new_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) new_mode |= S_IWUSR;
    }
    const std::uint8_t bits = attributes & (directory ? kKeptBits : kKeptBits & ~kAttrReadOnly);
    const bool has_stored = stored_bits(native_path).has_value();
    mode_t mode = old_mode;
    if (has_stored || bits != default_bits(info)) {
        // The host lets even the owner write user attributes only while the
        // entry is writable: lift its write permission for that, and put it
        // back on failure, so that a refused change changes nothing.
        const bool lift = (old_mode & S_IWUSR) == 0;
        if (lift) {
            if (chmod(native_path.c_str(), old_mode | S_IWUSR) != 0) return errno;
            mode = old_mode | S_IWUSR;
        }
        char text[16];
        const int length = std::snprintf(text, sizeof text, "0x%x",
                                         static_cast<unsigned>(attributes | (directory ? kAttrDirectory : 0)));
        if (setxattr(native_path.c_str(), kXattrName, text, static_cast<std::size_t>(length), 0) != 0 &&
            errno != ENOTSUP && errno != EOPNOTSUPP) {  // not kept on this file system: no error
            const int error = errno;
            if (lift) chmod(native_path.c_str(), old_mode);
            return error;
        }
    }
    if (mode != new_mode && chmod(native_path.c_str(), new_mode) != 0) return errno;
    return 0;
}

int copy_stored_attributes(const std::string& from_path, int to_fd) {
    char text[64];
    const ssize_t length = getxattr(from_path.c_str(), kXattrName, text, sizeof text);
    if (length <= 0) return 0;
    if (fsetxattr(to_fd, kXattrName, text, static_cast<std::size_t>(length), 0) != 0 && errno != ENOTSUP &&
        errno != EOPNOTSUPP)
        return errno;
    return 0;
}

void mark_archive(int fd) {
    char text[64];
    const ssize_t length = fgetxattr(fd, kXattrName, text, sizeof text);
    if (length <= 0) return;  // no attribute: the file reads as archive already
    const auto stored = parse_dosattrib(text, length);
    if (!stored || (*stored & kAttrArchive)) return;
    char updated[16];
    const int written = std::snprintf(updated, sizeof updated, "0x%x", static_cast<unsigned>(*stored | kAttrArchive));
    fsetxattr(fd, kXattrName, updated, static_cast<std::size_t>(written), 0);
}

}  // namespace qz::dos
