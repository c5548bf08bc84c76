// Every built export, called many times with arguments good and bad: each
// call returns, nothing leaks, the block table stays within its 50 slots
// and exit gives every block back.
#include <cstdlib>
#include <random>

#include "host/reference_program.h"

#include "platform/machine_config.h"
#include "platform/memory/global_heap.h"
#include "tests/support/random_calls.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

class RandomCallsTest : public ::testing::TestWithParam<unsigned> {};

// QZ_RANDOM_CALLS and QZ_RANDOM_SEED_BASE let a longer hunt run the same
// test: more calls per seed, other seeds.
unsigned from_environment(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

TEST_P(RandomCallsTest, EveryCallReturnsAndNothingLeaks) {
    MemoryDir dir;
    MachineConfig config = config_with_drive_c(dir);  // no other drive: files stay in `dir`
    config.memory_budget = 16u << 20;
    Environment env(config);
    host::install_reference_program(env.machine);
    std::mt19937 random(GetParam() + from_environment("QZ_RANDOM_SEED_BASE", 0));
    const unsigned call_count = from_environment("QZ_RANDOM_CALLS", 4000);
    std::size_t strings_before = 0;
    const std::size_t heap_blocks_at_start = env.machine.global_heap().block_count();
    {
        RandomCalls calls(env.lib, env.host, [&] { return static_cast<std::uint32_t>(random()); });
        strings_before = env.host.live_strings();
        for (unsigned i = 0; i < call_count; ++i) {
            std::string_view name;
            EXPECT_NO_THROW(name = calls.call_one()) << "call " << i << " after " << name;
            ASSERT_LE(env.lib.blocks_in_use(), Library::kBlockSlots);
        }
        EXPECT_EQ(env.host.live_strings(), strings_before) << "String results or variables leaked";
    }
    EXPECT_EQ(env.lib.exit(), 1);
    EXPECT_EQ(env.lib.blocks_in_use(), 0u);
    EXPECT_EQ(env.machine.global_heap().block_count(), heap_blocks_at_start)
        << "every block the families took is given back at exit";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomCallsTest, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace qz::testing
