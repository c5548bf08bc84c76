// The trace file, with real processes: every line a traced process made is
// in the file however the process ends (exit, a fault, abort, a signal to
// terminate), lines reach the file while the process runs, a fork writes
// nothing twice, and two processes tracing to one file never mix inside a
// line.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "frame/trace_setting.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

// A child process tracing to `file` as the user's setting asks: the relay
// channel, QZUTIL_TRACE_FILE. Its environment is its own.
struct TracedChild {
    explicit TracedChild(const std::filesystem::path& file) {
        ::setenv("QZUTIL_TRACE", "relay", 1);
        ::setenv("QZUTIL_TRACE_FILE", file.c_str(), 1);
        MachineConfig config;
        config.trace = frame::trace_config_from_environment();
        env = new Environment(config);  // left to the process's end, whatever it is
    }
    void calls(int n) {
        for (int i = 0; i < n; ++i) QZECODE(env->lib);
    }
    Environment* env;
};

// Runs `body` in a child process; its wait status.
int in_child(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The lines of the file; every one a whole relay line of QZECODE.
struct TraceLines {
    std::size_t calls = 0, returns = 0, broken = 0;
    bool ends_whole = true;
};
TraceLines read_trace(const TempDir& dir, const std::string& name) {
    static const std::regex call("Call QZECODE\\(\\)"), ret("Ret  QZECODE = 0 ecode 0 time [0-9]+us");
    const std::string text = dir.read_file(name);
    TraceLines lines;
    lines.ends_whole = text.empty() || text.back() == '\n';
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (std::regex_match(line, call)) ++lines.calls;
        else if (std::regex_match(line, ret)) ++lines.returns;
        else ++lines.broken;
    }
    return lines;
}

void expect_calls(const TraceLines& lines, std::size_t n, const char* what) {
    EXPECT_EQ(lines.calls, n) << what;
    EXPECT_EQ(lines.returns, n) << what;
    EXPECT_EQ(lines.broken, 0u) << what;
    EXPECT_TRUE(lines.ends_whole) << what;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

TEST(TraceFile, EveryLineIsInTheFileHoweverTheProcessEnds) {
    struct Ending {
        const char* what;
        std::function<void()> end;
        int signal;  // the signal it dies of; 0: it exits with 0
    };
    const Ending endings[] = {
        {"exit", [] { std::exit(0); }, 0},
        {"a fault",
         [] {
             volatile int* volatile nowhere = nullptr;
             *nowhere = 1;
         },
         SIGSEGV},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"a signal to terminate", [] { ::raise(SIGTERM); }, SIGTERM},
    };
    for (const Ending& e : endings) {
        TempDir dir;
        const int status = in_child([&] {
            TracedChild child(dir / "trace.txt");
            child.calls(300);
            e.end();
        });
        if (e.signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e.what;
        } else if (sanitized()) {
            EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e.what;  // the sanitizer reports it
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == e.signal) << e.what << ": status " << status;
        }
        expect_calls(read_trace(dir, "trace.txt"), 300, e.what);
    }
}

// A handler the program set before the trace began still handles the
// signal, and the program goes on.
volatile sig_atomic_t g_handled = 0;
TEST(TraceFile, AProgramsOwnHandlerStillRuns) {
    TempDir dir;
    const int status = in_child([&] {
        struct sigaction own {};
        own.sa_handler = [](int) { g_handled = g_handled + 1; };
        ::sigaction(SIGTERM, &own, nullptr);
        TracedChild child(dir / "trace.txt");
        child.calls(3);
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        child.calls(g_handled);  // one more call per signal handled
        std::exit(0);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expect_calls(read_trace(dir, "trace.txt"), 5, "3 calls, then one for each signal handled");
}

// The lines reach the file while the process goes on, idle, and stay
// there whole; a signal from another process soon after its calls loses
// none either.
TEST(TraceFile, LinesReachTheFileWhileTheProcessRuns) {
    struct Case {
        const char* what;
        bool killed;  // by SIGTERM at once; otherwise told to exit once its lines are read
    };
    for (const Case c : {Case{"running", false}, Case{"killed", true}}) {
        TempDir dir;
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            TracedChild child(dir / "trace.txt");
            child.calls(50);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(go[0], &byte, 1);  // idle until told
            std::exit(0);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        if (c.killed) {
            ::kill(pid, SIGTERM);
        } else {
            // No write is forced: the lines must come by themselves.
            TraceLines lines;
            for (int tries = 0; tries < 1000 && lines.returns < 50; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                lines = read_trace(dir, "trace.txt");
            }
            expect_calls(lines, 50, "while the process waits");
        }
        (void)!::write(go[1], &byte, 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
        EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, c.killed) << c.what;
        expect_calls(read_trace(dir, "trace.txt"), 50, c.what);
    }
}

TEST(TraceFile, AForkWritesNoLineTwice) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator is not fork-safe while another thread runs:
    // a lock the trace's writing thread held at the fork stays held in the
    // child, whose leak check at exit then waits forever. The build without
    // sanitizers runs this test.
    GTEST_SKIP() << "a fork with the trace's writing thread running cannot be tested under AddressSanitizer";
#endif
    TempDir dir;
    const int status = in_child([&] {
        TracedChild child(dir / "trace.txt");
        child.calls(10);
        const pid_t grandchild = ::fork();
        child.calls(5);  // in both processes
        if (grandchild == 0) std::exit(0);
        ::waitpid(grandchild, nullptr, 0);
        std::exit(0);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expect_calls(read_trace(dir, "trace.txt"), 20, "10 before the fork, 5 after it in each process");
}

TEST(TraceFile, TwoProcessesOnOneFileNeverMixInsideALine) {
    TempDir dir;
    const auto trace = [&] {
        TracedChild child(dir / "trace.txt");
        child.calls(3000);
        std::exit(0);
    };
    const pid_t first = ::fork();
    if (first == 0) trace();
    const pid_t second = ::fork();
    if (second == 0) trace();
    ::waitpid(first, nullptr, 0);
    ::waitpid(second, nullptr, 0);
    expect_calls(read_trace(dir, "trace.txt"), 6000, "both processes' lines");
}

}  // namespace
}  // namespace qz::testing
