#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "orvilen/session.h"

namespace orvilen {

// The session file: JSON Lines, a header line with the version, one line an event or a frame's
// hashes, and a last line with the number of frames (docs/session-format.md).
inline constexpr size_t kSessionLineCap = size_t{1} << 20;
// A session is read whole before it replays: the events and hash lines it may hold, so that
// its memory stays bounded (some 640 bytes an event, 48 a hash line).  A window's record never
// holds more hash lines than this; orvilen-run --sums writes no more.
inline constexpr size_t kSessionEventCap = size_t{1} << 20;
inline constexpr size_t kSessionCheckCap = size_t{1} << 20;
// The pictures a session may begin with: no view is larger.
inline constexpr int32_t kSessionImageSideCap = 1 << 15;

// Reads a session; anything else throws TSessionError with "name:line: what is wrong".  Reads
// line by line and never more than kSessionLineCap bytes of a line.
// At most `eventCap` events (a test gives a lower one).
TSession ReadSession(std::istream& in, const std::string& name, size_t eventCap = kSessionEventCap);
// The session as its file holds it; the same session gives the same bytes.
void WriteSession(std::ostream& out, const TSession& session);
std::string SessionText(const TSession& session);

}  // namespace orvilen
