// What every test of the library stands on: a fresh machine, a fresh
// reference host and a fresh library instance, with helpers to lay out the
// caller's variables, records and arrays as a program would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/library.h"
#include "host/reference_host.h"
#include "platform/dos/memory_drive.h"
#include "platform/machine.h"
#include "platform/machine_config.h"
#include "qzutil/exports.h"

namespace qz::testing {

// A caller-owned record of 16-bit little-endian slots at byte offsets
// (the parameter record and every other record the exports read).
class Record {
public:
    Record(mem::AddressSpace& memory, FarPtr at, std::uint16_t size) : memory_(&memory), at_(at), size_(size) {}
    FarPtr address() const { return at_; }
    FarPtr at(std::uint16_t offset) const { return at_.plus(offset); }
    std::uint16_t size() const { return size_; }

    std::int16_t i16(std::uint16_t offset) const { return memory_->read_i16(at(offset)); }
    std::uint16_t u16(std::uint16_t offset) const { return memory_->read_u16(at(offset)); }
    std::int32_t i32(std::uint16_t offset) const { return memory_->read_i32(at(offset)); }
    Record& set16(std::uint16_t offset, std::int32_t v) {
        memory_->write_u16(at(offset), static_cast<std::uint16_t>(v));
        return *this;
    }
    Record& set32(std::uint16_t offset, std::int64_t v) {
        memory_->write_u32(at(offset), static_cast<std::uint32_t>(v));
        return *this;
    }
    std::vector<std::uint8_t> bytes() const;
    void set_bytes(std::uint16_t offset, std::string_view bytes);

private:
    mem::AddressSpace* memory_;
    FarPtr at_;
    std::uint16_t size_;
};

// A temporary native directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    void write_file(std::string_view name, std::string_view contents) const;
    std::string read_file(std::string_view name) const;
    // Makes the file `size` bytes long without writing them (a sparse
    // file); false where the file system refuses.
    bool make_sparse(std::string_view name, std::uint64_t size) const;

private:
    std::filesystem::path path_;
};

// A machine whose drive C: is `dir` and whose program starts there; the
// program's file (C:\VBAPP\PROGRAM.EXE) is made there when the reference
// program is installed.
MachineConfig config_with_drive_c(const TempDir& dir);

// A drive kept in memory, laid out as a TempDir is (paths from its root,
// '/' between names; a file's directories are made with it).
class MemoryDir {
public:
    const std::shared_ptr<dos::MemoryDrive>& drive() const { return drive_; }
    void write_file(std::string_view name, std::string_view contents) const { drive_->write_file(name, contents); }
    std::string read_file(std::string_view name) const { return drive_->read_file(name).value_or(""); }
    void make_directories(std::string_view name) const { drive_->make_directories(name); }
    bool exists(std::string_view name) const { return drive_->exists(name); }
    void remove(std::string_view name) const { drive_->remove_file(name); }

private:
    std::shared_ptr<dos::MemoryDrive> drive_ = std::make_shared<dos::MemoryDrive>();
};

// The same with C: kept in memory.
MachineConfig config_with_drive_c(const MemoryDir& dir);

// A machine whose drive C: is `drive`, kept in memory, and whose program
// starts there; the program's file (C:\VBAPP\PROGRAM.EXE) is made there
// when the reference program is installed.
MachineConfig config_with_memory_drive_c(const std::shared_ptr<dos::MemoryDrive>& drive);

// The machine, host and library of one test.
struct Environment {
    explicit Environment(const MachineConfig& config = {})
        : machine(config), host(machine.memory()), lib(machine, host) {}
    Machine machine;
    host::ReferenceHost host;
    Library lib;
};

class LibraryTest : public ::testing::Test {
protected:
    // Override to run the test on a differently configured machine.
    virtual MachineConfig machine_config() const { return {}; }
    void SetUp() override { env_ = std::make_unique<Environment>(machine_config()); }
    void TearDown() override { env_.reset(); }

    Machine& machine() { return env_->machine; }
    mem::AddressSpace& memory() { return env_->machine.memory(); }
    host::ReferenceHost& host() { return env_->host; }
    Library& lib() { return env_->lib; }

    // A ByVal String: NUL-terminated text in the caller's data segment.
    FarPtr bstr(std::string_view text);
    // A String variable; its handle.
    HostString str(std::string_view text = {}) { return host().new_string(text); }
    std::string text(HostString s) { return host().text(s); }
    // Reads a String result and gives its space back to the host.
    std::string take(HostString result);
    // A zero-filled record in the caller's data segment (default: a
    // parameter record of 190 bytes).
    Record record(std::uint16_t size = 190);
    // A record over memory the test already has (a huge block, say).
    Record record_at(FarPtr at, std::uint16_t size) { return Record(memory(), at, size); }
    // Bytes in the caller's data segment holding `contents`.
    FarPtr data(std::string_view contents);

private:
    std::unique_ptr<Environment> env_;
};

}  // namespace qz::testing
