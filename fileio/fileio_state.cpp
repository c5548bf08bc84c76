#include "fileio/fileio_state.h"

#include "platform/memory/address_space.h"
#include "platform/dos/dos.h"

namespace qz::fileio {

std::optional<std::int16_t> FileTable::find(Handle handle) const {
    if (handle == kFreeHandle) return std::nullopt;
    for (std::uint16_t i = 0; i < capacity_; ++i)
        if (slots_[i].handle == handle) return slots_[i].record_type;
    return std::nullopt;
}

bool FileTable::set(Handle handle, std::int16_t record_type) {
    if (handle == kFreeHandle) return false;
    FileSlot* free_slot = nullptr;
    for (std::uint16_t i = 0; i < capacity_; ++i) {
        if (slots_[i].handle == handle) {
            slots_[i].record_type = record_type;
            return true;
        }
        if (free_slot == nullptr && slots_[i].handle == kFreeHandle) free_slot = &slots_[i];
    }
    if (free_slot == nullptr) return false;
    *free_slot = FileSlot{handle, record_type};
    return true;
}

bool FileTable::remove(Handle handle) {
    if (handle == kFreeHandle) return false;
    for (std::uint16_t i = 0; i < capacity_; ++i) {
        if (slots_[i].handle == handle) {
            slots_[i] = FileSlot{};
            return true;
        }
    }
    return false;
}

void State::at_exit(Library& lib) {
    for (const FileSlot& slot : files.slots())
        if (slot.handle != kFreeHandle) (void)lib.dos().close(slot.handle);
}

std::string_view path_of(std::span<const std::uint8_t> text) {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

Transfer transfer_pieces(Library& lib, Handle handle, FarPtr area, std::uint32_t total, Direction direction) {
    constexpr std::uint32_t kPiece = 65520;
    // Checking the whole area first means a bad address faults before any
    // byte of the file or of the caller's memory has moved.
    if (total != 0) (void)lib.memory().huge_span(area, total);

    Transfer t;
    std::uint32_t left = total;
    for (;;) {
        const std::uint32_t piece = left < 0x10000 ? left : kPiece;
        std::span<std::uint8_t> place;
        if (piece != 0) place = lib.memory().huge_span(huge_add(area, t.moved), piece);
        std::optional<std::uint16_t> done;
        if (direction == Direction::read)
            done = lib.dos_call(lib.dos().read(handle, place));
        else
            done = lib.dos_call(lib.dos().write(handle, place));
        if (!done) return t;
        t.moved += *done;
        left -= *done;
        if (*done < piece) {
            lib.set_error_code(direction == Direction::read ? error_code::kWriteFault : error_code::kReadFault);
            return t;
        }
        if (left == 0) {
            t.ok = true;
            return t;
        }
    }
}

}  // namespace qz::fileio
