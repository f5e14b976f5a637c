// The runner on POSIX systems: posix_spawn, both captured streams read through one poll loop.
#include "platform/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tv::process {
namespace {

using Steady = std::chrono::steady_clock;
using Deadline = std::optional<Steady::time_point>;

struct Pipe {
    int fd[2] = {-1, -1};
    // Both ends close on exec from their birth: a helper spawned at the same moment by another
    // thread must not inherit a write end, which would keep our stream open after the program
    // closed it. The child gets its own copies through dup2, which clears the flag.
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void closeEnd(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
};

Deadline after(std::chrono::milliseconds span) {
    if (span.count() < 0) return std::nullopt;
    return Steady::now() + span;
}

Deadline earlier(const Deadline& a, const Deadline& b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Milliseconds left before `deadline` (poll's -1 when there is none), capped so long waits
// wake up now and then.
int msUntil(const Deadline& deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Steady::now()).count();
    if (left <= 0) return 0;
    return left > 100000 ? 100000 : int(left);
}

// Non-blocking wait: true when the child has ended (status filled in).
bool reaped(pid_t pid, int& status) {
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

// Waits for the child until `deadline`: true when it ended (status filled in).
bool waitUntil(pid_t pid, int& status, const Deadline& deadline) {
    if (!deadline) {
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, 0);
            if (r == pid) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    }
    // No portable way to poll a pid: short naps, growing to 50 ms, keep the answer prompt
    // for quick tools without spinning on slow ones.
    int napMs = 1;
    for (;;) {
        if (reaped(pid, status)) return true;
        const int left = msUntil(deadline);
        if (left == 0) return false;
        ::usleep(useconds_t(std::min(napMs, left)) * 1000);
        napMs = std::min(napMs * 2, 50);
    }
}

void killAndReap(pid_t pid) {
    // The group first (whatever the program started), then the child itself in case it
    // left the group.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads whatever `fd` holds now; closes it at its end.
void drain(Pipe& pipe, QByteArray& sink) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(pipe.fd[0], buffer, sizeof buffer);
        if (got > 0) {
            sink.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) pipe.closeEnd(0);
        return;
    }
}

}  // namespace

RunResult run(const QString& program, const QStringList& arguments, const RunOptions& options) {
    RunResult result;
    Pipe out, err;
    if ((options.captureOutput && !out.open()) || (options.captureError && !err.open())) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    for (int fd : {out.fd[0], err.fd[0]})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    std::vector<QByteArray> argBytes;
    argBytes.push_back(program.toLocal8Bit());
    for (const QString& a : arguments) argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out.fd[1] >= 0) posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err.fd[1] >= 0) posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Whatever else is open without close-on-exec (a library's file, a descriptor we were
    // started with) stays with us: the tool sees 0, 1 and 2 only.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no blocked signals and with SIGPIPE at its default, whatever
    // this thread has set up for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;  // a new session, which makes the child its group's leader
#else
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
#endif
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    out.closeEnd(1);
    err.closeEnd(1);
    if (rc != 0) {
        result.error = QString::fromLocal8Bit(std::strerror(rc));
        return result;
    }
    result.started = true;

    const Deadline guard = after(options.timeout);
    // Both captured streams, together, until both are closed (or the guard strikes).
    int pollError = 0;
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[2];
        nfds_t n = 0;
        for (int fd : {out.fd[0], err.fd[0]})
            if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
        const int wait = msUntil(guard);
        if (wait == 0) break;
        const int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR) {
            pollError = errno;
            break;
        }
        if (ready <= 0) continue;
        for (nfds_t i = 0; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
            if (fds[i].fd == out.fd[0]) drain(out, result.output);
            else drain(err, result.errorOutput);
        }
    }

    int status = 0;
    const bool outputClosed = out.fd[0] < 0 && err.fd[0] < 0;
    // Once the program has said all it will say it gets `afterOutputClosed` to exit.
    if (!outputClosed || !waitUntil(pid, status, earlier(guard, after(options.afterOutputClosed)))) {
        killAndReap(pid);
        result.timedOut = true;
        if (pollError != 0) result.error = QString::fromLocal8Bit(std::strerror(pollError));
        return result;
    }
    if (WIFSIGNALED(status)) {
        result.crashed = true;
        result.exitCode = 128 + WTERMSIG(status);
    } else {
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

}  // namespace tv::process
