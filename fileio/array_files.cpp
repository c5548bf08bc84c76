// Whole arrays to and from files: fixed-size elements as their raw bytes,
// String arrays as text lines ending CR LF with one Ctrl-Z after the last.
#include <cstring>

#include "fileio/fileio_state.h"
#include "frame/export_impl.h"
#include "platform/memory/address_space.h"
#include "qzutil/record_layouts.h"
#include "platform/dos/dos.h"

namespace qz::fileio {
namespace {

constexpr std::uint16_t kElementCount = layout::array_file_parameters::element_count.offset;
constexpr std::uint16_t kElementSize = layout::array_file_parameters::element_size.offset;
constexpr std::uint16_t kStringElements = 0xFFFF;
constexpr std::uint16_t kHandleSize = 4;
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kCRLF[] = {0x0D, 0x0A};
constexpr std::uint8_t kEndOfFileMark[] = {0x1A};

// Closes the file when it goes out of scope; the result is not looked at.
// A file written in the place of another is put there by finish(); one
// left unfinished is dropped, and the old file stays as it was.
class ClosesFile {
public:
    ClosesFile(Library& lib, Handle file) : lib_(lib), file_(file) {}
    ClosesFile(const ClosesFile&) = delete;
    ClosesFile& operator=(const ClosesFile&) = delete;
    ~ClosesFile() {
        if (!finished_) (void)lib_.dos().close(file_);
    }
    void finish() {
        finished_ = true;
        (void)lib_.dos_call(lib_.dos().finish_replacement(file_));
    }

private:
    Library& lib_;
    Handle file_;
    bool finished_ = false;
};

// Writes all bytes; a short write sets 11.
bool write_all(Library& lib, Handle file, std::span<const std::uint8_t> bytes) {
    const std::optional<std::uint16_t> written = lib.dos_call(lib.dos().write(file, bytes));
    if (!written) return false;
    if (*written < bytes.size()) {
        lib.set_error_code(error_code::kReadFault);
        return false;
    }
    return true;
}

// Elements moved by a binary transfer.
std::uint16_t read_binary(Library& lib, Handle file, FarPtr array, std::uint16_t count, std::uint16_t size) {
    std::uint32_t total = static_cast<std::uint32_t>(count) * size;
    const std::optional<std::uint32_t> length = lib.dos_call(lib.dos().seek(file, 0, dos::kSeekFromEnd));
    if (!length || !lib.dos_call(lib.dos().seek(file, 0, dos::kSeekFromStart))) return 0;
    if (*length < total)
        total = *length;
    else if (*length > total)
        lib.set_error_code(kErrArrayFull);  // the array is still filled
    const Transfer t = transfer_pieces(lib, file, array, total, Direction::read);
    return static_cast<std::uint16_t>(t.moved / size);
}

std::uint16_t write_binary(Library& lib, Handle file, FarPtr array, std::uint16_t count, std::uint16_t size) {
    const Transfer t = transfer_pieces(lib, file, array, static_cast<std::uint32_t>(count) * size, Direction::write);
    return static_cast<std::uint16_t>(t.moved / size);
}

std::uint16_t write_strings(Library& lib, Handle file, FarPtr array, std::uint16_t count) {
    std::uint16_t written = 0;
    for (; written < count; ++written) {
        const std::span<const std::uint8_t> text = lib.text_of(lib.handle_at(array.plus(written * kHandleSize)));
        if (!text.empty() && !write_all(lib, file, text)) return written;
        if (!write_all(lib, file, kCRLF)) return written;
    }
    (void)write_all(lib, file, kEndOfFileMark);
    return written;
}

// Reads lines into the elements in pieces of 8192 bytes through the
// scratch buffer; a line must fit in one piece.
std::uint16_t read_strings(Library& lib, Handle file, FarPtr array, std::uint16_t count) {
    constexpr std::size_t kPiece = Library::kScratchSize;
    dos::Dos& dos = lib.dos();
    const auto piece = lib.scratch();
    std::uint16_t filled = 0;
    const auto store = [&](std::size_t from, std::size_t to) {
        if (filled == count) {
            lib.set_error_code(kErrArrayFull);
            return false;
        }
        lib.assign_at(array.plus(filled * kHandleSize), piece.subspan(from, to - from));
        ++filled;
        return true;
    };
    for (;;) {
        const std::optional<std::uint16_t> got = lib.dos_call(dos.read(file, piece));
        if (!got) return filled;
        std::size_t valid = *got;
        // The data ends at the end of the file or at the first Ctrl-Z;
        // nothing after the mark is ever read again.
        bool at_end = valid < kPiece;
        if (const void* mark = std::memchr(piece.data(), kEndOfFileMark[0], valid)) {
            valid = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - piece.data());
            at_end = true;
        }
        std::size_t at = 0;
        for (;;) {
            if (at >= valid) {
                if (at_end) return filled;
                // Pass over the LF of a CR that ended the piece.
                const std::size_t skip = at - valid;
                if (skip != 0 &&
                    !lib.dos_call(dos.seek(file, static_cast<std::int32_t>(skip), dos::kSeekFromCurrent)))
                    return filled;
                break;
            }
            const void* cr = std::memchr(piece.data() + at, kCR, valid - at);
            if (cr != nullptr) {
                const auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - piece.data());
                if (!store(at, end)) return filled;
                at = end + 2;
                continue;
            }
            const std::size_t untaken = valid - at;
            if (untaken == kPiece) {
                lib.set_error_code(kErrLineTooLong);
                return filled;
            }
            if (at_end) {
                (void)store(at, valid);
                return filled;
            }
            // The unfinished line begins the next piece.
            if (!lib.dos_call(dos.seek(file, -static_cast<std::int32_t>(untaken), dos::kSeekFromCurrent)))
                return filled;
            break;
        }
    }
}

