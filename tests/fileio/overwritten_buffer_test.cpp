// A program writes garbage over a line buffer's header (any export that
// writes where the caller says can do that): every later call on the file
// returns, the reader never runs wild or loops, repositioning starts the
// file afresh, and closing gives the buffer back.
#include <vector>

#include "fileio/fileio_state.h"
#include "platform/memory/address_space.h"
#include "tests/fileio/fileio_fixture.h"

namespace qz::testing {
namespace {

namespace lb = fileio::line_buffer;

class OverwrittenBuffer : public FileIoTest {
protected:
    std::uint16_t buffer_of(std::int16_t h) { return fileio::find_line_buffer(lib(), static_cast<dos::Handle>(h)); }
    std::size_t slots_of(std::int16_t h) {
        std::size_t n = 0;
        for (const fileio::BufferSlot& s : fileio::state(lib()).buffers) n += s.handle == static_cast<dos::Handle>(h);
        return n;
    }
};

constexpr std::uint32_t kOtherFilesHandle = 0x10000;  // a value the test puts in

struct HeaderCase {
    const char* what;
    std::uint16_t field;
    std::uint32_t value;
    bool wide;  // the 32-bit position
};

TEST_F(OverwrittenBuffer, GarbageInAnyHeaderFieldIsSurvived) {
    std::string file;
    for (int i = 0; i < 900; ++i) file += "line " + std::to_string(i) + "\r\n";  // over one block
    put("G.TXT", file);
    put("O.TXT", "other 1\r\nother 2\r\nother 3\r\n");
    const HeaderCase cases[] = {
        {"owner names the other file", lb::kOwner, kOtherFilesHandle, false},
        {"owner 0", lb::kOwner, 0, false},
        {"owner 0xFFFF", lb::kOwner, 0xFFFF, false},
        {"position at 4 GB - 1", lb::kPosition, 0xFFFFFFFF, true},
        {"position far past the end", lb::kPosition, 0x7FFFFFF0, true},
        {"end state positive", lb::kEndState, 5, false},
        {"end state most negative", lb::kEndState, 0x8000, false},
        {"read index at the end of the data", lb::kReadIndex, lb::kDataSize, false},
        {"read index past the block", lb::kReadIndex, 0xFFFF, false},
        {"remaining past the block", lb::kRemaining, 0x7FFF, false},
        {"remaining -1", lb::kRemaining, 0xFFFF, false},
        {"remaining most negative", lb::kRemaining, 0x8000, false},
        {"remaining one byte more than the data", lb::kRemaining, lb::kDataSize + 1, false},
    };
    for (const HeaderCase& c : cases) {
        const std::size_t blocks = lib().blocks_in_use();
        const std::int16_t h = open_read("G.TXT");
        const std::int16_t other = open_read("O.TXT");
        ASSERT_EQ(read_line(h).first, "line 0") << c.what;
        ASSERT_EQ(read_line(other).first, "other 1") << c.what;
        const FarPtr field(buffer_of(h), c.field);
        if (c.wide)
            memory().write_u32(field, c.value);
        else
            memory().write_u16(field, static_cast<std::uint16_t>(c.value == kOtherFilesHandle ? other : c.value));

        // Each call returns whatever the garbage makes of it; a bounded
        // number of them reads no more than the file holds.
        for (int call = 0; call < 1000; ++call) {
            const auto [line, status] = read_line(h);
            if (status != 0) break;
            EXPECT_LE(line.size(), lb::kDataSize) << c.what;
        }
        EXPECT_EQ(read_line(other).first, "other 2") << c.what << ": the other file's buffer is untouched";
        EXPECT_EQ(QZSETFILEPOINTER(lib(), 0, h), 0) << c.what;
        EXPECT_EQ(read_line(h).first, "line 0") << c.what << ": repositioned, the file starts afresh";
        EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0) << c.what;
        EXPECT_EQ(slots_of(h), 0u) << c.what << ": every buffer slot of the file is given back";
        EXPECT_EQ(read_line(other).first, "other 3") << c.what;
        EXPECT_EQ(QZCLOSEFILEM(lib(), other), 0) << c.what;
        EXPECT_EQ(lib().blocks_in_use(), blocks) << c.what;
    }
}

// A buffer whose owner word was overwritten is no longer found, so the next
// read attaches another; over and over, that never costs more than the
// table's ten slots, and closing the file frees them all.
TEST_F(OverwrittenBuffer, RepeatedOwnerOverwritesAreBoundedAndFreedByClose) {
    put("W.TXT", "one\r\ntwo\r\n");
    const std::size_t blocks = lib().blocks_in_use();
    const std::int16_t h = open_read("W.TXT");
    for (int round = 0; round < 12; ++round) {
        const auto [line, status] = read_line(h);
        if (status == 0) {
            EXPECT_EQ(line, "one");
        }
        if (const std::uint16_t buffer = buffer_of(h); buffer != 0) memory().write_u16(FarPtr(buffer, lb::kOwner), 0);
    }
    EXPECT_LE(slots_of(h), std::size_t{fileio::State::kBufferSlots});
    EXPECT_EQ(QZCLOSEFILEM(lib(), h), 0);
    EXPECT_EQ(slots_of(h), 0u);
    EXPECT_EQ(lib().blocks_in_use(), blocks);
    // The table is whole again: ten other files each get a buffer.
    std::vector<std::int16_t> handles;
    for (int i = 0; i < fileio::State::kBufferSlots; ++i) {
        handles.push_back(open_read("W.TXT"));
        EXPECT_EQ(read_line(handles.back()).first, "one");
    }
    for (std::int16_t each : handles) QZCLOSEFILEM(lib(), each);
}

}  // namespace
}  // namespace qz::testing
