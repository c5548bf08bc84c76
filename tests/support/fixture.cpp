#include "platform/machine_config.h"
#include "tests/support/fixture.h"

#include "platform/dos/drive_map.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

namespace qz::testing {

namespace {
// The user's data folder is never the tests': every test program starts
// without XDG_DATA_HOME, as it starts with HOME in the build tree; a test
// that wants one sets it.
[[maybe_unused]] const bool kWithoutUsersDataFolder = [] { return ::unsetenv("XDG_DATA_HOME") == 0; }();
}  // namespace

std::vector<std::uint8_t> Record::bytes() const {
    auto s = memory_->span(at_, size_);
    return {s.begin(), s.end()};
}

void Record::set_bytes(std::uint16_t offset, std::string_view bytes) {
    memory_->write(at(offset), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

TempDir::TempDir() {
    const char* base = std::getenv("QZ_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::random_device rd;
    for (;;) {
        path_ = root / ("qz-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write_file(std::string_view name, std::string_view contents) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TempDir::read_file(std::string_view name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempDir::make_sparse(std::string_view name, std::uint64_t size) const {
    const int fd = ::open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A file system that stores the bytes (no holes) does not count.
    struct stat info;
    const bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fstat(fd, &info) == 0 &&
                      static_cast<std::uint64_t>(info.st_blocks) * 512 < (std::uint64_t{1} << 20);
    ::close(fd);
    if (!made) std::filesystem::remove(path_ / name);
    return made;
}

MachineConfig config_with_drive_c(const TempDir& dir) {
    dos::DriveMap map;
    map.map(2, dos::DriveConfig{dir.path().string(), "", false, {}});
    map.select_drive(2);
    MachineConfig config;
    config.dos.drives = map;
    config.dos.start_in_host_cwd = false;
    config.dos.windows.make_program_file = true;  // the test's own drive: the program's file may go there
    return config;
}

MachineConfig config_with_memory_drive_c(const std::shared_ptr<dos::MemoryDrive>& drive) {
    dos::DriveMap map;
    dos::DriveConfig c;
    c.memory = drive;
    map.map(2, std::move(c));
    map.select_drive(2);
    MachineConfig config;
    config.dos.drives = map;
    config.dos.start_in_host_cwd = false;
    config.dos.windows.make_program_file = true;
    return config;
}

MachineConfig config_with_drive_c(const MemoryDir& dir) { return config_with_memory_drive_c(dir.drive()); }

FarPtr LibraryTest::bstr(std::string_view text) {
    const FarPtr at = host().alloc_data(static_cast<std::uint16_t>(text.size() + 1));
    memory().write(at, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return at;
}

std::string LibraryTest::take(HostString result) {
    std::string t = host().text(result);
    host().release(result);
    return t;
}

Record LibraryTest::record(std::uint16_t size) { return Record(memory(), host().alloc_data(size), size); }

FarPtr LibraryTest::data(std::string_view contents) {
    const FarPtr at = host().alloc_data(static_cast<std::uint16_t>(contents.size()));
    memory().write(at, {reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()});
    return at;
}

}  // namespace qz::testing
