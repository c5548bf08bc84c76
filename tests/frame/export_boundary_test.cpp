// The export boundary: whatever goes wrong inside an export ends in its
// failure result with the fault service told, and a machine made by a
// program is complete and reads nothing from the environment.
#include <cstdlib>
#include <string>

#include "frame/default_instance.h"
#include "platform/commdlg/dialog_library.h"
#include "platform/machine_config.h"
#include "platform/timer/timer.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

TEST(ExportBoundary, TheDefaultMachineIsComplete) {
    // The program of README: a machine, a reference host, a library.
    Machine machine;
    host::ReferenceHost host(machine.memory());
    Library lib(machine, host);
    EXPECT_TRUE(machine.has_user());
    EXPECT_EQ(host.text(QZEXENAME(lib, 0)), "") << "no program module: the empty name";
    EXPECT_EQ(QZLBOXCLEAR(lib, 0), 0);
    EXPECT_TRUE(host.faults().empty());
}

TEST(ExportBoundary, AMissingServiceEndsInTheFailureResultAndIsTold) {
    Machine machine;
    machine.install(std::unique_ptr<user::User>{});
    machine.install(std::unique_ptr<timer::IntervalTimer>{});
    host::ReferenceHost host(machine.memory());
    Library lib(machine, host);
    EXPECT_EQ(QZLBOXCLEAR(lib, 0x1234), 0);
    EXPECT_EQ(QZPRECISIONTIMERSTART(lib), 0);
    ASSERT_EQ(host.faults().size(), 2u);
    EXPECT_EQ(host.faults()[0].export_name, "QZLBOXCLEAR");
    EXPECT_EQ(host.faults()[0].message, "the emulated window manager is not built yet");
    EXPECT_EQ(host.faults()[1].export_name, "QZPRECISIONTIMERSTART");
    EXPECT_EQ(host.text(QZTORVELERRORTEXT(lib, 258)), "File not found") << "the library goes on";
}

TEST(ExportBoundary, MachinesReadNoEnvironment) {
    MemoryDir dir;
    const char* saved = std::getenv("QZUTIL_DIALOG_ANSWERS");
    const std::string kept = saved ? saved : "";
    ::setenv("QZUTIL_DIALOG_ANSWERS", "ok color=&HFF", 1);
    Environment env(config_with_drive_c(dir));
    const FarPtr record = env.host.alloc_data(32);
    EXPECT_EQ(QZCHOOSECOLOR(env.lib, 0, 0, record, 0), 0) << "no answer: cancelled";
    EXPECT_EQ(machine_config_from_environment().dialogs.answers, "ok color=&HFF");
    if (saved) ::setenv("QZUTIL_DIALOG_ANSWERS", kept.c_str(), 1);
    else ::unsetenv("QZUTIL_DIALOG_ANSWERS");
}

}  // namespace
}  // namespace qz::testing
