#include "platform/machine_config.h"
#include "tests/faults/sweep.h"

#include <algorithm>

#include "fileio/fileio_state.h"

namespace qz::testing {

SweepRun::SweepRun(const std::map<std::string, std::string>& files, Fault fault, std::uint64_t fail_at,
                   const std::vector<std::string>* expected)
    : fault_(fault), fail_at_(fail_at), expected_(expected) {
    for (const auto& [name, contents] : files) dir_.write_file(name, contents);
    env_ = std::make_unique<Environment>(config_with_drive_c(dir_));
    dos_ = &env_->machine.wrap_dos<FaultInjectingDos>();
    env_->machine.global_heap().add_monitor(&allocations_);
}

SweepRun::~SweepRun() {
    if (env_) env_->machine.global_heap().remove_monitor(&allocations_);
}

std::uint64_t SweepRun::calls_seen() const {
    return fault_.kind == FaultKind::Dos ? dos_->calls() : allocations_.allocations();
}

FarPtr SweepRun::bstr(std::string_view text) {
    const FarPtr at = host().alloc_data(static_cast<std::uint16_t>(text.size() + 1));
    auto bytes = memory().span(at, static_cast<std::uint32_t>(text.size() + 1));
    std::copy(text.begin(), text.end(), bytes.begin());
    bytes[text.size()] = 0;
    return at;
}

FarPtr SweepRun::data(std::string_view bytes) {
    const FarPtr at = host().alloc_data(static_cast<std::uint16_t>(bytes.size()));
    auto s = memory().span(at, static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), s.begin());
    return at;
}

Record SweepRun::record(std::uint16_t size) { return Record(memory(), host().alloc_data(size), size); }

std::string SweepRun::take(HostString result) {
    std::string t = host().text(result);
    host().release(result);
    return t;
}

std::string SweepRun::where() const {
    std::string w = std::string(fault_.kind == FaultKind::Dos ? "DOS call " : "allocation ") + std::to_string(fail_at_);
    if (fault_.persistent) w += " and on";
    if (fault_.kind == FaultKind::Dos) w += " (error " + std::to_string(fault_.error) + ")";
    if (!fault_step_.empty()) w += " (failed in " + fault_step_ + ")";
    return w;
}

void SweepRun::step(std::string_view what, std::string result, std::vector<std::string> failures,
                    std::vector<std::int16_t> codes) {
    const std::size_t index = results_.size();
    results_.push_back(result);
    const bool fault_now = fault_.kind == FaultKind::Dos ? dos_->failed() : allocations_.failed();
    const bool fault_in_this_step = fault_now && !fault_seen_;
    if (fault_in_this_step) fault_step_ = std::string(what);
    if (expected_ == nullptr) {
        note_states();
        return;
    }
    const bool same = index < expected_->size() && (*expected_)[index] == result;
    if (!same) {
        if (!fault_now) {
            ADD_FAILURE() << where() << ": step " << what << " gave " << result << " before any fault";
        } else if (!fault_in_this_step && !fault_.persistent) {
            ADD_FAILURE() << where() << ": the fault in " << fault_step_ << " was reported as success; then step "
                          << what << " gave " << result << " instead of " << (*expected_)[index];
        } else {
            EXPECT_TRUE(std::find(failures.begin(), failures.end(), result) != failures.end())
                << where() << ": step " << what << " gave " << result << ", neither its result "
                << (*expected_)[index] << " nor a documented failure";
            if (!codes.empty()) {
                EXPECT_TRUE(std::find(codes.begin(), codes.end(), lib().error_code()) != codes.end())
                    << where() << ": step " << what << " failed with error code " << lib().error_code();
            }
        }
        throw Stop{};
    }
    fault_seen_ = fault_now;
}

std::string SweepRun::file_state(const std::string& name) const {
    for (const auto& entry : dir_.drive()->entries()) {
        if (entry.path != name) continue;
        if (entry.directory) break;
        const bool writable = (entry.attributes & dos::kAttrReadOnly) == 0;
        return (writable ? "w:" : "r:") + dir_.read_file(name);
    }
    return "(none)";
}

void SweepRun::note_states() {
    for (const auto& [name, change] : *targets_)
        if (change == Change::Whole) states_[name].insert(file_state(name));
}

SweepRun::Snapshot SweepRun::snapshot() const {
    Snapshot files;
    for (const auto& entry : dir_.drive()->entries()) {
        if (entry.directory) {
            files[entry.path + "/"] = "";
            continue;
        }
        files[entry.path] = file_state(entry.path);
    }
    return files;
}

