// QZPROPC: the form description file of a form's controls.
#include <algorithm>
#include <string>
#include <vector>

#include "formexport/control_record.h"
#include "formexport/form_format.h"
#include "formexport/form_image.h"
#include "frame/export_impl.h"
#include "platform/memory/address_space.h"
#include "qzutil/record_layouts.h"
#include "platform/dos/dos.h"
#include "platform/user/user.h"

namespace qz::formexport {
namespace {

constexpr std::int16_t kWritten = 0;
constexpr std::int16_t kNoChildWindow = -1;
constexpr std::int16_t kCannotCreate = -2;
constexpr std::size_t kCountField = layout::form_file_header::record_count.offset;
static_assert(kCountField == kSignature.size());
// _lwrite moves at most 65534 bytes a call; the file goes in pieces.
constexpr std::size_t kWritePiece = 0x8000;

// The first child window and every next window whose parent is the form.
// Window handles are 16-bit, so a chain longer than 65535 steps has come
// round again and ends there.
std::vector<user::Window> child_windows(user::User& user, user::Window form) {
    std::vector<user::Window> children;
    user::Window w = user.get_window(form, user::GW_CHILD);
    if (w == 0) return children;
    children.push_back(w);
    for (unsigned steps = 0; steps < 0xFFFF; ++steps) {
        w = user.get_window(w, user::GW_HWNDNEXT);
        if (w == 0) break;
        if (user.parent(w) == form) children.push_back(w);
    }
    return children;
}

// Four bytes of emulated memory, for the length of the call, where the
// host's property value service stores each value.
class ValueArea {
public:
    explicit ValueArea(mem::AddressSpace& memory) : memory_(memory), selector_(memory.map_block(4)) {
        if (selector_ == 0) throw mem::MemoryFault({}, 4, "no selector for the property value");
    }
    ~ValueArea() { memory_.unmap_block(selector_); }
    ValueArea(const ValueArea&) = delete;
    ValueArea& operator=(const ValueArea&) = delete;
    FarPtr address() const { return {selector_, 0}; }

private:
    mem::AddressSpace& memory_;
    std::uint16_t selector_;
};

// Creates (or empties) the file and writes the image. A write that fails
// or moves fewer bytes than asked (a full disk), or a close that fails (the
// last data may not have reached the disk), leaves an incomplete file,
// which is removed: the result then is "cannot be created" rather than
// success.
bool write_file(dos::Dos& dos, std::string_view path, std::span<const std::uint8_t> image) {
    const dos::Result<dos::Handle> created = dos.create(path, 0);
    if (!created.ok()) return false;
    bool complete = true;
    for (std::size_t done = 0; complete && done < image.size();) {
        const auto piece = image.subspan(done, std::min(kWritePiece, image.size() - done));
        const dos::Result<std::uint16_t> wrote = dos.write(created.value, piece);
        complete = wrote.ok() && wrote.value == piece.size();
        done += piece.size();
    }
    if (!dos.close(created.value).ok()) complete = false;
    if (!complete) (void)dos.remove(path);  // what is left of the file, if it can go
    return complete;
}

std::string as_text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace
}  // namespace qz::formexport

namespace qz::impl {

using namespace qz::formexport;

// The library error code is never touched. The whole file is made in
// memory first and written at the end, so a call that stops at a bad
// control model (a memory fault) leaves any file of that name as it was.
std::int16_t QZPROPC(Library& lib, FarPtr file_name, std::int16_t form, FarPtr library_name) {
    // A machine without a window manager has no windows.
    if (!lib.has_user()) return kNoChildWindow;
    const auto form_window = static_cast<user::Window>(form);
    const std::vector<user::Window> children = child_windows(lib.user(), form_window);
    if (children.empty()) return kNoChildWindow;
    const std::string path = as_text(lib.text_of(file_name));
    const std::string library = as_text(lib.text_of(library_name));

    const ValueArea area(lib.memory());
    FormImage image;
    image.bytes(kSignature);
    image.put16(0);
    // The count is of the records written: a child window that the host
    // does not know as a control gets none, so the count matches them.
    std::uint16_t records = 0;
    for (const user::Window child : children)
        if (write_control_record(lib, image, child, library, area.address())) ++records;
    image.patch16(kCountField, records);

    return write_file(lib.dos(), path, image.data()) ? kWritten : kCannotCreate;
}

}  // namespace qz::impl
