// A library whose C: drive is a fresh temporary directory, with helpers to
// lay out files, directories and DOS attributes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace qz::testing {

class FilesysTest : public LibraryTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }

    // A ByVal String holding a DOS path on C:.
    FarPtr path(std::string_view dos_path) { return bstr(dos_path); }
    // Host paths are relative to C:'s root, with slashes.
    void put(std::string_view file, std::string_view contents = "x") const {
        std::filesystem::create_directories((dir_ / file).parent_path());
        dir_.write_file(file, contents);
    }
    void make_dir(std::string_view dir) const { std::filesystem::create_directories(dir_ / dir); }
    std::string contents(std::string_view file) const { return dir_.read_file(file); }
    bool exists(std::string_view file) const { return std::filesystem::exists(dir_ / file); }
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
        std::filesystem::remove(dir_ / "PROBE.TMP");
        return kept;
    }

    std::int16_t ecode() { return lib().error_code(); }

    TempDir dir_;
};

}  // namespace qz::testing
