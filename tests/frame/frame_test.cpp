#include <functional>
#include <set>

#include "frame/error_text.h"
#include "exports/export_table.h"
#include "platform/dos/dos.h"
#include "platform/kernel/module.h"
#include "platform/machine_config.h"
#include "platform/memory/dpmi.h"
#include "platform/memory/global_heap.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

class Frame : public LibraryTest {};

TEST_F(Frame, ErrorTextLookups) {
    const struct {
        std::int16_t code;
        const char* text;
    } cases[] = {
        {258, "File not found"},
        {1, "Invalid drive or device number"},
        {276, "Invalid drive or device number"},
        {255, "Attempt to write on write-protected disk"},
        {344, "Network device fault"},
        {288, "Sharing violation"},
        {0, "Unrecognized error number"},
        {-1, "Unrecognized error number"},
        {270, "Unrecognized error number"},
        {13, "Unrecognized error number"},
    };
    QZECODESET(lib(), 77);
    for (const auto& c : cases) EXPECT_EQ(take(QZTORVELERRORTEXT(lib(), c.code)), c.text) << c.code;
    EXPECT_EQ(QZECODE(lib()), 77) << "the lookup leaves the error code alone";
}

TEST_F(Frame, ErrorTextResourceHasItsExactSize) {
    EXPECT_EQ(frame::error_text_entries().size(), 81u);
    EXPECT_EQ(frame::error_text_resource().size(), 2215u);
    EXPECT_EQ(frame::error_text_entries().back().code, 0);
}

TEST(FrameStartup, MissingOrUnlockableTableGivesEmptyText) {
    {
        Machine machine;
        machine.kernel().add_module({"QZUTIL", "C:\\QZUTIL.DLL", {}});
        host::ReferenceHost host(machine.memory());
        Library lib(machine, host);
        EXPECT_FALSE(lib.error_table());
        EXPECT_EQ(host.text(QZTORVELERRORTEXT(lib, 258)), "");
    }
    {
        Machine machine;
        host::ReferenceHost host(machine.memory());
        Library lib(machine, host);
        machine.kernel().set_lock_resource_fails(true);
        EXPECT_EQ(host.text(QZTORVELERRORTEXT(lib, 258)), "");
        machine.kernel().set_lock_resource_fails(false);
        EXPECT_EQ(host.text(QZTORVELERRORTEXT(lib, 258)), "File not found");
    }
}

// The lookup copies its answer into the scratch buffer: an entry longer than
// the buffer (a table the module was given) is cut to the buffer's size.
TEST(FrameStartup, ErrorTextLongerThanTheScratchBufferIsCut) {
    std::vector<std::uint8_t> table = {7, 0};
    table.insert(table.end(), 9000, 'A');
    table.push_back(0);
    const std::string_view closing = "Unrecognized error number";
    table.insert(table.end(), {0, 0});
    table.insert(table.end(), closing.begin(), closing.end());
    table.push_back(0);
    Machine machine;
    kernel::Module module{"QZUTIL", "C:\\QZUTIL.DLL", {}};
    module.resources[{kernel::ResourceId::named("TEXT"), kernel::ResourceId::named("ErrorText1")}] = table;
    machine.kernel().add_module(std::move(module));
    host::ReferenceHost host(machine.memory());
    Library lib(machine, host);
    EXPECT_EQ(host.text(QZTORVELERRORTEXT(lib, 7)), std::string(Library::kScratchSize, 'A'));
    EXPECT_EQ(host.text(QZTORVELERRORTEXT(lib, 8)), closing);
    EXPECT_EQ(lib.blocks_in_use(), 0u) << "nothing beyond the scratch buffer was written";
}

TEST_F(Frame, ErrorCodeVersionAndExit) {
    EXPECT_EQ(QZECODE(lib()), 0) << "zero after loading";
    EXPECT_EQ(QZECODESET(lib(), -5), -5);
    EXPECT_EQ(QZECODE(lib()), -5);
    EXPECT_EQ(QZUTILVERSION(lib()), 103);
    EXPECT_EQ(QZECODE(lib()), -5);
    ASSERT_TRUE(lib().alloc_block(4));
    EXPECT_EQ(WEP(lib(), 12345), 1);
    EXPECT_EQ(lib().blocks_in_use(), 0u) << "exit frees every block left";
    EXPECT_EQ(WEP(lib(), 0), 1);
    // A clearing export that succeeds leaves 0.
    QZECODESET(lib(), -5);
    Record p = record();
    p.set16(0xaa, 1).set16(0x92, 10).set32(0xba, 1000);
    ASSERT_EQ(QZHUGESTRINGDIMBEST(lib(), p.address()), 0);
    EXPECT_EQ(QZECODE(lib()), 0);
}

