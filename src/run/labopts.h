#pragma once

// orvilen-run's options for the guiding lab, and its figures in the summary.  Any of them turns
// the lab on for a run made from options; a replayed session carries its own.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lab/lab.h"

namespace orvilen {

struct TLabOptions {
  lab::TLabSettings Settings;
  std::vector<double> PeriodicError;  // amplitude, period, phase: 3, 6 or 9 numbers
  std::string Algorithm;
  double BacklashMs = 0;
  bool Given = false;
};

// Adds the options, each also to `made` (those that make a run from options).
void AddLabOptions(CLI::App& app, TLabOptions& options, std::vector<CLI::Option*>& made);
// After parsing: the settings the options ask for.  Throws CLI::ValidationError for a bad
// combination.
lab::TLabSettings LabSettingsFromOptions(TLabOptions& options, const CLI::App& app);

// The lab's figures, when it ran: keys of the JSON summary, lines of the text one.
void AddLabSummary(const lab::TLab& lab, nlohmann::ordered_json& json);
std::string LabSummaryText(const lab::TLab& lab);

}  // namespace orvilen
