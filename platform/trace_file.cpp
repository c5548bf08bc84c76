#include "platform/trace_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace qz::trace {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr auto kFlushInterval = std::chrono::milliseconds(50);

static_assert(std::is_integral_v<pthread_t>, "a thread's identity is kept in an atomic word");

class TraceFile {
public:
    explicit TraceFile(int fd);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void append(std::string_view line);
    // Writes every line gathered so far.
    void write_out();
    // The same from a signal handler, which may have stopped any thread
    // anywhere, even this file's own writer in the middle of a write: the
    // lines are then written again rather than lost.
    void write_out_from_signal() noexcept;

    // Around a fork: the parent's lines are written first, so that neither
    // process writes them again; the child has no flusher thread.
    void before_fork();
    void after_fork(bool in_child);

private:
    bool try_take_writer() noexcept;
    void take_writer() noexcept;
    void give_writer() noexcept { writer_.store(0); }
    // Writes the gathered bytes; the writer's role held (or, in a signal
    // handler, not to be had).
    void write_gathered() noexcept;
    void write_now(std::string_view line) noexcept;
    std::size_t room() const { return kBufferSize - static_cast<std::size_t>(head_.load() - tail_.load()); }
    void start_flusher();
    void run_flusher();

    const int fd_;
    const std::unique_ptr<char[]> ring_;
    // Bytes gathered and bytes written since the start; the ring holds
    // [tail_, head_), always whole lines.
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
    // The thread writing to the file, 0 for none.
    std::atomic<pthread_t> writer_{0};

    std::mutex mutex_;  // appenders, and the state below
    std::condition_variable wake_;
    bool flusher_busy_ = false;  // lines wait for the flusher
    bool stopping_ = false;
    bool write_through_ = false;  // no flusher: each line is written at once
    bool has_flusher_ = false;
    pthread_t flusher_{};
    int slot_ = -1;  // in the table the exit, fork and signal hooks walk
};

// --- the files that the process-wide hooks write out ---

constexpr int kMaxFiles = 16;
std::array<std::atomic<TraceFile*>, kMaxFiles> g_files{};
// Hooks walking the table: a file leaves it only once none is.
std::atomic<int> g_walking{0};
std::array<TraceFile*, kMaxFiles> g_forking{};  // the files held across a fork

// Signals whose default action ends the process.
constexpr int kEndingSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,  SIGABRT, SIGTRAP, SIGSYS,
                                  SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGXFSZ};
struct sigaction g_previous[NSIG];

void write_all_at_exit() {
    g_walking.fetch_add(1);
    for (auto& slot : g_files)
        if (TraceFile* f = slot.load()) f->write_out();
    g_walking.fetch_sub(1);
}

void on_ending_signal(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    g_walking.fetch_add(1);
    for (auto& slot : g_files)
        if (TraceFile* f = slot.load()) f->write_out_from_signal();
    g_walking.fetch_sub(1);
    errno = saved_errno;
    // Then what would have happened without us.
    const struct sigaction previous = g_previous[signal];
    if (previous.sa_flags & SA_RESETHAND) {
        // A handler for one signal only: the next one takes the default.
        g_previous[signal].sa_flags &= ~(SA_SIGINFO | SA_RESETHAND);
        g_previous[signal].sa_handler = SIG_DFL;
    }
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        ::sigaction(signal, &previous, nullptr);
        ::raise(signal);  // delivered as this handler returns
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

void before_fork() {
    g_walking.fetch_add(1);
    for (int i = 0; i < kMaxFiles; ++i) {
        g_forking[i] = g_files[i].load();
        if (g_forking[i] != nullptr) g_forking[i]->before_fork();
    }
}
void after_fork(bool in_child) {
    for (TraceFile*& f : g_forking) {
        if (f != nullptr) f->after_fork(in_child);
        f = nullptr;
    }
    g_walking.fetch_sub(1);
}

void install_hooks() {
    std::atexit(write_all_at_exit);
    ::pthread_atfork(before_fork, [] { after_fork(false); }, [] { after_fork(true); });
    for (int signal : kEndingSignals) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        g_previous[signal] = current;
        // As the handler before: calls it interrupted are restarted or not
        // alike, and the same signals wait while it runs.
        struct sigaction ours = current;
        ours.sa_sigaction = on_ending_signal;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK | (current.sa_flags & SA_RESTART);
        ::sigaction(signal, &ours, nullptr);
    }
}

int enter_table(TraceFile* file) {
    static std::once_flag hooks;
    std::call_once(hooks, install_hooks);
    for (int i = 0; i < kMaxFiles; ++i) {
        TraceFile* none = nullptr;
        if (g_files[i].compare_exchange_strong(none, file)) return i;
    }
    return -1;
}

void leave_table(int slot) {
    if (slot < 0) return;
    g_files[slot].store(nullptr);
    while (g_walking.load() != 0) std::this_thread::yield();
}

// --- one file ---

