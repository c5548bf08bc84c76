// The failure-path sweep: a realistic call sequence run again and again,
// the Nth DOS call (or, separately, the Nth global allocation) failing in
// turn, until a run no longer reaches N. Each run starts from the same
// files on a fresh machine; after it the sweep checks that every step gave
// its fault-free result or its documented failure, that nothing is left
// taken once the program has closed what it opened and the library has
// exited, and that no file changed but those the calls were asked to change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/fixture.h"

namespace qz::testing {

enum class FaultKind { Dos, Allocation };

// The failure a faulty run injects at the Nth call: the DOS error a DOS
// call gives, and whether every call from the Nth on fails (a drive gone
// bad, the memory used up) or the Nth alone.
struct Fault {
    FaultKind kind = FaultKind::Dos;
    std::uint8_t error = dos::kAccessDenied;
    bool persistent = false;
};

// How a file the calls were asked to change may look after a failure.
enum class Change {
    Any,    // written piece by piece by the program: any state
    Whole,  // replaced or made by single calls: in a state the fault-free run had between two calls
};
using Targets = std::map<std::string, Change>;

// What a run sees: the machine, host and library over a fresh copy of the
// files, and the steps' results.
class SweepRun {
public:
    SweepRun(const std::map<std::string, std::string>& files, Fault fault, std::uint64_t fail_at,
             const std::vector<std::string>* expected);
    ~SweepRun();

    Library& lib() { return env_->lib; }
    Machine& machine() { return env_->machine; }
    host::ReferenceHost& host() { return env_->host; }
    mem::AddressSpace& memory() { return env_->machine.memory(); }
    FarPtr bstr(std::string_view text);
    HostString str(std::string_view text) { return host().new_string(text); }
    std::string take(HostString result);
    FarPtr data(std::string_view bytes);
    Record record(std::uint16_t size = 190);
    // The error code a step gives for the injected DOS error.
    std::int16_t dos_fault() const { return static_cast<std::int16_t>(0x0100 + fault_.error); }

    // One step's result. In the fault-free run it is recorded; in a faulty
    // run a result that differs from the recorded one must be one of
    // `failures` with the error code one of `codes` (any code when empty),
    // and it ends the sequence.
    void step(std::string_view what, std::string result, std::vector<std::string> failures,
              std::vector<std::int16_t> codes = {});
    // What a program does on its way out after a failure (close a file it
    // opened); run in reverse order when the sequence ends or stops.
    void on_exit(std::function<void()> action) { exit_actions_.push_back(std::move(action)); }

    // Runs the sequence and the checks; gives whether the run reached its
    // fault.
    using Snapshot = std::map<std::string, std::string>;
    // Each file's states between the steps of a run.
    using FileStates = std::map<std::string, std::set<std::string>>;
    bool run(const std::function<void(SweepRun&)>& sequence, const Targets& targets,
             const FileStates* fault_free_states);
    const FileStates& states_between_steps() const { return states_; }

    const std::vector<std::string>& results() const { return results_; }
    std::uint64_t calls_seen() const;

private:
    struct Stop {};
    Snapshot snapshot() const;
    std::string file_state(const std::string& name) const;
    void note_states();
    const Targets* targets_ = nullptr;
    FileStates states_;
    std::string where() const;

    MemoryDir dir_;
    Fault fault_;
    std::uint64_t fail_at_;
    const std::vector<std::string>* expected_;
    std::unique_ptr<Environment> env_;
    FaultInjectingDos* dos_ = nullptr;
    FailingAllocations allocations_;
    std::vector<std::string> results_;
    std::vector<std::function<void()>> exit_actions_;
    bool fault_seen_ = false;        // the fault happened in an earlier step
    std::string fault_step_;
};


// Runs `sequence` fault-free, then with each DOS call and each allocation
// failing in turn: each DOS call once and from then on with each of the
// DOS errors a system gives, each allocation once and from then on.
void sweep(const std::map<std::string, std::string>& files, const std::function<void(SweepRun&)>& sequence,
           const Targets& targets);

// "result" of a numeric step.
inline std::string n(std::int64_t v) { return std::to_string(v); }

}  // namespace qz::testing
