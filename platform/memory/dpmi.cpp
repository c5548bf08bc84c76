#include "platform/memory/dpmi.h"

namespace qz::mem {

std::uint16_t Dpmi::segment_to_descriptor(std::uint16_t real_mode_segment) {
    if (fails_ || real_mode_segment != kBiosDataSegment) return 0;
    auto it = selectors_.find(real_mode_segment);
    if (it != selectors_.end()) return it->second;
    const std::uint16_t selector = space_.map_block(kSegmentSize);
    if (selector != 0) selectors_[real_mode_segment] = selector;
    return selector;
}

}  // namespace qz::mem
