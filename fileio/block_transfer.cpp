// Block transfers of any length between the caller's memory and a file,
// and flushing DOS's buffers to the disk.
#include "fileio/fileio_state.h"
#include "frame/export_impl.h"
#include "platform/memory/address_space.h"
#include "qzutil/record_layouts.h"
#include "platform/dos/dos.h"

namespace qz::fileio {
namespace {

// Slots of the parameter record used by block transfers.
constexpr std::uint16_t kAreaSelector = layout::block_transfer_parameters::area_selector.offset;
constexpr std::uint16_t kAreaOffset = layout::block_transfer_parameters::area_offset.offset;
constexpr std::uint16_t kFilePosition = layout::block_transfer_parameters::file_position.offset;
constexpr std::uint16_t kCount = layout::block_transfer_parameters::count.offset;
constexpr std::uint16_t kRecordEnd = kCount + 4;
constexpr std::uint16_t kCallerDataSegment = 0xFFFF;

std::int16_t block_transfer(Library& lib, Handle handle, FarPtr record, Direction direction) {
    if (handle == 0) return impl::fail(lib, error_code::dos(dos::kInvalidHandle));
    mem::AddressSpace& memory = lib.memory();
    (void)memory.span(record, kRecordEnd);  // the slots are read and written below
    const std::uint32_t position = memory.read_u32(record.plus(kFilePosition));
    const std::uint32_t count = memory.read_u32(record.plus(kCount));
    std::uint16_t selector = memory.read_u16(record.plus(kAreaSelector));
    if (selector == kCallerDataSegment) selector = lib.host().data_segment();
    const FarPtr area(selector, memory.read_u16(record.plus(kAreaOffset)));
    // A bad area faults here, before the file or the record changes.
    if (count != 0) (void)memory.huge_span(area, count);

    if (position != 0 &&
        !lib.dos_call(lib.dos().seek(handle, static_cast<std::int32_t>(position), dos::kSeekFromStart)))
        return -1;
    const Transfer t = transfer_pieces(lib, handle, area, count, direction);
    memory.write_u32(record.plus(kCount), t.moved);
    return t.ok ? 0 : -1;
}

// Makes DOS write its buffers and the directory entry of one file.
bool commit(Library& lib, Handle handle) {
    constexpr std::uint16_t kCommitService = 0x031E;  // DOS 3.30
    dos::Dos& dos = lib.dos();
    if (lib.dos_version() >= kCommitService) return lib.dos_call(dos.commit(handle));
    const std::optional<Handle> duplicate = lib.dos_call(dos.duplicate(handle));
    return duplicate && lib.dos_call(dos.close(*duplicate));
}

}  // namespace
}  // namespace qz::fileio

namespace qz::impl {

using namespace qz::fileio;

std::int16_t QZREADBUFFER(Library& lib, std::int16_t handle, FarPtr record) {
    return block_transfer(lib, static_cast<Handle>(handle), record, Direction::read);
}

std::int16_t QZWRITEBUFFER(Library& lib, std::int16_t handle, FarPtr record) {
    return block_transfer(lib, static_cast<Handle>(handle), record, Direction::write);
}

std::int16_t QZFLUSHBUFFER(Library& lib, std::int16_t handle) {
    if (handle != 0) return commit(lib, static_cast<Handle>(handle)) ? 0 : -1;
    for (const FileSlot& slot : state(lib).files.slots())
        if (slot.handle != kFreeHandle && !commit(lib, slot.handle)) return -1;
    return 0;
}

}  // namespace qz::impl
