#pragma once

// Every text orvilen-run shows its user passes through Say: the one place where a translation
// will hook in.  Patterns name their values %1 .. %9, so that a translation may reorder them.
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvilen::run {

std::string Say(std::string_view pattern, std::initializer_list<std::string_view> values = {});

}  // namespace orvilen::run
