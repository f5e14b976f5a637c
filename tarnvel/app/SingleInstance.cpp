#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {
std::mutex g_mutex;
int g_fd = -1;
std::string g_path;

void releaseAtExit() { InstanceLock::release(); }
}  // namespace

bool InstanceLock::acquire(const QString& pidPath) {
    std::lock_guard lock(g_mutex);
    if (g_fd >= 0) return true;
    QDir().mkpath(QFileInfo(pidPath).absolutePath());
    const std::string path = QFile::encodeName(pidPath).toStdString();
    const auto fail = [&path](const char* what, int err) {
        throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(err));
    };
    // The running instance removes the file at exit while it still holds the lock; a
    // start that opened the old file then locks an unlinked inode, so it checks that the
    // locked file is still the one at the path and tries again otherwise.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Never through a link: a link to a user's file would have it truncated, and a
        // dangling one would create a file outside the data folder.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) {
            const int err = errno;
            if (err == ELOOP) {  // a link: replaced by a file of our own
                if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot replace the link", errno);
                continue;
            }
            fail("cannot open", err);
        }
        struct stat byFd {};
        if (::fstat(fd, &byFd) != 0) {
            const int err = errno;
            ::close(fd);
            fail("cannot check", err);
        }
        if (!S_ISREG(byFd.st_mode)) {  // a pipe, a device: replaced, never written
            ::close(fd);
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot replace", errno);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            // Only a lock held elsewhere means another copy runs; anything else is a fault.
            if (err == EWOULDBLOCK) return false;
            fail("cannot lock", err);
        }
        struct stat byPath {};
        if (::lstat(path.c_str(), &byPath) != 0 || byFd.st_ino != byPath.st_ino || byFd.st_dev != byPath.st_dev) {
            ::close(fd);
            continue;
        }
        const std::string pid = std::to_string(::getpid());
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            const int err = errno;
            ::close(fd);
            fail("cannot write", err);
        }
        g_fd = fd;
        g_path = path;
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(releaseAtExit); });
        return true;
    }
    throw std::runtime_error("cannot take " + path + ": it keeps changing");
}

void InstanceLock::release() {
    std::lock_guard lock(g_mutex);
    if (g_fd < 0) return;
    ::unlink(g_path.c_str());  // still holding the lock
    ::close(g_fd);
    g_fd = -1;
}

bool InstanceLock::held() {
    std::lock_guard lock(g_mutex);
    return g_fd >= 0;
}

bool applyResetMarker(const QString& dataFolder) {
    namespace fs = std::filesystem;
    const fs::path dir(QFile::encodeName(dataFolder).toStdString());
    const fs::path marker = dir / "resetflag";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(marker, ec))) return false;
    fs::remove(dir / "tqsettings.json", ec);
    fs::remove(dir / "NetPort.cfg", ec);
    // remove_all removes links themselves and never descends through them
    fs::remove_all(dir / "runlog", ec);
    fs::remove_all(dir / "WebRoot", ec);
    fs::remove(marker, ec);
    return true;
}

}  // namespace tv
