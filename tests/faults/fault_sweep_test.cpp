// Every DOS call and every global allocation of a realistic session fails
// in turn (tests/faults/sweep.h says what is checked after each run).
#include "platform/commdlg/dialog_library.h"
#include "platform/memory/address_space.h"
#include "platform/user/window_manager.h"
#include "tests/faults/sweep.h"
#include "tests/support/szdd.h"

namespace qz::testing {
namespace {

std::string lines(int count, std::size_t width) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(width, static_cast<char>('a' + i % 26)) + "\r\n";
    return text;
}

const std::map<std::string, std::string> kFiles = {
    {"IN.TXT", "first\r\nsecond\r\n" + lines(40, 300) + "last"},
    {"KEEP.DAT", std::string(5000, 'k')},
    {"OLD.TXT", "old contents\r\n"},
    {"SUB/NOTE.TXT", "note\r\n"},
    {"APP.INI", "[window]\r\nleft=10\r\ntop = 20\r\n[files]\r\nlast=C:\\IN.TXT\r\n"},
    {"WINDOWS/WIN.INI", "[windows]\r\ndevice=HP LaserJet III,HPPCL,LPT1:\r\n"},
    {"SETUP.EX_", szdd_header(200) + lzss(lines(2, 98))},
};

// Writing, reading and records through the file handle table, array files
// and the by-name queries of the file family.
void file_session(SweepRun& s) {
    const std::int16_t out = QZOPENWRITE(s.lib(), 0, 0, s.bstr("C:\\OUT.TXT"));
    s.step("QZOPENWRITE", n(out), {"-1"}, {s.dos_fault(), -2});
    s.on_exit([&s, out] { QZCLOSEFILEM(s.lib(), out); });
    for (const char* text : {"one", "two", "three"})
        s.step("QZWRITEFILESTRING", n(QZWRITEFILESTRING(s.lib(), out, s.str(text))), {"-1"}, {s.dos_fault(), 11});
    const FarPtr block = s.data(std::string(3000, 'b'));
    Record transfer = s.record();
    transfer.set16(0x86, block.selector()).set16(0x88, block.offset()).set32(0xb2, 0).set32(0xba, 3000);
    s.step("QZWRITEBUFFER", n(QZWRITEBUFFER(s.lib(), out, transfer.address())), {"-1"}, {s.dos_fault(), 11, 262});
    s.step("QZFLUSHBUFFER", n(QZFLUSHBUFFER(s.lib(), out)), {"-1"}, {s.dos_fault()});
    s.step("QZCLOSEFILEM", n(QZCLOSEFILEM(s.lib(), out)), {"-1"}, {s.dos_fault(), -2});

    const std::int16_t in = QZOPENREAD(s.lib(), dos::kShareDenyWrite, s.bstr("C:\\IN.TXT"));
    s.step("QZOPENREAD", n(in), {"-1"}, {s.dos_fault(), -2});
    s.on_exit([&s, in] { QZCLOSEFILEM(s.lib(), in); });
    const FarPtr status = s.data("\0\0");
    for (int i = 0; i < 45; ++i) {
        const std::string line = s.take(QZREADFILESTRING(s.lib(), in, status));
        const std::int16_t st = s.memory().read_i16(status);
        s.step("QZREADFILESTRING", line + "|" + n(st), {"|-1"}, {s.dos_fault(), 10, -1, 262});
        if (st != 0) break;
    }
    s.step("QZOPENFILESIZE", n(QZOPENFILESIZE(s.lib(), in)), {"-1"}, {s.dos_fault()});
    s.step("QZSETFILEPOINTER", n(QZSETFILEPOINTER(s.lib(), 7, in)), {"-1"}, {s.dos_fault()});
    const FarPtr area = s.data(std::string(600, '\0'));
    Record back = s.record();
    back.set16(0x86, area.selector()).set16(0x88, area.offset()).set32(0xb2, 7).set32(0xba, 600);
    s.step("QZREADBUFFER", n(QZREADBUFFER(s.lib(), in, back.address())), {"-1"}, {s.dos_fault(), 10, 262});
    s.step("QZCLOSEFILEM", n(QZCLOSEFILEM(s.lib(), in)), {"-1"}, {s.dos_fault(), -2});

    const std::int16_t records = QZOPENRANDOM(s.lib(), 0, dos::kShareDenyNone, s.bstr("C:\\REC.DAT"));
    s.step("QZOPENRANDOM", n(records), {"-1"}, {s.dos_fault(), -2});
    s.on_exit([&s, records] { QZCLOSEFILEM(s.lib(), records); });
    s.step("QZSETRECORDTYPE", n(QZSETRECORDTYPE(s.lib(), 16, records)), {"-1"});
    const FarPtr number = s.data(std::string("\3\0\0\0", 4));
    const FarPtr rec = s.data("record number 3.");
    s.step("QZPUT", n(QZPUT(s.lib(), rec, number, records)), {"-1"}, {s.dos_fault(), 10});
    const FarPtr got = s.data(std::string(16, '?'));
    const int16_t get = QZGET(s.lib(), got, number, records);
    const auto got_bytes = s.memory().span(got, 16);
    s.step("QZGET", n(get) + std::string(got_bytes.begin(), got_bytes.end()), {"-1????????????????"},
           {s.dos_fault(), 11});
    s.step("QZCLOSEFILEM", n(QZCLOSEFILEM(s.lib(), records)), {"-1"}, {s.dos_fault(), -2});

    Record array_params = s.record();
    array_params.set16(0x90, 3).set16(0x92, -1);
    const FarPtr texts = s.host().new_string_array({"alpha", "", "gamma"});
    s.step("QZWRITEARRAYFILEVB", n(QZWRITEARRAYFILEVB(s.lib(), array_params.address(), texts, s.bstr("C:\\ARR.TXT"))),
           {"-1"}, {s.dos_fault(), 11, -3});
    Record read_params = s.record();
    read_params.set16(0x90, 3).set16(0x92, -1);
    const FarPtr filled = s.host().new_string_array({"x", "x", "x"});
    const std::int16_t read = QZREADARRAYFILEVB(s.lib(), read_params.address(), filled, s.bstr("C:\\ARR.TXT"));
    s.step("QZREADARRAYFILEVB", n(read) + "|" + n(read_params.u16(0x90)), {"-1|0", "-1|1", "-1|2", "-1|3"},
           {s.dos_fault(), 10, -3, -4, -1});

    s.step("QZFILELINECOUNT", n(QZFILELINECOUNT(s.lib(), s.bstr("C:\\IN.TXT"))), {"-1"}, {s.dos_fault(), -2});
    s.step("QZFILESIZE", n(QZFILESIZE(s.lib(), s.bstr("C:\\KEEP.DAT"))), {"-1"}, {s.dos_fault()});
}

// Queries and operations by name, and the LZ expansion.
void file_system_session(SweepRun& s) {
    s.step("QZFILEEXISTS", n(QZFILEEXISTS(s.lib(), s.bstr("C:\\IN.TXT"))), {"0"}, {s.dos_fault()});
    s.step("QZDIRECTORYEXISTS", n(QZDIRECTORYEXISTS(s.lib(), s.bstr("C:\\SUB"))), {"0"}, {s.dos_fault()});
    const FarPtr attributes = s.data("\0\0");
    s.step("QZGETFILEATTR", n(QZGETFILEATTR(s.lib(), s.bstr("C:\\OLD.TXT"), attributes)), {"-1"}, {s.dos_fault()});
    Record info = s.record(24);
    s.step("QZFILEINFORMATION", n(QZFILEINFORMATION(s.lib(), info.address(), s.bstr("C:\\KEEP.DAT"))), {"-1"},
           {s.dos_fault()});
    s.step("QZCOPYFILE", n(QZCOPYFILE(s.lib(), s.bstr("C:\\KEEP.DAT"), s.bstr("C:\\COPY.DAT"))), {"-1"},
           {s.dos_fault(), 10});
    s.step("QZCOPYFILE onto a file", n(QZCOPYFILE(s.lib(), s.bstr("C:\\IN.TXT"), s.bstr("C:\\OLD.TXT"))), {"-1"},
           {s.dos_fault(), 10});
    s.step("QZRENAMEFILE", n(QZRENAMEFILE(s.lib(), s.bstr("C:\\COPY.DAT"), s.bstr("C:\\SUB\\MOVED.DAT"))), {"-1"},
           {s.dos_fault()});
    s.step("QZMATCHINGFILES", n(QZMATCHINGFILES(s.lib(), s.bstr("C:\\SUB\\*.*"), 0)), {"-1"}, {s.dos_fault()});
    const FarPtr search = s.data("\0\0");
    s.step("QZPATHSEARCH", s.take(QZPATHSEARCH(s.lib(), search, s.str("C:\\NONE;C:\\SUB"), s.str("NOTE.TXT"))), {""},
           {s.dos_fault(), 258});
    s.step("QZFILEDATE", std::to_string(s.take(QZFILEDATE(s.lib(), s.bstr("C:\\KEEP.DAT"))).size()), {"0"},
           {s.dos_fault()});
    s.step("QZLZEXPAND", n(QZLZEXPAND(s.lib(), s.bstr("C:\\SETUP.EX_"), s.bstr("C:\\SETUP.EXE"), 0)),
           {"-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8"}, {s.dos_fault(), -1, 0});
    s.step("QZKILLFILES", n(QZKILLFILES(s.lib(), 0, s.bstr("C:\\SUB\\*.DAT"))), {"-1", n(s.dos_fault())}, {s.dos_fault()});
}

// The profile reads: a failing read gives the default, the error code left
// alone.
void profile_session(SweepRun& s) {
    s.lib().set_error_code(-9);
    s.step("QZGETPRIVATEPROFILESTRING",
           s.take(QZGETPRIVATEPROFILESTRING(s.lib(), s.bstr("C:\\APP.INI"), s.bstr("window"), s.bstr("top"),
                                            s.bstr("none"))),
           {"none"}, {-9});
    const FarPtr keys = s.host().new_string_array({"", "", ""});
    const std::int16_t count = QZGETALLPRIVATEPROFILEKEYS(s.lib(), s.bstr("C:\\APP.INI"), s.bstr("window"), keys, 3);
    s.step("QZGETALLPRIVATEPROFILEKEYS", n(count), {"0"}, {-9});
    s.step("QZGETPROFILESTRING",
           s.take(QZGETPROFILESTRING(s.lib(), s.bstr("windows"), s.bstr("device"), s.bstr("none"))), {"none"}, {-9});
}

// Making a printer the default rewrites WIN.INI; a later read shows
// whether the rewrite that the result reported really happened. (The
// driver's own settings section is its business: the library does not look
// at what its settings update gives.)
void default_printer_session(SweepRun& s) {
    auto manager = std::make_unique<user::WindowManager>(&s.memory());
    const user::Window form = manager->create_window("ThunderForm", "Form1", 0);
    manager->set_active(form);
    s.machine().install(std::unique_ptr<user::User>(std::move(manager)));
    commdlg::Answer answer;
    answer.printer = "PostScript Printer";
    dynamic_cast<commdlg::DialogLibrary&>(s.machine().commdlg()).queue(answer);
    Record info = s.record(22);
    info.set16(0, form).set16(12, 1).set16(14, 9).set16(16, 1).set16(18, 9).set16(20, 1);
    s.on_exit([&s, info] {
        s.machine().global_heap().free(info.u16(2));
        s.machine().global_heap().free(info.u16(4));
    });
    s.step("QZPRINTDLGDEF", n(QZPRINTDLGDEF(s.lib(), info.address())), {"-1", "4104"});
    s.step("QZGETPROFILESTRING",
           s.take(QZGETPROFILESTRING(s.lib(), s.bstr("windows"), s.bstr("device"), s.bstr("none"))), {"none"});
}

TEST(FaultSweep, FileInputAndOutput) {
    sweep(kFiles, file_session, {{"OUT.TXT", Change::Any}, {"REC.DAT", Change::Any}, {"ARR.TXT", Change::Whole}});
}

TEST(FaultSweep, FileSystemAndLzExpansion) {
    // A copy or an expansion stopped by a failure leaves the part of a new
    // destination made so far, by rule; an existing destination is replaced
    // whole or not at all.
    sweep(kFiles, file_system_session,
          {{"COPY.DAT", Change::Any}, {"OLD.TXT", Change::Whole}, {"SUB/MOVED.DAT", Change::Whole},
           {"SETUP.EXE", Change::Any}});
}

TEST(FaultSweep, ProfileReads) { sweep(kFiles, profile_session, {}); }

TEST(FaultSweep, DefaultPrinterRewritesTheProfile) {
    sweep(kFiles, default_printer_session, {{"WINDOWS/WIN.INI", Change::Any}});
}

}  // namespace
}  // namespace qz::testing
