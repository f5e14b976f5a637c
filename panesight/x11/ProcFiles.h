// What /proc tells about a process: its executable and the documents it holds open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace panesight::linux_proc {

// The executable of the process; empty when it cannot be read.
std::string executablePath(int32_t pid);

// The user documents the process holds open: regular files outside the
// system's own folders, without hidden path segments, lock files or deleted
// files; sorted and joined by ";". Empty when there are none or /proc denies it.
std::string openDocuments(int32_t pid);

// Whether a path read from /proc/PID/fd may name a user document (before the
// regular-file test).
bool isDocumentCandidate(std::string_view path);

} // namespace panesight::linux_proc
