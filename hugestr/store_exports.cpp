// Dimensioning, describing, emptying and releasing huge string arrays, and
// the element exports (insert, store, delete, fetch). Every export clears
// the library error code on entry.
#include <cstdint>
#include <span>

#include "frame/export_impl.h"
#include "hugestr/huge_store.h"
#include "qzutil/little_endian.h"
#include "qzutil/record_layouts.h"
#include "platform/memory/address_space.h"

namespace qz::impl {
namespace {

using namespace qz::hugestr;

constexpr std::uint16_t kSlotCount = layout::huge_string_parameters::count.offset;       // in: element count; INFO out: highest element number
constexpr std::uint16_t kSlotAreaSize = layout::huge_string_parameters::area_size.offset;    // in: requested size; INFO out: S
constexpr std::uint16_t kSlotFreeBytes = layout::huge_string_parameters::free_bytes.offset;   // out: total free bytes
constexpr std::uint16_t kSlotIndexId = layout::huge_string_parameters::index_id.offset;     // INFO out
constexpr std::uint16_t kSlotDataId = layout::huge_string_parameters::data_id.offset;      // INFO out
constexpr std::uint16_t kSlotInfoZero = layout::huge_string_parameters::element.offset;    // INFO out: 0

// Each array's index needs count * 5 + 31 bytes rounded down to paragraphs,
// within one 64 KB block.
constexpr std::uint32_t kIndexSlack = 31;


void write_u32(Library& lib, FarPtr record, std::uint16_t slot, std::uint32_t value) {
    lib.memory().write_u32(record.plus(slot), value);
}

// An output slot, resolved before the export acts, so that a record cut
// short by the end of its segment faults with the array still untouched.
std::span<std::uint8_t> output_slot(Library& lib, FarPtr record, std::uint16_t slot, std::uint32_t width) {
    return lib.memory().span(record.plus(slot), width);
}

// Gives both blocks back and clears the entry; failures are not reported.
void discard(Library& lib, HugeArray& array) {
    lib.release_block(array.index_block);
    lib.release_block(array.data_block);
    array = HugeArray{};
}

std::uint16_t element_number(Library& lib, FarPtr record) { return lib.memory().read_u16(record.plus(kSlotElement)); }

std::int16_t element_operation(Library& lib, FarPtr record, ElementMode mode, HostString text) {
    HugeArray* array = select_array(lib, record);
    if (array == nullptr) return fail(lib, kErrBadArray);
    const std::span<const std::uint8_t> bytes = mode == ElementMode::remove ? std::span<const std::uint8_t>{}
                                                                            : lib.text_of(text);
    return modify_element(lib, *array, element_number(lib, record), mode, bytes) == 0 ? 0 : -1;
}

}  // namespace

std::int16_t QZHUGESTRINGDIMBEST(Library& lib, FarPtr record) {
    const std::uint64_t area_size = data_area_size(lib.memory().read_u32(record.plus(kSlotAreaSize)));
    HugeArray* array = select_array(lib, record);
    if (array == nullptr) return fail(lib, kErrBadArray);
    if (array->dimensioned()) discard(lib, *array);

    const std::uint32_t count = lib.memory().read_u16(record.plus(kSlotCount));
    const std::uint32_t index_bytes = count * kIndexEntrySize + kIndexSlack;
    if (index_bytes > 0xFFFF) return fail(lib, kErrNoIndexMemory);
    const Library::BlockRequest index = lib.alloc_block(index_bytes / 16);
    if (!index) return fail(lib, kErrNoIndexMemory);

    const Library::BlockRequest data = lib.alloc_block(static_cast<std::uint32_t>(area_size / 16));
    if (!data || data_block_count(area_size) > kMaxDataBlocks) {
        lib.release_block(index.selector);
        if (data) lib.release_block(data.selector);
        // The allocator's largest free block, in paragraphs, divided by 16:
        // units of 256 bytes on this path only (bytes everywhere else). Kept
        // so, as callers of this figure may already scale it.
        write_u32(lib, record, kSlotFreeBytes, data.size_hint / 16);
        return fail(lib, kErrNoDataMemory);
    }

    *array = HugeArray{static_cast<std::uint32_t>(area_size), static_cast<std::uint16_t>(count), index.selector,
                       data.selector};
    ArrayStore store(lib, *array);
    store.initialise();
    write_u32(lib, record, kSlotFreeBytes, store.total_free());
    return 0;
}

std::int16_t QZHUGESTRINGERASEARRAY(Library& lib, FarPtr record) {
    HugeArray* array = select_array(lib, record);
    if (array == nullptr || !array->dimensioned()) return fail(lib, kErrBadArray);
    const auto free_slot = output_slot(lib, record, kSlotFreeBytes, 4);
    ArrayStore store(lib, *array);
    store.initialise();
    le::put32(free_slot, 0, store.total_free());
    return 0;
}

std::int16_t QZHUGESTRINGRELEASEARRAY(Library& lib, FarPtr record) {
    HugeArray* array = select_array(lib, record);
    if (array == nullptr) return fail(lib, kErrBadArray);
    if (array->dimensioned()) {
        if (!lib.release_block(array->index_block)) return fail(lib, kErrReleaseFailed);
        if (!lib.release_block(array->data_block)) return fail(lib, kErrReleaseFailed);
    }
    *array = HugeArray{};
    return 0;
}

std::int16_t QZHUGESTRINGRELEASEALL(Library& lib, FarPtr /*record: not read*/) {
    unsigned failures = 0;
    for (HugeArray& array : lib.state<State>().arrays) {
        if (array.index_block != 0) {
            const bool released = lib.release_block(array.index_block) && lib.release_block(array.data_block);
            if (!released) ++failures;
        }
        array = HugeArray{};
    }
    return failures == 0 ? 0 : fail(lib, kErrReleaseFailed);
}

std::int16_t QZHUGESTRINGINFO(Library& lib, FarPtr record) {
    HugeArray* array = select_array(lib, record);
    if (array == nullptr) {
        lib.set_error_code(kErrBadArray);
        return kErrBadArray;
    }
    if (!array->dimensioned()) {
        lib.memory().write_u16(record.plus(kSlotInfoZero), 0);
        lib.set_error_code(kErrBadArray);
        return kErrBadArray;
    }
    const auto zero_slot = output_slot(lib, record, kSlotInfoZero, 2);
    const auto count_slot = output_slot(lib, record, kSlotCount, 2);
    const auto size_slot = output_slot(lib, record, kSlotAreaSize, 4);
    const auto free_slot = output_slot(lib, record, kSlotFreeBytes, 4);
    const auto index_id_slot = output_slot(lib, record, kSlotIndexId, 2);
    const auto data_id_slot = output_slot(lib, record, kSlotDataId, 2);
    le::put16(zero_slot, 0, 0);
    ArrayStore store(lib, *array);
    store.compact(0xFFFF);  // no block can have that much free: every block with holes is compacted
    le::put16(count_slot, 0, array->count == 0 ? 0 : static_cast<std::uint16_t>(array->count - 1));
    le::put32(size_slot, 0, array->area_size);
    le::put32(free_slot, 0, store.total_free());
    // The blocks' selectors identify them: nonzero and fixed while the array exists.
    le::put16(index_id_slot, 0, array->index_block);
    le::put16(data_id_slot, 0, array->data_block);
    return 0;
}

std::int16_t QZHUGESTRINGINSERT(Library& lib, HostString text, FarPtr record) {
    return element_operation(lib, record, ElementMode::insert, text);
}

std::int16_t QZHUGESTRINGSTORE(Library& lib, HostString text, FarPtr record) {
    return element_operation(lib, record, ElementMode::store, text);
}

std::int16_t QZHUGESTRINGDELETE(Library& lib, FarPtr record) {
    return element_operation(lib, record, ElementMode::remove, HostString{});
}

// A fetch that fails (-3, -8) returns the empty string; the code says why.
HostString QZHUGESTRINGFETCH(Library& lib, FarPtr record) {
    HugeArray* array = select_array(lib, record);
    if (array == nullptr) {
        lib.set_error_code(kErrBadArray);
        return lib.empty_result();
    }
    const std::uint16_t element = element_number(lib, record);
    if (const std::int16_t code = check_element(*array, element); code != 0) {
        lib.set_error_code(code);
        return lib.empty_result();
    }
    const ArrayStore store(lib, *array);
    return lib.string_result(store.text(element));
}

}  // namespace qz::impl
