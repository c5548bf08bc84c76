// Second processes for tests of what must hold between programs: one that
// holds a region lock on a file, and a body run in a child of its own.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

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

// A process that holds a write lock on bytes of a host file, as another
// program would, until the object goes.
class LockingProcess {
public:
    LockingProcess(const std::string& host_path, off_t offset, off_t length) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = open(host_path.c_str(), O_RDWR);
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

}  // namespace qz::testing
