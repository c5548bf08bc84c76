// The LZ expansion library's services: open a possibly compressed file,
// copy it expanded into another, close. Loaded by the library at run time
// under the name "lzexpand.dll".
#pragma once

#include <cstdint>
#include <string_view>

namespace qz::lzexpand {

// The library's error results (negative, so never a handle).
inline constexpr std::int16_t LZERROR_BADINHANDLE = -1;   // also: the file could not be opened
inline constexpr std::int16_t LZERROR_BADOUTHANDLE = -2;
inline constexpr std::int16_t LZERROR_READ = -3;          // a read failed or the compressed data is not valid
inline constexpr std::int16_t LZERROR_WRITE = -4;         // a write failed or the disk is full
inline constexpr std::int16_t LZERROR_GLOBALLOC = -5;     // no memory, or every LZ handle in use
inline constexpr std::int16_t LZERROR_GLOBLOCK = -6;
inline constexpr std::int16_t LZERROR_BADVALUE = -7;
inline constexpr std::int16_t LZERROR_UNKNOWNALG = -8;

// Open styles: the DOS access and sharing bits, and the actions.
inline constexpr std::uint16_t OF_READ = 0x0000;
inline constexpr std::uint16_t OF_WRITE = 0x0001;
inline constexpr std::uint16_t OF_READWRITE = 0x0002;
inline constexpr std::uint16_t OF_SHARE_COMPAT = 0x0000;
inline constexpr std::uint16_t OF_SHARE_EXCLUSIVE = 0x0010;
inline constexpr std::uint16_t OF_SHARE_DENY_WRITE = 0x0020;
inline constexpr std::uint16_t OF_SHARE_DENY_READ = 0x0030;
inline constexpr std::uint16_t OF_SHARE_DENY_NONE = 0x0040;
inline constexpr std::uint16_t OF_PARSE = 0x0100;
inline constexpr std::uint16_t OF_DELETE = 0x0200;
inline constexpr std::uint16_t OF_VERIFY = 0x0400;
inline constexpr std::uint16_t OF_CANCEL = 0x0800;
inline constexpr std::uint16_t OF_CREATE = 0x1000;
inline constexpr std::uint16_t OF_PROMPT = 0x2000;
inline constexpr std::uint16_t OF_EXIST = 0x4000;
inline constexpr std::uint16_t OF_REOPEN = 0x8000;

// Handles of compressed files opened for reading: kFirstLzHandle and up,
// kMaxLzFiles of them at a time. Every other handle is a DOS handle.
inline constexpr std::int16_t kFirstLzHandle = 400;
inline constexpr int kMaxLzFiles = 16;

class LzExpand {
public:
    virtual ~LzExpand() = default;
    // LZOpenFile: a handle (>= 0) or a negative LZ error code.
    virtual std::int16_t open_file(std::string_view path, std::uint16_t style) = 0;
    // LZCopy: bytes written to the destination, or a negative LZ error code.
    virtual std::int32_t copy(std::int16_t source, std::int16_t destination) = 0;
    virtual void close(std::int16_t handle) = 0;  // LZClose
};

}  // namespace qz::lzexpand
