// A library whose C: drive is a fresh drive kept in memory (or, for the
// tests of what only this computer's directories have, a fresh temporary
// directory), with helpers to lay out files, directories and DOS
// attributes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace qz::testing {

class FilesysTest : public LibraryTest {
protected:
    MachineConfig machine_config() const override {
        return on_disk_ ? config_with_drive_c(disk()) : config_with_memory_drive_c(drive_);
    }

    // A ByVal String holding a DOS path on C:.
    FarPtr path(std::string_view dos_path) { return bstr(dos_path); }
    // Native paths are relative to C:'s root, with slashes.
    void put(std::string_view file, std::string_view contents = "x") const {
        if (!on_disk_) {
            drive_->write_file(file, contents);
            return;
        }
        std::filesystem::create_directories((disk() / file).parent_path());
        disk().write_file(file, contents);
    }
    void make_dir(std::string_view dir) const {
        if (on_disk_) std::filesystem::create_directories(disk() / dir);
        else drive_->make_directories(dir);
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
    // Sets DOS attributes through the DOS layer (DOS path on C:).
    void set_attributes(std::string_view dos_path, std::uint16_t attributes) {
        ASSERT_TRUE(lib().dos().set_attributes(dos_path, attributes).ok()) << dos_path;
    }
    std::uint16_t attributes_of(std::string_view dos_path) { return lib().dos().get_attributes(dos_path).value; }
    // Whether hidden and system bits survive on this file system.
    bool keeps_hidden_bits() {
        put("PROBE.TMP");
        const bool kept = lib().dos().set_attributes("C:\\PROBE.TMP", dos::kAttrHidden).ok() &&
                          attributes_of("C:\\PROBE.TMP") == dos::kAttrHidden;
        remove_file("PROBE.TMP");
        return kept;
    }
    // C:'s directory, for the tests on this computer's directories.
    const TempDir& disk() const {
        if (!dir_) dir_ = std::make_unique<TempDir>();
        return *dir_;
    }

    std::int16_t ecode() { return lib().error_code(); }

    // Set by the fixtures of tests that need a drive on this computer's
    // directories (links, FIFOs, sparse files, other processes), before
    // the machine is made.
    bool on_disk_ = false;
    std::shared_ptr<dos::MemoryDrive> drive_ = std::make_shared<dos::MemoryDrive>();
    mutable std::unique_ptr<TempDir> dir_;
};

}  // namespace qz::testing
