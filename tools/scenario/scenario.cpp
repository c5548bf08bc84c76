#include "platform/kernel/module.h"
#include "platform/lzexpand/lzexpand.h"
#include "platform/machine_config.h"
#include "tools/scenario/scenario.h"

#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "frame/default_instance.h"
#include "platform/commdlg/dialog_library.h"
#include "platform/dos/fault_injecting_dos.h"
#include "platform/dos/memory_drive.h"
#include "platform/kernel/ne_file_builder.h"
#include "platform/user/window_manager.h"
#include "tools/native_file.h"

namespace qz::scenario {

namespace {

using Json = nlohmann::json;

// A JSON value with the path that leads to it, for messages.
struct Node {
    const Json& j;
    std::string path;

    [[noreturn]] void fail(const std::string& what) const { throw ScenarioError(path + ": " + what); }
    // A key the caller needs: missing, it is a fault of the file.
    Node at(const std::string& key) const {
        if (!has(key)) fail("needs \"" + key + "\"");
        return {j.at(key), path + "." + key};
    }
    Node at(std::size_t i) const { return {j.at(i), path + "[" + std::to_string(i) + "]"}; }
    bool has(const std::string& key) const { return j.is_object() && j.contains(key); }

    void only(std::initializer_list<const char*> keys) const {
        if (!j.is_object()) fail("expected an object");
        const std::set<std::string> known(keys.begin(), keys.end());
        for (const auto& [k, v] : j.items())
            if (!known.count(k)) fail("unknown key \"" + k + "\"");
    }
    std::string text() const {
        if (!j.is_string()) fail("expected a text");
        return j.get<std::string>();
    }
    bool boolean() const {
        if (!j.is_boolean()) fail("expected true or false");
        return j.get<bool>();
    }
    // An integer (or a text such as "0x2D") within [lowest, highest].
    std::int64_t integer(std::int64_t lowest, std::int64_t highest) const {
        std::int64_t v = 0;
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            fail(std::to_string(j.get<std::uint64_t>()) + " is outside " + std::to_string(lowest) + " to " +
                 std::to_string(highest));
        } else if (j.is_number_integer()) {
            v = j.get<std::int64_t>();
        } else if (j.is_string()) {
            const std::string t = j.get<std::string>();
            std::size_t used = 0;
            try {
                v = std::stoll(t, &used, 0);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != t.size()) fail("expected a number, not \"" + t + "\"");
        } else {
            fail("expected a number");
        }
        if (v < lowest || v > highest)
            fail(std::to_string(v) + " is outside " + std::to_string(lowest) + " to " + std::to_string(highest));
        return v;
    }
    std::vector<Node> list() const {
        if (!j.is_array()) fail("expected a list");
        std::vector<Node> out;
        for (std::size_t i = 0; i < j.size(); ++i) out.push_back(at(i));
        return out;
    }
};

std::int64_t key_number(const Node& owner, const std::string& key, std::int64_t highest) {
    const Json as_text = key;
    return Node{as_text, owner.path + "." + key}.integer(0, highest);
}

std::string read_file(const std::string& path, const std::string& what) {
    try {
        return tool::read_native_file(path);
    } catch (const tool::NativeFileError& e) {
        throw ScenarioError(what + ": " + e.what());
    }
}

// The bytes of a bitmap: {"file": native path}, {"hex": "0A 1B ..."} or
// {"size": n} (n bytes of a fixed pattern).
std::string bitmap_bytes(const Node& n) {
    n.only({"file", "hex", "size"});
    if (n.has("file")) return read_file(n.at("file").text(), n.path);
    if (n.has("hex")) {
        std::string digits;
        for (char c : n.at("hex").text())
            if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
        if (digits.size() % 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            n.fail("hex is pairs of hex digits");
        std::string out;
        for (std::size_t i = 0; i < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
        return out;
    }
    if (n.has("size")) {
        const auto size = static_cast<std::size_t>(n.at("size").integer(0, 0xFFFF));
        std::string out(size, '\0');
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 + 1);
        return out;
    }
    n.fail("a bitmap is {\"file\": ...}, {\"hex\": ...} or {\"size\": n}");
}

// The files of a drive kept in memory: a path (names between '/' or '\\',
// a directory ending in one) to the file's contents.
std::map<std::string, std::string> parse_memory_drive(const Node& n) {
    if (!n.j.is_object()) n.fail("expected an object of paths to contents");
    std::map<std::string, std::string> files;
    for (const auto& [path, value] : n.j.items()) {
        const Node one{value, n.path + "." + path};
        bool named = false;
        for (std::size_t at = 0; at < path.size();) {
            std::size_t end = path.find_first_of("/\\", at);
            if (end == std::string::npos) end = path.size();
            const std::string name = path.substr(at, end - at);
            if (name == "." || name == ".." || name.find('\0') != std::string::npos)
                one.fail("a file's path has no \".\" or \"..\" name and no NUL");
            named = named || !name.empty();
            at = end + 1;
        }
        if (!named) one.fail("a file needs a name");
        files[path] = one.text();
    }
    // Laid out once here, so that a file in the way of another's directory
    // is named where it is written.
    dos::MemoryDrive trial;
    for (const auto& [path, contents] : files) {
        const bool directory = path.back() == '/' || path.back() == '\\';
        if (!(directory ? trial.make_directories(path) : trial.write_file(path, contents)))
            Node{n.j.at(path), n.path + "." + path}.fail("a file of the drive is in the way");
    }
    return files;
}

DosSetup parse_dos(const Node& n) {
    n.only({"version", "sharing", "dpmi", "handle_capacity", "drives", "failures"});
    DosSetup d;
    if (n.has("version")) {
        const std::string v = n.at("version").text();
        const std::size_t dot = v.find('.');
        try {
            if (dot == std::string::npos) throw std::invalid_argument(v);
            const int major = std::stoi(v.substr(0, dot)), minor = std::stoi(v.substr(dot + 1));
            if (major < 2 || major > 9 || minor < 0 || minor > 99) throw std::invalid_argument(v);
            d.version = dos::Version{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
        } catch (const std::exception&) {
            n.at("version").fail("a DOS version is MAJOR.MINOR, such as \"5.0\"");
        }
    }
    if (n.has("sharing")) d.sharing = n.at("sharing").boolean();
    if (n.has("dpmi")) d.dpmi = n.at("dpmi").boolean();
    if (n.has("handle_capacity")) d.handle_capacity = static_cast<std::uint16_t>(n.at("handle_capacity").integer(6, 65535));
    if (n.has("failures"))
        for (const Node& f : n.at("failures").list()) {
            f.only({"service", "call", "times", "error", "full_disk"});
            DosFailure failure;
            failure.service = f.at("service").text();
            if (!dos::FaultInjectingDos::known(failure.service)) f.at("service").fail("no DOS service \"" + failure.service + "\" fails on demand");
            if (f.has("call")) failure.call = static_cast<unsigned>(f.at("call").integer(1, 1000000));
            if (f.has("times")) failure.times = static_cast<unsigned>(f.at("times").integer(1, 1000000));
            if (f.has("full_disk")) failure.full_disk = f.at("full_disk").boolean();
            if (failure.full_disk && failure.service != "write") f.fail("only a write meets a full disk");
            if (f.has("error")) failure.error = static_cast<std::uint8_t>(f.at("error").integer(1, 255));
            if (!failure.full_disk && failure.error == 0) f.fail("a failure needs an error (or full_disk for a write)");
            d.failures.push_back(failure);
        }
    if (n.has("drives")) {
        const Node drives = n.at("drives");
        if (!drives.j.is_object()) drives.fail("expected an object of drive letters");
        for (const auto& [letter, value] : drives.j.items()) {
            const Node one{value, drives.path + "." + letter};
            if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
                one.fail("a drive is one letter");
            DriveSetup drive;
            drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
            if (value.is_string()) {
                drive.native_root = one.text();
            } else {
                one.only({"path", "memory", "label", "read_only"});
                if (one.has("path") == one.has("memory")) one.fail("a drive is a \"path\" or kept in \"memory\"");
                if (one.has("path")) drive.native_root = one.at("path").text();
                else drive.memory = parse_memory_drive(one.at("memory"));
                if (one.has("label")) drive.label = one.at("label").text();
                if (one.has("read_only")) drive.read_only = one.at("read_only").boolean();
            }
            d.drives.push_back(drive);
        }
    }
    return d;
}

PropertyValue parse_value(const Node& n) {
    PropertyValue v;
    if (n.j.is_string() && n.j.get<std::string>() == "fails") {
        v.type = PropertyValue::Type::Fails;
        return v;
    }
    n.only({"text", "word", "long", "single"});
    if (n.j.size() != 1) n.fail("a value is one of text, word, long, single, or \"fails\"");
    if (n.has("text")) {
        v.type = PropertyValue::Type::Text;
        v.text = n.at("text").text();
    } else if (n.has("word")) {
        v.type = PropertyValue::Type::Word;
        v.number = static_cast<std::uint32_t>(n.at("word").integer(-32768, 65535)) & 0xFFFF;
    } else if (n.has("long")) {
        v.number = static_cast<std::uint32_t>(n.at("long").integer(INT32_MIN, UINT32_MAX));
    } else {
        if (!n.at("single").j.is_number()) n.at("single").fail("expected a number");
        const float f = n.at("single").j.get<float>();
        std::memcpy(&v.number, &f, 4);
    }
    return v;
}

host::ModelDescription parse_model(const Node& n) {
    if (n.j.is_string()) {
        const std::string name = n.text();
        if (name == "TextBox") return host::text_box_model();
        // Any other class: a model with the standard CtlName property and
        // Click event, which is what every control has.
        host::ModelDescription m;
        m.class_name = name;
        m.properties = {host::StandardEntry{0}};
        m.events = {host::StandardEntry{0}};
        return m;
    }
    n.only({"class", "parent", "bitmap", "properties", "events"});
    host::ModelDescription m;
    m.class_name = n.at("class").text();
    if (n.has("parent")) m.parent_class = n.at("parent").text();
    if (n.has("bitmap")) m.bitmap = static_cast<std::uint16_t>(n.at("bitmap").integer(0, 65535));
    if (n.has("properties"))
        for (const Node& p : n.at("properties").list()) {
            if (!p.j.is_object()) {
                m.properties.push_back(host::StandardEntry{static_cast<std::uint8_t>(p.integer(0, 255))});
                continue;
            }
            p.only({"name", "flags", "enumeration"});
            host::PropertyDescription d;
            d.name = p.at("name").text();
            if (p.has("flags")) d.flags = static_cast<std::uint32_t>(p.at("flags").integer(0, UINT32_MAX));
            if (p.has("enumeration"))
                for (const Node& t : p.at("enumeration").list()) d.enumeration.push_back(t.text());
            m.properties.push_back(d);
        }
    if (n.has("events"))
        for (const Node& e : n.at("events").list()) {
            if (!e.j.is_object()) {
                m.events.push_back(host::StandardEntry{static_cast<std::uint8_t>(e.integer(0, 255))});
                continue;
            }
            e.only({"name", "parameters", "profile", "flags"});
            host::EventDescription d;
            d.name = e.at("name").text();
            if (e.has("parameters"))
                for (const Node& t : e.at("parameters").list())
                    d.parameter_types.push_back(static_cast<std::uint16_t>(t.integer(0, 65535)));
            if (e.has("profile")) d.profile = e.at("profile").text();
            if (e.has("flags")) d.flags = static_cast<std::uint32_t>(e.at("flags").integer(0, UINT32_MAX));
            m.events.push_back(d);
        }
    return m;
}

FormSetup parse_form(const Node& n) {
    n.only({"title", "controls", "plain_windows", "active"});
    FormSetup f;
    if (n.has("title")) f.title = n.at("title").text();
    if (n.has("active")) f.active = n.at("active").boolean();
    if (n.has("plain_windows"))
        for (const Node& w : n.at("plain_windows").list()) f.plain_windows.push_back(w.text());
    if (n.has("controls"))
        for (const Node& c : n.at("controls").list()) {
            c.only({"model", "caption", "values"});
            ControlSetup control;
            control.model = parse_model(c.at("model"));
            if (c.has("caption")) control.caption = c.at("caption").text();
            if (c.has("values")) {
                const Node values = c.at("values");
                if (!values.j.is_object()) values.fail("expected an object of property numbers");
                for (const auto& [key, value] : values.j.items()) {
                    const auto number = static_cast<std::uint16_t>(key_number(values, key, 65535));
                    control.values[number] = parse_value({value, values.path + "." + key});
                }
            }
            f.controls.push_back(std::move(control));
        }
    return f;
}

LibraryFileSetup parse_library(const Node& n) {
    n.only({"file", "module", "bitmaps"});
    LibraryFileSetup lib;
    lib.dos_path = n.at("file").text();
    if (n.has("module")) lib.module = n.at("module").text();
    if (n.has("bitmaps")) {
        const Node bitmaps = n.at("bitmaps");
        if (!bitmaps.j.is_object()) bitmaps.fail("expected an object of resource numbers");
        for (const auto& [key, value] : bitmaps.j.items())
            lib.bitmaps[static_cast<std::uint16_t>(key_number(bitmaps, key, 0x7FFF))] =
                bitmap_bytes({value, bitmaps.path + "." + key});
    }
    return lib;
}

ListBoxSetup parse_list_box(const Node& n) {
    n.only({"class", "title", "form", "items"});
    ListBoxSetup box;
    if (n.has("class")) box.class_name = n.at("class").text();
    if (box.class_name != "ListBox" && box.class_name != "ComboBox") n.at("class").fail("ListBox or ComboBox");
    if (n.has("title")) box.title = n.at("title").text();
    if (n.has("form")) box.form = n.at("form").text();
    if (n.has("items"))
        for (const Node& t : n.at("items").list()) box.items.push_back(t.text());
    return box;
}

void parse_keyboard(const Node& keys, MachineSetup& s) {
    if (!keys.j.is_object()) keys.fail("expected an object of virtual keys");
    for (const auto& [key, value] : keys.j.items())
        s.keyboard[static_cast<std::uint8_t>(key_number(keys, key, 255))] =
            static_cast<std::uint8_t>(Node{value, keys.path + "." + key}.integer(0, 255));
}

PrinterSetup parse_printer(const Node& n) {
    n.only({"device", "driver", "port", "driver_installed", "ext_device_mode"});
    PrinterSetup p;
    p.device = n.at("device").text();
    p.driver = n.at("driver").text();
    p.port = n.at("port").text();
    if (n.has("driver_installed")) p.driver_installed = n.at("driver_installed").boolean();
    if (n.has("ext_device_mode")) p.ext_device_mode = n.at("ext_device_mode").boolean();
    return p;
}

void parse_choices(const Node& root, MachineSetup& s);

}  // namespace

MachineSetup parse_scenario(std::string_view text) {
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw ScenarioError(std::string("not JSON: ") + e.what());
    }
    const Node root{j, "scenario"};
    root.only({"memory_budget", "dos", "libraries", "forms", "list_boxes", "keyboard", "printers", "common_dialogs",
               "lz_expand", "error_text", "dialog_answers", "dialogs", "print_device_names", "comment"});
    MachineSetup s;
    if (root.has("memory_budget"))
        s.memory_budget = static_cast<std::uint32_t>(root.at("memory_budget").integer(0, 0x7FFFFFFF));
    if (root.has("dos")) s.dos = parse_dos(root.at("dos"));
    if (root.has("libraries"))
        for (const Node& n : root.at("libraries").list()) s.libraries.push_back(parse_library(n));
    if (root.has("forms"))
        for (const Node& n : root.at("forms").list()) s.forms.push_back(parse_form(n));
    if (root.has("list_boxes"))
        for (const Node& n : root.at("list_boxes").list()) s.list_boxes.push_back(parse_list_box(n));
    if (root.has("keyboard")) parse_keyboard(root.at("keyboard"), s);
    if (root.has("printers")) {
        s.printers.emplace();
        for (const Node& n : root.at("printers").list()) s.printers->push_back(parse_printer(n));
    }
    if (root.has("print_device_names")) s.print_device_names = root.at("print_device_names").boolean();
    if (root.has("common_dialogs")) s.common_dialogs = root.at("common_dialogs").boolean();
    if (root.has("lz_expand")) s.lz_expand = root.at("lz_expand").boolean();
    parse_choices(root, s);
    return s;
}

namespace {

// The settings that name one of a few choices.
void parse_choices(const Node& root, MachineSetup& s) {
    if (root.has("error_text")) {
        const std::string t = root.at("error_text").text();
        if (t == "present") s.error_text = MachineSetup::ErrorText::Present;
        else if (t == "missing") s.error_text = MachineSetup::ErrorText::Missing;
        else if (t == "unlockable") s.error_text = MachineSetup::ErrorText::Unlockable;
        else root.at("error_text").fail("present, missing or unlockable");
    }
    if (root.has("dialogs")) {
        const std::string t = root.at("dialogs").text();
        if (t == "scripted") s.dialog_provider = commdlg::DialogProvider::scripted;
        else if (t == "desktop") s.dialog_provider = commdlg::DialogProvider::desktop;
        else if (t == "auto") s.dialog_provider = commdlg::DialogProvider::desktop_if_available;
        else root.at("dialogs").fail("scripted, desktop or auto");
    }
    if (root.has("dialog_answers")) {
        s.dialog_answers = root.at("dialog_answers").text();
        if (!commdlg::parse_answers(s.dialog_answers)) root.at("dialog_answers").fail("answers that cannot be read");
    }
}

}  // namespace

MachineSetup read_scenario_file(const std::string& path) {
    std::string text;
    try {
        text = tool::read_native_file(path);
    } catch (const tool::NativeFileError& e) {
        throw ScenarioError(e.what());
    }
    try {
        return parse_scenario(text);
    } catch (const ScenarioError& e) {
        throw ScenarioError(path + ": " + e.what());
    }
}

std::string ne_library_file(const LibraryFileSetup& library) {
    kernel::NeFileBuilder builder;
    builder.module_name(library.module);
    for (const auto& [number, bytes] : library.bitmaps) builder.add(2, number, bytes);
    return builder.build();
}

namespace {

// A drive kept in memory holding a scenario's files.
std::shared_ptr<dos::MemoryDrive> memory_drive(const std::map<std::string, std::string>& files) {
    auto drive = std::make_shared<dos::MemoryDrive>();
    for (const auto& [path, contents] : files) {
        const bool directory = path.back() == '/' || path.back() == '\\';
        if (directory ? drive->make_directories(path) : drive->write_file(path, contents)) continue;
        throw ScenarioError("dos.drives: " + path + ": a file of the drive is in the way");
    }
    return drive;
}

// The user's configuration (defaults, then the environment) with the
// set-up's settings over it.
void apply_setup(const MachineSetup& s, MachineConfig& config) {
    if (s.dialog_provider) config.dialogs.provider = *s.dialog_provider;
    if (s.memory_budget) config.memory_budget = *s.memory_budget;
    if (s.dos.version) config.dos.version = *s.dos.version;
    if (s.dos.sharing) config.dos.sharing_answer = *s.dos.sharing ? 0xFF : 0;
    if (s.dos.dpmi) config.dos.dpmi_answer = *s.dos.dpmi ? 0 : 0x1686;
    if (s.dos.handle_capacity) config.dos.handle_capacity = *s.dos.handle_capacity;
    if (!s.dos.drives.empty()) {
        dos::DriveMap map;
        for (const DriveSetup& d : s.dos.drives) {
            dos::DriveConfig drive{d.native_root, d.label, false, {}, d.read_only};
            if (d.memory) drive.memory = memory_drive(*d.memory);
            map.map(d.letter - 'A', std::move(drive));
        }
        config.dos.drives = std::move(map);
        config.dos.windows = {};  // a map of its own: nothing of the library's own folder, nothing made
    }
}

MachineConfig machine_config(const MachineSetup& s) {
    return machine_config_from_environment([&](MachineConfig& config) { apply_setup(s, config); });
}

// Writes a file through the machine's DOS, so that it lands where the
// machine's drive map says.
void write_dos_file(dos::Dos& dos, const std::string& path, const std::string& bytes) {
    const auto created = dos.create(path, 0);
    if (!created.ok()) throw ScenarioError("cannot create " + path + " on the machine (DOS error " + std::to_string(created.error) + ")");
    const auto written = dos.write(created.value, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    const bool closed = dos.close(created.value).ok();
    if (!written.ok() || written.value != bytes.size() || !closed)
        throw ScenarioError("cannot write " + path + " on the machine");
}

// A form of the set-up, with its controls and their property values.
std::unique_ptr<host::ReferenceForm> make_form(host::ReferenceHost& host, user::WindowManager& windows,
                                               kernel::Instance instance, const FormSetup& f) {
    const user::Window window = windows.create_window("ThunderForm", f.title, instance);
    auto form = std::make_unique<host::ReferenceForm>(host, windows, instance, window);
    for (const ControlSetup& c : f.controls) {
        const ControlHandle control = form->add(c.model, c.caption);
        for (const auto& [number, v] : c.values) {
            switch (v.type) {
                case PropertyValue::Type::Text: form->set_text(control, number, v.text); break;
                case PropertyValue::Type::Word: form->set_word(control, number, static_cast<std::uint16_t>(v.number)); break;
                case PropertyValue::Type::Long: form->set_value(control, number, v.number); break;
                case PropertyValue::Type::Fails: form->set_failing(control, number); break;
            }
        }
    }
    for (const std::string& plain : f.plain_windows) form->add_plain_window(plain);
    if (f.active) windows.set_active(window);
    return form;
}

// The printers, the answers queued and the device-names choice of the
// machine's common dialogs.
void set_up_dialogs(Machine& m, const MachineSetup& s) {
    if (!s.printers && s.dialog_answers.empty() && s.print_device_names) return;
    commdlg::DialogSetup* dialogs = m.commdlg().setup();
    if (dialogs == nullptr) throw ScenarioError("this machine's common dialogs take no printers or answers");
    dialogs->set_gives_device_names(s.print_device_names);
    if (s.printers) {
        std::vector<commdlg::Printer> printers;
        for (const PrinterSetup& p : *s.printers) {
            printers.push_back({p.device, p.driver, p.port});
            // The driver as described, in place of the machine's own.
            std::string module = p.driver;
            for (char& ch : module) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            m.kernel().remove_system_library(module);
            if (p.driver_installed) commdlg::install_printer_driver(m, p.driver, p.ext_device_mode);
        }
        dialogs->set_printers(std::move(printers));
    }
    if (!s.dialog_answers.empty()) {
        dialogs->clear_answers();
        auto answers = commdlg::parse_answers(s.dialog_answers);
        if (answers)
            for (commdlg::Answer& a : *answers) dialogs->queue(std::move(a));
    }
}

}  // namespace

ScenarioInstance::ScenarioInstance(const MachineSetup& s) : machine_(std::make_unique<Machine>(machine_config(s))) {
    Machine& m = *machine_;
    // What start-up finds: the error text table, the machine's libraries.
    if (s.error_text == MachineSetup::ErrorText::Missing) m.kernel().add_module({"QZUTIL", "C:\\WINDOWS\\SYSTEM\\QZUTIL.DLL", {}});
    if (!s.common_dialogs) m.kernel().remove_system_library(commdlg::kModuleName);
    if (!s.lz_expand) m.install(std::unique_ptr<lzexpand::LzExpand>());
    host_ = std::make_unique<host::ReferenceHost>(m.memory());
    program_ = host::install_reference_program(m);
    library_ = std::make_unique<Library>(m, *host_);
    if (s.error_text == MachineSetup::ErrorText::Unlockable) m.kernel().set_lock_resource_fails(true);

    for (const LibraryFileSetup& lib : s.libraries) write_dos_file(m.dos(), lib.dos_path, ne_library_file(lib));

    user::WindowManager* manager = m.user().window_manager();
    if (manager == nullptr) throw ScenarioError("this machine's window manager takes no forms");
    user::WindowManager& windows = *manager;
    for (const FormSetup& f : s.forms) forms_.push_back(make_form(*host_, windows, program_.instance, f));
    for (const ListBoxSetup& box : s.list_boxes) {
        const user::Window parent = box.form.empty() ? program_.main_form : form(box.form);
        if (parent == 0) throw ScenarioError("list box " + box.title + ": no form titled " + box.form);
        const user::Window w = windows.create_child(parent, box.class_name, box.title, program_.instance);
        windows.info(w)->items = box.items;
    }
    if (!s.keyboard.empty()) {
        user::KeyboardState state{};
        m.user().get_keyboard_state(state);
        for (const auto& [key, value] : s.keyboard) state[key] = value;
        m.user().set_keyboard_state(state);
    }
    set_up_dialogs(m, s);
    // Last, so that the set-up's own DOS calls are not counted.
    if (!s.dos.failures.empty()) {
        std::vector<dos::Fault> faults;
        for (const DosFailure& f : s.dos.failures) faults.push_back({f.service, f.call, f.times, f.error, f.full_disk});
        m.wrap_dos<dos::FaultInjectingDos>(std::move(faults));
    }
}

ScenarioInstance::~ScenarioInstance() {
    forms_.clear();
    library_.reset();
    host_.reset();
}

user::Window ScenarioInstance::form(std::string_view title) const {
    const user::WindowManager* windows = machine_->user().window_manager();
    if (windows == nullptr) return 0;
    for (const user::Window w : windows->windows()) {
        const auto* info = windows->info(w);
        if (info->parent == 0 && info->title == title && info->class_name == "THUNDERFORM") return w;
    }
    return 0;
}

}  // namespace qz::scenario
