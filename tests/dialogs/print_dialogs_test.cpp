// The print dialogs: the device-mode and device-names blocks, and making the
// chosen printer the system's default.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include "dialogs/dialogs_state.h"
#include "platform/machine_config.h"
#include "platform/memory/global_heap.h"
#include "qzutil/exports.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/other_process.h"

namespace qz::testing {
namespace {

using commdlg::Answer;

class PrintDialogTest : public DialogTest {
protected:
    MachineConfig machine_config() const override { return config_with_drive_c(dir_); }
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() / "WINDOWS");
        dir_.write_file("WINDOWS/WIN.INI", "[windows]\r\ndevice=HP LaserJet III,HPPCL,LPT1:\r\nload=\r\n");
        DialogTest::SetUp();
    }
    Record print_info(std::int32_t flags = 0) {
        Record r = record(22);
        r.set16(0, form_).set32(8, flags).set16(12, 1).set16(14, 9).set16(16, 1).set16(18, 9).set16(20, 1);
        return r;
    }
    std::string devnames_text(mem::GlobalHandle names, std::uint16_t field) {
        const FarPtr at = machine().global_heap().lock(names);
        const auto t = memory().c_string(at.plus(memory().read_u16(at.plus(field))));
        machine().global_heap().unlock(names);
        return {t.begin(), t.end()};
    }
    std::string win_ini() { return dir_.read_file("WINDOWS/WIN.INI"); }

    TempDir dir_;
};

TEST_F(PrintDialogTest, ConfirmedGivesTheBlocksAndTheCopies) {
    Answer a;
    a.copies = 3;
    answer(a);
    Record info = print_info();
    lib().set_error_code(12);
    EXPECT_EQ(qz::QZPRINTDLG(lib(), info.address()), 0);
    EXPECT_EQ(lib().error_code(), 12);
    EXPECT_EQ(info.u16(0), form_);
    const mem::GlobalHandle mode = info.u16(2), names = info.u16(4);
    ASSERT_NE(mode, 0);
    ASSERT_NE(names, 0);
    EXPECT_EQ(devnames_text(names, 0), "HPPCL");
    EXPECT_EQ(devnames_text(names, 2), "HP LaserJet III");
    EXPECT_EQ(devnames_text(names, 4), "LPT1:");
    const FarPtr dm = machine().global_heap().lock(mode);
    EXPECT_EQ(memory().read_u16(dm.plus(win31::devmode::kSpecVersion)), 0x030A);
    EXPECT_EQ(memory().read_u16(dm.plus(win31::devmode::kCopies)), 3);
    machine().global_heap().unlock(mode);
    EXPECT_EQ(info.u16(20), 3);
    EXPECT_EQ(info.u16(6), 0);  // no device context asked for
    EXPECT_EQ(windows().focus(), focus_);

    // Passed in again, the blocks start the next dialog from that printer.
    answer(Answer{});
    info.set32(8, 0x100);  // PD_RETURNDC
    EXPECT_EQ(qz::QZPRINTDLG(lib(), info.address()), 0);
    EXPECT_NE(info.u16(6), 0);
    EXPECT_EQ(info.u16(20), 3);
}

TEST_F(PrintDialogTest, LockedBlocksPassedInAreNotFreed) {
    // A program that passes the handle of a block in use (one of the
    // library's own, which stay locked) does not get it freed.
    mem::GlobalHeap& heap = machine().global_heap();
    const mem::GlobalHandle in_use = heap.alloc(mem::GMEM_MOVEABLE | mem::GMEM_ZEROINIT, 256);
    const FarPtr at = heap.lock(in_use);
    answer(Answer{});
    Record info = print_info();
    info.set16(2, in_use);
    EXPECT_EQ(qz::QZPRINTDLG(lib(), info.address()), 0);
    EXPECT_NE(info.u16(2), in_use) << "the dialog's own block replaces it";
    EXPECT_EQ(heap.size(in_use), 256u);
    EXPECT_EQ(heap.lock_count(in_use), 1u);
    memory().write_u8(at, 1);  // still mapped
    heap.unlock(in_use);
    heap.free(in_use);
}

