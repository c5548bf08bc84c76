// One loaded instance of the library: the state every family shares (the
// library error code, the scratch buffer, the global block table, the
// library's DTA) and the families' own tables. Construction is start-up;
// exit() (or destruction) is the exit procedure.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace qz {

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
    mem::AddressSpace& memory() { return machine_.memory(); }
    dos::Dos& dos() { return machine_.dos(); }
    kernel::Instance instance() const { return instance_; }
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
    template <class T>
    std::optional<T> dos_call(const dos::Result<T>& result) {
        if (result.ok()) return result.value;
        capture_dos_error(result.error);
        return std::nullopt;
    }
    bool dos_call(const dos::Status& status) {
        if (status.ok()) return true;
        capture_dos_error(status.error);
        return false;
    }
    void capture_dos_error(std::uint8_t dos_error) { error_code_ = error_code::dos(dos_error); }

    // --- the critical-error guard and the DTA guard (scoped) ---
    class CriticalErrorGuard {
    public:
        // Inline: every file export enters one.
        explicit CriticalErrorGuard(Library& lib) : lib_(lib) {
            const std::uint16_t previous = lib_.machine_.kernel().set_error_mode(kernel::SEM_FAILCRITICALERRORS);
            // Only the outermost guard keeps the mode to restore.
            if (lib_.critical_depth_++ == 0) lib_.saved_error_mode_ = previous;
        }
        ~CriticalErrorGuard() {
            if (--lib_.critical_depth_ == 0) lib_.machine_.kernel().set_error_mode(lib_.saved_error_mode_);
        }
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

    // --- the error text table ---
    std::optional<mem::GlobalHandle> error_table() const { return error_table_; }

    // --- families' state, created on first use ---
    template <class State>
    State& state() {
        // One address per family state type, compared as a pointer: this
        // look-up runs on every call of a family's exports.
        const void* const key = &kStateKey<State>;
        // Calls come in runs of one family (a program reading a file line
        // by line): the family found last is tried first.
        if (key == last_state_key_) return static_cast<State&>(*last_state_);
        for (auto& [k, s] : states_)
            if (k == key) {
                last_state_key_ = key;
                last_state_ = s.get();
                return static_cast<State&>(*s);
            }
        states_.emplace_back(key, std::make_unique<State>());
        last_state_key_ = key;
        last_state_ = states_.back().second.get();
        return static_cast<State&>(*last_state_);
    }

private:
    struct BlockSlot {
        mem::GlobalHandle handle = 0;
        std::uint16_t selector = 0;
    };

    Machine& machine_;
    host::Host& host_;
    trace::Tracer* tracer_;
    kernel::Instance instance_ = 0;
    std::optional<mem::GlobalHandle> error_table_;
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
    std::vector<std::pair<const void*, std::unique_ptr<FamilyState>>> states_;
    const void* last_state_key_ = nullptr;
    FamilyState* last_state_ = nullptr;
};

}  // namespace qz
