#include "frame/library.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/error_text.h"
#include "platform/dos/dos.h"
#include "platform/kernel/module.h"
#include "platform/machine.h"
#include "platform/memory/dpmi.h"
#include "platform/memory/global_heap.h"

namespace qz {

class Library::StateTable {
public:
    std::vector<std::pair<const void*, std::unique_ptr<FamilyState>>> states;
};

namespace {
constexpr std::string_view kModuleName = "QZUTIL";
constexpr std::uint16_t kLibraryDataSize = 64;
}  // namespace

Library::Library(Machine& machine, host::Host& host)
    : machine_(machine), host_(host), memory_(machine.memory()), tracer_(machine.tracer()) {
    kernel::Kernel& k = machine_.kernel();

    // 1. The instance handle: the library's module, registered on first load.
    instance_ = k.find_module(kModuleName);
    if (instance_ == 0) {
        kernel::Module module{std::string(kModuleName), k.system_directory() + "\\QZUTIL.DLL", {}};
        module.resources[{kernel::ResourceId::named("TEXT"), kernel::ResourceId::named("ErrorText1")}] =
            frame::error_text_resource();
        instance_ = k.add_module(std::move(module));
    }

    // 2. The error text table, or none.
    const kernel::ResourceHandle found =
        k.find_resource(instance_, kernel::ResourceId::named("ErrorText1"), kernel::ResourceId::named("TEXT"));
    if (found != 0) {
        const mem::GlobalHandle loaded = k.load_resource(instance_, found);
        if (loaded != 0) error_table_ = loaded;
    }

    // The library's own data segment holds its find record.
    data_selector_ = memory().map_block(kLibraryDataSize);
    dta_ = FarPtr(data_selector_, 0);

    // 3. The BIOS data area selector.
    bios_data_selector();

    // 4. Error code and DOS version word.
    error_code_ = 0;
    const dos::Version v = dos().version();
    dos_version_ = static_cast<std::uint16_t>(v.major << 8 | v.minor);
}

Library::~Library() {
    exit();
    if (error_table_) machine_.kernel().free_resource(*error_table_);
    if (data_selector_ != 0) memory().unmap_block(data_selector_);
    delete states_;
}

dos::Dos& Library::dos() { return machine_.dos(); }
kernel::Kernel& Library::kernel() { return machine_.kernel(); }
mem::GlobalHeap& Library::global_heap() { return machine_.global_heap(); }
user::User& Library::user() { return machine_.user(); }
gdi::Gdi& Library::gdi() { return machine_.gdi(); }
timer::IntervalTimer& Library::timer() { return machine_.timer(); }
lzexpand::LzExpand& Library::lzexpand() { return machine_.lzexpand(); }
bool Library::has_user() const { return machine_.has_user(); }
bool Library::has_lzexpand() const { return machine_.has_lzexpand(); }

bool Library::dos_call(const dos::Status& status) {
    if (status.ok()) return true;
    capture_dos_error(status.error);
    return false;
}

FamilyState& Library::find_state(const void* key, FamilyState* (*make)()) {
    if (states_ == nullptr) states_ = new StateTable;
    for (auto& [k, s] : states_->states)
        if (k == key) return *s;
    std::unique_ptr<FamilyState> made(make());
    states_->states.emplace_back(key, std::move(made));
    return *states_->states.back().second;
}

std::int16_t Library::exit() {
    // Family exit steps in their fixed order, then every block left. Each
    // call works on what is left then, so a later call (or the destructor)
    // also gives back what was taken after an earlier one.
    std::vector<FamilyState*> order;
    if (states_ != nullptr)
        for (auto& [key, s] : states_->states) order.push_back(s.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const FamilyState* a, const FamilyState* b) { return a->exit_order() < b->exit_order(); });
    for (FamilyState* s : order) s->at_exit(*this);
    release_all_blocks();
    // The families' tables go with the blocks they named, so that no later
    // call can reach a freed block through a stale entry.
    if (states_ != nullptr) states_->states.clear();
    last_state_key_ = nullptr;
    last_state_ = nullptr;
    return 1;
}

// --- strings ---

