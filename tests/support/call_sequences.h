// Sequences of well-formed calls of the built exports, as a program makes
// them: each argument is drawn for its kind and its role in the export
// (parameter record, caller array, String array, Integer or Long variable,
// DOS path, profile name, window...) from what a program would pass: the
// handles and numbers earlier calls gave (file handles, Torvel handles,
// array numbers), records and arrays laid out in caller memory, parameter
// records whose slots name those handles, arrays and transfer areas, String
// variables and String results, DOS paths and wildcards naming the files of
// two scratch drives, boundary numbers; and now and then a hostile value
// (a bad far address, a released String, any bytes). Every choice comes
// from one source: the fuzz harness fuzz_exports reads it from its input,
// a few bytes per choice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports/export_table.h"
#include "frame/library.h"
#include "host/reference_host.h"
#include "host/reference_program.h"
#include "platform/dos/drive_map.h"

namespace qz::testing {

// The drives the calls work on: C:, writable, and D:, read-only, each a
// native directory holding the files and folders that the drawn paths name.
struct ScratchDrives {
    std::filesystem::path c_root;
    std::filesystem::path d_root;

    // Empties both roots and lays out their files and folders again.
    void reset() const;
    // Whether D: holds exactly what reset() put there.
    bool read_only_drive_unchanged() const;
    // Bytes of the files on both drives (their lengths, holes counted).
    std::uintmax_t bytes_held() const;
    // C: and D: mapped, C: current.
    dos::DriveMap drive_map() const;
};

class CallSequences {
public:
    // choose(n) gives a number below n (any 32-bit number for 0). The program's
    // main form gets a second form with controls, a list box and a combo
    // box beside it, so that window and control arguments name real ones.
    CallSequences(Library& lib, host::ReferenceHost& host, const host::ReferenceProgram& program,
                  std::function<std::uint32_t(std::uint32_t)> choose);
    // Gives back every String it made or was given.
    ~CallSequences();
    CallSequences(const CallSequences&) = delete;
    CallSequences& operator=(const CallSequences&) = delete;

    // Makes one call; gives the export's name.
    std::string_view call_one();

private:
    struct Buffer {
        FarPtr at;
        std::uint32_t size = 0;
        std::uint32_t count = 0;       // elements, for an array
        std::uint16_t element = 0;     // element size; 4 for a String array
    };

    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : choose_(n) % n; }
    std::uint32_t next_() { return choose_(0); }
    bool one_in(std::uint32_t n) { return below(n) == 0; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[below(N)]; }

    const ExportInfo& choose_export();
    std::uint32_t argument(const ExportInfo& e, std::size_t index, char role);
    std::uint32_t hostile(Kind kind);
    void harvest(const ExportInfo& e, std::int64_t result, const std::vector<std::uint32_t>& args,
                 std::string_view roles);

    // Numbers.
    std::uint32_t number16(std::string_view family);
    std::uint32_t number32(std::string_view family);
    std::uint16_t slot_value(std::uint16_t slot, std::string_view family);
    void remember(std::string_view family, std::uint32_t value);
    std::optional<std::uint32_t> returned(std::string_view family);

    // Texts.
    std::string text();
    std::string dos_path();
    std::string profile_text(std::size_t index, std::string_view export_name);
    std::string bstr_text(const ExportInfo& e, std::size_t index);
    FarPtr lay_out_text(const std::string& text);
    HostString string_variable();
    HostString owned(HostString s);

    // Caller memory.
    Buffer allocate(std::uint32_t size);
    FarPtr parameter_record(std::string_view family);
    FarPtr array(char role);
    FarPtr string_array();
    FarPtr variable(char role);
    FarPtr record();
    FarPtr dialog_record(char role);
    const Buffer* any_buffer();
    void fill_words(const Buffer& b, std::string_view family);

    Library& lib_;
    host::ReferenceHost& host_;
    std::function<std::uint32_t(std::uint32_t)> choose_;
    std::vector<const ExportInfo*> exports_;
    std::string_view last_family_;

    std::vector<std::unique_ptr<host::ReferenceForm>> forms_;
    std::vector<std::uint16_t> windows_;
    std::vector<ControlHandle> controls_;

    // What earlier calls gave, by family: handles, array numbers, counts.
    std::vector<std::pair<std::string_view, std::uint32_t>> returned_;
    std::vector<std::uint32_t> counts_;  // element counts and sizes of the arrays laid out
    std::vector<Buffer> buffers_;
    std::vector<std::pair<std::string_view, FarPtr>> records_;  // the parameter record of each family
    std::vector<std::pair<char, FarPtr>> dialog_records_;       // the last record of each dialog role
    std::vector<HostString> strings_;   // variables and results, given back at the end
    std::vector<HostString> released_;  // handles given back early, for hostile calls
    FarPtr result_area_;  // a floating-point result area in the data segment
    std::uint32_t allocated_ = 0;
    std::uint32_t data_used_ = 0;
};

}  // namespace qz::testing
