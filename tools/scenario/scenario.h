// A machine set-up: everything a test or a person states about the machine
// a library instance runs on (drives, DOS, memory, forms and controls,
// custom control libraries, list boxes, the keyboard, printers, missing
// libraries, scripted dialog answers), as a C++ value, read from a
// scenario file (JSON) or built in code, and applied to a new instance.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/library.h"
#include "host/reference_host.h"
#include "host/reference_program.h"
#include "platform/machine.h"
#include "platform/machine_config.h"

namespace qz::scenario {

// A scenario that cannot be read or applied; the message names the place
// in the file ("forms[0].controls[2].model: ...").
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DriveSetup {
    char letter = 'C';
    std::string native_root;  // empty: the drive is not mapped (unless it is kept in memory)
    std::string label;
    bool read_only = false;
    // A drive kept in memory, with its files: a path from its root (names
    // between '/' or '\') to the file's contents; a path ending in a
    // separator is a directory.
    std::optional<std::map<std::string, std::string>> memory = std::nullopt;
};

// The Nth call of a DOS service (counted from the first call after
// start-up) and the `times - 1` after it answer `error`; for a write,
// `full_disk` writes nothing and answers no error, as a full disk does.
struct DosFailure {
    std::string service;  // create, open, close, read, write, lock, ...
    unsigned call = 1;
    unsigned times = 1;
    std::uint8_t error = 0;
    bool full_disk = false;
};

struct DosSetup {
    std::optional<dos::Version> version;
    std::optional<bool> sharing;  // file sharing installed (and locks working)
    std::optional<bool> dpmi;
    std::optional<std::uint16_t> handle_capacity;
    std::vector<DriveSetup> drives;  // given: the whole drive map, no default drives
    std::vector<DosFailure> failures;
};

// A 16-bit library file written onto the machine's disk with bitmap
// resources, such as a custom control library with its toolbox bitmaps.
struct LibraryFileSetup {
    std::string dos_path;           // "C:\\CUSTOM.VBX"
    std::string module = "CUSTOM";  // module name in the file
    std::map<std::uint16_t, std::string> bitmaps;  // resource number -> bytes
};

// A property's current value as the host gives it.
struct PropertyValue {
    enum class Type { Text, Word, Long, Fails } type = Type::Long;
    std::uint32_t number = 0;  // 32-bit value (Long), or 16-bit (Word)
    std::string text;          // Text
};

struct ControlSetup {
    host::ModelDescription model;
    std::string caption;
    std::map<std::uint16_t, PropertyValue> values;  // by property number
};

struct FormSetup {
    std::string title = "Form2";
    std::vector<ControlSetup> controls;
    std::vector<std::string> plain_windows;  // child windows the host knows no control of
    bool active = false;                     // the active window
};

struct ListBoxSetup {
    std::string class_name = "ListBox";  // or "ComboBox"
    std::string title = "List1";
    std::string form;  // title of the form it is a child of; empty: the program's main form
    std::vector<std::string> items;
};

struct PrinterSetup {
    std::string device, driver, port;
    bool driver_installed = true;
    bool ext_device_mode = true;
};

struct MachineSetup {
    std::optional<std::uint32_t> memory_budget;  // bytes of global memory
    DosSetup dos;
    std::vector<LibraryFileSetup> libraries;
    std::vector<FormSetup> forms;
    std::vector<ListBoxSetup> list_boxes;
    std::map<std::uint8_t, std::uint8_t> keyboard;  // virtual key -> state byte
    std::optional<std::vector<PrinterSetup>> printers;  // given: replaces the machine's printers
    bool print_device_names = true;                       // the print dialog gives a device-names block
    bool common_dialogs = true;                           // the common dialog library is there
    bool lz_expand = true;                                // the LZ expansion library is there
    enum class ErrorText { Present, Missing, Unlockable } error_text = ErrorText::Present;
    std::string dialog_answers;  // scripted answers, as commdlg::parse_answers reads them
    std::optional<commdlg::DialogProvider> dialog_provider;  // not given: as QZUTIL_DIALOGS says
};

// Reads a scenario file's text. Every key is checked: an unknown one is an
// error, so that a misspelt key never passes silently.
MachineSetup parse_scenario(std::string_view json);
MachineSetup read_scenario_file(const std::string& path);

// A machine, host, program and library instance set up as described. Its
// configuration is the default instance's (machine_config_from_environment:
// the defaults, then the environment, the trace included) with the setup's
// settings over it; the drives are the setup's when it names any.
class ScenarioInstance {
public:
    explicit ScenarioInstance(const MachineSetup& setup);
    ~ScenarioInstance();

    Machine& machine() { return *machine_; }
    host::ReferenceHost& host() { return *host_; }
    Library& library() { return *library_; }
    // The window of a form the setup named, by title (0 when none).
    user::Window form(std::string_view title) const;

private:
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<host::ReferenceHost> host_;
    host::ReferenceProgram program_;
    std::unique_ptr<Library> library_;
    std::vector<std::unique_ptr<host::ReferenceForm>> forms_;
};

// The bytes of a 16-bit NE library file holding the bitmaps.
std::string ne_library_file(const LibraryFileSetup& library);

}  // namespace qz::scenario
