// The LZ expansion library's services: open a possibly compressed file,
// copy it expanded into another, close. Loaded by the library at run time
// under the name "lzexpand.dll".
#pragma once

#include <cstdint>
#include <string_view>

namespace qz::lzexpand {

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
