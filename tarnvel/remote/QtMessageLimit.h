#pragma once
// A limit on what the toolkit's HTTP and WebSocket layers write to the program's message
// handler: a flood of bad requests makes them warn once per request.

#include <chrono>

namespace tv::remote {

// Messages of the toolkit's server layers forwarded per streak; the rest are counted until
// a window passes without one, and the first message forwarded after it says how many were
// dropped (LogLimiter.h).
inline constexpr int kQtServerMessagesPerWindow = 20;
inline constexpr std::chrono::seconds kQtServerMessageWindow{10};

// Puts the limit in front of the message handler installed now. Messages of the categories
// "qt.httpserver*" and "qt.websockets*" and every message raised on the server's thread
// (the thread named "WebServer") count; all others pass untouched. Installing it again
// while it is the current handler changes nothing.
void limitQtServerMessages();

}  // namespace tv::remote
