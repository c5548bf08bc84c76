#include "tests/support/fixture.h"

namespace qz::testing {
namespace {
class FrameSmoke : public LibraryTest {};
TEST_F(FrameSmoke, ErrorText) {
    EXPECT_EQ(take(QZTORVELERRORTEXT(lib(), 258)), "File not found");
}
}  // namespace
}  // namespace qz::testing
