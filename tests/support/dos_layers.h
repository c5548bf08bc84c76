// DOS layers that tests share: a disk that fills, and a log of the sizes of
// the reads and writes asked for. Both pass everything else on.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/dos/forwarding_dos.h"

namespace qz::testing {

// A disk with room for only a few more bytes: a write beyond the room is
// short, as DOS reports a full disk.
class FullDiskDos : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        const std::size_t n = std::min(from.size(), room);
        if (n == 0 && !from.empty()) return {0, dos::kOk};
        room -= n;
        return dos::ForwardingDos::write(handle, from.first(n));
    }
    std::size_t room = 0;
};

// Records the sizes of the reads and writes asked for.
class TransferLog : public dos::ForwardingDos {
public:
    using dos::ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        reads.push_back(into.size());
        return dos::ForwardingDos::read(handle, into);
    }
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        writes.push_back(from.size());
        return dos::ForwardingDos::write(handle, from);
    }
    std::vector<std::size_t> reads, writes;
};

}  // namespace qz::testing
