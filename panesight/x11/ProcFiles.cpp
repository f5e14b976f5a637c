#include "ProcFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>

namespace panesight::linux_proc {

namespace {

std::string readLink(const std::string& path) {
    std::array<char, 4096> buf;
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size())
        return {};
    return std::string(buf.data(), static_cast<size_t>(n));
}

constexpr std::array<std::string_view, 14> kSystemFolders = {
    "/usr/", "/etc/", "/proc/", "/sys/", "/dev/", "/run/", "/var/", "/opt/",
    "/boot/", "/lib/", "/lib64/", "/bin/", "/sbin/", "/snap/",
};

} // namespace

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
    if (!dir)
        return {};
    std::set<std::string> docs;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string link = fdDir + "/" + e->d_name;
        std::string target = readLink(link);
        if (!isDocumentCandidate(target))
            continue;
        struct stat st {};
        if (::stat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        docs.insert(std::move(target));
    }
    ::closedir(dir);
    std::string joined;
    for (const auto& d : docs) {
        if (!joined.empty())
            joined += ';';
        joined += d;
    }
    return joined;
}

} // namespace panesight::linux_proc
