/*
 * Answers questions about a process by reading links under /proc, keeping nothing between calls.
 * Failed reads are sorted by isLastingAnswer: a lasting error gives an empty result or skips one
 * descriptor, any other throws LookUnfinished. The document look-up walks the descriptor folder,
 * tests the link targets by path first and by file type second, then joins what is left.
 */
#include "ProcFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>

#include "WindowSource.h"

namespace panesight::linux_proc {

namespace {

[[noreturn]] void unfinished(const std::string& what, int error) {
    throw LookUnfinished(what + ": " + std::strerror(error));
}

// The target of a link; empty when there is none to read for good.
std::string readLink(const std::string& path) {
    std::array<char, 4096> buf;
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) {
        // Copied at once, since building the message allocates and may change errno.
        const int error = errno;
        if (isLastingAnswer(error))
            return {};
        unfinished("readlink " + path, error);
    }
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // may hold a cut path and counts as none; 4095 bytes is the longest target accepted.
    if (n == 0 || static_cast<size_t>(n) >= buf.size())
        return {};
    return std::string(buf.data(), static_cast<size_t>(n));
}

// The closing slash keeps a folder such as "/usrdata/" from matching "/usr/".
constexpr std::array<std::string_view, 14> kSystemFolders = {
    "/usr/", "/etc/", "/proc/", "/sys/", "/dev/", "/run/", "/var/", "/opt/",
    "/boot/", "/lib/", "/lib64/", "/bin/", "/sbin/", "/snap/",
};

} // namespace

bool isLastingAnswer(int error) {
    switch (error) {
    case ENOENT:       // the process, or one of its files, has gone
    case ESRCH:
    case ENOTDIR:
    case EACCES:       // another user's process
    case EPERM:
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
        return true;
    default:           // EMFILE, ENFILE, ENOMEM, EIO, EINTR, EAGAIN...
        return false;
    }
}

std::string executablePath(int32_t pid) {
    if (pid <= 0)
        return {};
    return readLink("/proc/" + std::to_string(pid) + "/exe");
}

bool isDocumentCandidate(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return false; // sockets, pipes, anonymous inodes
    if (path.ends_with(" (deleted)"))
        return false;
    for (auto folder : kSystemFolders)
        if (path.starts_with(folder))
            return false;
    // Hidden segments anywhere (also ".~lock.NAME#" files of office programs).
    size_t pos = 0;
    // In "/home/u/.cache/a.pdf" the slash at 7 moves pos to 8, where the dot rejects the path.
    while ((pos = path.find('/', pos)) != std::string_view::npos) {
        ++pos;
        if (pos < path.size() && path[pos] == '.')
            return false;
    }
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name.ends_with(".lock") || name.ends_with(".lck") || name.ends_with('#'))
        return false;
    return true;
}

std::string openDocuments(int32_t pid) {
    if (pid <= 0)
        return {};
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fdDir.c_str());
    if (!dir) {
        const int error = errno;
        if (isLastingAnswer(error))
            return {};
        unfinished("opendir " + fdDir, error);
    }
    // Closes the folder on every way out, including the throws inside the loop.
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    // A file open through several descriptors appears once, and the order does not depend on
    // descriptor numbers.
    std::set<std::string> docs;
    while (true) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and
        // earlier calls in the loop may have left it set.
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) {
            const int error = errno;
            if (error != 0 && !isLastingAnswer(error))
                unfinished("readdir " + fdDir, error);
            break;
        }
        if (e->d_name[0] == '.')
            continue;
        const std::string link = fdDir + "/" + e->d_name;
        std::string target = readLink(link);
        if (!isDocumentCandidate(target))
            continue;
        struct stat st {};
        // Following the descriptor's link examines the open file itself, even if its path now
        // names another.
        if (::stat(link.c_str(), &st) != 0) {
            const int error = errno;
            if (isLastingAnswer(error))
                continue;  // closed meanwhile, or a file this user cannot reach
            unfinished("stat " + link, error);
        }
        if (!S_ISREG(st.st_mode))
            continue;
        docs.insert(std::move(target));
    }
    std::string joined;
    for (const auto& d : docs) {
        if (!joined.empty())
            joined += ';';
        joined += d;
    }
    return joined;
}

} // namespace panesight::linux_proc
