// A small encoder of the SZDD compressed-file format, for tests that need
// real compressed files: the 14-byte header and greedy LZSS.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lzexpand/lz_library.h"

namespace qz::testing {

inline std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24 & 0xFF)};
}

inline std::string szdd_header(std::uint32_t expanded_length, char method = 'A', char missing = 'T') {
    return std::string(lzexpand::kSzddMagic) + method + missing + le32(expanded_length);
}

// Greedy LZSS as the compression utility writes it: a 4096-byte ring of
// blanks, writing from 4096 - 16; a flag byte per eight tokens, bit set for
// a literal; a match is 12 bits of ring position and 4 bits of length - 3.
inline std::string lzss(std::string_view data) {
    std::array<char, 4096> ring;
    ring.fill(' ');
    std::size_t pos = 4096 - 16;
    std::string out;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::size_t flag_at = out.size();
        out.push_back(0);
        for (int bit = 0; bit < 8 && i < data.size(); ++bit) {
            const std::size_t longest = std::min<std::size_t>(18, data.size() - i);
            std::size_t best_len = 0, best_at = 0;
            for (std::size_t at = 0; at < 4096; ++at) {
                std::size_t n = 0;
                while (n < longest) {
                    // Bytes of this very match are in the ring by the time
                    // the expander reads them.
                    const std::size_t from = (at + n) & 4095;
                    const std::size_t ahead = (from - pos) & 4095;
                    const char c = ahead < n ? data[i + ahead] : ring[from];
                    if (c != data[i + n]) break;
                    ++n;
                }
                if (n > best_len) best_len = n, best_at = at;
            }
            if (best_len >= 3) {
                out.push_back(static_cast<char>(best_at & 0xFF));
                out.push_back(static_cast<char>((best_at >> 4 & 0xF0) | (best_len - 3)));
            } else {
                best_len = 1;
                out[flag_at] = static_cast<char>(out[flag_at] | 1 << bit);
                out.push_back(data[i]);
            }
            for (std::size_t k = 0; k < best_len; ++k) ring[(pos + k) & 4095] = data[i + k];
            pos = (pos + best_len) & 4095;
            i += best_len;
        }
    }
    return out;
}

inline std::string compressed(std::string_view data) {
    return szdd_header(static_cast<std::uint32_t>(data.size())) + lzss(data);
}

// A compressed file of literals only (a flag byte of eight literals before
// every eight bytes): made in one pass however large, expanded token by
// token as any other.
inline std::string compressed_as_literals(std::string_view data) {
    std::string out = szdd_header(static_cast<std::uint32_t>(data.size()));
    out.reserve(out.size() + data.size() + data.size() / 8 + 1);
    for (std::size_t i = 0; i < data.size(); i += 8) {
        out.push_back(static_cast<char>(0xFF));
        out.append(data.substr(i, 8));
    }
    return out;
}

// Text lines with some binary runs, `size` bytes: data that compresses about
// as the files of a setup disk do.
inline std::string setup_like_data(std::size_t size) {
    std::string data;
    data.reserve(size + 400);
    for (long long i = 0; data.size() < size; ++i) {
        data += "record " + std::to_string(i * 7919 % 100003) + " of the setup data\r\n";
        if (i % 50 == 0)
            for (long long j = 0; j < 300; ++j) data.push_back(static_cast<char>((i * 31 + j * j) % 256));
    }
    data.resize(size);
    return data;
}

}  // namespace qz::testing
