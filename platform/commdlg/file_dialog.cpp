// The open and save dialogs (GetOpenFileName, GetSaveFileName): the record
// read into what the person sees, the name they give completed and checked,
// and the chosen path written back.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/commdlg/dialog_library.h"
#include "platform/commdlg/dialog_records.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "qzutil/ascii.h"
#include "qzutil/win31_records.h"

namespace qz::commdlg {

namespace {

using namespace win31::openfilename;
namespace ofn_ = win31::openfilename;
using ascii::upper;

// The pairs of a filter list: description, NUL, patterns, NUL, ... and a
// second NUL at the end.
std::vector<DialogView::Filter> filter_pairs(const mem::AddressSpace& memory, FarPtr list) {
    std::vector<DialogView::Filter> pairs;
    if (list.is_null()) return pairs;
    FarPtr at = list;
    while (true) {
        const std::string description = memory.text(at);
        if (description.empty() || at.offset() + description.size() + 1 > 0xFFFF) break;
        at = at.plus(static_cast<std::uint16_t>(description.size() + 1));
        const std::string patterns = memory.text(at);
        if (patterns.empty()) break;
        pairs.push_back({description, patterns});
        if (at.offset() + patterns.size() + 1 > 0xFFFF) break;
        at = at.plus(static_cast<std::uint16_t>(patterns.size() + 1));
    }
    return pairs;
}

// What the dialog shows of the record. The texts are read (and the filter
// list must be there) before the dialog opens.
DialogView file_view(const mem::AddressSpace& memory, FarPtr ofn, std::uint32_t flags, bool save, FarPtr file) {
    const std::string initial_dir = memory.text(far_at(memory, ofn, ofn_::kInitialDir));
    const std::string default_ext = memory.text(far_at(memory, ofn, ofn_::kDefaultExtension));
    const FarPtr filter = far_at(memory, ofn, ofn_::kFilter);
    if (!filter.is_null()) memory.c_string(filter);

    DialogView view;
    view.kind = save ? DialogView::Kind::save_file : DialogView::Kind::open_file;
    view.has_help = (flags & OFN_SHOWHELP) != 0;
    view.title = memory.text(far_at(memory, ofn, ofn_::kTitle));
    view.filters = filter_pairs(memory, filter);
    view.filter_index = std::max<std::uint32_t>(memory.read_u32(ofn.plus(ofn_::kFilterIndex)), 1);
    view.initial_dir = initial_dir;
    view.initial_name = memory.text(file);
    view.default_extension = default_ext;
    view.file_must_exist = (flags & OFN_FILEMUSTEXIST) != 0;
    view.path_must_exist = (flags & OFN_PATHMUSTEXIST) != 0;
    view.overwrite_prompt = (flags & OFN_OVERWRITEPROMPT) != 0;
    view.show_read_only = (flags & OFN_HIDEREADONLY) == 0;
    view.read_only = (flags & OFN_READONLY) != 0;
    return view;
}

// The ways between the machine's paths and this computer's, where the
// drives have them.
void add_native_paths(DialogView& view, dos::Dos& dos) {
    if (dos::NativePaths* native = dos.native_paths()) {
        view.initial_dir_host = native->native_path_of(view.initial_dir).value_or(std::string{});
        view.to_dos_path = [native](const std::string& path) {
            const dos::DosPathOf of = native->dos_path_of(path);
            return DialogView::DosPath{of.path, of.refusal};
        };
    } else {
        view.to_dos_path = [](const std::string&) {
            return DialogView::DosPath{{}, "This machine's drives are not on this computer's files."};
        };
    }
}

// A bare name is in the directory the dialog shows, and a name without an
// extension takes the default one.
std::string completed_name(std::string name, const DialogView& view) {
    const std::string& initial_dir = view.initial_dir;
    if (name.find_first_of("\\:") == std::string::npos && !initial_dir.empty())
        name = initial_dir + (initial_dir.back() == '\\' ? "" : "\\") + name;
    const std::size_t base = name.find_last_of("\\:") + 1;
    if (name.find('.', base) == std::string::npos && !view.default_extension.empty())
        name += "." + view.default_extension.substr(0, 3);
    return name;
}

// Whether the dialog refuses the name: a file or path that must exist and
// does not.
bool refused_as_missing(dos::Dos& dos, const std::string& name, std::uint32_t flags) {
    if ((flags & OFN_NOVALIDATE) || !(flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST))) return false;
    const std::size_t base = name.find_last_of("\\:") + 1;
    const auto attributes = dos.get_attributes(name);
    const bool file_missing = !attributes.ok() || (attributes.value & 0x10) != 0;
    const std::string dir = base > 0 ? name.substr(0, base - 1) : std::string{};
    const bool dir_missing = !dir.empty() && dir.back() != ':' && !dos.get_attributes(dir).ok();
    return ((flags & OFN_FILEMUSTEXIST) && file_missing) || ((flags & OFN_PATHMUSTEXIST) && dir_missing);
}

// Writes the chosen path and what goes with it into the record and the
// buffers; 0, or the error when a buffer is too small.
std::uint32_t give_file(mem::AddressSpace& memory, FarPtr ofn, FarPtr file, std::uint32_t max_file,
                        const std::string& path, const Answer& answer, std::uint32_t flags,
                        const std::string& default_ext) {
    const std::size_t base = path.find_last_of("\\:") + 1;
    const std::size_t dot = path.find('.', base);
    if (path.size() + 1 > max_file) {
        // The size needed goes in the buffer's first word, as Windows does.
        if (max_file >= 2) memory.write_u16(file, static_cast<std::uint16_t>(std::min<std::size_t>(path.size() + 1, 0xFFFF)));
        return FNERR_BUFFERTOOSMALL;
    }
    const FarPtr title = far_at(memory, ofn, ofn_::kFileTitle);
    const std::string file_title = path.substr(base);
    if (!title.is_null() && !put_text(memory, title, memory.read_u32(ofn.plus(ofn_::kMaxFileTitle)), file_title))
        return FNERR_BUFFERTOOSMALL;
    put_text(memory, file, max_file, path);
    memory.write_u16(ofn.plus(ofn_::kFileOffset), static_cast<std::uint16_t>(base));
    // No extension: the offset of the terminating NUL.
    memory.write_u16(ofn.plus(ofn_::kFileExtension), static_cast<std::uint16_t>(dot == std::string::npos ? path.size() : dot + 1));
    if (answer.filter_index) memory.write_u32(ofn.plus(ofn_::kFilterIndex), *answer.filter_index);
    flags &= ~(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
    if (answer.read_only) flags |= OFN_READONLY;
    const std::string extension = dot == std::string::npos ? std::string{} : path.substr(dot + 1);
    if (!default_ext.empty() && upper(extension) != upper(default_ext)) flags |= OFN_EXTENSIONDIFFERENT;
    memory.write_u32(ofn.plus(ofn_::kFlags), flags);
    return 0;
}

}  // namespace

bool DialogLibrary::get_open_file_name(FarPtr ofn) { return file_dialog(ofn, false); }
bool DialogLibrary::get_save_file_name(FarPtr ofn) { return file_dialog(ofn, true); }

bool DialogLibrary::file_dialog(FarPtr ofn, bool save) {
    if (!enter(ofn, rules::kFileRules)) return false;
    mem::AddressSpace& memory = machine_.memory();
    const std::uint32_t flags = memory.read_u32(ofn.plus(ofn_::kFlags));
    const FarPtr file = far_at(memory, ofn, ofn_::kFile);
    const std::uint32_t max_file = memory.read_u32(ofn.plus(ofn_::kMaxFile));
    if (file.is_null() || max_file == 0) return fail(CDERR_INITIALIZATION);
    // The initial name is read (and the whole buffer must be there) before
    // the dialog opens.
    memory.span(file, std::min<std::uint32_t>(max_file, 0xFFFF - file.offset() + 1));
    DialogView view = file_view(memory, ofn, flags, save, file);
    add_native_paths(view, machine_.dos());
    add_drive_places(view);

    // The dialog refuses a name that cannot be taken: the person is told
    // and answers again.
    std::optional<Answer> answer;
    std::string path;
    while ((answer = show(ofn, memory.read_u16(ofn.plus(ofn_::kOwner)), view))) {
        std::string name = answer->file;
        if (name.empty()) name = memory.text(file);
        if (name.empty()) continue;  // OK with an empty name does nothing
        name = completed_name(std::move(name), view);
        if (refused_as_missing(machine_.dos(), name, flags)) continue;
        path = name;
        break;
    }
    if (!answer) return false;
    if (const std::uint32_t error = give_file(memory, ofn, file, max_file, path, *answer, flags, view.default_extension))
        return fail(error);
    return true;
}

}  // namespace qz::commdlg
