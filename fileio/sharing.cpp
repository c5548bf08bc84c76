// The file sharing test: locking the first bytes of the running program's
// own file tells whether DOS region locking works here.
#include <algorithm>
#include <string>

#include "fileio/fileio_state.h"
#include "frame/export_impl.h"
#include "platform/user/user.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"

namespace qz::fileio {
namespace {

constexpr std::uint16_t kSharingFromVersion = 0x0314;  // DOS 3.20
constexpr std::uint8_t kSharingInstalled = 0xFF;
constexpr std::uint32_t kTestedBytes = 100;

// The module file name of the instance that owns the active window, in the
// scratch buffer; its length.
std::size_t running_program_file(Library& lib) {
    lib.clear_error_code();
    user::User& user = lib.user();
    const user::Instance instance = user.window_word(user.active_window(), user::GWW_HINSTANCE);
    const std::string name = lib.kernel().module_file_name(instance);
    const std::size_t length = std::min(name.size(), Library::kScratchSize);
    std::copy_n(name.begin(), length, lib.scratch().begin());
    // The name is also made a host string and given back at once; only the
    // scratch copy is used.
    lib.host().release(lib.scratch_result(length));
    return length;
}

std::int16_t test_sharing(Library& lib, std::int16_t& opened) {
    if (lib.dos_version() < kSharingFromVersion) return 0;
    if (lib.dos().sharing_installed() != kSharingInstalled) return 0;
    const std::size_t length = running_program_file(lib);
    const auto scratch = lib.scratch();
    opened = open_file(lib, OpenMode::read, 0, 0,
                       std::string_view(reinterpret_cast<const char*>(scratch.data()), length));
    if (opened == -1) return 0;
    return lock_region(lib, static_cast<Handle>(opened), 0, kTestedBytes) == -1 ? 0 : -1;
}

}  // namespace
}  // namespace qz::fileio

namespace qz::impl {

using namespace qz::fileio;

std::int16_t QZSHAREINSTALLED(Library& lib) {
    State& s = state(lib);
    if (s.sharing_computed) return s.sharing_answer;
    std::int16_t opened = -1;
    s.sharing_answer = test_sharing(lib, opened);
    s.sharing_computed = true;
    if (opened != -1) {
        // Closed with the entry of the close export, which clears the code.
        lib.clear_error_code();
        const Library::CriticalErrorGuard guard(lib);
        (void)QZCLOSEFILEM(lib, opened);
    }
    return s.sharing_answer;
}

}  // namespace qz::impl
