// The print dialog (PrintDlg) and the printer drivers it works with: the
// printer shown first, the person's choice of printer, copies and pages,
// and the device-mode and device-names blocks that carry the choice back.
#include <array>
#include <string>
#include <vector>

#include "platform/commdlg/dialog_library.h"
#include "platform/commdlg/dialog_records.h"
#include "platform/machine.h"
#include "qzutil/ascii.h"
#include "qzutil/win31_records.h"

namespace qz::commdlg {

namespace {

using namespace win31::printdlg;
using win31::devmode::DM_COPIES;
using win31::devmode::DM_ORIENTATION;
using win31::devmode::DM_PAPERSIZE;
using win31::devnames::DN_DEFAULTPRN;
namespace pd_ = win31::printdlg;
namespace dm_ = win31::devmode;
namespace dn_ = win31::devnames;
using ascii::upper;

}  // namespace

// The printer, copies, pages and orientation the dialog opens on, then as
// the person leaves them.
struct PrintChoice {
    Printer printer;
    std::uint16_t copies = 0;
    std::uint16_t from = 0;
    std::uint16_t to = 0;
    std::uint16_t orientation = dm_::DMORIENT_PORTRAIT;
    std::uint32_t range_flags = 0;
};

namespace {

// The chosen printer's settings in a new device-mode block.
void write_dev_mode(mem::AddressSpace& memory, FarPtr mode, const PrintChoice& choice) {
    put_text(memory, mode, 32, choice.printer.device.substr(0, 31));
    memory.write_u16(mode.plus(dm_::kSpecVersion), dm_::kLayoutVersion);
    memory.write_u16(mode.plus(dm_::kDriverVersion), 0x0100);
    memory.write_u16(mode.plus(dm_::kSize), dm_::kBytes);
    memory.write_u16(mode.plus(dm_::kDriverExtra), kDriverExtraBytes);
    memory.write_u32(mode.plus(dm_::kFields), DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES);
    memory.write_u16(mode.plus(dm_::kOrientation), choice.orientation);
    memory.write_u16(mode.plus(dm_::kPaperSize), dm_::DMPAPER_LETTER);
    memory.write_u16(mode.plus(dm_::kCopies), choice.copies);
}

// The chosen printer's names in a new device-names block.
void write_dev_names(mem::AddressSpace& memory, FarPtr names, const Printer& printer) {
    std::uint16_t at = dn_::kTexts;
    auto put = [&](std::uint16_t field, const std::string& text) {
        memory.write_u16(names.plus(field), at);
        put_text(memory, names.plus(at), static_cast<std::uint32_t>(text.size() + 1), text);
        at = static_cast<std::uint16_t>(at + text.size() + 1);
    };
    put(dn_::kDriverOffset, printer.driver);
    put(dn_::kDeviceOffset, printer.device);
    put(dn_::kOutputOffset, printer.port);
}

}  // namespace

std::optional<Printer> DialogLibrary::printer_named(std::string_view device) {
    for (const Printer& p : printers_)
        if (upper(p.device) == upper(device)) return p;
    return std::nullopt;
}

// The [windows] device= line: "device,driver,port".
std::optional<Printer> DialogLibrary::default_printer() {
    std::array<std::uint8_t, 256> buffer{};
    const std::uint16_t n =
        machine_.kernel().get_profile_string(machine_.dos(), "windows", "device", "", buffer);
    const std::string line(reinterpret_cast<const char*>(buffer.data()), n);
    const std::size_t c1 = line.find(','), c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
    if (c2 == std::string::npos) return std::nullopt;
    Printer p{line.substr(0, c1), line.substr(c1 + 1, c2 - c1 - 1), line.substr(c2 + 1)};
    if (p.device.empty() || p.driver.empty()) return std::nullopt;
    return p;
}

// The printer shown first: the one of the caller's device-names block,
// else the system's default.
bool DialogLibrary::shown_printer(mem::GlobalHandle dev_names_in, Printer& shown) {
    mem::AddressSpace& memory = machine_.memory();
    mem::GlobalHeap& heap = machine_.global_heap();
    std::optional<Printer> printer;
    if (dev_names_in != 0) {
        const FarPtr names = heap.lock(dev_names_in);
        if (names.is_null()) return fail(CDERR_INITIALIZATION);
        const std::string device = memory.text(names.plus(memory.read_u16(names.plus(dn_::kDeviceOffset))));
        heap.unlock(dev_names_in);
        printer = printer_named(device);
        if (!printer) return fail(PDERR_PRINTERNOTFOUND);
    } else {
        printer = default_printer_on_first_use();
        if (!printer) return fail(PDERR_NODEFAULTPRN);
        const auto known = printer_named(printer->device);
        if (!known) return fail(PDERR_PRINTERNOTFOUND);
        printer->driver = known->driver;  // the port stays the one of the device= line
    }
    shown = *printer;
    return true;
}

// Shows the dialog on `choice` and takes the person's changes; false when
// they cancel or name a printer there is not.
bool DialogLibrary::ask_print(FarPtr pd, std::uint32_t flags, PrintChoice& choice) {
    mem::AddressSpace& memory = machine_.memory();
    DialogView view;
    view.kind = (flags & PD_PRINTSETUP) ? DialogView::Kind::print_setup : DialogView::Kind::print;
    view.has_help = (flags & PD_SHOWHELP) != 0;
    view.printers = printers_;
    for (std::size_t i = 0; i < printers_.size(); ++i)
        if (upper(printers_[i].device) == upper(choice.printer.device)) view.printer = i;
    view.copies = choice.copies == 0 ? 1 : choice.copies;
    view.from_page = choice.from;
    view.to_page = choice.to;
    view.min_page = memory.read_u16(pd.plus(pd_::kMinPage));
    view.max_page = memory.read_u16(pd.plus(pd_::kMaxPage));
    view.page_numbers = (flags & PD_PAGENUMS) != 0;
    view.selection = (flags & PD_SELECTION) != 0 && !view.page_numbers;
    view.offers_pages = (flags & PD_NOPAGENUMS) == 0;
    view.offers_selection = (flags & PD_NOSELECTION) == 0;
    view.orientation = choice.orientation;
    view.page_range_refusal = [min = view.min_page, max = view.max_page](std::uint16_t from, std::uint16_t to) {
        return page_range_refusal(from, to, min, max);
    };
    // Pages the dialog cannot print are turned down on OK, and the dialog
    // stays open.
    std::optional<Answer> answer;
    while ((answer = show(pd, memory.read_u16(pd.plus(pd_::kOwner)), view))) {
        if (!(print_range_flags(flags, *answer) & PD_PAGENUMS)) break;
        const std::string refusal =
            view.page_range_refusal(answer->from_page.value_or(choice.from), answer->to_page.value_or(choice.to));
        if (refusal.empty()) break;
        report_refusal(refusal);
    }
    if (!answer) return false;
    if (!answer->printer.empty()) {
        auto printer = printer_named(answer->printer);
        if (!printer) return fail(PDERR_PRINTERNOTFOUND);
        choice.printer = std::move(*printer);
    }
    if (answer->copies) choice.copies = *answer->copies;
    if (answer->from_page) choice.from = *answer->from_page;
    if (answer->to_page) choice.to = *answer->to_page;
    if (answer->orientation) choice.orientation = *answer->orientation;
    choice.range_flags = print_range_flags(flags, *answer);
    return true;
}

// The blocks of the chosen printer, in place of the caller's; false (none
// made) when the heap has no room.
bool DialogLibrary::make_printer_blocks(const PrintChoice& choice, mem::GlobalHandle& dev_mode,
                                        mem::GlobalHandle& dev_names) {
    mem::AddressSpace& memory = machine_.memory();
    mem::GlobalHeap& heap = machine_.global_heap();
    const Printer& printer = choice.printer;
    dev_mode = heap.alloc(mem::GMEM_MOVEABLE | mem::GMEM_ZEROINIT, dm_::kBytes + kDriverExtraBytes);
    const std::uint16_t names_size = static_cast<std::uint16_t>(
        dn_::kTexts + printer.driver.size() + printer.device.size() + printer.port.size() + 3);
    dev_names = heap.alloc(mem::GMEM_MOVEABLE | mem::GMEM_ZEROINIT, names_size);
    if (dev_mode == 0 || dev_names == 0) {
        if (dev_mode != 0) heap.free(dev_mode);
        if (dev_names != 0) heap.free(dev_names);
        return fail(CDERR_INITIALIZATION);  // CDERR_MEMALLOCFAILURE would say more; Windows 3.1 gives this
    }
    write_dev_mode(memory, heap.lock(dev_mode), choice);
    heap.unlock(dev_mode);
    const FarPtr names = heap.lock(dev_names);
    write_dev_names(memory, names, printer);
    const auto system_default = default_printer();
    memory.write_u16(names.plus(dn_::kDefault),
                     system_default && upper(system_default->device) == upper(printer.device) ? DN_DEFAULTPRN : 0);
    heap.unlock(dev_names);
    return true;
}

bool DialogLibrary::print_dialog(FarPtr pd) {
    if (!enter(pd, rules::kPrintRules)) return false;
    mem::AddressSpace& memory = machine_.memory();
    mem::GlobalHeap& heap = machine_.global_heap();
    const std::uint32_t flags = memory.read_u32(pd.plus(pd_::kFlags));
    const mem::GlobalHandle dev_mode_in = memory.read_u16(pd.plus(pd_::kDevMode));
    const mem::GlobalHandle dev_names_in = memory.read_u16(pd.plus(pd_::kDevNames));
    if ((flags & PD_RETURNDEFAULT) && (dev_mode_in != 0 || dev_names_in != 0)) return fail(PDERR_RETDEFFAILURE);
    if (printers_.empty()) return fail(PDERR_NODEVICES);

    PrintChoice choice;
    if (!shown_printer(dev_names_in, choice.printer)) return false;
    choice.copies = memory.read_u16(pd.plus(pd_::kCopies));
    choice.from = memory.read_u16(pd.plus(pd_::kFromPage));
    choice.to = memory.read_u16(pd.plus(pd_::kToPage));
    if (dev_mode_in != 0) {
        const FarPtr mode = heap.lock(dev_mode_in);
        if (mode.is_null()) return fail(CDERR_INITIALIZATION);
        if (memory.read_u32(mode.plus(dm_::kFields)) & DM_COPIES) choice.copies = memory.read_u16(mode.plus(dm_::kCopies));
        heap.unlock(dev_mode_in);
    }
    choice.range_flags = flags;
    if (!(flags & PD_RETURNDEFAULT) && !ask_print(pd, flags, choice)) return false;
    if (choice.copies == 0) choice.copies = 1;

    mem::GlobalHandle dev_mode = 0, dev_names = 0;
    if (!make_printer_blocks(choice, dev_mode, dev_names)) return false;
    // The caller's blocks are given up for the new ones, unless they are
    // locked: a locked block is in use (the library keeps its own blocks
    // locked), and freeing it would pull memory from under its user.
    if (dev_mode_in != 0 && heap.lock_count(dev_mode_in) == 0) heap.free(dev_mode_in);
    if (dev_names_in != 0 && heap.lock_count(dev_names_in) == 0) heap.free(dev_names_in);

    memory.write_u16(pd.plus(pd_::kDevMode), dev_mode);
    if (!gives_device_names_) {
        heap.free(dev_names);
        memory.write_u16(pd.plus(pd_::kDevNames), 0);
    } else {
        memory.write_u16(pd.plus(pd_::kDevNames), dev_names);
    }
    memory.write_u16(pd.plus(pd_::kDc), (flags & (PD_RETURNDC | PD_RETURNIC)) ? next_dc_++ : 0);
    memory.write_u32(pd.plus(pd_::kFlags), choice.range_flags);
    if (choice.range_flags & PD_PAGENUMS) {
        memory.write_u16(pd.plus(pd_::kFromPage), choice.from);
        memory.write_u16(pd.plus(pd_::kToPage), choice.to);
    }
    memory.write_u16(pd.plus(pd_::kCopies), choice.copies);
    return true;
}

// --- the printer drivers ---

namespace {

// ExtDeviceMode(hWnd, hModule, lpdmOutput, lpszDevice, lpszPort, lpdmInput,
// lpszProfile, wMode). With DM_UPDATE the settings of the input block are
// written to the profile section "device,port", as a driver keeps them.
std::uint32_t ext_device_mode(Machine& machine, std::span<const std::uint32_t> a) {
    constexpr std::uint32_t DM_UPDATE = 1, DM_COPY = 2, DM_IN_BUFFER = 8;
    if (a.size() < 8) return static_cast<std::uint32_t>(-1);
    mem::AddressSpace& memory = machine.memory();
    const std::uint32_t mode = a[7];
    if (mode == 0) return dm_::kBytes + kDriverExtraBytes;  // the size of the block
    const std::string device = memory.text(arg_ptr(a, 3));
    const std::string port = memory.text(arg_ptr(a, 4));
    const FarPtr input = arg_ptr(a, 5);
    if ((mode & DM_IN_BUFFER) == 0 || input.is_null() || device.empty()) return 1;  // IDOK, nothing to do
    memory.span(input, dm_::kBytes);
    const std::uint32_t fields = memory.read_u32(input.plus(dm_::kFields));
    if (mode & DM_UPDATE) {
        // The settings together, in one rewrite of the profile.
        const std::string section = device + "," + port;
        std::vector<kernel::ProfileChange> settings;
        auto set = [&](const char* key, std::uint16_t value) {
            settings.push_back({section, key, std::to_string(value)});
        };
        if (fields & DM_ORIENTATION) set("Orientation", memory.read_u16(input.plus(dm_::kOrientation)));
        if (fields & DM_PAPERSIZE) set("Paper Size", memory.read_u16(input.plus(dm_::kPaperSize)));
        if (fields & DM_COPIES) set("Copies", memory.read_u16(input.plus(dm_::kCopies)));
        if (!settings.empty()) machine.kernel().write_private_profile_strings(machine.dos(), settings, "WIN.INI");
    }
    if ((mode & DM_COPY) && !arg_ptr(a, 2).is_null()) {
        std::array<std::uint8_t, dm_::kBytes> block{};
        memory.read(input, block);
        memory.write(arg_ptr(a, 2), block);
    }
    return 1;  // IDOK
}

}  // namespace

kernel::Instance install_printer_driver(Machine& machine, std::string_view driver, bool with_ext_device_mode) {
    kernel::Kernel& k = machine.kernel();
    const std::string name = upper(driver);
    const kernel::Instance instance = k.add_system_library({name, k.system_directory() + "\\" + name + ".DRV", {}});
    if (with_ext_device_mode)
        k.add_procedure(instance, "ExtDeviceMode",
                        [&machine](std::span<const std::uint32_t> a) { return ext_device_mode(machine, a); });
    return instance;
}

}  // namespace qz::commdlg