bool SweepRun::run(const std::function<void(SweepRun&)>& sequence, const Targets& targets,
                   const FileStates* fault_free_states) {
    targets_ = &targets;
    const Snapshot before = snapshot();
    if (fault_free_states == nullptr) note_states();
    mem::GlobalHeap& heap = env_->machine.global_heap();
    const std::size_t heap_blocks = heap.block_count();
    if (fault_.kind == FaultKind::Dos) dos_->fail_call(fail_at_, fault_.error, fault_.persistent);
    else allocations_.fail_alloc(fail_at_, fault_.persistent);

    try {
        sequence(*this);
    } catch (const Stop&) {
    }
    // From here nothing fails: the checks see what the faulty step left.
    dos_->fail_call(0, 0);
    allocations_.fail_alloc(0);
    for (auto a = exit_actions_.rbegin(); a != exit_actions_.rend(); ++a) (*a)();

    // Closed by the program: no file, line buffer, lock or block of the
    // library is left taken, and no DOS handle is left open. A close that
    // DOS failed keeps the handle's file table slot by rule (exit closes
    // it once more), so only a slot of a handle still open counts here.
    const auto& files = lib().state<fileio::State>();
    const auto& open = dos_->open_handles();
    EXPECT_TRUE(std::all_of(files.files.slots().begin(), files.files.slots().end(),
                            [&](const fileio::FileSlot& s) { return s.handle == fileio::kFreeHandle || !open.count(s.handle); }))
        << where() << ": a file table entry is left after close";
    EXPECT_TRUE(std::all_of(files.buffers.begin(), files.buffers.end(),
                            [](const fileio::BufferSlot& s) { return s.handle == 0; }))
        << where() << ": a line buffer is left after close";
    EXPECT_TRUE(std::all_of(files.locks.begin(), files.locks.end(),
                            [](const fileio::LockSlot& s) { return s.handle == fileio::kFreeHandle; }))
        << where() << ": a lock is left after close";
    EXPECT_EQ(lib().blocks_in_use(), 0u) << where() << ": a global block is left after close";
    EXPECT_TRUE(dos_->open_handles().empty()) << where() << ": DOS handle " << *dos_->open_handles().begin()
                                              << " is left open after close";

    // Exit gives back whatever the library still holds (the LZ library).
    lib().exit();
    EXPECT_TRUE(dos_->open_handles().empty()) << where() << ": a DOS handle is left open after exit";
    EXPECT_EQ(heap.block_count(), heap_blocks) << where() << ": a global heap block is left after exit";

    // Only the files the calls were asked to change may differ, and no
    // other file may appear.
    const Snapshot after = snapshot();
    const auto state = [](const Snapshot& files, const std::string& name) {
        const auto it = files.find(name);
        return it == files.end() ? std::string("(none)") : it->second;
    };
    for (const auto& [name, contents] : before) {
        if (!targets.count(name)) {
            EXPECT_EQ(state(after, name), contents) << where() << ": " << name << " was changed";
        }
    }
    for (const auto& [name, contents] : after)
        EXPECT_TRUE(before.count(name) || targets.count(name)) << where() << ": " << name << " appeared";
    for (const auto& [name, change] : targets) {
        if (fault_free_states == nullptr || change != Change::Whole) continue;
        const std::string now = state(after, name);
        const auto seen = fault_free_states->find(name);
        EXPECT_TRUE(seen != fault_free_states->end() && seen->second.count(now))
            << where() << ": " << name << " was left half made: " << now;
    }

    return fault_.kind == FaultKind::Dos ? dos_->failed() : allocations_.failed();
}

namespace {
int failures_so_far() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}
}  // namespace

void sweep(const std::map<std::string, std::string>& files, const std::function<void(SweepRun&)>& sequence,
           const Targets& targets) {
    std::vector<std::string> expected;
    SweepRun::FileStates fault_free_states;
    {
        SweepRun clean(files, Fault{}, 0, nullptr);
        EXPECT_FALSE(clean.run(sequence, targets, nullptr));
        expected = clean.results();
        fault_free_states = clean.states_between_steps();
    }
    // A few failing runs tell enough; the rest would repeat them.
    constexpr int kFailingRunsShown = 8;
    int failing_runs = 0;
    std::vector<Fault> faults;
    for (const std::uint8_t error : {dos::kAccessDenied, dos::kReadFault, dos::kWriteFault, dos::kDiskFull,
                                     dos::kSharingViolation, dos::kLockViolation, dos::kGeneralFailure})
        for (const bool persistent : {false, true}) faults.push_back(Fault{FaultKind::Dos, error, persistent});
    for (const bool persistent : {false, true}) faults.push_back(Fault{FaultKind::Allocation, 0, persistent});
    for (const Fault& fault : faults) {
        std::uint64_t n = 1;
        for (;; ++n) {
            const int failures_before = failures_so_far();
            SweepRun faulty(files, fault, n, &expected);
            const bool reached = faulty.run(sequence, targets, &fault_free_states);
            if (failures_so_far() != failures_before) ++failing_runs;
            if (!reached || failing_runs >= kFailingRunsShown) break;
        }
        if (failing_runs >= kFailingRunsShown) break;
        if (fault.kind == FaultKind::Dos) {
            EXPECT_GT(n, 1u) << "the sequence made no DOS call";
        }
    }
}

}  // namespace qz::testing
