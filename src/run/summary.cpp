// What orvilen-run reports: the summary, as text or JSON, and the guiding CSV's settings line.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "lab/labsummary.h"
#include "orvilen/runfigures.h"
#include "runner.h"

namespace orvilen::run {

namespace {

// Always six digits after the point, so 0.5 reads "0.500000". Only the text summary uses it; the
// JSON gets the doubles themselves.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// A figure that has no value becomes JSON null instead of losing its key, so a reader finds the
// same key either way.
nlohmann::ordered_json OrNull(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
// Peaks are whole numbers and need this overload: through the one for double, a peak of 3 would
// convert silently and be written as 3.0.
nlohmann::ordered_json OrNull(const std::optional<uint32_t>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Works out the failed captures and the frame rate first, then returns early with the JSON when
// the format is "json"; any other format gives the text. A figure without a value is null in the
// one and a dash in the other.
std::string SummaryText(const TRunnerRun& run, const TRunFigures& f, const TOptions& o,
                        const TRunEnd& end) {
  int64_t failedCaptures = 0;
  for (const auto& c : run.Captures) failedCaptures += c.Held ? 0 : 1;
  // Counts the frames that ran, not those asked for: 1000 frames in 4 seconds give 250. With no
  // time measured it is 0 instead of a division by zero.
  const double fps = end.Seconds > 0 ? static_cast<double>(end.Frames) / end.Seconds : 0;
  if (o.Format == "json") {
    nlohmann::ordered_json j;
    j["program"] = "orvilen-run";
    j["version"] = ORVILEN_VERSION;
    j["frames"] = end.Frames;
    j["frames_asked"] = end.Asked;
    j["interrupted"] = end.Signal != 0;
    // Each inner pair begins with a string, which makes nlohmann build an object here, not an
    // array. With no frames in the figures both ends are null, while the Starts are still counted.
    j["covers"] = {{"first_frame", f.Frames ? nlohmann::ordered_json(f.FirstFrame) : nullptr},
                   {"last_frame", f.Frames ? nlohmann::ordered_json(f.LastFrame) : nullptr},
                   {"starts", run.Starts.size()}};
    j["frames_guided"] = f.Found;
    j["frames_recorded"] = f.Frames;
    j["rms_h"] = OrNull(f.RmsH());
    j["rms_v"] = OrNull(f.RmsV());
    j["rms_total"] = OrNull(f.RmsTotal());
    j["peak_h"] = OrNull(f.MaxH());
    j["peak_v"] = OrNull(f.MaxV());
    j["lost_at"] = f.LostAt;
    // Made an array explicitly, as are the captures and errors below: a default value would be
    // written as null, not [], when nothing is added.
    nlohmann::ordered_json starts = nlohmann::ordered_json::array();
    for (const auto& s : run.Starts)
      starts.push_back({{"frame", s.Frame},
                        {"seed", s.Seed ? nlohmann::ordered_json(*s.Seed) : nullptr},
                        {"ran", s.Ran}});
    j["starts"] = starts;
    nlohmann::ordered_json captures = nlohmann::ordered_json::array();
    for (const auto& c : run.Captures)
      captures.push_back({{"frame", c.Frame}, {"x", c.X}, {"y", c.Y}, {"held", c.Held}});
    j["captures"] = captures;
    j["captures_found_nothing"] = failedCaptures;
    j["failed_frames"] = run.FailedFrames;
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const auto& r : run.Reports)
      errors.push_back({{"frame", r.Frame}, {"message", r.Message}});
    j["errors"] = errors;
    AddLabSummary(run.Sim.Lab, j);
    return j.dump() + "\n";
  }
  const std::string none = "—";
  auto px = [&](const std::optional<double>& v) {
    return v ? Say(Tr("%1 px"), {Number(*v)}) : none;
  };
  auto peak = [&](const std::optional<uint32_t>& v) {
    return v ? Say(Tr("%1 px"), {std::to_string(*v)}) : none;
  };
  std::string text;
  text += Say(Tr("frames: %1"), {Decimal(end.Frames)});
  // Continues the line above, which is why the newline comes after it: "frames: 400 of 1000,
  // interrupted".
  if (end.Signal != 0) text += Say(Tr(" of %1, interrupted"), {Decimal(end.Asked)});
  text += "\n";
  if (f.Frames)
    text += Say(Tr("covers: frames %1 to %2, every Start (%3)\n"),
                {Decimal(f.FirstFrame), Decimal(f.LastFrame), Decimal(int64_t(run.Starts.size()))});
  else
    text += Say(Tr("covers: no guided frame, every Start (%1)\n"),
                {Decimal(int64_t(run.Starts.size()))});
  text += Say(Tr("frames guided: %1\n"), {Decimal(f.Found)});
  text += Say(Tr("rms h: %1\n"), {px(f.RmsH())});
  text += Say(Tr("rms v: %1\n"), {px(f.RmsV())});
  text += Say(Tr("rms total: %1\n"), {px(f.RmsTotal())});
  text += Say(Tr("peak h: %1\n"), {peak(f.MaxH())});
  text += Say(Tr("peak v: %1\n"), {peak(f.MaxV())});
  // Each frame brings its own leading space because the pattern has none after its colon: 12 and
  // 40 give "lost at frame: 12 40".
  std::string lost;
  for (int64_t frame : f.LostAt) lost += " " + Decimal(frame);
  text += Say(Tr("lost at frame:%1\n"), {lost.empty() ? std::string(" ") + Tr("none") : lost});
  if (failedCaptures > 0)
    text += Say(Tr("captures that found nothing: %1\n"), {Decimal(failedCaptures)});
  text += Say(Tr("failed frames: %1\n"), {Decimal(run.FailedFrames)});
  text += LabSummaryText(run.Sim.Lab);
  // The rate depends on elapsed time, so it differs between runs of the same session; NoFps keeps
  // it out of texts that are to be compared.
  if (!o.NoFps) text += Say(Tr("frames per second: %1\n"), {Number(fps)});
  return text;
}

// Run calls this before the first frame, so it describes what was asked for, not what happened.
std::vector<TGuidingSetting> CsvSettings(const TOptions& o, const TSession& session, bool replay) {
  std::vector<TGuidingSetting> s;
  s.push_back({"program", "orvilen-run"});
  s.push_back({"version", ORVILEN_VERSION});
  if (replay) {
    s.push_back({"source", "session"});
  } else {
    s.push_back({"source", "options"});
  }
  // Only the first Start gives the seed and boxes; without one the seed is empty and the session's
  // own boxes are used.
  const TSessionEvent* start = nullptr;
  for (const auto& e : session.Events)
    if (e.Action == TSessionAction::Start) {
      start = &e;
      break;
    }
  s.push_back({"seed", start && start->Seed ? std::to_string(*start->Seed) : std::string()});
  const TBoxes& boxes = start ? start->Boxes : session.Boxes;
  for (const TControlDesign& design : ControlDesigns()) {
    // Indexed by the control, not by its place in the table. A box without a value still writes
    // its key.
    const auto& value = boxes.Committed[static_cast<size_t>(design.Control)];
    s.push_back({std::string(design.SettingKey), value ? std::to_string(*value) : std::string()});
  }
  if (!replay) {
    s.push_back({"capture_at", o.CaptureAt ? std::to_string(*o.CaptureAt) : "none"});
    // An aimed capture is written as "star", since its point is not known until the run gets
    // there. A hold point without a capture is "none".
    s.push_back({"hold", !o.CaptureAt ? "none"
                         : o.Hold
                             ? std::to_string((*o.Hold)[0]) + "," + std::to_string((*o.Hold)[1])
                             : "star"});
  } else {
    int64_t starts = 0;
    for (const auto& e : session.Events) starts += e.Action == TSessionAction::Start ? 1 : 0;
    s.push_back({"starts", std::to_string(starts)});
    s.push_back({"events", std::to_string(session.Events.size())});
  }
  s.push_back({"frames", std::to_string(session.Frames)});
  return s;
}

}  // namespace orvilen::run
