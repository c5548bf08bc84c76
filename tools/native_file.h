// Native files the tool reads: a script, a scenario file, a file("...") text,
// a scenario bitmap. Only regular files, and none larger than a cap, so
// that a device, a FIFO or a directory named by mistake is refused with the
// reason instead of blocking or filling memory.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace qz::tool {

// The most the tool reads from one native file or takes as one script line.
inline constexpr std::size_t kMaxNativeFile = 64u << 20;

// A native file that cannot be read; the message names the file and says why.
class NativeFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of the regular file at `path`, at most `limit` of them. It is
// opened without blocking (a FIFO opens at once) and refused unless it is a
// regular file, before anything is read.
std::string read_native_file(const std::string& path, std::size_t limit = kMaxNativeFile);

// The lines of a script, each without its line end (LF or CR LF): read as
// they come from a file descriptor (standard input), or of a text read
// whole. No line is longer than kMaxNativeFile.
class LineReader {
public:
    LineReader(int fd, std::string source) : fd_(fd), source_(std::move(source)) {}
    explicit LineReader(std::string text) : fd_(-1), buffer_(std::move(text)), ended_(true) {}
    // The next line; false at the end of input. A read error or an
    // over-long line is a NativeFileError.
    bool next(std::string& line);

private:
    void fill();
    int fd_;
    std::string source_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool ended_ = false;
};

}  // namespace qz::tool
