// The string transforms: any text, any arguments, results within their
// limits and consistent with the text they came from.
#include "tests/fuzz/fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return qz::fuzz::run(data, size, [](FuzzedDataProvider& in, qz::fuzz::World& w) {
        const auto op = in.ConsumeIntegralInRange<int>(0, 9);
        const auto a = in.ConsumeIntegral<std::int16_t>();
        const auto b = in.ConsumeIntegral<std::int16_t>();
        const std::string second = in.ConsumeRandomLengthString(32);
        const std::string third = in.ConsumeRandomLengthString(32);
        const std::string text = in.ConsumeRemainingBytesAsString();
        const qz::HostString t = w.variable(text);
        qz::Library& lib = w.lib();
        constexpr std::size_t kLimit = qz::Library::kScratchSize;
        switch (op) {
            case 0:
            case 1:
            case 2: {
                const qz::HostString r = op == 0 ? qz::QZLTRIMM(lib, t) : op == 1 ? qz::QZRTRIMM(lib, t) : qz::QZLRTRIMM(lib, t);
                const std::string out = w.take(r);
                QZ_FUZZ_EXPECT(text.find(out) != std::string::npos);
                QZ_FUZZ_EXPECT(w.host().text(t) == text);
                break;
            }
            case 3: {
                const std::string out = w.take(qz::QZREPLACESTR(lib, w.word(), t, w.variable(second), w.variable(third)));
                QZ_FUZZ_EXPECT(second.empty() ? out == text : out.size() <= kLimit);
                QZ_FUZZ_EXPECT(lib.error_code() == 0 || lib.error_code() == -1);
                break;
            }
            case 4: {
                const std::string out = w.take(qz::QZREPLACECHAR(lib, t, a, b));
                QZ_FUZZ_EXPECT(out.size() == std::min(text.size(), kLimit));
                break;
            }
            case 5:
                qz::QZUPPERCASE(lib, t);
                QZ_FUZZ_EXPECT(w.host().text(t).size() == text.size());
                break;
            case 6: {
                const std::int16_t left = qz::QZASCIILEFT(lib, t);
                const std::int16_t right = qz::QZASCIIRIGHT(lib, t);
                const std::int16_t mid = qz::QZASCIIMID(lib, t, a);
                QZ_FUZZ_EXPECT(text.empty() ? left == -1 && right == -1 : left == static_cast<std::uint8_t>(text.front()));
                QZ_FUZZ_EXPECT(mid >= -1 && mid <= 255);
                break;
            }
            case 7: {
                const std::string out = w.take(qz::QZEXPANDEDTAB(lib, t, a));
                QZ_FUZZ_EXPECT(out.size() <= kLimit);
                QZ_FUZZ_EXPECT(out.find('\t') == std::string::npos);
                break;
            }
            default: {
                const std::string token = w.take(qz::QZREMOVETOKEN(lib, t, w.variable(second)));
                const std::string rest = w.host().text(t);
                QZ_FUZZ_EXPECT(token.size() <= kLimit / 2);
                QZ_FUZZ_EXPECT(rest.size() <= text.size());
                // What is left is always the end of the text it came from.
                QZ_FUZZ_EXPECT(text.compare(text.size() - rest.size(), rest.size(), rest) == 0);
                break;
            }
        }
    });
}
