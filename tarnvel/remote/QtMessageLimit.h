#pragma once
// A limit on what the toolkit's HTTP and WebSocket layers write to the program's message
// handler: a flood of bad requests makes them warn once per request.

#include <chrono>

namespace tv::remote {

// Messages of the toolkit's server layers forwarded per window; the rest are counted. A
// window begins with the first message after the last window ended and lasts this long
// however busy the layers are; when it ends, a line says how many were dropped
// (LogLimiter.h). The server writes that line from its expire timer and when it stops, so
// it does not wait for a later message.
inline constexpr int kQtServerMessagesPerWindow = 20;
inline constexpr std::chrono::seconds kQtServerMessageWindow{10};
// Lines these messages write in any hour: forwarded messages and the lines that count the
// dropped ones. A burst of real server trouble shows its first window in full (20 messages
// and the count line: 21) and a later one in the same hour still its first few. Past the
// budget the messages are counted in one streak that lasts kQtServerMessageOverflowAge
// (a window of 21 lines every ten seconds would be 7,560 an hour), so however they come
// they write at most kQtServerMessageBudget + 6 lines in any hour, and each is in a line
// within that age.
inline constexpr int kQtServerMessageBudget = 30;
inline constexpr std::chrono::minutes kQtServerMessageOverflowAge{10};

// Puts the limit in front of the message handler installed now. Messages of the categories
// "qt.httpserver*" and "qt.websockets*" and every message raised on the server's thread
// (the thread named "WebServer") count; all others pass untouched. Installing it again
// while it is the current handler changes nothing.
void limitQtServerMessages();
// Writes the count line of a window (or of the streak past the budget) that has ended by
// now; the server calls it every kRefusalExpireInterval (LogLimiter.h).
void expireQtServerMessages();
// Ends the window and the streak past the budget now and writes their count lines (the
// server stops).
void flushQtServerMessages();

}  // namespace tv::remote