// Every call of the exit procedure gives back what is left at that moment,
// also what was taken after an earlier call.
TEST_F(Frame, EveryExitGivesBackWhatIsLeft) {
    const std::size_t heap_blocks = machine().global_heap().block_count();
    ASSERT_EQ(WEP(lib(), 0), 1);
    ASSERT_TRUE(lib().alloc_block(4));
    Record p = record();
    p.set16(0xaa, 2).set16(0x92, 10).set32(0xba, 1000);
    ASSERT_EQ(QZHUGESTRINGDIMBEST(lib(), p.address()), 0);
    EXPECT_EQ(lib().blocks_in_use(), 3u);
    EXPECT_EQ(WEP(lib(), 0), 1);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
    EXPECT_EQ(machine().global_heap().block_count(), heap_blocks);
    EXPECT_EQ(QZHUGESTRINGINFO(lib(), p.address()), -3);
}

TEST_F(Frame, ExitForgetsTheFamiliesTables) {
    Record p = record();
    p.set16(0xaa, 3).set16(0x92, 10).set32(0xba, 1000);
    ASSERT_EQ(QZHUGESTRINGDIMBEST(lib(), p.address()), 0);
    ASSERT_EQ(QZHUGESTRINGINFO(lib(), p.address()), 0);
    EXPECT_EQ(lib().blocks_in_use(), 2u);
    EXPECT_EQ(WEP(lib(), 0), 1);
    EXPECT_EQ(lib().blocks_in_use(), 0u);
    EXPECT_EQ(QZHUGESTRINGINFO(lib(), p.address()), -3) << "the array went with its blocks";
}

TEST_F(Frame, ControlAndUnitServicesPassThrough) {
    host().add_control(ControlHandle{0x1234}, {.window = 0x2A, .model = {}, .properties = {}});
    EXPECT_EQ(QZCTRLHWND(lib(), ControlHandle{0x1234}), 0x2A);
    EXPECT_EQ(QZXTWIPSTOPIXELS(lib(), 1500), 100);
    EXPECT_EQ(QZYTWIPSTOPIXELS(lib(), -1500), -100);
    EXPECT_EQ(QZXPIXELSTOTWIPS(lib(), 7), 105);
    host().set_twips_per_pixel(12, 20);
    EXPECT_EQ(QZXPIXELSTOTWIPS(lib(), 7), 84);
    EXPECT_EQ(QZYPIXELSTOTWIPS(lib(), 7), 140);
}

// Conversions of any Long keep their sign; what a 16-bit result cannot hold
// stops at its limit.
TEST_F(Frame, TwipsOfAnyLongConvertWithTheirSign) {
    const struct {
        std::int32_t twips;
        std::int16_t pixels;
    } cases[] = {
        {INT32_MAX, INT16_MAX}, {INT32_MIN, INT16_MIN}, {INT32_MAX - 3, INT16_MAX},
        {-491520, INT16_MIN},   {-491505, -32767},      {491505, INT16_MAX},
        {491520, INT16_MAX},    {7, 0},                 {8, 1},
        {-7, 0},                {-8, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QZXTWIPSTOPIXELS(lib(), c.twips), c.pixels) << c.twips;
        EXPECT_EQ(QZYTWIPSTOPIXELS(lib(), c.twips), c.pixels) << c.twips;
    }
}

TEST_F(Frame, GlobalBlockTableHoldsFiftyBlocks) {
    std::vector<std::uint16_t> held;
    for (int i = 0; i < 50; ++i) {
        const auto r = lib().alloc_block(1);
        ASSERT_TRUE(r) << i;
        held.push_back(r.selector);
    }
    const auto refused = lib().alloc_block(1);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.size_hint, 0u) << "a full table hints nothing";
    EXPECT_TRUE(lib().release_block(held[17]));
    EXPECT_TRUE(lib().alloc_block(1));
    EXPECT_EQ(lib().blocks_in_use(), 50u);
}

