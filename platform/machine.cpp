#include "platform/machine.h"

#include "platform/lzexpand/lz_library.h"

namespace qz {

Machine::Machine(const MachineConfig& config)
    : heap_(space_, config.memory_budget),
      dpmi_(space_),
      kernel_(heap_),
      dos_(dos::make_host_dos(space_, kernel_, config.dos)) {
    const dos::Version v = dos_->version();
    kernel_.set_dos_version_word(static_cast<std::uint16_t>(v.major << 8 | v.minor));
    lzexpand::install_lz_library(*this);  // the system's own library, there on every machine
}

}  // namespace qz
