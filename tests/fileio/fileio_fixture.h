// A library whose C: drive is a fresh drive kept in memory (or, for the
// tests of what only this computer's directories have, a fresh temporary
// directory), with helpers to lay files out and to read lines as a program
// would.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace qz::testing {

class FileIoTest : public LibraryTest {
protected:
    MachineConfig machine_config() const override {
        MachineConfig config = on_disk_ ? config_with_drive_c(disk()) : config_with_memory_drive_c(drive_);
        config.dos.handle_capacity = handle_capacity_;
        return config;
    }

    // The DOS path of a file on C: as a ByVal String.
    FarPtr name(std::string_view file) { return bstr("C:\\" + std::string(file)); }
    void put(std::string_view file, std::string_view contents) const {
        if (on_disk_) disk().write_file(file, contents);
        else drive_->write_file(file, contents);
    }
    std::string contents(std::string_view file) const {
        return on_disk_ ? disk().read_file(file) : drive_->read_file(file).value_or("");
    }
    bool exists(std::string_view file) const {
        return on_disk_ ? std::filesystem::exists(disk() / file) : drive_->exists(file);
    }
    void remove_file(std::string_view file) const {
        if (on_disk_) std::filesystem::remove(disk() / file);
        else drive_->remove_file(file);
    }
    // C:'s directory, for the tests on this computer's directories.
    const TempDir& disk() const {
        if (!dir_) dir_ = std::make_unique<TempDir>();
        return *dir_;
    }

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

    // Set by the fixtures of tests that need a drive on this computer's
    // directories (FIFOs, other processes), before the machine is made.
    bool on_disk_ = false;
    std::shared_ptr<dos::MemoryDrive> drive_ = std::make_shared<dos::MemoryDrive>();
    mutable std::unique_ptr<TempDir> dir_;
    std::uint16_t handle_capacity_ = 255;
    FarPtr status_;
};

}  // namespace qz::testing
