#pragma once

// The lab's figures of a run as named values, in the order a summary lists them: the runner's
// summary (text and JSON) and any other report take them from here.  Names are the JSON keys;
// each pixel figure comes with its arc-second twin (its value times the scale) when a scale is
// set.

#include <string>
#include <utility>
#include <vector>

#include "lab/lab.h"
#include "orvilen/guidingcsv.h"

namespace orvilen::lab {

struct TSummaryValue {
  std::string Key;   // e.g. "lab_rms_ra_px"
  std::string Text;  // e.g. "lab rms ra", for the text summary: English, Tr where shown
  std::string Unit;  // "px", "″", "″/min", "′", "s", "": English too
  double Value = 0;
};

std::vector<TSummaryValue> LabSummary(const TLab& lab);

// The guiding CSV's columns for a run of these settings: the truth and the scale's figures with
// the lab on, the designed ten columns with it off.
inline TGuidingCsvColumns LabCsvColumns(const TLabSettings& settings) {
  return settings.On ? TGuidingCsvColumns{true, settings.Optics.Scale()} : TGuidingCsvColumns{};
}

}  // namespace orvilen::lab
