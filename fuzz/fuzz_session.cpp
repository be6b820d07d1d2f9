// The session reader on arbitrary bytes: a session or a TSessionError naming its line, nothing
// else; what it reads writes back to text that reads to the same session.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "orvilen/session.h"
#include "orvilen/sessionfile.h"

using namespace orvilen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  TSession session;
  try {
    session = ReadSession(in, "fuzz");
  } catch (const TSessionError& e) {
    if (e.Line < 1) std::abort();  // every refusal names a line
    return 0;
  }
  const std::string text = SessionText(session);
  std::istringstream again(text);
  if (!(ReadSession(again, "fuzz") == session)) std::abort();
  return 0;
}
