// The call lines of the qzutil tool (NAME(arg, ...) and show TARGET), one
// per input line, run one after another in one session against a fresh
// library instance whose drives C: (writable) and D: (read-only) are
// scratch folders laid out afresh. A refused line is reported and the next
// runs, as at the tool's prompt. An exception out of the session, a refusal
// without a reason, a --json report line that is not JSON, a sanitizer
// report, a hang or a change on the read-only drive is a finding.
//
// file("NAME") reads a native file: a plain NAME is taken from the harness's
// own folder of files; an input that names any other native path is skipped,
// so that the harness reads nothing of the machine's.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "frame/library.h"
#include "host/reference_host.h"
#include "host/reference_program.h"
#include "platform/machine.h"
#include "platform/machine_config.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/support/call_sequences.h"
#include "tools/call_syntax.h"
#include "tools/cursor.h"

namespace {

namespace fs = std::filesystem;

const qz::testing::ScratchDrives& drives() {
    static const qz::testing::ScratchDrives d{qz::fuzz::Scratch::get().folder("c"), qz::fuzz::Scratch::get().folder("d")};
    return d;
}

// The native files a line may read: a short text, every byte value, nothing.
const fs::path& native_files() {
    static const fs::path files = [] {
        const fs::path dir = qz::fuzz::Scratch::get().folder("files");
        std::ofstream(dir / "text.txt", std::ios::binary) << "a text\r\nof two lines\r\n";
        std::string all(256, '\0');
        for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
        std::ofstream(dir / "bytes.bin", std::ios::binary) << all;
        std::ofstream(dir / "empty", std::ios::binary);
        return dir;
    }();
    return files;
}

bool plain_name(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

// The line with each file("NAME") pointing into the harness's folder of
// files; nothing when it names another native path. Every place where the
// text "file" begins is read as the tool would read a file(...) there.
std::optional<std::string> confine_native_files(std::string line) {
    struct Span {
        std::size_t from, to;
        std::string name;
    };
    std::vector<Span> spans;
    for (std::size_t at = line.find("file"); at != std::string::npos; at = line.find("file", at + 1)) {
        const std::string rest = line.substr(at);
        qz::tool::Cursor c(rest);
        try {
            if (c.word() != "file" || !c.eat('(')) continue;
            c.skip_space();
            const std::size_t from = c.position();
            std::string name = c.quoted();
            if (!plain_name(name)) return std::nullopt;
            spans.push_back({at + from, at + c.position(), std::move(name)});
        } catch (const qz::tool::SyntaxError&) {
            // No text there: the tool refuses the word without reading.
        }
    }
    for (auto s = spans.rbegin(); s != spans.rend(); ++s)
        line.replace(s->from, s->to - s->from, "r\"" + (native_files() / s->name).string() + "\"");
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool json = input.ConsumeBool();
    const std::string text = input.ConsumeRemainingBytesAsString();
    std::vector<std::string> lines;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto confined = confine_native_files(line);
        if (!confined) return 0;
        lines.push_back(*confined);
        from = end + 1;
    }
    // A text or an array may be 16 MB: a few lines at most, so that one
    // input stays well inside the fuzzer's memory limit.
    if (lines.size() > 8) return 0;

    drives().reset();
    qz::MachineConfig config;
    config.dos.drives = drives().drive_map();
    config.memory_budget = 16u << 20;
    qz::Machine machine(config);
    qz::host::ReferenceHost host(machine.memory());
    qz::host::install_reference_program(machine);
    qz::Library lib(machine, host);
    {
        qz::tool::Session session(lib, host, json ? qz::tool::Session::Output::Json : qz::tool::Session::Output::Text);
        for (const std::string& line : lines) {
            // Copies of large files add up; each file stays under 64 MB.
            if (drives().bytes_held() >= (256u << 20)) break;
            std::string out, err;
            if (!session.run(line, out, err) && err.empty()) std::abort();  // a refusal always says why
            // With --json, every line of the report is one JSON value.
            if (json)
                for (std::size_t from = 0; from < out.size();) {
                    const std::size_t end = std::min(out.find('\n', from), out.size());
                    if (!nlohmann::json::accept(out.substr(from, end - from))) std::abort();
                    from = end + 1;
                }
        }
    }
    lib.exit();
    if (!drives().read_only_drive_unchanged()) std::abort();
    return 0;
}
