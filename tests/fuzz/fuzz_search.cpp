// The searches within strings, checked against a plain byte-by-byte scan.
#include "tests/fuzz/fuzz_world.h"

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool same_at(const std::string& t, std::size_t p, const std::string& f, bool folded) {
    for (std::size_t i = 0; i < f.size(); ++i)
        if (folded ? fold(t[p + i]) != fold(f[i]) : t[p + i] != f[i]) return false;
    return true;
}

// 1-based first match at or after s within t[0, limit), last match when backward.
int scan(const std::string& t, const std::string& f, std::size_t s, std::size_t limit, bool folded, bool backward) {
    if (f.empty() || limit < f.size()) return 0;
    int found = 0;
    for (std::size_t p = s; p + f.size() <= limit; ++p) {
        if (!same_at(t, p, f, folded)) continue;
        found = static_cast<int>(p + 1);
        if (!backward) break;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return qz::fuzz::run(data, size, [](FuzzedDataProvider& in, qz::fuzz::World& w) {
        const auto op = in.ConsumeIntegralInRange<int>(0, 5);
        const auto start = in.ConsumeIntegral<std::int16_t>();
        const auto character = in.ConsumeIntegral<std::int16_t>();
        const std::string find = in.ConsumeRandomLengthString(64);
        const std::string text = in.ConsumeRemainingBytesAsString();
        const qz::HostString t = w.variable(text), f = w.variable(find);
        const std::size_t n = text.size();
        const std::size_t s = static_cast<std::uint16_t>(start) == 0 ? 0 : static_cast<std::uint16_t>(start) - 1u;
        auto position = [](std::int16_t r) { return static_cast<int>(static_cast<std::uint16_t>(r)); };
        qz::Library& lib = w.lib();
        switch (op) {
            case 0:
                QZ_FUZZ_EXPECT(position(qz::QZFWDINSTRNS(lib, start, t, f)) == (s < n ? scan(text, find, s, n, true, false) : 0));
                break;
            case 1:
                QZ_FUZZ_EXPECT(position(qz::QZFWDINSTRS(lib, start, t, f)) == (s < n ? scan(text, find, s, n, false, false) : 0));
                break;
            case 2:
                QZ_FUZZ_EXPECT(position(qz::QZBKWDINSTRNS(lib, start, t, f)) == (s < n ? scan(text, find, 0, n - s, true, true) : 0));
                break;
            case 3: {
                const int r = position(qz::QZFWDINSTRCHAR(lib, start, character, t));
                const std::string one(1, static_cast<char>(character));
                QZ_FUZZ_EXPECT(r == (s < n ? scan(text, one, s, n, false, false) : 0));
                break;
            }
            case 4: {
                const int r = position(qz::QZBKWDINSTRCHAR(lib, start, character, t));
                const std::string one(1, static_cast<char>(character));
                QZ_FUZZ_EXPECT(r == (s < n ? scan(text, one, 0, n - s, false, true) : 0));
                break;
            }
            default: {
                // The character list is `find`; `start` goes in by reference.
                auto& memory = w.memory();
                memory.write_i16(w.word(), start);
                const int r = position(qz::QZINSTRLIST(lib, w.word(), f, t));
                int expected = 0;
                std::size_t index = 0;
                for (std::size_t p = s; p < n && expected == 0 && !find.empty(); ++p)
                    if ((index = find.find(text[p])) != std::string::npos) expected = static_cast<int>(p + 1);
                QZ_FUZZ_EXPECT(r == expected);
                const auto which = static_cast<std::uint16_t>(memory.read_i16(w.word()));
                QZ_FUZZ_EXPECT(expected == 0 ? which == static_cast<std::uint16_t>(start) : which == index + 1);
                break;
            }
        }
    });
}
