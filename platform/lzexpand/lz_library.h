// The LZ expansion library of this machine: files opened and written through
// the machine's DOS, files compressed in the SZDD format (LZSS with a
// 4096-byte window of blanks) expanded by libmspack.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/lzexpand/lzexpand.h"

namespace qz {
class Machine;
}

namespace qz::lzexpand {

// The module name programs load the library by.
inline constexpr std::string_view kModuleName = "LZEXPAND";

// The first bytes of a compressed file: magic, method, the last character
// of the original name, the expanded length (32-bit little-endian).
inline constexpr std::string_view kSzddMagic{"SZDD\x88\xF0\x27\x33", 8};
inline constexpr std::uint8_t kMethodLzss = 'A';
inline constexpr std::uint16_t kSzddHeaderSize = 14;

class LzLibrary : public LzExpand {
public:
    explicit LzLibrary(Machine& machine);
    ~LzLibrary() override;
    LzLibrary(const LzLibrary&) = delete;
    LzLibrary& operator=(const LzLibrary&) = delete;

    std::int16_t open_file(std::string_view path, std::uint16_t style) override;
    std::int32_t copy(std::int16_t source, std::int16_t destination) override;
    void close(std::int16_t handle) override;

    // Compressed files open now (for tests of the handle table).
    int open_lz_files() const;

    struct State;   // one compressed file being read
    struct Engine;  // libmspack's decompressor over this machine's DOS

private:
    std::int16_t open_for_reading(dos::Handle file);
    std::int32_t copy_plain(dos::Handle source, dos::Handle destination);
    std::int32_t expand(State& state, dos::Handle destination);
    std::int32_t copy_from_dos_handle(dos::Handle source, dos::Handle destination);
    State* lz_state(std::int16_t handle);
    // Starts reading a compressed file through the state's work block:
    // 0, or an LZ error.
    std::int16_t start_input(State& state, dos::Handle file);
    void release(State& state);
    dos::Dos& dos();

    Machine& machine_;
    std::unique_ptr<Engine> engine_;
    std::array<std::unique_ptr<State>, kMaxLzFiles> states_;
};

// Installs the library on a machine and makes its module known to the
// kernel by name.
void install_lz_library(Machine& machine);

}  // namespace qz::lzexpand
