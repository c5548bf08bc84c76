// The tests wrap the machine's DOS with the platform's forwarding layer,
// and with the layers below.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/dos/forwarding_dos.h"

namespace qz::testing {
using dos::ForwardingDos;
using dos::wrap_dos;

// A disk with room for only a few more bytes: a write beyond the room is
// short, as DOS reports a full disk.
class FullDiskDos : public ForwardingDos {
public:
    using ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        const std::size_t n = std::min(from.size(), room);
        if (n == 0 && !from.empty()) return {0, dos::kOk};
        room -= n;
        return ForwardingDos::write(handle, from.first(n));
    }
    std::size_t room = 0;
};

// Records the sizes of the reads and writes asked for.
class TransferLog : public ForwardingDos {
public:
    using ForwardingDos::ForwardingDos;
    dos::Result<std::uint16_t> read(dos::Handle handle, std::span<std::uint8_t> into) override {
        reads.push_back(into.size());
        return ForwardingDos::read(handle, into);
    }
    dos::Result<std::uint16_t> write(dos::Handle handle, std::span<const std::uint8_t> from) override {
        writes.push_back(from.size());
        return ForwardingDos::write(handle, from);
    }
    std::vector<std::size_t> reads, writes;
};

}  // namespace qz::testing
