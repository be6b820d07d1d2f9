#pragma once

#include <exception>
#include <optional>
#include <string>

namespace orvilen {

// Thrown to end a handler without a message.
class TAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The text an error box shows for the exception in flight, in the window and in a headless
// replay alike; nothing for a silent one (TAbort, a frame cancelled by the user).  Call it only
// inside a catch handler.
std::optional<std::string> CurrentErrorText();

// The text as the user sees it: "." appended when the text is not empty and its last character
// comes after "." in character-code order (every byte of a character beyond ASCII does).
std::string WithFinalPeriod(std::string message);

}  // namespace orvilen
