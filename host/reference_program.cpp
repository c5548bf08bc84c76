#include "host/reference_program.h"

#include <array>
#include <memory>

#include "platform/dos/dos.h"
#include "platform/dos/users_drives.h"
#include "platform/kernel/module.h"
#include "platform/user/window_manager.h"

namespace qz::host {

namespace {

// A file of the size and first bytes of a small Windows program, so that
// the program's own file can be opened and locked like the real one.
void ensure_program_file(dos::Dos& dos, std::string_view path) {
    if (auto probe = dos.open(path, dos::kAccessRead); probe.ok()) {
        (void)dos.close(probe.value);  // only a probe
        return;
    }
    const std::size_t slash = path.rfind('\\');
    // An existing directory fails to be made, which is fine; a missing one
    // that cannot be made fails the create below.
    if (slash != std::string_view::npos && slash > 2) (void)dos.make_directory(path.substr(0, slash));
    const auto created = dos.create(path, 0);
    if (!created.ok()) return;
    std::array<std::uint8_t, 1024> image{};
    image[0] = 'M';
    image[1] = 'Z';
    // A program file that could not be written whole is the program's
    // missing file: opening it as a program then fails.
    const bool written = dos.write(created.value, image).ok();
    if (!dos.close(created.value).ok() || !written) (void)dos.remove(path);
}

}  // namespace

ReferenceProgram install_reference_program(Machine& machine) {
    return install_reference_program(machine, machine.windows_places().program_file);
}

ReferenceProgram install_reference_program(Machine& machine, std::string_view dos_file) {
    if (!machine.has_user()) machine.install(std::unique_ptr<user::User>(std::make_unique<user::WindowManager>()));
    if (machine.windows_places().make_program_file) ensure_program_file(machine.dos(), dos_file);

    ReferenceProgram program;
    program.file_name = std::string(dos_file);
    program.instance = machine.kernel().add_module({"PROGRAM", program.file_name, {}});
    user::User& user = machine.user();
    program.main_form = user.create_window("ThunderForm", "Form1", program.instance);
    user.set_active(program.main_form);
    return program;
}

}  // namespace qz::host
