// Second processes for tests of what must hold between programs: one that
// holds a region lock on a file, one that holds what its own library
// instance opened, a body run in a child of its own, and one killed at a
// moment of the test's choosing.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <thread>

namespace qz::testing {

// Runs `body` in a child process and gives its exit status (-1 when it did
// not exit normally, as when it was killed).
inline int in_child(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process that holds a write lock on bytes of a native file, as another
// program would, until the object goes.
class LockingProcess {
public:
    LockingProcess(const std::string& native_path, off_t offset, off_t length) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = open(native_path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = offset;
            lock.l_len = length;
            const char held = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 1 : 0;
            (void)!write(ready[1], &held, 1);
            char byte;
            (void)!read(release[0], &byte, 1);  // until the parent closes its end
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char held = 0;
        holding_ = read(ready[0], &held, 1) == 1 && held == 1;
        close(ready[0]);
    }
    ~LockingProcess() {
        if (release_ >= 0) close(release_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

// Another program that takes hold of something (opens a file through its
// own library instance, locks it) and keeps it until the object goes.
// `body` runs in a child process and calls hold(result) once it holds what
// it must: the parent gets `result` (holding() and result()) and the child
// waits there, everything it opened still open, until it is released.
class HoldingProcess {
public:
    using Hold = std::function<void(int result)>;
    explicit HoldingProcess(const std::function<void(const Hold&)>& body) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            const Hold hold = [&](int result) {
                const int told = result;
                (void)!write(ready[1], &told, sizeof told);
                char byte;
                (void)!read(release[0], &byte, 1);  // until the parent closes its end
                _exit(0);
            };
            body(hold);
            _exit(0);  // the body ended without holding anything
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        holding_ = read(ready[0], &result_, sizeof result_) == static_cast<ssize_t>(sizeof result_);
        close(ready[0]);
    }
    ~HoldingProcess() { release(); }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    bool holding() const { return holding_; }
    int result() const { return result_; }
    // Lets the child end (closing all it holds) and waits for it.
    void release() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
    int result_ = 0;
};

// Runs `body` in a child process and kills it (SIGKILL) after `delay`,
// wherever it is then; a body that ends first ends the child. The body may
// count its progress in `progress`, which lives in memory shared with the
// parent; gives the count it had reached when it was killed.
inline std::uint64_t run_then_kill(std::chrono::microseconds delay,
                                   const std::function<void(std::atomic<std::uint64_t>& progress)>& body) {
    void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 0;
    auto* progress = new (shared) std::atomic<std::uint64_t>(0);
    const pid_t pid = fork();
    if (pid == 0) {
        body(*progress);
        _exit(0);
    }
    std::this_thread::sleep_for(delay);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const std::uint64_t reached = progress->load();
    munmap(shared, sizeof(std::atomic<std::uint64_t>));
    return reached;
}

}  // namespace qz::testing
