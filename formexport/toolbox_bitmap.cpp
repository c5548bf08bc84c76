#include "formexport/toolbox_bitmap.h"

#include <array>
#include <optional>

#include "formexport/form_format.h"
#include "platform/memory/address_space.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/memory/global_heap.h"

namespace qz::formexport {

namespace {

constexpr std::uint16_t kBitmapResourceType = 2;
constexpr kernel::Instance kFirstInstance = 32;  // LoadLibrary gives errors below

using Bitmap = std::array<std::uint8_t, kToolboxBitmapSize>;

// Each resource and the library are given back on every path, in the
// reverse order of taking them.
struct LoadedLibrary {
    kernel::Kernel& kernel;
    kernel::Instance instance;
    ~LoadedLibrary() {
        if (instance >= kFirstInstance) kernel.free_library(instance);
    }
};
struct LoadedResource {
    kernel::Kernel& kernel;
    mem::GlobalHandle handle;
    ~LoadedResource() {
        if (handle != 0) kernel.free_resource(handle);
    }
};
struct LockedResource {
    kernel::Kernel& kernel;
    mem::GlobalHandle handle;
    ~LockedResource() { kernel.unlock_resource(handle); }
};

std::optional<Bitmap> bitmap_resource(Library& lib, std::string_view library_name, std::uint16_t number) {
    kernel::Kernel& kernel = lib.kernel();
    const LoadedLibrary library{kernel, kernel.load_library(lib.dos(), library_name)};
    if (library.instance < kFirstInstance) return std::nullopt;
    // No resource has the integer id 0.
    if (number == 0) return std::nullopt;
    const kernel::ResourceHandle found = kernel.find_resource(
        library.instance, kernel::ResourceId::numbered(number), kernel::ResourceId::numbered(kBitmapResourceType));
    if (found == 0) return std::nullopt;
    const LoadedResource loaded{kernel, kernel.load_resource(library.instance, found)};
    if (loaded.handle == 0) return std::nullopt;
    const FarPtr data = kernel.lock_resource(loaded.handle);
    if (data.is_null()) return std::nullopt;
    const LockedResource locked{kernel, loaded.handle};
    if (kernel.heap().size(loaded.handle) != kToolboxBitmapSize) return std::nullopt;
    Bitmap bitmap;
    lib.memory().read(data, bitmap);
    return bitmap;
}

}  // namespace

void put_toolbox_bitmap(Library& lib, FormImage& image, std::string_view library_name, std::uint16_t number) {
    const std::optional<Bitmap> bitmap = bitmap_resource(lib, library_name, number);
    image.put16(bitmap ? kToolboxBitmapSize : 0);
    if (bitmap) image.bytes(*bitmap);
}

}  // namespace qz::formexport
