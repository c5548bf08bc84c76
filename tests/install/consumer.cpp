// A C++ program built against the installed library through find_package,
// with the C++ API of README: a machine, a reference host, a library.
#include <iostream>

#include "frame/library.h"
#include "platform/machine.h"
#include "host/reference_host.h"
#include "qzutil/exports.h"

int main() {
    qz::Machine machine;
    qz::host::ReferenceHost host(machine.memory());
    qz::Library lib(machine, host);
    qz::QZECODESET(lib, -5);
    const std::string text = host.text(qz::QZTORVELERRORTEXT(lib, 258));
    const std::string exe = host.text(qz::QZEXENAME(lib, 0));
    qz::QZLBOXCLEAR(lib, 0);
    if (text != "File not found" || !host.faults().empty()) return 1;
    std::cout << "c++ consumer: " << text << ", program '" << exe << "'\n";
    return 0;
}
