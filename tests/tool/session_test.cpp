// The tool's session of calls: a word refused before its export runs gives
// back what its arguments made, so a long prompt session of mistakes does
// not use up the caller's memory.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory/address_space.h"
#include "tools/call_syntax.h"
#include "tools/scenario/scenario.h"

namespace qz::testing {
namespace {

TEST(Session, ARefusedWordGivesBackTheRecordsItMade) {
    scenario::ScenarioInstance m(scenario::MachineSetup{});
    tool::Session session(m.library(), m.host());
    const std::size_t blocks = m.machine().memory().block_count();
    // Each refused at its second argument, after the record is laid out.
    for (const char* word : {"QZFILEINFORMATION(@r={file_information: attributes=0x10}, nosuch)",
                             "QZFILEINFORMATION(@r={24: 0=0x10}, nosuch)"}) {
        std::string out, err;
        EXPECT_FALSE(session.run(word, out, err)) << word;
        EXPECT_EQ(m.machine().memory().block_count(), blocks) << word;
    }
    // The same word run keeps its record and its ByVal text.
    std::string out, err;
    ASSERT_TRUE(session.run("QZFILEINFORMATION(@r={file_information: attributes=0x10}, \"x\")", out, err)) << err;
    EXPECT_EQ(m.machine().memory().block_count(), blocks + 2);
}

}  // namespace
}  // namespace qz::testing
