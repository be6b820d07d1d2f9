/*
 * Sorts the exception being handled into silence or a message, and separately ends message text
 * with a period.
 */
#include "orvilen/errortext.h"

#include <new>

#include "orvilen/arith.h"
#include "orvilen/cancel.h"

namespace orvilen {

std::optional<std::string> CurrentErrorText() {
  try {
    // Needs an exception in flight, or std::terminate is called; the silent types derive from
    // std::exception, so their handlers come first.
    throw;
  } catch (const TAbort&) {
    return std::nullopt;
  } catch (const TCancelled&) {
    return std::nullopt;  // a frame stopped by the user
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemory);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("Unknown error");
  }
}

std::string WithFinalPeriod(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

}  // namespace orvilen
