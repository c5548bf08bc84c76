// Decimal text reading and the byte image conversions, on texts that end
// exactly at the end of their segment.
#include <cstring>

#include "tests/fuzz/fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return qz::fuzz::run(data, size, [](FuzzedDataProvider& in, qz::fuzz::World& w) {
        const auto op = in.ConsumeIntegralInRange<int>(0, 3);
        const std::string text = in.ConsumeRemainingBytesAsString();
        qz::Library& lib = w.lib();
        switch (op) {
            case 0: {
                const std::int32_t v = qz::QZVALLONG(lib, w.variable(text));
                QZ_FUZZ_EXPECT(lib.error_code() == 0 || (lib.error_code() == -1 && v == 0));
                break;
            }
            case 1: {
                const qz::FarPtr at = w.at_segment_end(text);
                const std::int32_t l = qz::CVL(lib, at);
                const std::int16_t i = qz::CVI(lib, at);
                QZ_FUZZ_EXPECT(static_cast<std::uint16_t>(l) == static_cast<std::uint16_t>(i));
                std::uint32_t expected = 0;
                std::memcpy(&expected, text.data(), std::min<std::size_t>(text.size(), 4));
                QZ_FUZZ_EXPECT(text.empty() || static_cast<std::uint32_t>(l) == expected);
                break;
            }
            case 2: {
                const qz::FarPtr at = w.at_segment_end(text);
                qz::CVS(lib, at, qz::ResultArea{w.word().offset()});
                break;
            }
            default: {
                std::int32_t v = 0;
                std::memcpy(&v, text.data(), std::min<std::size_t>(text.size(), 4));
                const std::string image = w.take(qz::MKL(lib, v));
                QZ_FUZZ_EXPECT(image.size() == 4);
                QZ_FUZZ_EXPECT(qz::CVL(lib, w.at_segment_end(image)) == v);
                const std::string short_image = w.take(qz::MKI(lib, static_cast<std::int16_t>(v)));
                QZ_FUZZ_EXPECT(qz::CVI(lib, w.at_segment_end(short_image)) == static_cast<std::int16_t>(v));
                break;
            }
        }
    });
}