std::span<const std::uint8_t> Library::text_of(HostString handle) {
    const host::TextRef t = host_.deref(handle);
    if (t.length == 0) return {};
    return memory().span(t.address, t.length);
}

std::span<std::uint8_t> Library::mutable_text_of(HostString handle) {
    const host::TextRef t = host_.deref(handle);
    if (t.length == 0) return {};
    return memory().span(t.address, t.length);
}

std::span<const std::uint8_t> Library::text_of(FarPtr byval_string) {
    if (byval_string.is_null()) return {};
    return memory().c_string(byval_string);
}


HostString Library::string_result(std::string_view text) {
    return host_.make_string({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

HostString Library::scratch_result(std::size_t length) {
    return host_.make_string(std::span<const std::uint8_t>(scratch_.data(), std::min(length, kScratchSize)));
}

void Library::assign(HostString target, std::span<const std::uint8_t> text) { host_.assign(target, text); }

HostString Library::handle_at(FarPtr place) { return HostString{memory().read_u32(place)}; }

void Library::assign_at(FarPtr place, std::span<const std::uint8_t> text) { host_.assign(handle_at(place), text); }

// --- guards ---

Library::CriticalErrorGuard::CriticalErrorGuard(Library& lib) : lib_(lib) {
    const std::uint16_t previous = lib_.machine_.kernel().set_error_mode(kernel::SEM_FAILCRITICALERRORS);
    // Only the outermost guard keeps the mode to restore.
    if (lib_.critical_depth_++ == 0) lib_.saved_error_mode_ = previous;
}

Library::CriticalErrorGuard::~CriticalErrorGuard() {
    if (--lib_.critical_depth_ == 0) lib_.machine_.kernel().set_error_mode(lib_.saved_error_mode_);
}


Library::DtaGuard::DtaGuard(Library& lib) : lib_(lib), saved_(lib.dos().get_dta()) {
    lib_.dos().set_dta(lib_.dta_);
}

Library::DtaGuard::~DtaGuard() { lib_.dos().set_dta(saved_); }

// --- BIOS data area ---

std::optional<std::uint16_t> Library::bios_data_selector() {
    if (bios_selector_ != 0) return bios_selector_;
    if (dos().dpmi_present() != 0) return std::nullopt;
    const std::uint16_t selector = machine_.dpmi().segment_to_descriptor(mem::kBiosDataSegment);
    if (selector == 0) return std::nullopt;
    bios_selector_ = selector;
    return selector;
}

// --- global blocks ---

Library::BlockRequest Library::alloc_block(std::uint32_t paragraphs) {
    auto slot = std::find_if(blocks_.begin(), blocks_.end(), [](const BlockSlot& s) { return s.handle == 0; });
    if (slot == blocks_.end()) return {0, 0};
    mem::GlobalHeap& heap = machine_.global_heap();
    const std::uint64_t bytes = static_cast<std::uint64_t>(paragraphs) * 16;
    const mem::GlobalHandle handle =
        bytes == 0 || bytes > UINT32_MAX ? 0
                                         : heap.alloc(mem::GMEM_MOVEABLE | mem::GMEM_ZEROINIT,
                                                      static_cast<std::uint32_t>(bytes));
    if (handle == 0) return {0, heap.compact(0x7FFFFFFF) / 16};
    slot->handle = handle;
    slot->selector = heap.lock(handle).selector();
    return {slot->selector, 0};
}

bool Library::release_block(std::uint16_t selector) {
    if (selector == 0) return false;
    auto slot = std::find_if(blocks_.begin(), blocks_.end(), [&](const BlockSlot& s) { return s.selector == selector; });
    if (slot == blocks_.end()) return false;
    const mem::GlobalHandle handle = slot->handle;
    *slot = BlockSlot{};
    mem::GlobalHeap& heap = machine_.global_heap();
    heap.unlock(handle);
    heap.free(handle);
    return true;
}

void Library::release_all_blocks() {
    for (const BlockSlot& s : blocks_)
        if (s.handle != 0) release_block(s.selector);
}

std::size_t Library::blocks_in_use() const {
    return static_cast<std::size_t>(
        std::count_if(blocks_.begin(), blocks_.end(), [](const BlockSlot& s) { return s.handle != 0; }));
}

}  // namespace qz
