// The DOS region lock call with its retries, and what the lock table holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"

namespace qz {
class Library;
}

namespace qz::fileio {

// Network errors after which a lock or unlock is tried again.
inline constexpr std::uint8_t kNetworkBusy = 54;
inline constexpr std::uint8_t kTemporarilyPaused = 70;

// The short pause between two tries of a busy lock service.
void pause_before_retry();

// Makes a lock or unlock call (service 5Ch); on a busy network lowers the
// budget and calls again while it has not gone below 0, so a budget of 5
// makes at most 6 calls. Gives DOS's last answer.
template <class Call>
dos::Status call_with_retries(std::uint16_t& budget, Call&& call) {
    for (;;) {
        const dos::Status status = call();
        if (status.error != kNetworkBusy && status.error != kTemporarilyPaused) return status;
        --budget;
        // "Still 0 or more": the 16-bit budget read as signed.
        if (static_cast<std::int16_t>(budget) < 0) return status;
        pause_before_retry();
    }
}

// Number of regions the lock table records.
std::size_t locks_held(Library& lib);

}  // namespace qz::fileio
