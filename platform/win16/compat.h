// What the library's sources take from the GNU C library and the 32-bit
// Windows run time lacks; included first in every source of the cross build.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstring>

inline void* memrchr(const void* s, int c, std::size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(s) + n;
    while (n-- > 0)
        if (*--p == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p);
    return nullptr;
}

inline void* memmem(const void* haystack, std::size_t n, const void* needle, std::size_t m) {
    if (m == 0) return const_cast<void*>(haystack);
    const unsigned char* h = static_cast<const unsigned char*>(haystack);
    const unsigned char* first = static_cast<const unsigned char*>(needle);
    for (std::size_t i = 0; m <= n && i <= n - m; ++i) {
        const void* at = std::memchr(h + i, *first, n - m - i + 1);
        if (at == nullptr) return nullptr;
        i = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - h);
        if (std::memcmp(h + i, needle, m) == 0) return const_cast<unsigned char*>(h + i);
    }
    return nullptr;
}
#endif
