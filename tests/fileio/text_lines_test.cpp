#include <sys/stat.h>

#include <vector>

#include "fileio/fileio_state.h"
#include "platform/memory/address_space.h"
#include "tests/fileio/fileio_fixture.h"

namespace qz::testing {
namespace {

class TextLines : public FileIoTest {
protected:
    // Every line of the file until the reader reports the end.
    std::vector<std::string> all_lines(std::string_view file) {
        const std::int16_t h = open_read(file);
        EXPECT_GT(h, 0);
        std::vector<std::string> lines;
        for (int guard = 0; guard < 100000; ++guard) {
            auto [line, status] = read_line(h);
            if (status != 0) {
                EXPECT_EQ(status, -1);
                EXPECT_EQ(line, "");
                end_code = ecode();
                break;
            }
            lines.push_back(line);
        }
        QZCLOSEFILEM(lib(), h);
        return lines;
    }
    std::int32_t count(std::string_view file) { return QZFILELINECOUNT(lib(), name(file)); }

    std::int16_t end_code = 0;
};

// A FIFO exists only among this computer's files.
class TextLinesOnDisk : public TextLines {
protected:
    TextLinesOnDisk() { on_disk_ = true; }
};

struct LinesCase {
    const char* what;
    std::string contents;
    std::vector<std::string> lines;
    std::int32_t count;  // -1: no CR in the file
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST_F(TextLines, LinesAndCountsOfFileContents) {
    const LinesCase cases[] = {
        {"CR LF", "A\r\nB\r\n", {"A", "B"}, 2},
        {"last line without CR", "A\r\nB", {"A", "B"}, 1},
        {"LF only", "A\nB\nC\n", {"A\nB\nC\n"}, -1},
        {"CR only drops the next first byte", "A\rB\rC", {"A", ""}, 2},
        {"Ctrl-Z ends the data", "A\r\n\x1A" "B\r\n", {"A"}, 2},
        {"empty lines", "\r\n\r\nX\r\n", {"", "", "X"}, 3},
        {"empty file", "", {}, -1},
        {"CR as last byte", "A\r", {"A"}, 1},
        {"CR then Ctrl-Z", "A\r\x1A" "B", {"A"}, 1},
        {"CR at end of first block", repeat('x', 8191) + "\r\nY\r\n", {repeat('x', 8191), "Y"}, 2},
        {"CR at end of a later block", "A\r\n" + repeat('b', 8191) + "\r\nZ", {"A", repeat('b', 8191), "Z"}, 2},
        {"CR CR across a block edge", repeat('x', 8191) + "\r\rY\r\n", {repeat('x', 8191), "Y"}, 3},
        {"line across blocks", repeat('p', 5000) + "\r\n" + repeat('q', 5000) + "\r\n",
         {repeat('p', 5000), repeat('q', 5000)}, 2},
        {"last line of 8192 bytes", "A\r\n" + repeat('m', 8192), {"A", repeat('m', 8192)}, 1},
    };
    for (const LinesCase& c : cases) {
        put("T.TXT", c.contents);
        end_code = 0;
        EXPECT_EQ(all_lines("T.TXT"), c.lines) << c.what;
        EXPECT_EQ(end_code, 10) << c.what;
        EXPECT_EQ(count("T.TXT"), c.count) << c.what;
        EXPECT_EQ(ecode(), c.count == -1 ? -1 : 0) << c.what;
    }
}

TEST_F(TextLines, EndOfFileRepeatsUntilRepositioned) {
    put("R.TXT", "one\r\ntwo\r\n");
    const std::int16_t h = open_read("R.TXT");
    EXPECT_EQ(read_line(h).first, "one");
    EXPECT_EQ(read_line(h).first, "two");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read_line(h).second, -1);
        EXPECT_EQ(ecode(), 10);
    }
    EXPECT_EQ(QZSETFILEPOINTER(lib(), 5, h), 0);
    EXPECT_EQ(read_line(h), std::make_pair(std::string("two"), std::int16_t{0}));
}

TEST_F(TextLines, FirstLineReadStartsAtTheStartOfTheFile) {
    put("S.TXT", "one\r\ntwo\r\n");
    const std::int16_t h = open_read("S.TXT");
    // Seeking before the first line only moves DOS's position.
    EXPECT_EQ(QZSETFILEPOINTER(lib(), 5, h), 0);
    EXPECT_EQ(read_line(h).first, "one");
}

TEST_F(TextLines, OverlongLineComesInPiecesWithoutLoss) {
    const std::string big = repeat('w', 8192) + repeat('v', 100) + "\r\nEND\r\n";
    put("L.TXT", big);
    EXPECT_EQ(all_lines("L.TXT"), (std::vector<std::string>{repeat('w', 8192), repeat('v', 100), "END"}));
    put("L.TXT", repeat('k', 20000));
    EXPECT_EQ(all_lines("L.TXT"), (std::vector<std::string>{repeat('k', 8192), repeat('k', 8192), repeat('k', 3616)}));
}

TEST_F(TextLines, HandleZeroAndUnknownHandles) {
    EXPECT_EQ(read_line(0), std::make_pair(std::string(), std::int16_t{-1}));
    EXPECT_EQ(ecode(), 262);
    EXPECT_EQ(read_line(200).second, -1);
    EXPECT_EQ(ecode(), 262);
}

TEST_F(TextLines, UnknownHandlesTieUpNoLineBuffer) {
    const std::size_t blocks = lib().blocks_in_use();
    for (std::int16_t bogus = 200; bogus < 210; ++bogus) {
        EXPECT_EQ(read_line(bogus).second, -1);
        EXPECT_EQ(ecode(), 262);
    }
    EXPECT_EQ(lib().blocks_in_use(), blocks);
    put("U.TXT", "line\r\n");
    const std::int16_t h = open_read("U.TXT");
    EXPECT_EQ(read_line(h).first, "line");
    // A buffer that did read something stays, at the end of its file too.
    EXPECT_EQ(read_line(h).second, -1);
    EXPECT_EQ(ecode(), 10);
    EXPECT_NE(fileio::find_line_buffer(lib(), static_cast<dos::Handle>(h)), 0);
    QZCLOSEFILEM(lib(), h);
}

TEST_F(TextLines, EleventhFileGetsNoLineBuffer) {
    put("M.TXT", "line\r\n");
    std::vector<std::int16_t> handles;
    for (int i = 0; i < 10; ++i) {
        handles.push_back(open_read("M.TXT"));
        EXPECT_EQ(read_line(handles.back()).first, "line");
    }
    const std::int16_t eleventh = open_read("M.TXT");
    EXPECT_EQ(read_line(eleventh), std::make_pair(std::string(), std::int16_t{-1}));
    EXPECT_EQ(ecode(), -1);
    EXPECT_EQ(QZCLOSEFILEM(lib(), handles[3]), 0);
    EXPECT_EQ(read_line(eleventh).first, "line");
    for (std::int16_t h : handles) QZCLOSEFILEM(lib(), h);
    QZCLOSEFILEM(lib(), eleventh);
}

TEST_F(TextLines, NoMemoryForALineBuffer) {
    put("M.TXT", "line\r\n");
    const std::int16_t h = open_read("M.TXT");
    std::vector<std::uint16_t> held;
    while (auto block = lib().alloc_block(1)) held.push_back(block.selector);
    EXPECT_EQ(read_line(h).second, -1);
    EXPECT_EQ(ecode(), -1);
    for (std::uint16_t s : held) lib().release_block(s);
    EXPECT_EQ(read_line(h).first, "line");
}

TEST_F(TextLines, BadStatusAddressTakesNoLine) {
    put("B.TXT", "one\r\ntwo\r\n");
    const std::int16_t h = open_read("B.TXT");
    EXPECT_EQ(take(QZREADFILESTRING(lib(), h, FarPtr(0x7777, 0))), "");
    EXPECT_EQ(host().faults().size(), 1u);
    EXPECT_EQ(read_line(h).first, "one");
}

TEST_F(TextLines, StatusSetAfterTheLineIsTaken) {
    put("Q.TXT", "one\r\ntwo\r\n");
    const std::int16_t h = open_read("Q.TXT");
    EXPECT_EQ(read_line(h).first, "one");
    // A status variable laid over the next line's first bytes in the
    // buffer: the line comes back as the file holds it.
    const std::uint16_t buffer = fileio::find_line_buffer(lib(), static_cast<dos::Handle>(h));
    const FarPtr status(buffer, fileio::line_buffer::kData + 5);
    EXPECT_EQ(take(QZREADFILESTRING(lib(), h, status)), "two");
    EXPECT_EQ(memory().read_i16(status), 0);
}

TEST_F(TextLines, OverwrittenBufferHeaderFaultsInsteadOfReadingWild) {
    put("H.TXT", "one\r\ntwo\r\n");
    const std::int16_t h = open_read("H.TXT");
    EXPECT_EQ(read_line(h).first, "one");
    const std::uint16_t buffer = fileio::find_line_buffer(lib(), static_cast<dos::Handle>(h));
    memory().write_u16(FarPtr(buffer, fileio::line_buffer::kReadIndex), 9000);
    EXPECT_EQ(read_line(h).first, "");
    EXPECT_EQ(host().faults().size(), 1u);
}

TEST_F(TextLines, WrittenLinesEndWithCrLf) {
    const std::int16_t h = QZOPENWRITE(lib(), 0, 0, name("W.TXT"));
    EXPECT_EQ(QZWRITEFILESTRING(lib(), h, str("first")), 0);
    EXPECT_EQ(QZWRITEFILESTRING(lib(), h, str("")), 0);
    EXPECT_EQ(QZWRITEFILESTRING(lib(), h, str("x")), 0);
    QZCLOSEFILEM(lib(), h);
    EXPECT_EQ(contents("W.TXT"), "first\r\n\r\nx\r\n");
    EXPECT_EQ(QZWRITEFILESTRING(lib(), 200, str("x")), -1);
    EXPECT_EQ(ecode(), 262);
}

TEST_F(TextLinesOnDisk, LineCountFailures) {
    EXPECT_EQ(QZFILELINECOUNT(lib(), bstr("")), -1);
    EXPECT_EQ(ecode(), -2);
    EXPECT_EQ(count("NONE.TXT"), -1);
    EXPECT_EQ(ecode(), 258);
    // A FIFO is no file: refused at once rather than read for ever.
    ASSERT_EQ(mkfifo((disk() / "PIPE").c_str(), 0666), 0);
    EXPECT_EQ(count("PIPE"), -1);
    EXPECT_EQ(ecode(), 261);
}

TEST_F(TextLines, LineCountSpansManyPieces) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "a line of some forty bytes or so .....\r\n";
    put("C.TXT", text);
    EXPECT_EQ(count("C.TXT"), 1000);
}

// The byte after a CR is passed over, except after a CR that ends one of
// the 8192-byte pieces the file is read in: the next piece is searched from
// its first byte. Pairs of CRs at piece ends far into the file.
TEST_F(TextLines, LineCountRestartsAtEachPiece) {
    struct Case {
        std::size_t first_cr;
        std::int32_t expected;
    };
    const Case cases[] = {
        {8190, 1},           // CR CR inside a piece: the second is passed over
        {8191, 2},           // the first CR ends the piece: both count
        {7 * 8192 - 1, 2},   // a piece end that is not where the reads end
        {8 * 8192 - 1, 2},
        {12 * 8192 - 2, 1},
    };
    for (const Case& c : cases) {
        std::string text(c.first_cr + 3, 'x');
        text[c.first_cr] = text[c.first_cr + 1] = '\r';
        put("P.TXT", text);
        EXPECT_EQ(count("P.TXT"), c.expected) << c.first_cr;
    }
}

}  // namespace
}  // namespace qz::testing
