// A DOS layer over two temporary directories mapped as C: and D:, with a
// disk transfer area in emulated memory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/posix_dos.h"
#include "platform/kernel/kernel.h"
#include "platform/machine.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace qz::dos::testing {

struct Found {
    std::string name;
    std::uint8_t attributes = 0;
    std::uint32_t size = 0;
    FileTime when;
};

class DosTest : public ::testing::Test {
protected:
    static constexpr int kC = 2;
    static constexpr int kD = 3;

    virtual DosConfig dos_config() {
        DriveMap map;
        map.map(kC, DriveConfig{c_dir_.path().string(), "SYSTEMDISK1", false, {}});
        map.map(kD, DriveConfig{d_dir_.path().string(), "", false, {}});
        map.select_drive(kC);
        DosConfig config;
        config.drives = map;
        config.start_in_host_cwd = false;
        return config;
    }

    void SetUp() override {
        MachineConfig config;
        config.dos = dos_config();
        machine_ = std::make_unique<Machine>(config);
        machine_->kernel().set_error_mode(kernel::SEM_FAILCRITICALERRORS);
        dta_ = FarPtr(machine_->memory().map_block(64), 0);
        dos().set_dta(dta_);
    }

    Dos& dos() { return machine_->dos(); }
    DosSettings& settings() { return *dos().settings(); }
    mem::AddressSpace& memory() { return machine_->memory(); }
    kernel::Kernel& kernel() { return machine_->kernel(); }

    std::string c(std::string_view name) const { return (c_dir_ / name).string(); }
    std::string d(std::string_view name) const { return (d_dir_ / name).string(); }
    void write_c(std::string_view name, std::string_view contents) const { c_dir_.write_file(name, contents); }
    std::string read_c(std::string_view name) const { return c_dir_.read_file(name); }
    bool exists_c(std::string_view name) const {
        struct stat info;
        return lstat(c(name).c_str(), &info) == 0;
    }

    Handle open_ok(std::string_view path, std::uint8_t mode) {
        const auto r = dos().open(path, mode);
        EXPECT_TRUE(r.ok()) << path << " error " << int(r.error);
        return r.value;
    }
    Handle create_ok(std::string_view path, std::uint16_t attributes = 0) {
        const auto r = dos().create(path, attributes);
        EXPECT_TRUE(r.ok()) << path << " error " << int(r.error);
        return r.value;
    }
    std::uint16_t write(Handle h, std::string_view text) {
        const auto r = dos().write(h, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        EXPECT_TRUE(r.ok()) << int(r.error);
        return r.value;
    }
    std::string read(Handle h, std::size_t n) {
        std::string buffer(n, '\0');
        const auto r = dos().read(h, {reinterpret_cast<std::uint8_t*>(buffer.data()), n});
        EXPECT_TRUE(r.ok()) << int(r.error);
        buffer.resize(r.value);
        return buffer;
    }

    Found record() {
        const auto bytes = memory().span(dta_, kFindRecordSize);
        Found f;
        f.attributes = bytes[kFindAttribute];
        f.when.time = static_cast<std::uint16_t>(bytes[kFindTime] | bytes[kFindTime + 1] << 8);
        f.when.date = static_cast<std::uint16_t>(bytes[kFindDate] | bytes[kFindDate + 1] << 8);
        f.size = bytes[kFindSize] | bytes[kFindSize + 1] << 8 | bytes[kFindSize + 2] << 16 |
                 static_cast<std::uint32_t>(bytes[kFindSize + 3]) << 24;
        f.name = reinterpret_cast<const char*>(bytes.data() + kFindName);
        return f;
    }

    // Every entry a search reports, in order; `error` gets the error that
    // ended it.
    std::vector<Found> find_all(std::string_view pattern, std::uint16_t mask, std::uint8_t* error = nullptr) {
        std::vector<Found> found;
        Status s = dos().find_first(pattern, mask);
        while (s.ok()) {
            found.push_back(record());
            s = dos().find_next();
        }
        if (error) *error = s.error;
        return found;
    }
    std::vector<std::string> names(std::string_view pattern, std::uint16_t mask) {
        std::vector<std::string> out;
        for (const auto& f : find_all(pattern, mask)) out.push_back(f.name);
        return out;
    }

    qz::testing::TempDir c_dir_;
    qz::testing::TempDir d_dir_;
    std::unique_ptr<Machine> machine_;
    FarPtr dta_;
};

}  // namespace qz::dos::testing
