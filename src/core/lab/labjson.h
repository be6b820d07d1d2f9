#pragma once

// The lab's settings as a JSON object, for the session file's first line.  Every key is
// optional on reading (its default when absent); an unknown key, a value of the wrong kind or a
// number that is not finite throws std::invalid_argument naming it.

#include <nlohmann/json.hpp>

#include "lab/lab.h"

namespace orvilen::lab {

nlohmann::ordered_json LabJson(const TLabSettings& settings);
TLabSettings LabFromJson(const nlohmann::ordered_json& json);

}  // namespace orvilen::lab
