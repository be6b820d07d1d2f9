#pragma once

// Every text orvilen-run shows its user is written in English, marked with Tr where it stands
// (so that xgettext finds it, po/README.md) and passes through Say, which puts its values in.
// Patterns name their values %1 .. %9, so that a translation may reorder them.
#include <initializer_list>
#include <string>
#include <string_view>

#include "orvilen/i18n.h"

namespace orvilen::run {

// `translated` (a Tr("...") of its English) with its values in place of %1 .. %9.
std::string Say(std::string_view translated, std::initializer_list<std::string_view> values = {});

}  // namespace orvilen::run
