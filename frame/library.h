// One loaded instance of the library: the state every family shares (the
// library error code, the scratch buffer, the global block table, the
// library's DTA) and the families' own tables. Construction is start-up;
// exit() (or destruction) is the exit procedure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/host.h"
#include "qzutil/types.h"

// The services a library instance reaches through its machine. A family's
// file includes the header of each service it uses; this one names them.
namespace qz::mem {
class AddressSpace;
class GlobalHeap;
}  // namespace qz::mem
namespace qz::dos {
class Dos;
template <class T>
struct Result;
struct Status;
}  // namespace qz::dos
namespace qz::kernel {
class Kernel;
}
namespace qz::user {
class User;
}
namespace qz::gdi {
class Gdi;
}
namespace qz::timer {
class IntervalTimer;
}
namespace qz::lzexpand {
class LzExpand;
}
namespace qz::trace {
class Tracer;
}

namespace qz {

class Machine;

// A family's tables, kept by the library instance. A family with an exit
// step overrides at_exit; exit runs them by ascending exit_order, then
// frees every global block still held.
class FamilyState {
public:
    virtual ~FamilyState() = default;
    // Exit order of the steps: 1 LZ expansion library, 2 dialog clean-up,
    // 3 files still open; families without an exit step keep the default.
    virtual int exit_order() const { return 100; }
    virtual void at_exit(class Library&) {}
};

// Library error codes of the device range that the library sets itself,
// named by their texts, and the code of a DOS failure.
namespace error_code {
inline constexpr std::int16_t kInvalidDevice = 1;  // "Invalid drive or device number"
inline constexpr std::int16_t kWriteFault = 10;    // "...write fault (or Disk Full)"; also the end of a file read by lines
inline constexpr std::int16_t kReadFault = 11;     // "Drive or device read fault"
// 256 + n after DOS failed with error n.
constexpr std::int16_t dos(std::uint8_t dos_error) { return static_cast<std::int16_t>(0x0100 + dos_error); }
}  // namespace error_code

class Library {
public:
    static constexpr std::int16_t kVersion = 103;
    static constexpr std::size_t kScratchSize = 8192;
    static constexpr std::size_t kBlockSlots = 50;

    // Start-up: keeps the instance handle, loads the error text table,
    // obtains the BIOS data area selector, clears the error code and keeps
    // the DOS version word.
    Library(Machine& machine, host::Host& host);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Exit procedure: the families' exit steps, then every block still held.
    // A later call runs them again on whatever is left then. Returns 1.
    std::int16_t exit();

    Machine& machine() { return machine_; }
    host::Host& host() { return host_; }
    mem::AddressSpace& memory() { return memory_; }
    // The machine's services (platform/...), each failing loudly when the
    // machine has none installed.
    dos::Dos& dos();
    kernel::Kernel& kernel();
    mem::GlobalHeap& global_heap();
    user::User& user();
    gdi::Gdi& gdi();
    timer::IntervalTimer& timer();
    lzexpand::LzExpand& lzexpand();
    bool has_user() const;
    bool has_lzexpand() const;
    // The library's module instance (kernel::Instance).
    std::uint16_t instance() const { return instance_; }
    // The machine's trace, null when every channel is off.
    trace::Tracer* tracer() const { return tracer_; }
    std::uint16_t dos_version() const { return dos_version_; }

    // --- library error code ---
    std::int16_t error_code() const { return error_code_; }
    void set_error_code(std::int16_t code) { error_code_ = code; }
    void clear_error_code() { error_code_ = 0; }

    // --- scratch buffer ---
    std::span<std::uint8_t, kScratchSize> scratch() { return scratch_; }

    // --- string services: the one path between texts and the host ---
    // Text of a host string, in place in the address space.
    std::span<const std::uint8_t> text_of(HostString handle);
    // Writable text of a host string, for exports that change it in place.
    std::span<std::uint8_t> mutable_text_of(HostString handle);
    // Text of a ByVal String (NUL-terminated; null is the empty string).
    std::span<const std::uint8_t> text_of(FarPtr byval_string);
    // A new host string holding the text (the String result of an export).
    HostString string_result(std::span<const std::uint8_t> text) { return host_.make_string(text); }
    HostString string_result(std::string_view text);
    HostString empty_result() { return string_result(std::span<const std::uint8_t>{}); }
    // A new host string from the first `length` bytes of the scratch buffer.
    HostString scratch_result(std::size_t length);
    // Assigns text to a string variable (empty text: the shared empty string).
    void assign(HostString target, std::span<const std::uint8_t> text);
    // Assigns to the String whose handle is stored at `place` (an element
    // of a String array).
    void assign_at(FarPtr place, std::span<const std::uint8_t> text);
    HostString handle_at(FarPtr place);