std::int16_t array_file(Library& lib, FarPtr record, FarPtr array, FarPtr name, Direction direction) {
    mem::AddressSpace& memory = lib.memory();
    (void)memory.span(record.plus(kElementCount), 4);  // read here, the count written at the end
    const std::uint16_t count = memory.read_u16(record.plus(kElementCount));
    const std::uint16_t size = memory.read_u16(record.plus(kElementSize));
    std::uint16_t moved = 0;
    if (count == 0 || size == 0) {
        lib.set_error_code(kErrEmptyArray);
    } else {
        const bool strings = size == kStringElements;
        // The whole array, and for writing every element's text, is checked
        // before the file is created or opened: a bad address must not cost
        // the caller the file's old contents.
        if (strings) {
            (void)memory.span(array, static_cast<std::uint32_t>(count) * kHandleSize);
            if (direction == Direction::write)
                for (std::uint16_t i = 0; i < count; ++i) (void)lib.text_of(lib.handle_at(array.plus(i * kHandleSize)));
        } else {
            (void)memory.huge_span(array, static_cast<std::uint32_t>(count) * size);
        }
        const std::string_view path = path_of(lib.text_of(name));
        Library::CriticalErrorGuard guard(lib);
        std::optional<Handle> file;
        if (path.empty()) {
            lib.set_error_code(error_code::dos(dos::kFileNotFound));
        } else if (direction == Direction::write) {
            if (const auto made = lib.dos_call(lib.dos().create_replacement(path, std::nullopt))) file = made->handle;
        } else {
            file = lib.dos_call(lib.dos().open(path, dos::kAccessRead));
        }
        if (file) {
            // Closed on every way out, also when an element's handle turns
            // out bad halfway through a String array.
            ClosesFile closer(lib, *file);
            if (strings)
                moved = direction == Direction::write ? write_strings(lib, *file, array, count)
                                                      : read_strings(lib, *file, array, count);
            else
                moved = direction == Direction::write ? write_binary(lib, *file, array, count, size)
                                                      : read_binary(lib, *file, array, count, size);
            // A written file replaces the old one only when complete.
            if (direction == Direction::write && lib.error_code() == 0) closer.finish();
        }
    }
    memory.write_u16(record.plus(kElementCount), moved);
    return lib.error_code() == 0 ? 0 : -1;
}

}  // namespace
}  // namespace qz::fileio

namespace qz::impl {

using namespace qz::fileio;

std::int16_t QZWRITEARRAYFILEVB(Library& lib, FarPtr record, FarPtr array, FarPtr name) {
    return array_file(lib, record, array, name, Direction::write);
}

std::int16_t QZREADARRAYFILEVB(Library& lib, FarPtr record, FarPtr array, FarPtr name) {
    return array_file(lib, record, array, name, Direction::read);
}

}  // namespace qz::impl
