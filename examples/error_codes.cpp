// A program's view of the library: set the error code, read it back and
// turn it into its message, as a Visual Basic program would after a call.
#include <cstdio>

#include "frame/library.h"
#include "platform/machine.h"
#include "host/reference_host.h"
#include "qzutil/exports.h"

int main() {
    qz::Machine machine;
    qz::host::ReferenceHost host(machine.memory());
    qz::Library lib(machine, host);

    std::printf("library version %d\n", qz::QZUTILVERSION(lib));
    for (std::int16_t code : {258, 288, 1, -1}) {
        qz::QZECODESET(lib, code);
        const qz::HostString message = qz::QZTORVELERRORTEXT(lib, qz::QZECODE(lib));
        std::printf("%5d  %s\n", code, host.text(message).c_str());
        host.release(message);
    }
    return 0;
}