TraceFile::TraceFile(int fd) : fd_(fd), ring_(new char[kBufferSize]) {
    slot_ = enter_table(this);
    // Without a place in the table, lines could be lost at exit or on a
    // signal: they are written at once instead.
    if (slot_ < 0) write_through_ = true;
    else start_flusher();
}

void TraceFile::start_flusher() {
    // The flusher takes no signal: a signal to end the process reaches a
    // thread of the program, whose handler then writes the lines out.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    has_flusher_ = ::pthread_create(&flusher_, nullptr, [](void* self) -> void* {
        static_cast<TraceFile*>(self)->run_flusher();
        return nullptr;
    }, this) == 0;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!has_flusher_) write_through_ = true;
}

TraceFile::~TraceFile() {
    leave_table(slot_);
    if (has_flusher_) {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
            wake_.notify_one();
        }
        ::pthread_join(flusher_, nullptr);
    }
    write_out();
    ::close(fd_);
}

void TraceFile::run_flusher() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || flusher_busy_; });
        if (stopping_) return;
        // Lines traced close together go out in one write.
        wake_.wait_for(lock, kFlushInterval, [&] { return stopping_; });
        if (stopping_) return;
        lock.unlock();
        write_out();
        lock.lock();
        if (head_.load() == tail_.load()) flusher_busy_ = false;
    }
}

void TraceFile::append(std::string_view line) {
    std::lock_guard guard(mutex_);
    const std::size_t need = line.size() + 1;
    if (need > room()) {
        take_writer();
        write_gathered();
        if (need > kBufferSize) write_now(line);
        give_writer();
        if (need > kBufferSize) return;
    }
    const std::uint64_t head = head_.load();
    const std::size_t at = static_cast<std::size_t>(head % kBufferSize);
    const std::size_t first = std::min(line.size(), kBufferSize - at);
    std::memcpy(&ring_[at], line.data(), first);
    std::memcpy(&ring_[0], line.data() + first, line.size() - first);
    ring_[(at + line.size()) % kBufferSize] = '\n';
    head_.store(head + need);
    if (write_through_) {
        take_writer();
        write_gathered();
        give_writer();
    } else if (!flusher_busy_) {
        flusher_busy_ = true;
        wake_.notify_one();
    }
}

void TraceFile::write_out() {
    take_writer();
    write_gathered();
    give_writer();
}

void TraceFile::write_out_from_signal() noexcept {
    bool taken = writer_.load() == ::pthread_self();  // stopped in its own write
    // Another thread's write ends soon: it is waited for a second at most.
    for (int tries = 0; !taken && tries < 1000; ++tries) {
        if (try_take_writer()) {
            write_gathered();
            give_writer();
            return;
        }
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    write_gathered();
}

bool TraceFile::try_take_writer() noexcept {
    pthread_t none = 0;
    return writer_.compare_exchange_strong(none, ::pthread_self());
}

void TraceFile::take_writer() noexcept {
    while (!try_take_writer()) std::this_thread::yield();
}

void TraceFile::write_gathered() noexcept {
    std::uint64_t tail = tail_.load();
    const std::uint64_t head = head_.load();
    while (tail < head) {
        const std::size_t at = static_cast<std::size_t>(tail % kBufferSize);
        const std::size_t left = static_cast<std::size_t>(head - tail);
        const std::size_t first = std::min(left, kBufferSize - at);
        iovec pieces[2] = {{&ring_[at], first}, {&ring_[0], left - first}};
        const ssize_t done = ::writev(fd_, pieces, left > first ? 2 : 1);
        if (done < 0 && errno == EINTR) continue;
        // A file that takes no more (a full disk): its lines are dropped
        // rather than kept waiting for ever.
        if (done <= 0) break;
        tail += static_cast<std::uint64_t>(done);
        tail_.store(tail);
    }
    tail_.store(head);
}

void TraceFile::write_now(std::string_view line) noexcept {
    std::size_t done = 0;
    const std::size_t total = line.size() + 1;
    while (done < total) {
        const std::size_t in_line = std::min(done, line.size());
        iovec pieces[2] = {{const_cast<char*>(line.data()) + in_line, line.size() - in_line},
                           {const_cast<char*>("\n"), 1}};
        const ssize_t n = ::writev(fd_, pieces, 2);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void TraceFile::before_fork() {
    mutex_.lock();
    take_writer();
    write_gathered();
}

void TraceFile::after_fork(bool in_child) {
    if (in_child) {
        // The flusher thread is the parent's alone.
        has_flusher_ = false;
        flusher_busy_ = false;
        write_through_ = true;
    }
    give_writer();
    mutex_.unlock();
}

}  // namespace

Sink file_sink(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error != nullptr) *error = std::strerror(errno);
        return {};
    }
    std::shared_ptr<TraceFile> file;
    try {
        file = std::make_shared<TraceFile>(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return [file](std::string_view line) { file->append(line); };
}

}  // namespace qz::trace