TEST_F(Frame, ReleaseOfUnknownSelectorsChangesNothing) {
    const auto r = lib().alloc_block(2);
    ASSERT_TRUE(r);
    EXPECT_FALSE(lib().release_block(0));
    EXPECT_FALSE(lib().release_block(host().data_segment()));
    EXPECT_FALSE(lib().release_block(static_cast<std::uint16_t>(r.selector + 8)));
    EXPECT_EQ(lib().blocks_in_use(), 1u);
    EXPECT_TRUE(lib().release_block(r.selector));
    EXPECT_FALSE(lib().release_block(r.selector)) << "released twice";
}

TEST_F(Frame, BlocksAreZeroFilledAndSizedInParagraphs) {
    const auto r = lib().alloc_block(0x1001);  // a little over 64 KB
    ASSERT_TRUE(r);
    EXPECT_EQ(memory().block_size(r.selector), 0x10010u);
    const auto bytes = memory().huge_span(FarPtr(r.selector, 0), 0x10010);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(lib().alloc_block(0)) << "an empty block is refused";
}

class TightMemory : public LibraryTest {
protected:
    MachineConfig machine_config() const override {
        MachineConfig c;
        c.memory_budget = 64 * 1024;
        return c;
    }
};

TEST_F(TightMemory, RefusedBlockHintsTheLargestFreeBlock) {
    const std::uint32_t free_before = machine().global_heap().compact(0x7FFFFFFF);
    const auto r = lib().alloc_block(0x10000);  // 1 MB
    EXPECT_FALSE(r);
    EXPECT_EQ(r.size_hint, free_before / 16);
    EXPECT_TRUE(lib().alloc_block(r.size_hint)) << "the hint is what can be had";
}

TEST_F(Frame, CriticalErrorGuardRestoresTheOutermostMode) {
    machine().kernel().set_error_mode(0x8000);
    {
        Library::CriticalErrorGuard outer(lib());
        EXPECT_EQ(machine().kernel().error_mode(), kernel::SEM_FAILCRITICALERRORS);
        {
            Library::CriticalErrorGuard inner(lib());
        }
        EXPECT_EQ(machine().kernel().error_mode(), kernel::SEM_FAILCRITICALERRORS) << "inner leave keeps failing";
    }
    EXPECT_EQ(machine().kernel().error_mode(), 0x8000);
}

TEST_F(Frame, DtaGuardUsesTheLibraryDtaAndRestores) {
    const FarPtr program_dta = host().alloc_data(43);
    lib().dos().set_dta(program_dta);
    {
        Library::DtaGuard guard(lib());
        EXPECT_EQ(lib().dos().get_dta(), lib().library_dta());
        EXPECT_NO_THROW(memory().span(lib().library_dta(), 43));
    }
    EXPECT_EQ(lib().dos().get_dta(), program_dta);
}

TEST_F(Frame, DosFailuresLandAsTheirCode) {
    EXPECT_FALSE(lib().dos_call(dos::Result<dos::Handle>::failure(dos::kFileNotFound)));
    EXPECT_EQ(QZECODE(lib()), 258);
    EXPECT_FALSE(lib().dos_call(dos::Status{dos::kSharingViolation}));
    EXPECT_EQ(QZECODE(lib()), 288);
    EXPECT_EQ(take(QZTORVELERRORTEXT(lib(), QZECODE(lib()))), "Sharing violation");
    EXPECT_EQ(lib().dos_call(dos::Result<std::uint16_t>{7, dos::kOk}), std::optional<std::uint16_t>(7));
    EXPECT_EQ(QZECODE(lib()), 288) << "success leaves the code";
}

TEST_F(Frame, BiosDataSelectorIsKeptFromStartup) {
    const auto sel = lib().bios_data_selector();
    ASSERT_TRUE(sel);
    EXPECT_EQ(lib().bios_data_selector(), sel);
    EXPECT_EQ(memory().segment_size(*sel), 0x10000u);
}

