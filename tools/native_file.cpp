#include "tools/native_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/confined_open.h"

namespace qz::tool {

namespace {

constexpr std::size_t kChunk = 64u << 10;

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISCHR(mode)) return "it is a character device";
    if (S_ISBLK(mode)) return "it is a block device";
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::string read_native_file(const std::string& path, std::size_t limit) {
    const auto refused = [&](const std::string& why) {
        return NativeFileError("cannot read the native file '" + path + "': " + why);
    };
    // Not blocking: opening a FIFO waits for no writer, and a read that
    // would wait fails instead.
    const dos::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) throw refused(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw refused(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw refused(kind_of(st.st_mode) + ", not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > limit) throw refused("it is larger than " + mib(limit));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::string chunk(kChunk, '\0');
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) throw refused("reading it would wait");
        if (n < 0) throw refused(std::strerror(errno));
        if (n == 0) return bytes;
        // A file that grows while it is read is held to the cap too.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) throw refused("it is larger than " + mib(limit));
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

void LineReader::fill() {
    std::string chunk(kChunk, '\0');
    for (;;) {
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever opened it: wait.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                throw NativeFileError("cannot read " + source_ + ": " + std::strerror(errno));
            continue;
        }
        if (n < 0) throw NativeFileError("cannot read " + source_ + ": " + std::strerror(errno));
        if (n == 0) ended_ = true;
        buffer_.append(chunk.data(), static_cast<std::size_t>(n));
        return;
    }
}

bool LineReader::next(std::string& line) {
    const auto take = [&](std::size_t stop) {
        if (stop - start_ > kMaxNativeFile) throw NativeFileError(source_ + ": a line is longer than " + mib(kMaxNativeFile));
        line.assign(buffer_, start_, stop - start_);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    };
    std::size_t searched = start_;
    for (;;) {
        const std::size_t end = buffer_.find('\n', searched);
        if (end != std::string::npos) {
            take(end);
            start_ = end + 1;
            return true;
        }
        if (ended_) {
            if (start_ >= buffer_.size()) return false;
            take(buffer_.size());
            start_ = buffer_.size();
            return true;
        }
        if (buffer_.size() - start_ > kMaxNativeFile)
            throw NativeFileError(source_ + ": a line is longer than " + mib(kMaxNativeFile));
        buffer_.erase(0, start_);
        start_ = 0;
        searched = buffer_.size();
        fill();
    }
}

}  // namespace qz::tool