TEST_F(PrintDialogTest, CancelAndFailuresLeaveTheRecordAlone) {
    struct Case {
        bool cancel;
        std::int32_t flags;
        std::string ini;
        std::int16_t code;
    };
    const std::vector<Case> cases{
        {true, 0, "[windows]\r\ndevice=HP LaserJet III,HPPCL,LPT1:\r\n", 0},
        {false, 0x1000, "[windows]\r\ndevice=HP LaserJet III,HPPCL,LPT1:\r\n", 0x000B},  // print hook missing
        {false, 0, "[windows]\r\ndevice=\r\n", 0x1008},  // the machine says it has no default printer
        {false, 0, "[windows]\r\ndevice=Nowhere,NONE,LPT3:\r\n", 0x100B},  // a printer the machine lacks
    };
    for (const Case& c : cases) {
        dir_.write_file("WINDOWS/WIN.INI", c.ini);
        dialogs().clear_answers();
        answer(c.cancel ? Answer::cancel() : Answer{});
        Record info = print_info(c.flags);
        const auto before = info.bytes();
        lib().set_error_code(55);
        EXPECT_EQ(qz::QZPRINTDLG(lib(), info.address()), -1);
        EXPECT_EQ(lib().error_code(), c.code);
        EXPECT_EQ(info.bytes(), before);
        EXPECT_FALSE(qz::dialogs::state(lib()).print_busy);
    }
}

TEST_F(PrintDialogTest, DefMakesTheChosenPrinterTheDefault) {
    Answer a;
    a.printer = "PostScript Printer";
    a.copies = 2;
    answer(a);
    Record info = print_info();
    const std::size_t seen = windows().default_processed().size();
    EXPECT_EQ(qz::QZPRINTDLGDEF(lib(), info.address()), 0);
    const std::string ini = win_ini();
    EXPECT_NE(ini.find("device=PostScript Printer,PSCRIPT,LPT2:\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("load=\r\n"), std::string::npos);
    // The driver kept the settings in its own section.
    EXPECT_NE(ini.find("[PostScript Printer,LPT2:]\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Copies=2\r\n"), std::string::npos) << ini;
    bool told = false;
    for (std::size_t i = seen; i < windows().default_processed().size(); ++i)
        told |= windows().default_processed()[i].window == form_ &&
                windows().default_processed()[i].message == user::WM_WININICHANGE;
    EXPECT_TRUE(told);
    EXPECT_EQ(devnames_text(info.u16(4), 2), "PostScript Printer");
    // The driver is released again.
    EXPECT_EQ(machine().kernel().library_uses(machine().kernel().find_module("PSCRIPT")), 0u);
}

TEST_F(PrintDialogTest, DriverWithoutExtDeviceModeGives4101AndKeepsTheDefault) {
    commdlg::install_printer_driver(machine(), "OLDDRV", false);
    dialogs().add_printer({"Old Printer", "OLDDRV", "COM1:"});
    Answer a;
    a.printer = "Old Printer";
    answer(a);
    Record info = print_info();
    const std::string before = win_ini();
    EXPECT_EQ(qz::QZPRINTDLGDEF(lib(), info.address()), 4101);
    EXPECT_EQ(win_ini(), before);
    EXPECT_NE(info.u16(4), 0);  // the record is still copied back
}

TEST_F(PrintDialogTest, DefOnAFullDiskGives4104AndKeepsTheProfileWhole) {
    Answer a;
    a.printer = "PostScript Printer";
    answer(a);
    Record info = print_info();
    const std::string before = win_ini();
    machine().wrap_dos<FaultInjectingDos>().room = 20;
    const std::size_t seen = windows().default_processed().size();
    EXPECT_EQ(qz::QZPRINTDLGDEF(lib(), info.address()), 4104);
    EXPECT_EQ(win_ini(), before);
    for (std::size_t i = seen; i < windows().default_processed().size(); ++i)
        EXPECT_NE(windows().default_processed()[i].message, user::WM_WININICHANGE) << "no change to tell of";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "WINDOWS"), {}), 1)
        << "nothing left beside the profile";
}