class NoDpmi : public LibraryTest {
protected:
    MachineConfig machine_config() const override {
        MachineConfig c;
        c.dos.dpmi_answer = 0x1686;
        return c;
    }
};

TEST_F(NoDpmi, BiosDataSelectorFailsWithoutDpmi) { EXPECT_FALSE(lib().bios_data_selector()); }

TEST_F(Frame, DosVersionWordIsKeptAtStartup) { EXPECT_EQ(lib().dos_version(), 0x0616); }

// --- the export table ---

TEST(ExportTable, ListsEveryExportOnce) {
    const std::set<std::string> expected = {
        "CVI", "CVL", "CVS", "MKI", "MKL", "MKS", "QZARRAYSEARCHVB", "QZASCIILEFT", "QZASCIIMID",
        "QZASCIIRIGHT", "QZBITSTATE", "QZBKWDINSTRCHAR", "QZBKWDINSTRNS", "QZCBOXCLEAR", "QZCHOOSECOLOR",
        "QZCHOOSEFONT", "QZCLOSEFILEM", "QZCOPYFILE", "QZCTRLHWND", "QZCVUI", "QZDATEDIFF",
        "QZDIRECTORYEXISTS", "QZECODESET", "QZECODE", "QZEXENAME", "QZEXEPATH", "QZEXPANDEDTAB",
        "QZFILEATTRIBUTESFULL", "QZFILEDATE", "QZFILEEXISTS", "QZFILEINFORMATION", "QZFILEINTTODATE",
        "QZFILEINTTOTIME", "QZFILELINECOUNT", "QZFILESIZE", "QZFILETIME", "QZFLUSHBUFFER", "QZFWDINSTRCHAR",
        "QZFWDINSTRNS", "QZFWDINSTRS", "QZGETALLPRIVATEPROFILEKEYS", "QZGETFILEATTR", "QZGETOPENFILENAME",
        "QZGETPRIVATEPROFILESTRING", "QZGETPROFILESTRING", "QZGETSAVEFILENAME", "QZGET",
        "QZHUGESTRINGBINDELETE", "QZHUGESTRINGBININSERT", "QZHUGESTRINGBINSEARCH", "QZHUGESTRINGDELETE",
        "QZHUGESTRINGDIMBEST", "QZHUGESTRINGERASEARRAY", "QZHUGESTRINGFETCH", "QZHUGESTRINGINFO",
        "QZHUGESTRINGINSERT", "QZHUGESTRINGRELEASEALL", "QZHUGESTRINGRELEASEARRAY", "QZHUGESTRINGSEARCH",
        "QZHUGESTRINGSORT", "QZHUGESTRINGSTORE", "QZINSERTOFF", "QZINSTRLIST", "QZKILLFILES", "QZLBOXCLEAR",
        "QZLOADCOMMDLG", "QZLRTRIMM", "QZLTRIMM", "QZLZEXPAND", "QZMATCHINGFILES", "QZOPENFILESIZE",
        "QZOPENRANDOM", "QZOPENREAD", "QZOPENWRITE", "QZPARSEVB", "QZPARTLONGLOW", "QZPATHSEARCH",
        "QZPEEKWORDVB", "QZPOKEWORDVB", "QZPRECISIONTIMEREND", "QZPRECISIONTIMERSTART", "QZPRINTDLGDEF",
        "QZPRINTDLG", "QZPROPC", "QZPUT", "QZREADARRAYFILEVB", "QZREADBUFFER", "QZREADDIRECTORYVB",
        "QZREADFILESTRING", "QZREMOVETOKEN", "QZRENAMEFILE", "QZREPLACECHAR", "QZREPLACESTR", "QZRTRIMM",
        "QZSEARCHSORTEDARRAYVB", "QZSEARCHUNSORTEDARRAYVB", "QZSELECTORBUMP", "QZSETBIT", "QZSETFILEATTR",
        "QZSETFILEPOINTER", "QZSETFONT", "QZSETRECORDTYPE", "QZSHAREINSTALLED", "QZSORTARRAYVB", "QZSTRIPVB",
        "QZSYSTEMDIR", "QZTORVELARRAYDELETE", "QZTORVELARRAYDIM", "QZTORVELARRAYFETCH", "QZTORVELARRAYINFO",
        "QZTORVELARRAYINSERT", "QZTORVELARRAYRELEASE", "QZTORVELARRAYSEARCH", "QZTORVELARRAYSORT",
        "QZTORVELARRAYSTORE", "QZTORVELERRORTEXT", "QZUPPERCASE", "QZUTILVERSION", "QZVALLONG", "QZWINDIR",
        "QZWINVERSION", "QZWRITEARRAYFILEVB", "QZWRITEBUFFER", "QZWRITEFILESTRING", "QZXPIXELSTOTWIPS",
        "QZXTWIPSTOPIXELS", "QZYPIXELSTOTWIPS", "QZYTWIPSTOPIXELS", "QZZEROARRAYVB", "SADD", "SSEG", "VARPTR",
        "VARSEG", "WEP"};
    std::set<std::string> listed;
    for (const ExportInfo& e : export_table()) EXPECT_TRUE(listed.insert(std::string(e.name)).second) << e.name;
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(export_table().size(), 134u);
}

