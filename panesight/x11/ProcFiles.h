// What /proc tells about a process: its executable and the documents it holds open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace panesight::linux_proc {

// The executable of the process; empty when the process has gone or /proc
// denies it (another user's process). A read that fails for the moment (no
// file descriptors or memory left, an input error) throws LookUnfinished.
std::string executablePath(int32_t pid);

// The user documents the process holds open: regular files outside the
// system's own folders, without hidden path segments, lock files or deleted
// files; sorted and joined by ";". Empty when there are none, the process has
// gone or /proc denies it; a read that fails for the moment throws
// LookUnfinished, as a list short of the document would name another one.
std::string openDocuments(int32_t pid);

// Whether an error of a /proc read is an answer (the process or file has gone,
// or it can never be read) rather than a failure of the moment.
bool isLastingAnswer(int error);

// Whether a path read from /proc/PID/fd may name a user document (before the
// regular-file test).
bool isDocumentCandidate(std::string_view path);

} // namespace panesight::linux_proc
