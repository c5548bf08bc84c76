// Scenario files (tools/scenario): any text is read, and a set-up that
// reads is built into a machine, host and library instance, which then
// makes a few calls that meet what the set-up describes (its DOS, forms,
// libraries, printers, dialog answers, keyboard). A text either reads or
// is refused with a message (a ScenarioError, or for now the JSON
// library's own exception); an exception of another kind, a sanitizer
// report or a hang is a finding.
//
// Hermetic: every drive the set-up names is remapped to a scratch folder
// of its own, dialogs are the scripted ones, and a bitmap read from a host
// file is taken from the harness's own folder when it names a plain file
// name (an input naming any other native path is skipped).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "qzutil/exports.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tools/scenario/scenario.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path& native_files() {
    static const fs::path files = [] {
        const fs::path dir = qz::fuzz::Scratch::get().folder("files");
        std::ofstream(dir / "bitmap.bin", std::ios::binary) << std::string(40, '\x28') + std::string(600, '\x11');
        std::ofstream(dir / "empty", std::ios::binary);
        return dir;
    }();
    return files;
}

bool plain_name(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

// The text with each bitmap {"file": NAME} pointing into the harness's
// folder; nothing when one names another native path.
std::optional<std::string> confine_native_files(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("libraries") || !j["libraries"].is_array()) return text;
    bool changed = false;
    for (Json& library : j["libraries"]) {
        if (!library.is_object() || !library.contains("bitmaps") || !library["bitmaps"].is_object()) continue;
        for (auto& [number, bitmap] : library["bitmaps"].items()) {
            if (!bitmap.is_object() || !bitmap.contains("file") || !bitmap["file"].is_string()) continue;
            const std::string name = bitmap["file"].get<std::string>();
            if (!plain_name(name)) return std::nullopt;
            bitmap["file"] = (native_files() / name).string();
            changed = true;
        }
    }
    return changed ? j.dump() : text;
}

qz::FarPtr text_in(qz::scenario::ScenarioInstance& m, std::string_view text) {
    const qz::FarPtr at = m.host().alloc_huge(static_cast<std::uint32_t>(text.size() + 1));
    m.machine().memory().write(at, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return at;
}

// Calls that meet what a set-up describes.
void make_calls(qz::scenario::ScenarioInstance& m, const qz::scenario::MachineSetup& setup) {
    qz::Library& lib = m.library();
    qz::host::ReferenceHost& host = m.host();
    qz::QZSHAREINSTALLED(lib);
    qz::QZWINVERSION(lib, host.alloc_data(2), host.alloc_data(2));
    qz::QZLOADCOMMDLG(lib);
    qz::QZINSERTOFF(lib);
    const std::string library = setup.libraries.empty() ? "CUSTOM.VBX" : setup.libraries.front().dos_path;
    for (const auto& form : setup.forms)
        qz::QZPROPC(lib, text_in(m, "C:\\FORM.DSC"), static_cast<std::int16_t>(m.form(form.title)), text_in(m, library));
    const std::int16_t file = qz::QZOPENWRITE(lib, 0, 0, text_in(m, "C:\\OUT.TXT"));
    qz::QZWRITEFILESTRING(lib, file, host.new_string("a line"));
    qz::QZCLOSEFILEM(lib, file);
    qz::QZPRINTDLG(lib, host.alloc_huge(256));
    host.release(qz::QZGETOPENFILENAME(lib, host.alloc_huge(256), host.alloc_huge(64)));
    qz::QZCHOOSEFONT(lib, host.alloc_huge(64), host.alloc_huge(64));
    host.release(qz::QZGETPRIVATEPROFILESTRING(lib, text_in(m, "WIN.INI"), text_in(m, "windows"), text_in(m, "device"),
                                               text_in(m, "")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = confine_native_files(std::string(reinterpret_cast<const char*>(data), size));
    if (!text) return 0;
    qz::scenario::MachineSetup setup;
    try {
        setup = qz::scenario::parse_scenario(*text);
    } catch (const qz::scenario::ScenarioError&) {
        return 0;
    } catch (const nlohmann::json::exception&) {
        // A key the reader looks up without checking (a printer without a
        // device): the tool reports the JSON library's own text.
        return 0;
    }

    // Every drive in a scratch folder of its own; C: when none is named.
    const fs::path roots = qz::fuzz::Scratch::get().folder("drives");
    std::error_code ec;
    fs::remove_all(roots, ec);
    if (setup.dos.drives.empty()) setup.dos.drives.push_back({'C', "", "", false});
    for (auto& drive : setup.dos.drives) {
        drive.native_root = (roots / std::string(1, drive.letter)).string();
        fs::create_directories(drive.native_root);
    }
    setup.dialog_provider = qz::commdlg::DialogProvider::scripted;
    if (setup.memory_budget && *setup.memory_budget > (16u << 20)) setup.memory_budget = 16u << 20;

    try {
        qz::scenario::ScenarioInstance instance(setup);
        make_calls(instance, setup);
        instance.library().exit();
    } catch (const qz::scenario::ScenarioError&) {
        // A set-up that reads but cannot be applied (a library file that
        // cannot be written, a list box on a form that is not there).
    }
    return 0;
}