TEST(ExportTable, InvokerTakesRawValues) {
    Environment env;
    const ExportInfo* set = find_export("qzecodeset");
    ASSERT_NE(set, nullptr);
    const std::uint32_t minus_five = 0xFFFB;
    EXPECT_EQ(set->invoke(env.lib, {&minus_five, 1}), -5) << "16-bit arguments and results are signed";
    EXPECT_THROW(set->invoke(env.lib, {}), std::invalid_argument);
    EXPECT_EQ(find_export("NOSUCHEXPORT"), nullptr);
}

// The entry policy runs before the body: an export that clears the code
// has cleared it even when its first look at an argument faults, and every
// export leaves the critical-error mode as it found it.
TEST(ExportTable, EntryPolicyRunsBeforeTheBody) {
    Environment env;
    const std::uint32_t unmapped = FarPtr(0x7FF7, 0).raw();
    for (const ExportInfo& e : export_table()) {
        if (e.name == "WEP") continue;
        std::vector<std::uint32_t> args;
        for (const Kind k : e.arguments()) args.push_back(k == Kind::I16 || k == Kind::I32 ? 0 : unmapped);
        env.lib.set_error_code(77);
        (void)env.machine.kernel().set_error_mode(0);
        EXPECT_NO_THROW(e.invoke(env.lib, args)) << e.name;
        if (e.entry == Entry::clear || e.entry == Entry::clear_guard) {
            EXPECT_NE(env.lib.error_code(), 77) << e.name;
        }
        EXPECT_EQ(env.machine.kernel().error_mode(), 0) << e.name;
    }
}

}  // namespace
}  // namespace qz::testing

namespace qz::testing {
namespace {

// A bad far address or string handle stops the export at that access; the
// export gives its failure result and the host hears of the fault.
TEST_F(Frame, MemoryFaultsStopTheExportAndReachTheHost) {
    const FarPtr unmapped(0x7FF7, 0);
    const HostString bogus{0x12345678};
    Record params = record();
    params.set16(0x54, 1).set16(0x78, 2);  // two Integers, so the sort reads the array
    struct Case {
        const char* name;
        std::function<std::int64_t()> call;
        std::int64_t failure;
    } cases[] = {
        {"QZASCIILEFT", [&] { return QZASCIILEFT(lib(), bogus); }, -1},
        {"QZSORTARRAYVB", [&] { return QZSORTARRAYVB(lib(), unmapped, params.address()); }, -1},
        {"QZSORTARRAYVB", [&] { return QZSORTARRAYVB(lib(), host().alloc_data(4), unmapped); }, -1},
        {"QZFWDINSTRS", [&] { return QZFWDINSTRS(lib(), 1, str("abc"), bogus); }, 0},
    };
    for (const Case& c : cases) {
        host().clear_faults();
        EXPECT_EQ(c.call(), c.failure) << c.name;
        ASSERT_EQ(host().faults().size(), 1u) << c.name;
        EXPECT_EQ(host().faults()[0].export_name, c.name);
    }
    // A String export that faults gives the empty string.
    host().clear_faults();
    EXPECT_EQ(take(QZLTRIMM(lib(), bogus)), "");
    EXPECT_EQ(host().faults().size(), 1u);
}

}  // namespace
}  // namespace qz::testing
