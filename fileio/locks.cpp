// The lock table: regions the library has locked, so that closing a file
// releases what is still held on it. Busy networks get a few retries.
#include <chrono>
#include <thread>

#include "fileio/fileio_state.h"
#include "fileio/locks.h"
#include "frame/export_impl.h"
#include "platform/dos/dos.h"

namespace qz::fileio {
namespace {

constexpr std::uint16_t kRetryBudget = 5;

}  // namespace

void pause_before_retry() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }

std::int16_t lock_region(Library& lib, Handle handle, std::uint32_t offset, std::uint32_t length) {
    lib.clear_error_code();
    State& s = state(lib);
    LockSlot* slot = nullptr;
    for (LockSlot& l : s.locks) {
        if (l.handle == kFreeHandle) {
            slot = &l;
            break;
        }
    }
    if (slot == nullptr) return impl::fail(lib, kErrLockTableFull);
    s.retry_budget = kRetryBudget;
    const auto lock = [&] { return lib.dos().lock(handle, offset, length); };
    if (!lib.dos_call(call_with_retries(s.retry_budget, lock))) return -1;
    *slot = LockSlot{handle, offset, length};
    return static_cast<std::int16_t>(slot - s.locks.data() + 1);
}

std::int16_t release_locks(Library& lib, Handle handle) {
    lib.clear_error_code();
    State& s = state(lib);
    s.retry_budget = kRetryBudget;  // one budget for the whole pass
    if (handle == kFreeHandle) return 0;  // never matches a free slot
    for (LockSlot& l : s.locks) {
        if (l.handle != handle) continue;
        const auto unlock = [&] { return lib.dos().unlock(handle, l.offset, l.length); };
        const dos::Status status = call_with_retries(s.retry_budget, unlock);
        if (status.ok()) {
            l = LockSlot{};
            continue;
        }
        lib.capture_dos_error(status.error);
        if (status.error == dos::kInvalidFunction) break;  // no lock service at all
        if (status.error == dos::kInvalidHandle) l = LockSlot{};  // the file is not open
    }
    return lib.error_code() != 0 ? -1 : 0;
}

std::size_t locks_held(Library& lib) {
    std::size_t n = 0;
    for (const LockSlot& l : state(lib).locks) n += l.handle != kFreeHandle;
    return n;
}

}  // namespace qz::fileio
