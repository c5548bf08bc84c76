// The form description file as it is built, in memory: little-endian
// words and counted texts appended in file order. The file is written only
// once the whole image is made, so a control model that cannot be read
// leaves the file system as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qz::formexport {

class FormImage {
public:
    void put16(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void put32(std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v));
        put16(static_cast<std::uint16_t>(v >> 16));
    }
    // Appended byte by byte (a range insert of a short constant text
    // trips a false overflow warning of GCC 12).
    void bytes(std::span<const std::uint8_t> data) {
        bytes_.reserve(bytes_.size() + data.size());
        for (std::uint8_t b : data) bytes_.push_back(b);
    }
    void bytes(std::string_view data) {
        bytes_.reserve(bytes_.size() + data.size());
        for (char c : data) bytes_.push_back(static_cast<std::uint8_t>(c));
    }
    // A 16-bit byte count, then the bytes. Every text read from emulated
    // memory lies within one 64 KB segment, so its count fits.
    void counted(std::span<const std::uint8_t> text) {
        put16(static_cast<std::uint16_t>(text.size()));
        bytes(text);
    }
    void counted(std::string_view text) {
        put16(static_cast<std::uint16_t>(text.size()));
        bytes(text);
    }
    // Overwrites a word already written (a count known only later).
    void patch16(std::size_t at, std::uint16_t v) {
        bytes_[at] = static_cast<std::uint8_t>(v);
        bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> data() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace qz::formexport
