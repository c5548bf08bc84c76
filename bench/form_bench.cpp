// `qzutil form` as a process on a large form description file (4,000
// control records of about 3.4 KB each: a toolbox bitmap, 48 properties,
// some with lists, 14 events), its JSON sent to /dev/null: the time, and
// the process's peak resident memory against the file's size (counters
// peak_MB, file_MB, peak_per_file_byte). BM_FormJsonSmall is the same
// process on a form of one record: the constant under the peak.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"

extern char** environ;

namespace {

std::string le16(unsigned v) { return {static_cast<char>(v & 255), static_cast<char>(v >> 8 & 255)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string counted(const std::string& text) { return le16(static_cast<unsigned>(text.size())) + text; }

// A 24 x 22 bitmap of 4 bits a pixel in its 576-byte resource.
std::string toolbox_bitmap() {
    std::string b = le32(40) + le32(24) + le32(22) + le16(1) + le16(4) + le32(0) + le32(0) + le32(0) + le32(0) +
                    le32(16) + le32(0);
    for (int c = 0; c < 16; ++c) b += le32(static_cast<std::uint32_t>(c * 0x111111));
    for (int row = 0; row < 22; ++row)
        for (int x = 0; x < 12; ++x) b += static_cast<char>((row + x) * 17);
    b.resize(576, '\0');
    return b;
}

std::string control_record(int n, const std::string& bitmap) {
    std::string r = le16(255) + le16(576) + bitmap + counted("Gauge" + std::to_string(n)) + counted("PictureBox");
    r += le16(48);
    for (unsigned p = 0; p < 48; ++p) {
        const std::string name = "Property" + std::to_string(p);
        switch (p % 6) {
            case 0:  // text
                r += counted(name) + le32(1) + le16(p) + counted("Caption of control " + std::to_string(n)) + le16(0);
                break;
            case 1:  // integer
                r += counted(name) + le32(2) + le16(p) + counted(le16(p * 7)) + le16(0);
                break;
            case 2:  // enumerated, with its list
                r += counted(name) + le32(6) + le16(p) + counted(le16(1)) + le16(4) + counted("0 - None") +
                     counted("1 - Fixed Single") + counted("2 - Sizable") + counted("3 - Fixed Double");
                break;
            case 3:  // colour
                r += counted(name) + le32(5) + le16(p) + counted(le32(0x80000005)) + le16(0);
                break;
            case 4:  // a position
                r += counted(name) + le32(8) + le16(p) + counted(le32(1440 + p)) + le16(0);
                break;
            default:  // boolean
                r += counted(name) + le32(4) + le16(p) + counted(le16(0xFFFF)) + le16(0);
        }
    }
    r += le16(14);
    for (int e = 0; e < 14; ++e)
        r += counted("Event" + std::to_string(e)) + counted("Button As Integer, Shift As Integer, X As Single") +
             le32(0) + le16(3) + le16(1) + le16(1) + le16(7);
    return r;
}

void write_form(const std::filesystem::path& file, int controls) {
    const std::string bitmap = toolbox_bitmap();
    std::ofstream out(file, std::ios::binary);
    out << "QZVB2C" << le16(static_cast<unsigned>(controls));
    for (int n = 1; n <= controls; ++n) out << control_record(n, bitmap);
}

std::string tool_path() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qzutil").string();
}

// Runs `qzutil form FILE > /dev/null`; its peak resident memory in bytes,
// or -1 when it failed.
long peak_of_form_command(const std::string& file) {
    const std::string tool = tool_path();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("form"), const_cast<char*>(file.c_str()),
                    nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss * 1024L;
}

void run(benchmark::State& state, int controls) {
    qz::testing::TempDir dir;
    const std::filesystem::path file = dir / "FORM.DSC";
    write_form(file, controls);
    const double file_bytes = static_cast<double>(std::filesystem::file_size(file));
    long peak = 0;
    for (auto _ : state) {
        peak = peak_of_form_command(file.string());
        if (peak < 0) {
            state.SkipWithError("qzutil form failed");
            return;
        }
    }
    state.counters["file_MB"] = file_bytes / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_file_byte"] = static_cast<double>(peak) / file_bytes;
}

void BM_FormJson(benchmark::State& state) { run(state, 4000); }
BENCHMARK(BM_FormJson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FormJsonSmall(benchmark::State& state) { run(state, 1); }
BENCHMARK(BM_FormJsonSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
