// A library whose C: drive is a fresh temporary directory, with helpers to
// lay files out and to read lines as a program would.
#pragma once

#include <string>
#include <utility>

#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace qz::testing {

class FileIoTest : public LibraryTest {
protected:
    MachineConfig machine_config() const override {
        MachineConfig config = config_with_drive_c(dir_);
        config.dos.handle_capacity = handle_capacity_;
        return config;
    }

    // The DOS path of a file on C: as a ByVal String.
    FarPtr name(std::string_view file) { return bstr("C:\\" + std::string(file)); }
    void put(std::string_view file, std::string_view contents) const { dir_.write_file(file, contents); }
    std::string contents(std::string_view file) const { return dir_.read_file(file); }
    bool exists(std::string_view file) const { return std::filesystem::exists(dir_ / file); }

    std::int16_t open_read(std::string_view file) { return QZOPENREAD(lib(), 0, name(file)); }
    std::int16_t open_random(std::string_view file) { return QZOPENRANDOM(lib(), 0, 0, name(file)); }

    // The next line and the status it came with.
    std::pair<std::string, std::int16_t> read_line(std::int16_t handle) {
        if (status_.is_null()) status_ = host().alloc_data(2);
        memory().write_i16(status_, 7);
        const std::string line = take(QZREADFILESTRING(lib(), handle, status_));
        return {line, memory().read_i16(status_)};
    }

    std::int16_t ecode() { return lib().error_code(); }

    TempDir dir_;
    std::uint16_t handle_capacity_ = 255;
    FarPtr status_;
};

}  // namespace qz::testing