// One QZPRINTDLGDEF changes the profile in one rewrite: a program killed at
// any moment leaves WIN.INI as one call or the next made it, never the
// driver's settings without the device line, nor some of them.
TEST_F(PrintDialogTest, AKilledDefLeavesTheProfileAsOneCallLeftIt) {
    // Call n chooses one printer or the other, with n's own settings.
    const auto call = [this](std::uint64_t n) {
        Answer a;
        a.printer = n % 2 ? "HP LaserJet III" : "PostScript Printer";
        a.copies = static_cast<std::uint16_t>(1 + n % 97);
        a.orientation = static_cast<std::uint16_t>(1 + n / 2 % 2);
        answer(a);
        Record info = print_info();
        (void)qz::QZPRINTDLGDEF(lib(), info.address());
    };
    // The profile after each number of calls, made here first.
    const std::string initial = win_ini();
    std::vector<std::string> whole{initial};
    const auto started = std::chrono::steady_clock::now();
    constexpr std::uint64_t kCalls = 300;
    for (std::uint64_t n = 0; n < kCalls; ++n) {
        call(n);
        whole.push_back(win_ini());
    }
    const auto one = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started) /
                     kCalls;
    ASSERT_NE(whole[1], whole[2]);

    std::mt19937 random(20240519);
    std::uniform_int_distribution<long long> delay(0, std::max<long long>(8 * one.count(), 1000));
    for (int trial = 0; trial < 60; ++trial) {
        dir_.write_file("WINDOWS/WIN.INI", initial);
        const std::uint64_t done = run_then_kill(std::chrono::microseconds(delay(random)), [&](auto& progress) {
            for (std::uint64_t n = 0; n < kCalls; ++n) {
                call(n);
                progress = n + 1;
            }
            for (;;) pause();  // no more states known
        });
        const std::string after = win_ini();
        ASSERT_LT(done, kCalls);
        EXPECT_TRUE(after == whole[done] || after == whole[done + 1])
            << "trial " << trial << ", killed in call " << done << ":\n" << after;
        // What a program killed in the moment of its rename leaves beside
        // the file, the next rewrite takes away.
        ASSERT_TRUE(machine().kernel().write_profile_string(lib().dos(), "windows", "load", ""));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "WINDOWS"), {}), 1)
            << "trial " << trial << ": nothing left beside the profile";
    }
}

// A dialog library that confirms without giving a device-names block.
class NoNamesDialogs final : public commdlg::CommonDialogs {
public:
    bool choose_font(FarPtr) override { return false; }
    bool print_dialog(FarPtr) override { return true; }
    bool get_open_file_name(FarPtr) override { return false; }
    bool get_save_file_name(FarPtr) override { return false; }
    bool choose_color(FarPtr) override { return false; }
    std::uint32_t extended_error() override { return 0; }
};

TEST_F(PrintDialogTest, DefWithoutDeviceNamesGives4103AndWritesNoProfile) {
    machine().install(std::unique_ptr<commdlg::CommonDialogs>(std::make_unique<NoNamesDialogs>()));
    Record info = print_info();
    info.set16(20, 4);
    const std::string before = win_ini();
    EXPECT_EQ(qz::QZPRINTDLGDEF(lib(), info.address()), 4103);
    EXPECT_EQ(win_ini(), before);
    EXPECT_EQ(info.u16(20), 4);
    EXPECT_EQ(info.u16(4), 0);
}

TEST_F(PrintDialogTest, HelpInThePrintDialogReachesTheOwnerOnce) {
    Answer a;
    a.help = true;
    answer(a);
    Record info = print_info(0x800);  // PD_SHOWHELP
    EXPECT_EQ(qz::QZPRINTDLG(lib(), info.address()), 0);
    EXPECT_EQ(help_keys(form_), 1);
}

}  // namespace
}  // namespace qz::testing
