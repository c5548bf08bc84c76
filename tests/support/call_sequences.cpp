#include "tests/support/call_sequences.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "platform/kernel/ne_file_builder.h"
#include "platform/memory/address_space.h"
#include "platform/user/window_manager.h"
#include "tests/support/szdd.h"

namespace qz::testing {

namespace fs = std::filesystem;

namespace {

// --- the scratch drives ---

constexpr std::string_view kReadme = "first line\r\nsecond line\r\n\r\n  indented\tline\r\nlast line without an end";

std::string lines(unsigned count, unsigned width) {
    std::string s;
    for (unsigned i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(width, static_cast<char>('a' + i % 26));
        s += line + "\r\n";
    }
    return s;
}

// A 2 x 2 four-bit bitmap as a resource holds it: the information header,
// 16 palette entries and two rows of pixels.
std::string small_bitmap() {
    std::string b(40 + 64 + 8, '\0');
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    put16(0, 40);
    put16(4, 2);
    put16(8, 2);
    put16(12, 1);
    put16(14, 4);
    put16(20, 8);
    for (std::size_t i = 0; i < 64; ++i) b[40 + i] = static_cast<char>(i * 17);
    b[104] = 0x12;
    b[108] = 0x34;
    return b;
}

const std::string& custom_library() {
    static const std::string file = [] {
        kernel::NeFileBuilder builder;
        builder.module_name("CUSTOM");
        const std::string bitmap = small_bitmap();
        for (std::uint16_t n = 1; n <= 4; ++n) builder.add(2, n, bitmap);
        builder.add(2, 5, bitmap.substr(0, 30));  // cut short
        return builder.build();
    }();
    return file;
}

const std::string& packed_readme() {
    static const std::string file = szdd_header(static_cast<std::uint32_t>(kReadme.size())) + lzss(kReadme);
    return file;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Everything under `root` made removable, then removed; the root made again.
void empty_root(const fs::path& root) {
    std::error_code ec;
    if (fs::exists(root, ec)) {
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    fs::create_directories(root);
}

struct ScratchFile {
    std::string_view path;  // under the root, '/' between folders
    std::string contents;
};

const std::vector<ScratchFile>& c_files() {
    static const std::vector<ScratchFile> files = {
        {"README.TXT", std::string(kReadme)},
        {"DATA.BIN", [] {
             std::string s(512, '\0');
             for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 37 + (i >> 3));
             s[100] = '\x1A';
             return s;
         }()},
        {"EMPTY.DAT", ""},
        {"LINES.TXT", lines(600, 12)},
        // Over 64 KB, with one line longer than the line buffer.
        {"BIG.TXT", lines(500, 120) + std::string(9000, 'L') + "\r\n" + lines(100, 60)},
        {"PACKED.TX_", packed_readme()},
        {"BROKEN.TX_", szdd_header(5000) + "\xFF\x01\x02"},
        {"TEST.INI", "[section]\r\nkey=value\r\nother = spaced value \r\n\r\n[empty]\r\n[devices]\r\nPrinter=drv,LPT1:\r\n"},
        {"CUSTOM.VBX", custom_library()},
        {"SUB/A.TXT", "alpha\r\nbeta\r\n"},
        {"SUB/B.TXT", "b"},
        {"SUB/NESTED/C.TXT", "gamma\r\n"},
        {"WINDOWS/WIN.INI", "[windows]\r\ndevice=Printer,drv,LPT1:\r\n[devices]\r\nPrinter=drv,LPT1:\r\n"},
    };
    return files;
}

const std::vector<ScratchFile>& d_files() {
    static const std::vector<ScratchFile> files = {
        {"DOC.TXT", "read-only text\r\n"},
        {"SUB/INNER.TXT", "inner\r\n"},
    };
    return files;
}

void lay_out(const fs::path& root, const std::vector<ScratchFile>& files, std::initializer_list<std::string_view> dirs) {
    empty_root(root);
    for (std::string_view d : dirs) fs::create_directories(root / d);
    for (const ScratchFile& f : files) {
        fs::create_directories((root / f.path).parent_path());
        write_file(root / f.path, f.contents);
    }
}

// --- what the arguments are ---

// The role of each argument, one letter per argument, where the kind alone
// does not say it: P parameter record, A caller array, S String array,
// i Integer variable, l Long variable, r record, D directory records,
// F file information record, C custom colours, w window, and the dialog
// records: L font, N font dialog, R print dialog, O file dialog, T file
// type filters; '.' as the kind says.
const std::map<std::string_view, std::string_view>& roles() {
    static const std::map<std::string_view, std::string_view> table = {
        {"QZHUGESTRINGDIMBEST", "P"}, {"QZHUGESTRINGERASEARRAY", "P"}, {"QZHUGESTRINGRELEASEARRAY", "P"},
        {"QZHUGESTRINGRELEASEALL", "P"}, {"QZHUGESTRINGINFO", "P"}, {"QZHUGESTRINGINSERT", ".P"},
        {"QZHUGESTRINGSTORE", ".P"}, {"QZHUGESTRINGDELETE", "P"}, {"QZHUGESTRINGFETCH", "P"},
        {"QZHUGESTRINGSEARCH", ".P"}, {"QZHUGESTRINGBINSEARCH", ".P"}, {"QZHUGESTRINGBININSERT", ".P"},
        {"QZHUGESTRINGBINDELETE", ".P"}, {"QZHUGESTRINGSORT", "P"},
        {"QZTORVELARRAYDIM", "rP"}, {"QZTORVELARRAYINFO", ".P"}, {"QZTORVELARRAYSTORE", ".lr"},
        {"QZTORVELARRAYFETCH", ".lr"}, {"QZTORVELARRAYINSERT", "rP"}, {"QZTORVELARRAYDELETE", "rP"},
        {"QZTORVELARRAYSEARCH", "rP"}, {"QZTORVELARRAYSORT", "P"},
        {"QZREADBUFFER", ".P"}, {"QZWRITEBUFFER", ".P"}, {"QZGET", "rl."}, {"QZPUT", "rl."},
        {"QZREADFILESTRING", ".i"}, {"QZWRITEARRAYFILEVB", "PA."}, {"QZREADARRAYFILEVB", "PA."},
        {"QZSORTARRAYVB", "AP"}, {"QZARRAYSEARCHVB", "rAP"}, {"QZSEARCHSORTEDARRAYVB", "S.P"},
        {"QZSEARCHUNSORTEDARRAYVB", "S.P"}, {"QZPARSEVB", ".S.."}, {"QZSTRIPVB", "..SiSA."},
        {"QZREADDIRECTORYVB", "..D."}, {"QZZEROARRAYVB", "A.."},
        {"QZINSTRLIST", "i.."}, {"QZREPLACESTR", "i..."}, {"MKS", "l"}, {"VARPTR", "r"}, {"VARSEG", "r"},
        {"QZCVUI", "i"}, {"QZGETFILEATTR", ".i"}, {"QZSETFILEATTR", ".i"}, {"QZFILEINFORMATION", "F."},
        {"QZFILEINTTOTIME", "i"}, {"QZPATHSEARCH", "i.."},
        {"QZSETFONT", "w.L"}, {"QZCHOOSEFONT", "LN"}, {"QZPRINTDLG", "R"}, {"QZPRINTDLGDEF", "R"},
        {"QZGETOPENFILENAME", "OT"}, {"QZGETSAVEFILENAME", "OT"}, {"QZCHOOSECOLOR", "w.C."},
        {"QZSETBIT", ".i"}, {"QZBITSTATE", ".i"}, {"QZWINVERSION", "ii"}, {"QZGETALLPRIVATEPROFILEKEYS", "..S."},
        {"QZEXENAME", "w"}, {"QZEXEPATH", "w"}, {"QZLBOXCLEAR", "w"}, {"QZCBOXCLEAR", "w"}, {"QZPROPC", ".w."},
    };
    return table;
}

// Slots of the parameter record that some export reads or writes; the
// high words of 32-bit slots are 0xb4, 0xb8 and 0xbc.
constexpr std::uint16_t kSlots[] = {0x24, 0x54, 0x78, 0x86, 0x88, 0x90, 0x92, 0x94, 0x96,
                                    0xaa, 0xb0, 0xb2, 0xb4, 0xb6, 0xb8, 0xba, 0xbc};
constexpr std::uint16_t kParameterRecordSize = 192;

constexpr std::int32_t kBoundary16[] = {0,    1,     -1,    2,     3,      7,     8,      10,   13,  19,   20,
                                        255,  256,   511,   1024,  8191,   8192,  8193,   13100, 13101, 32767, -32768,
                                        32766, -2,   -3,    -4,    0x10,   0x20,  0x30,   0x40, 0x70, 0x80, 0xFF,
                                        0x27, 0x3F,  1040,  1056,  521,    522};
constexpr std::int64_t kBoundary32[] = {0,          1,          -1,         2,          255,        256,
                                        8191,       8192,       8193,       32767,      32768,      -32768,
                                        -32769,     65534,      65535,      65536,      65537,      0xFFF0,
                                        0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x100000,   1 << 24,
                                        70000,      131072,     4096,       600};
constexpr std::uint16_t kElementSizes[] = {1, 2, 4, 6, 8, 10, 24, 32, 100, 0xFFFF, 32768, 32769, 65534};

constexpr std::string_view kTexts[] = {
    "",           " ",          "a",           "alpha;beta;gamma", "a,b,,c",         ";;",
    "  padded text \t ", "a\tb\t\tc", "12345", "-32768",         "2147483647",     "2147483648",
    "-2147483649", "  42abc",   "+7",          "0",                "01-02-1990",     "12-31-1999",
    "02-29-2000", "1-1-80",     "13-45-2021",  "C:\\;C:\\SUB;D:\\", "README.TXT",    "say \"hi\" and 'bye' now",
    "UPPER lower MiXeD", "x=1, y = 2 ; z", "\r\n",  "line\r\nnext",  "\x1A",            "tab\there",
    "Printer,drv,LPT1:", "03-01-2000", "12-31-9999", "00-00-0000"};
constexpr std::string_view kDelimiters[] = {";", ",", " ", ", ", "\t", " ;,", "=", "\"", "'", "\\"};

constexpr std::string_view kFullPaths[] = {
    "C:\\README.TXT",   "C:\\DATA.BIN",         "C:\\EMPTY.DAT",        "C:\\LINES.TXT",  "C:\\BIG.TXT",
    "C:\\PACKED.TX_",   "C:\\BROKEN.TX_",       "C:\\TEST.INI",         "C:\\CUSTOM.VBX", "C:\\SUB\\A.TXT",
    "C:\\SUB\\B.TXT",   "C:\\SUB\\NESTED\\C.TXT", "C:\\WINDOWS\\WIN.INI", "D:\\DOC.TXT",    "D:\\SUB\\INNER.TXT",
    "C:\\SUB",          "C:\\EMPTYDIR",         "C:\\",                 "D:\\",           "C:\\NEW.TXT",
    "C:\\SUB\\NEW.DAT", "D:\\NEW.TXT",          "C:\\SUB\\*.*",         "C:\\*.TXT",      "D:\\*.*",
    "README.TXT",       "SUB\\A.TXT",           "\\SUB\\NESTED",        "C:SUB\\B.TXT",   "c:\\readme.txt"};
constexpr std::string_view kDrives[] = {"", "C:", "D:", "c:", "C:", "Z:", "A:"};
constexpr std::string_view kDirs[] = {"",        "SUB",    "SUB\\NESTED", "EMPTYDIR", "WINDOWS",     "WINDOWS\\SYSTEM",
                                      "NEWDIR",  "..",     ".",           "sub\\nested", "SUB\\..\\SUB", "NOSUCH"};
constexpr std::string_view kNames[] = {
    "README.TXT", "DATA.BIN",   "EMPTY.DAT",  "LINES.TXT", "BIG.TXT",   "PACKED.TX_", "TEST.INI",   "A.TXT",
    "B.TXT",      "C.TXT",      "DOC.TXT",    "INNER.TXT", "WIN.INI",   "NEW.TXT",    "OUT.DAT",    "COPY.BIN",
    "FORM.DSC",   "X",          "NEW.INI",    "ARRAY.DAT", "*.*",       "*.TXT",      "*",          "?.TXT",
    "A*.*",       "*.",         "????????.???", "R*",      "CON",       "NUL",        "PRN",        "AUX",
    "LPT1",       "COM1",       "CLOCK$",     "NAME.WITH.DOTS", "TOOLONGNAME.TXT", "A.TOOLONG", "trailing.",
    "sp ace.txt", "lower.txt",  "\x90.TXT",   "",          "SUB",       "EMPTYDIR"};
constexpr std::string_view kIniFiles[] = {"TEST.INI", "C:\\TEST.INI", "C:\\WINDOWS\\WIN.INI", "WIN.INI", "NEW.INI",
                                          "D:\\DOC.TXT", "C:\\SUB", "", "Z:\\X.INI", "C:\\SUB\\A.TXT", "D:\\NEW.INI"};
constexpr std::string_view kSections[] = {"section", "empty", "devices", "windows", "missing", "", "SECTION",
                                          " section ", "[x]"};
constexpr std::string_view kKeys[] = {"key", "other", "device", "Printer", "", "KEY", "missing", "Other"};
constexpr std::string_view kFormFiles[] = {"FORM.DSC", "C:\\SUB\\F.DSC", "D:\\F.DSC", "C:\\NOSUCH\\F.DSC", "", "C:\\SUB"};
constexpr std::string_view kControlLibraries[] = {"CUSTOM.VBX", "C:\\CUSTOM.VBX", "MISSING.VBX", "README.TXT", "",
                                                  "C:\\DATA.BIN"};

// Byte texts: mostly the characters the exports care about, any byte now and then.
constexpr char kAlphabet[] = "aAzZ09 ,;-/:\\.*?\t\r\n\x1A()[]{}\"'=";

}  // namespace

void ScratchDrives::reset() const {
    lay_out(c_root, c_files(), {"SUB/NESTED", "EMPTYDIR", "WINDOWS/SYSTEM"});
    lay_out(d_root, d_files(), {"SUB"});
}

bool ScratchDrives::read_only_drive_unchanged() const {
    std::size_t entries = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(d_root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ++entries;
    if (ec || entries != d_files().size() + 1) return false;  // the files and SUB
    for (const ScratchFile& f : d_files()) {
        std::ifstream in(d_root / f.path, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return false;
        if (now != f.contents) return false;
    }
    return true;
}

std::uintmax_t ScratchDrives::bytes_held() const {
    std::uintmax_t bytes = 0;
    for (const fs::path& root : {c_root, d_root}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code size_error;
            if (it->is_regular_file(size_error)) bytes += it->file_size(size_error);
        }
    }
    return bytes;
}

dos::DriveMap ScratchDrives::drive_map() const {
    dos::DriveMap drives;
    dos::DriveConfig c;
    c.native_root = c_root.string();
    c.label = "SCRATCH";
    drives.map(2, c);
    dos::DriveConfig d;
    d.native_root = d_root.string();
    d.read_only = true;
    drives.map(3, d);
    drives.select_drive(2);
    return drives;
}

CallSequences::CallSequences(Library& lib, host::ReferenceHost& host, const host::ReferenceProgram& program,
                             std::function<std::uint32_t(std::uint32_t)> choose)
    : lib_(lib), host_(host), choose_(std::move(choose)) {
    for (const ExportInfo& e : export_table())
        if (e.name != "WEP") exports_.push_back(&e);
    windows_.push_back(program.main_form);
    if (auto* windows = lib.user().window_manager()) {
        auto form = std::make_unique<host::ReferenceForm>(host, *windows, program.instance);
        const ControlHandle text = form->add(host::text_box_model(), "Text1");
        form->set_text(text, 0, "Text1").set_word(text, 1, 120).set_value(text, 26, 1);
        host::ModelDescription gauge;
        gauge.class_name = "Gauge";
        gauge.parent_class = "Meter";
        gauge.bitmap = 2;
        gauge.properties = {host::StandardEntry{0}, host::PropertyDescription{"Value", 2, {}},
                            host::PropertyDescription{"Style", 6, {"0 - Flat", "1 - Raised"}},
                            host::PropertyDescription{"Label", 1, {}}, host::PropertyDescription{"Scale", 7, {}},
                            host::StandardEntry{5}};
        gauge.events = {host::StandardEntry{0}, host::EventDescription{"Changed", {2, 1}, "Changed(Index As Integer)", 0}};
        const ControlHandle meter = form->add(gauge, "Gauge1");
        form->set_word(meter, 1, 0x7FFF).set_word(meter, 2, 1).set_text(meter, 3, "label").set_failing(meter, 5);
        windows_.push_back(form->window());
        windows_.push_back(form->add_plain_window("Plain"));
        for (const ControlHandle c : {text, meter}) {
            controls_.push_back(c);
            windows_.push_back(form->window_of(c));
        }
        forms_.push_back(std::move(form));
        for (const char* list : {"ListBox", "ComboBox"}) {
            const user::Window w = windows->create_child(program.main_form, list, list, program.instance);
            windows->info(w)->items = {"one", "two", "three"};
            windows_.push_back(w);
        }
    }
    result_area_ = host_.alloc_data(8);
    data_used_ = 8;
}

CallSequences::~CallSequences() {
    for (const HostString s : strings_) host_.release(s);
    forms_.clear();
}

// --- numbers ---

void CallSequences::remember(std::string_view family, std::uint32_t value) {
    if (returned_.size() >= 64) returned_.erase(returned_.begin());
    returned_.emplace_back(family, value);
}

std::optional<std::uint32_t> CallSequences::returned(std::string_view family) {
    std::vector<std::uint32_t> mine;
    for (const auto& [f, v] : returned_)
        if (f == family) mine.push_back(v);
    if (mine.empty()) return std::nullopt;
    return mine[below(static_cast<std::uint32_t>(mine.size()))] & 0xFFFF;
}

std::uint32_t CallSequences::number16(std::string_view family) {
    switch (below(16)) {
        case 0: case 1: case 2: case 3: case 4: case 5: return returned(family).value_or(below(21));
        case 6: case 7: case 8: return below(21);
        case 9: case 10: case 11: case 12: return static_cast<std::uint32_t>(pick(kBoundary16)) & 0xFFFF;
        case 13: return counts_.empty() ? below(600) : counts_[below(static_cast<std::uint32_t>(counts_.size()))] & 0xFFFF;
        case 14:
            // A window, or the selector of caller memory.
            if (const Buffer* b = any_buffer(); b != nullptr && one_in(2)) return b->at.selector();
            return windows_[below(static_cast<std::uint32_t>(windows_.size()))];
        default: return next_() & 0xFFFF;
    }
}

std::uint32_t CallSequences::number32(std::string_view family) {
    switch (below(8)) {
        case 0: case 1: return number16(family);
        case 2: case 3: case 4: return static_cast<std::uint32_t>(pick(kBoundary32));
        case 5: return below(70000);
        case 6: return static_cast<std::uint32_t>(-static_cast<std::int32_t>(below(5)));
        default: return next_();
    }
}

std::uint16_t CallSequences::slot_value(std::uint16_t slot, std::string_view family) {
    if (slot == 0xb4 || slot == 0xb8 || slot == 0xbc) {
        // High words of 32-bit slots: mostly 0.
        switch (below(8)) {
            case 0: return 0xFFFF;
            case 1: return 1;
            case 2: return static_cast<std::uint16_t>(next_());
            default: return 0;
        }
    }
    if (slot == 0xaa && !one_in(4)) return static_cast<std::uint16_t>(returned(family).value_or(below(21)));
    switch (below(10)) {
        case 0: case 1: case 2: return static_cast<std::uint16_t>(below(21));
        case 3: return counts_.empty() ? static_cast<std::uint16_t>(below(40))
                                       : static_cast<std::uint16_t>(counts_[below(static_cast<std::uint32_t>(counts_.size()))]);
        case 4: case 5: return static_cast<std::uint16_t>(number16(family));
        case 6: case 7: return static_cast<std::uint16_t>(pick(kBoundary16));
        case 8: return pick(kElementSizes);
        default: return static_cast<std::uint16_t>(next_());
    }
}

// --- texts ---

std::string CallSequences::text() {
    switch (below(10)) {
        case 0: case 1: case 2: case 3: return std::string(pick(kTexts));
        case 4: return dos_path();
        case 5: {
            std::string s;
            for (std::uint32_t n = below(7); n > 0; --n) {
                s += pick(kTexts);
                s += pick(kDelimiters);
            }
            return s;
        }
        case 6: {
            // A piece repeated up to a length where limits lie.
            static constexpr std::uint32_t kLengths[] = {99, 127, 128, 255, 256, 8191, 8192, 8193, 16384, 32767, 32768, 65535};
            const std::uint32_t length = pick(kLengths);
            std::string piece(pick(kTexts));
            if (piece.empty()) piece = "x";
            std::string s;
            s.reserve(length + piece.size());
            while (s.size() < length) s += piece;
            s.resize(length);
            return s;
        }
        default: {
            std::string s(below(64), '\0');
            for (char& c : s) c = one_in(8) ? static_cast<char>(below(256)) : kAlphabet[below(sizeof kAlphabet - 1)];
            return s;
        }
    }
}

std::string CallSequences::dos_path() {
    std::string p;
    if (one_in(2)) {
        p = pick(kFullPaths);
    } else {
        p = pick(kDrives);
        if (!one_in(3)) p += '\\';
        const std::string_view dir = pick(kDirs);
        if (!dir.empty()) {
            p += dir;
            p += '\\';
        }
        p += pick(kNames);
    }
    switch (below(24)) {
        case 0: std::replace(p.begin(), p.end(), '\\', '/'); break;
        case 1: p += '\\'; break;
        case 2: {
            std::string deep = "C:\\";
            for (std::uint32_t n = 20 + below(40); n > 0; --n) deep += "SUB\\..\\";
            p = deep + p;
            break;
        }
        case 3: p.insert(below(static_cast<std::uint32_t>(p.size() + 1)), 1, static_cast<char>(below(256))); break;
        case 4: p += "\\."; break;
        case 5: p += ' '; break;
        default: break;
    }
    return p;
}

std::string CallSequences::profile_text(std::size_t index, std::string_view export_name) {
    if (one_in(8)) return text();
    // The profile exports' ByVal texts in order: file (not for the Windows
    // profile), section, key, default.
    if (export_name == "QZGETPROFILESTRING") ++index;
    switch (index) {
        case 0: return std::string(pick(kIniFiles));
        case 1: return std::string(pick(kSections));
        case 2: return std::string(pick(kKeys));
        default: return text();
    }
}

std::string CallSequences::bstr_text(const ExportInfo& e, std::size_t index) {
    const std::string_view f = e.family;
    if (f == "fileio" || f == "filesys" || f == "hostarrays") return one_in(8) ? text() : dos_path();
    if (f == "environ") return profile_text(index, e.name);
    if (f == "formexport") {
        if (one_in(6)) return dos_path();
        return std::string(index == 0 ? pick(kFormFiles) : pick(kControlLibraries));
    }
    if (f == "strings") {
        // The QuickBASIC conversions read 2, 4 or 8 bytes of any value.
        std::string s(below(9), '\0');
        for (char& c : s) c = static_cast<char>(one_in(3) ? 0 : below(256));
        return s;
    }
    return text();
}

FarPtr CallSequences::lay_out_text(const std::string& t) {
    const auto size = static_cast<std::uint32_t>(t.size() + 1);
    FarPtr at;
    if (size <= 512 && data_used_ + size <= 0x6000) {
        at = host_.alloc_data(static_cast<std::uint16_t>(size));
        data_used_ += (size + 1) & ~1u;
    } else {
        at = allocate(size).at;
    }
    lib_.memory().write(at, {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
    lib_.memory().write_u8(huge_add(at, size - 1), 0);
    return at;
}

HostString CallSequences::owned(HostString s) {
    strings_.push_back(s);
    return s;
}

HostString CallSequences::string_variable() {
    if (!strings_.empty() && one_in(2)) return strings_[below(static_cast<std::uint32_t>(strings_.size()))];
    return owned(host_.new_string(text()));
}

// --- caller memory ---

CallSequences::Buffer CallSequences::allocate(std::uint32_t size) {
    // Past a few megabytes, a buffer laid out before serves again.
    constexpr std::uint32_t kMostAllocated = 8u << 20;
    if (allocated_ + size > kMostAllocated) {
        std::vector<const Buffer*> big;
        for (const Buffer& b : buffers_)
            if (b.size >= size) big.push_back(&b);
        if (!big.empty()) return *big[below(static_cast<std::uint32_t>(big.size()))];
    }
    const Buffer b{host_.alloc_huge(std::max<std::uint32_t>(size, 1)), std::max<std::uint32_t>(size, 1), 0, 0};
    allocated_ += b.size;
    buffers_.push_back(b);
    return b;
}

const CallSequences::Buffer* CallSequences::any_buffer() {
    if (buffers_.empty()) return nullptr;
    return &buffers_[below(static_cast<std::uint32_t>(buffers_.size()))];
}

// Words a record may hold: zeros, small numbers, boundary numbers, windows,
// String handles and far addresses of texts.
void CallSequences::fill_words(const Buffer& b, std::string_view family) {
    auto& memory = lib_.memory();
    for (std::uint32_t at = 0; at + 2 <= b.size && at < 0x2000; at += 2) {
        const FarPtr p = huge_add(b.at, at);
        switch (below(10)) {
            case 0: case 1: case 2: memory.write_u16(p, 0); break;
            case 3: memory.write_u16(p, static_cast<std::uint16_t>(below(21))); break;
            case 4: memory.write_u16(p, static_cast<std::uint16_t>(pick(kBoundary16))); break;
            case 5: memory.write_u16(p, static_cast<std::uint16_t>(number16(family))); break;
            case 6:
                if (at + 4 <= b.size) {
                    memory.write_u32(p, one_in(2) ? string_variable().value : lay_out_text(std::string(pick(kTexts))).raw());
                    at += 2;
                }
                break;
            case 7: {
                const std::string t(pick(kTexts));
                const auto n = std::min<std::uint32_t>(static_cast<std::uint32_t>(t.size()), b.size - at);
                memory.write(p, {reinterpret_cast<const std::uint8_t*>(t.data()), n});
                at += n & ~1u;
                break;
            }
            default: memory.write_u16(p, static_cast<std::uint16_t>(next_())); break;
        }
    }
}

FarPtr CallSequences::parameter_record(std::string_view family) {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.first == family; });
    auto& memory = lib_.memory();
    auto set = [&](FarPtr record, std::uint16_t slot) {
        if (slot == 0x86 && one_in(2)) {
            // A transfer area: a buffer's selector and offset, its length.
            if (const Buffer* b = any_buffer()) {
                const FarPtr area = huge_add(b->at, one_in(4) ? below(b->size) : 0);
                memory.write_u16(record.plus(0x86), area.selector());
                memory.write_u16(record.plus(0x88), area.offset());
                if (one_in(2)) memory.write_u32(record.plus(0xba), one_in(4) ? b->size + below(3) : below(b->size + 1));
                return;
            }
        }
        if (slot == 0x86 && one_in(4)) {
            memory.write_u16(record.plus(0x86), 0xFFFF);  // the caller's data segment
            return;
        }
        memory.write_u16(record.plus(slot), slot_value(slot, family));
    };
    if (it != records_.end() && !one_in(4)) {
        // A program keeps one record per family and changes a few slots.
        for (std::uint32_t n = below(4); n > 0; --n) set(it->second, pick(kSlots));
        return it->second;
    }
    const FarPtr record = one_in(16) ? allocate(190).at : allocate(kParameterRecordSize).at;
    for (const std::uint16_t slot : kSlots)
        if (!one_in(4)) set(record, slot);
    if (it != records_.end()) it->second = record;
    else records_.emplace_back(family, record);
    return record;
}

FarPtr CallSequences::string_array() {
    static constexpr std::uint32_t kCounts[] = {0, 1, 2, 3, 521, 600};
    const std::uint32_t count = one_in(8) ? pick(kCounts) : below(24);
    std::vector<std::string> texts;
    // Few distinct texts, so that sorts and searches meet equal keys; long
    // ones only in short arrays.
    const std::uint32_t distinct = 1 + below(6);
    std::vector<std::string> pool;
    for (std::uint32_t i = 0; i < distinct; ++i)
        pool.push_back(count <= 4 && one_in(4) ? text() : std::string(pick(kTexts)));
    for (std::uint32_t i = 0; i < count; ++i) texts.push_back(pool[below(distinct)]);
    const FarPtr first = host_.new_string_array(texts, true);
    for (std::uint32_t i = 0; i < count; ++i)
        strings_.push_back(HostString{lib_.memory().read_u32(huge_add(first, i * 4))});
    buffers_.push_back({first, std::max<std::uint32_t>(count, 1) * 4, count, 4});
    counts_.push_back(count);
    if (count > 0) counts_.push_back(count - 1);
    return one_in(8) && count > 1 ? huge_add(first, 4) : first;
}

FarPtr CallSequences::array(char role) {
    if (role == 'S' || (role == 'A' && one_in(6))) return string_array();
    if (role == 'A' && !buffers_.empty() && one_in(4)) {
        const Buffer* b = any_buffer();
        return b->at;
    }
    static constexpr std::uint32_t kCounts[] = {0, 1, 2, 3, 521, 522, 600, 1000, 16384, 32767};
    const std::uint32_t count = role == 'C' ? 16 : one_in(8) ? pick(kCounts) : below(40);
    std::uint16_t element = 0;
    const std::uint32_t type = role == 'C' ? 1 : role == 'D' ? 5 : below(6);
    switch (type) {
        case 0: element = 2; break;
        case 1: case 2: element = 4; break;
        case 3: element = 8; break;
        case 4: element = pick(kElementSizes); if (element > 4096) element = 24; break;
        default: element = 32; break;  // directory records
    }
    const Buffer b = allocate(std::max<std::uint32_t>(count * element, element));
    const std::uint32_t size = b.size;
    auto& memory = lib_.memory();
    const std::uint32_t distinct = 1 + below(5);
    std::vector<std::uint64_t> values;
    for (std::uint32_t i = 0; i < distinct; ++i) {
        if (type == 2 || type == 3) {
            static constexpr double kReals[] = {0.0, -0.0, 1.0, -1.5, 3.25e10, 1e-40, 1e300};
            const double d = one_in(6) ? (one_in(2) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity())
                                       : pick(kReals);
            if (type == 2) {
                const float f = static_cast<float>(d);
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                values.push_back(bits);
            } else {
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                values.push_back(bits);
            }
        } else {
            values.push_back(static_cast<std::uint64_t>(number32("")) | static_cast<std::uint64_t>(next_()) << 32);
        }
    }
    const std::uint32_t filled = std::min<std::uint32_t>(size, 0x10000);
    for (std::uint32_t at = 0; at + element <= filled; at += element) {
        const std::uint64_t v = values[below(distinct)];
        std::uint8_t bytes[8];
        std::memcpy(bytes, &v, 8);
        std::uint8_t out[32] = {};
        for (std::uint32_t k = 0; k < element && k < 32; ++k) out[k] = bytes[k % 8];
        memory.write(huge_add(b.at, at), {out, std::min<std::uint32_t>(element, 32)});
    }
    if (buffers_.back().at == b.at) {
        buffers_.back().count = count;
        buffers_.back().element = element;
    }
    counts_.push_back(count);
    if (count > 0) counts_.push_back(count - 1);
    counts_.push_back(element);
    if (counts_.size() > 48) counts_.erase(counts_.begin(), counts_.begin() + 16);
    return one_in(8) && count > 1 ? huge_add(b.at, element) : b.at;
}

FarPtr CallSequences::variable(char role) {
    const std::uint16_t bytes = role == 'i' ? 2 : 4;
    FarPtr at;
    if (data_used_ + bytes <= 0x7000) {
        at = host_.alloc_data(bytes);
        data_used_ += bytes;
    } else {
        at = allocate(bytes).at;
    }
    if (role == 'i') lib_.memory().write_u16(at, static_cast<std::uint16_t>(number16("")));
    else lib_.memory().write_u32(at, one_in(2) ? below(40) : number32(""));
    return at;
}

FarPtr CallSequences::record() {
    if (!buffers_.empty() && one_in(3)) return any_buffer()->at;
    static constexpr std::uint32_t kSizes[] = {2, 4, 8, 24, 32, 50, 64, 100, 128, 190, 256, 512, 8192, 32768, 65536};
    const Buffer b = allocate(pick(kSizes));
    fill_words(b, "");
    return b.at;
}

// The dialogs' records, laid out field by field; a program passes the
// same print dialog record again, with the device blocks the last call
// left in it.
FarPtr CallSequences::dialog_record(char role) {
    auto& memory = lib_.memory();
    auto it = std::find_if(dialog_records_.begin(), dialog_records_.end(), [&](const auto& r) { return r.first == role; });
    if (it != dialog_records_.end() && one_in(2)) return it->second;
    auto window = [&] { return static_cast<std::uint16_t>(one_in(6) ? number16("") : windows_[below(static_cast<std::uint32_t>(windows_.size()))]); };
    auto flags = [&](std::initializer_list<std::uint32_t> known) {
        std::uint32_t f = 0;
        for (const std::uint32_t bit : known)
            if (one_in(3)) f |= bit;
        return one_in(8) ? next_() : f;
    };
    auto string_of = [&](std::initializer_list<std::string_view> texts) {
        if (one_in(6)) return string_variable().value;
        const auto* t = texts.begin() + below(static_cast<std::uint32_t>(texts.size()));
        return owned(host_.new_string(*t)).value;
    };
    FarPtr at;
    switch (role) {
        case 'L': {
            at = allocate(50).at;
            static constexpr std::int16_t kHeights[] = {0, -12, 12, -1, 1, 32767, -32768, 200};
            static constexpr std::int16_t kWeights[] = {0, 400, 700, 1000, -1};
            memory.write_u16(at, static_cast<std::uint16_t>(pick(kHeights)));
            memory.write_u16(at.plus(2), static_cast<std::uint16_t>(below(3) == 0 ? pick(kHeights) : 0));
            memory.write_u16(at.plus(8), static_cast<std::uint16_t>(pick(kWeights)));
            for (std::uint16_t b = 10; b < 18; ++b) memory.write_u8(at.plus(b), static_cast<std::uint8_t>(one_in(2) ? below(2) : below(256)));
            static constexpr std::string_view kFaces[] = {"Courier New", "Arial", "", "MS Sans Serif",
                                                          "A face name longer than thirty-two bytes"};
            const std::string_view face = pick(kFaces);
            const auto n = std::min<std::size_t>(face.size(), 32);
            memory.write(at.plus(18), {reinterpret_cast<const std::uint8_t*>(face.data()), n});
            break;
        }
        case 'N':
            at = allocate(42).at;
            memory.write_u16(at, window());
            memory.write_u32(at.plus(10), flags({0x1, 0x2, 0x100, 0x2000, 0x10000, 0x40, 0x8, 0x4}));
            memory.write_u32(at.plus(14), one_in(2) ? 0 : next_());
            memory.write_u16(at.plus(38), static_cast<std::uint16_t>(below(20)));
            memory.write_u16(at.plus(40), static_cast<std::uint16_t>(one_in(2) ? 72 : pick(kBoundary16)));
            break;
        case 'R':
            at = allocate(22).at;
            memory.write_u16(at, window());
            memory.write_u32(at.plus(8), flags({0x4, 0x40, 0x100, 0x200, 0x8, 0x4000, 0x10000, 0x80000}));
            for (std::uint16_t field = 12; field <= 20; field += 2)
                memory.write_u16(at.plus(field), static_cast<std::uint16_t>(one_in(2) ? below(10) : pick(kBoundary16)));
            break;
        case 'O':
            at = allocate(32).at;
            memory.write_u16(at, window());
            memory.write_u32(at.plus(2), one_in(2) ? below(4) : number32(""));
            memory.write_u32(at.plus(6), string_of({"", "README.TXT", "C:\\SUB\\A.TXT", "*.TXT", "NEW.TXT"}));
            memory.write_u32(at.plus(10), string_of({"", "Open a file"}));
            memory.write_u32(at.plus(14), string_of({"", "C:\\", "C:\\SUB", "D:\\", "Z:\\"}));
            memory.write_u32(at.plus(18), string_of({"", "TXT", "INI"}));
            memory.write_u16(at.plus(22), static_cast<std::uint16_t>(one_in(4) ? pick(kBoundary16) : below(4)));
            memory.write_u32(at.plus(24), flags({0x1, 0x2, 0x4, 0x8, 0x200, 0x800, 0x1000, 0x2000, 0x8000}));
            break;
        default: {
            // Filters: pairs of description and pattern.
            const std::uint32_t pairs = 1 + below(4);
            at = allocate(pairs * 8).at;
            for (std::uint32_t i = 0; i < pairs; ++i) {
                memory.write_u32(huge_add(at, i * 8), string_of({"Text files", "All files", "", "Profiles"}));
                memory.write_u32(huge_add(at, i * 8 + 4), string_of({"*.TXT", "*.*", "*.INI;*.TXT", "", "SUB\\*.*"}));
            }
            break;
        }
    }
    if (it != dialog_records_.end()) it->second = at;
    else dialog_records_.emplace_back(role, at);
    return at;
}

// --- calls ---

std::uint32_t CallSequences::hostile(Kind kind) {
    switch (kind) {
        case Kind::I16: return next_() & 0xFFFF;
        case Kind::HSTR:
            if (!released_.empty() && one_in(2)) return released_[below(static_cast<std::uint32_t>(released_.size()))].value;
            return one_in(2) ? 0 : next_();
        case Kind::BSTR:
        case Kind::REF:
        case Kind::FARV:
            switch (below(4)) {
                case 0: return 0;
                case 1: {
                    const FarPtr p = FarPtr::from_raw(next_());
                    return lib_.memory().is_valid_selector(p.selector()) ? FarPtr{0xFFF8, p.offset()}.raw() : p.raw();
                }
                default:
                    if (const Buffer* b = any_buffer()) return huge_add(b->at, b->size - std::min(b->size, below(4))).raw();
                    return 0;
            }
        default: return next_();
    }
}

const ExportInfo& CallSequences::choose_export() {
    if (!last_family_.empty() && one_in(2)) {
        std::vector<const ExportInfo*> same;
        for (const ExportInfo* e : exports_)
            if (e->family == last_family_) same.push_back(e);
        return *same[below(static_cast<std::uint32_t>(same.size()))];
    }
    return *exports_[below(static_cast<std::uint32_t>(exports_.size()))];
}

std::uint32_t CallSequences::argument(const ExportInfo& e, std::size_t index, char role) {
    const Kind kind = e.args[index];
    if (one_in(24)) return hostile(kind);
    switch (role) {
        case 'P': return parameter_record(e.family).raw();
        case 'A': case 'S': case 'D': case 'C': return array(role).raw();
        case 'i': case 'l': return variable(role).raw();
        case 'r': return record().raw();
        case 'F': return allocate(one_in(4) ? 23 : 24).at.raw();
        case 'L': case 'N': case 'R': case 'O': case 'T': return dialog_record(role).raw();
        case 'w': return one_in(8) ? number16(e.family) : windows_[below(static_cast<std::uint32_t>(windows_.size()))];
        default: break;
    }
    switch (kind) {
        case Kind::I16: return number16(e.family);
        case Kind::I32: return number32(e.family);
        case Kind::CTL: return controls_.empty() || one_in(6) ? number32(e.family) : controls_[below(static_cast<std::uint32_t>(controls_.size()))].value;
        case Kind::HSTR: return string_variable().value;
        case Kind::BSTR: return one_in(32) ? 0 : lay_out_text(bstr_text(e, index)).raw();
        case Kind::AREA: return result_area_.offset();
        case Kind::REF: return record().raw();
        case Kind::FARV: {
            // Peek and poke: a word of a buffer, a record's, or any far address.
            if (const Buffer* b = any_buffer(); b != nullptr && !one_in(4)) return huge_add(b->at, below(b->size) & ~1u).raw();
            return hostile(kind);
        }
        default: return 0;
    }
}

void CallSequences::harvest(const ExportInfo& e, std::int64_t result, const std::vector<std::uint32_t>& args,
                            std::string_view roles) {
    if (e.result == Kind::STR) {
        owned(HostString{static_cast<std::uint32_t>(result)});
        return;
    }
    if ((e.result == Kind::I16 || e.result == Kind::I32) && result >= 0 && result <= 0xFFFF)
        remember(e.family, static_cast<std::uint32_t>(result));
    // What a call wrote into its parameter record's handle slot (a Torvel
    // handle, an array number) names something for the next call.
    for (std::size_t i = 0; i < roles.size() && i < args.size(); ++i)
        if (roles[i] == 'P' && result >= 0) {
            try {
                remember(e.family, lib_.memory().read_u16(FarPtr::from_raw(args[i]).plus(0xaa)));
            } catch (const mem::MemoryFault&) {
            }
        }
}

std::string_view CallSequences::call_one() {
    const ExportInfo& e = choose_export();
    last_family_ = e.family;
    const auto found = roles().find(e.name);
    const std::string_view r = found == roles().end() ? std::string_view{} : found->second;
    std::vector<std::uint32_t> args;
    for (std::size_t i = 0; i < e.arg_count; ++i) args.push_back(argument(e, i, i < r.size() ? r[i] : '.'));
    // Now and then a String variable goes back early: a later hostile call
    // may pass its stale handle.
    if (one_in(64) && strings_.size() > 8) {
        const std::size_t i = below(static_cast<std::uint32_t>(strings_.size()));
        const HostString s = strings_[i];
        const auto same = [&](HostString t) { return t.value == s.value; };
        if (std::find(args.begin(), args.end(), s.value) == args.end()) {
            strings_.erase(strings_.begin() + static_cast<std::ptrdiff_t>(i));
            if (std::none_of(strings_.begin(), strings_.end(), same)) {
                host_.release(s);
                released_.push_back(s);
            }
        }
    }
    const std::int64_t result = e.invoke(lib_, args);
    harvest(e, result, args, r);
    return e.name;
}

}  // namespace qz::testing
