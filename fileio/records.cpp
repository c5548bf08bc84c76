// Random access by record number, with the record type kept in the file
// handle table: positive types are fixed-size records in the caller's
// variable, negative types String records, type 0 moves nothing.
#include <cstdlib>

#include "fileio/fileio_state.h"
#include "frame/export_impl.h"
#include "platform/memory/address_space.h"
#include "platform/dos/dos.h"

namespace qz::fileio {
namespace {

std::int16_t get_or_put(Library& lib, FarPtr record, FarPtr record_number, Handle handle, Direction direction) {
    const std::optional<std::int16_t> type = state(lib).files.find(handle);
    if (!type) return impl::fail(lib, kErrNoRecordType);
    const std::uint32_t record_size = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(*type)));
    // The caller's bytes, resolved before anything moves.
    std::span<std::uint8_t> bytes;
    if (*type < 0)
        bytes = lib.mutable_text_of(HostString{record.raw()});
    else if (*type > 0)
        bytes = lib.memory().span(record, record_size);
    const std::int32_t number = lib.memory().read_i32(record_number);

    if (number != 0) {
        const std::uint32_t position = (static_cast<std::uint32_t>(number) - 1u) * record_size;
        if (!lib.dos_call(lib.dos().seek(handle, static_cast<std::int32_t>(position), dos::kSeekFromStart)))
            return -1;
    }
    std::optional<std::uint16_t> moved;
    if (direction == Direction::read)
        moved = lib.dos_call(lib.dos().read(handle, bytes));
    else
        moved = lib.dos_call(lib.dos().write(handle, bytes));
    if (!moved) return -1;
    if (*moved < bytes.size())
        return impl::fail(lib, direction == Direction::read ? error_code::kReadFault : error_code::kWriteFault);
    return 0;
}

}  // namespace
}  // namespace qz::fileio

namespace qz::impl {

using namespace qz::fileio;

std::int16_t QZSETRECORDTYPE(Library& lib, std::int16_t record_type, std::int16_t handle) {
    return state(lib).files.set(static_cast<Handle>(handle), record_type) ? 0 : -1;
}

std::int16_t QZGET(Library& lib, FarPtr record, FarPtr record_number, std::int16_t handle) {
    return get_or_put(lib, record, record_number, static_cast<Handle>(handle), Direction::read);
}

std::int16_t QZPUT(Library& lib, FarPtr record, FarPtr record_number, std::int16_t handle) {
    return get_or_put(lib, record, record_number, static_cast<Handle>(handle), Direction::write);
}

}  // namespace qz::impl