    // --- DOS service call with error capture ---
    // On failure sets the error code to 0x0100 + n and gives nullopt.
    // (platform/dos/dos.h defines both outcomes; a caller has it.)
    template <class T>
    std::optional<T> dos_call(const dos::Result<T>& result) {
        if (result.ok()) return result.value;
        capture_dos_error(result.error);
        return std::nullopt;
    }
    bool dos_call(const dos::Status& status);
    void capture_dos_error(std::uint8_t dos_error) { error_code_ = error_code::dos(dos_error); }

    // --- the critical-error guard and the DTA guard (scoped) ---
    class CriticalErrorGuard {
    public:
        explicit CriticalErrorGuard(Library& lib);
        ~CriticalErrorGuard();
        CriticalErrorGuard(const CriticalErrorGuard&) = delete;
        CriticalErrorGuard& operator=(const CriticalErrorGuard&) = delete;

    private:
        Library& lib_;
    };
    // Saves the current DTA, points DOS at the library DTA, and restores
    // the saved address when it ends.
    class DtaGuard {
    public:
        explicit DtaGuard(Library& lib);
        ~DtaGuard();
        DtaGuard(const DtaGuard&) = delete;
        DtaGuard& operator=(const DtaGuard&) = delete;

    private:
        Library& lib_;
        FarPtr saved_;
    };
    // The library's 43-byte find record, in its data segment.
    FarPtr library_dta() const { return dta_; }

    // --- BIOS data area selector (DPMI), 0 until obtained ---
    std::optional<std::uint16_t> bios_data_selector();

    // --- global block allocator ---
    struct BlockRequest {
        std::uint16_t selector = 0;        // 0 on failure
        std::uint32_t size_hint = 0;       // paragraphs, on failure
        explicit operator bool() const { return selector != 0; }
    };
    BlockRequest alloc_block(std::uint32_t paragraphs);
    bool release_block(std::uint16_t selector);
    void release_all_blocks();
    std::size_t blocks_in_use() const;

    // A block for the length of one call, released on every path.
    class ScopedBlock {
    public:
        ScopedBlock(Library& lib, std::uint32_t paragraphs) : lib_(lib), request_(lib.alloc_block(paragraphs)) {}
        ~ScopedBlock() {
            if (request_) lib_.release_block(request_.selector);
        }
        ScopedBlock(const ScopedBlock&) = delete;
        ScopedBlock& operator=(const ScopedBlock&) = delete;
        explicit operator bool() const { return static_cast<bool>(request_); }
        std::uint16_t selector() const { return request_.selector; }
        FarPtr address() const { return {request_.selector, 0}; }

    private:
        Library& lib_;
        BlockRequest request_;
    };

    // --- the error text table (a mem::GlobalHandle) ---
    std::optional<std::uint16_t> error_table() const { return error_table_; }

    // --- families' state, created on first use ---
    template <class State>
    State& state() {
        // One address per family state type, compared as a pointer: this
        // look-up runs on every call of a family's exports.
        const void* const key = &kStateKey<State>;
        // Calls come in runs of one family (a program reading a file line
        // by line): the family found last is tried first.
        if (key != last_state_key_) {
            last_state_ = &find_state(key, [] { return static_cast<FamilyState*>(new State()); });
            last_state_key_ = key;
        }
        return static_cast<State&>(*last_state_);
    }

private:
    class StateTable;
    // The state under `key`, made by `make` (which gives a new one to own)
    // when there is none yet.
    FamilyState& find_state(const void* key, FamilyState* (*make)());

    struct BlockSlot {
        std::uint16_t handle = 0;  // a mem::GlobalHandle
        std::uint16_t selector = 0;
    };

    Machine& machine_;
    host::Host& host_;
    mem::AddressSpace& memory_;
    trace::Tracer* tracer_;
    std::uint16_t instance_ = 0;
    std::optional<std::uint16_t> error_table_;
    std::uint16_t bios_selector_ = 0;
    std::uint16_t dos_version_ = 0;
    std::int16_t error_code_ = 0;
    std::array<std::uint8_t, kScratchSize> scratch_{};
    std::array<BlockSlot, kBlockSlots> blocks_{};
    std::uint16_t data_selector_ = 0;   // the library's own data segment
    FarPtr dta_;
    unsigned critical_depth_ = 0;
    std::uint16_t saved_error_mode_ = 0;
    template <class State>
    static constexpr char kStateKey = 0;
    StateTable* states_ = nullptr;  // owned, made with the first state
    const void* last_state_key_ = nullptr;
    FamilyState* last_state_ = nullptr;
};

}  // namespace qz
