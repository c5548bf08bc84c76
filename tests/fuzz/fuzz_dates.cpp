// Date texts and the time and date forms: any text is a date or gives 0,
// differences are antisymmetric, the forms keep their length.
#include "dates/date_time_text.h"
#include "tests/fuzz/fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return qz::fuzz::run(data, size, [](FuzzedDataProvider& in, qz::fuzz::World& w) {
        const auto seconds = in.ConsumeIntegral<std::int32_t>();
        const auto packed = in.ConsumeIntegral<std::uint16_t>();
        const std::string first = in.ConsumeRandomLengthString(40);
        const std::string second = in.ConsumeRemainingBytesAsString();
        qz::Library& lib = w.lib();
        lib.set_error_code(12);
        const qz::HostString a = w.variable(first), b = w.variable(second);
        const std::int32_t forward = qz::QZDATEDIFF(lib, a, b);
        const std::int32_t backward = qz::QZDATEDIFF(lib, b, a);
        QZ_FUZZ_EXPECT(forward == -backward);
        QZ_FUZZ_EXPECT(lib.error_code() == 12);
        QZ_FUZZ_EXPECT(w.take(qz::dates::time_string(lib, seconds)).size() == 11);
        QZ_FUZZ_EXPECT(qz::dates::view(qz::dates::packed_date_text(packed)).size() == 10);
        const auto time = qz::dates::packed_time_text(packed);
        QZ_FUZZ_EXPECT(time[2] == ':' && time[5] == ':' && time[10] == 'm');
    });
}
