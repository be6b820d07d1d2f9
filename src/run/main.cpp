// orvilen-run: replays a session file, or runs one made from options, frames back to back, and
// writes the guiding CSV, a summary and on request the session.  Exit 0 when it ran, 1 when a
// step failed as it would have in the window, 2 for bad options or a bad file.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "orvilen/guiding.h"
#include "orvilen/guidingcsv.h"
#include "orvilen/session.h"
#include "orvilen/sessionfile.h"

using namespace orvilen;

namespace {

constexpr int kRan = 0, kFailed = 1, kBadInput = 2;

struct TOptions {
  std::string Session;
  std::optional<int64_t> Rate, Stars, SkyWidth, SkyHeight, Speed, Flicker;
  std::optional<int64_t> CameraWidth, CameraHeight, CameraX, CameraY;
  std::optional<uint32_t> Seed;
  int64_t Frames = 1000;
  std::optional<int64_t> CaptureAt;
  std::vector<int32_t> Hold;
  std::string Csv, Summary = "-", Format = "text", SaveSession;
  bool Sums = false, NoFps = false, DrawAll = false;
};

// A run made from the options: the window's defaults with the values given, Start at once with
// the seed, and a capture after the given frame at the hold point, or at the star nearest the
// camera image's middle when no point is given.
TSession SessionFromOptions(const TOptions& o) {
  TSession session;
  auto set = [&](TControl c, const std::optional<int64_t>& v) {
    if (v) session.Boxes.Committed[static_cast<size_t>(c)] = *v;
  };
  set(TControl::cxSpinEdit1, o.Rate);
  set(TControl::cxSpinEdit2, o.Stars);
  set(TControl::cxSpinEdit3, o.SkyWidth);
  set(TControl::cxSpinEdit4, o.SkyHeight);
  set(TControl::cxSpinEdit5, o.Speed);
  set(TControl::cxSpinEdit6, o.Flicker);
  set(TControl::camera_h, o.CameraWidth);
  set(TControl::camera_v, o.CameraHeight);
  set(TControl::camera_pos_h, o.CameraX);
  set(TControl::camera_pos_v, o.CameraY);
  TSessionEvent start;
  start.Action = TSessionAction::Start;
  start.Boxes = session.Boxes;
  start.Seed = o.Seed.value_or(1);
  session.Events.push_back(start);
  session.Frames = o.Frames;
  return session;
}

void WriteText(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::cout << text << std::flush;
    return;
  }
  // Through a file beside it, renamed when whole: a run stopped halfway leaves the old one.
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temp);
  }
  std::filesystem::rename(temp, path);
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string SummaryText(const TSessionRun& run, const TOptions& o, double fps) {
  const auto frames = run.Sim.Guiding.Frames();
  const TGuidingStats stats = run.Sim.Guiding.Stats(frames.size());
  std::vector<int64_t> losses;
  for (const auto& f : frames)
    if (f.Events & kLost) losses.push_back(f.Frame);
  if (o.Format == "json") {
    nlohmann::ordered_json j;
    j["frames"] = run.Player.FramesRun();
    j["frames_guided"] = stats.Count;
    j["rms_h"] = stats.RmsH;
    j["rms_v"] = stats.RmsV;
    j["rms_total"] = stats.RmsTotal;
    j["peak_h"] = stats.PeakH;
    j["peak_v"] = stats.PeakV;
    j["lost_at"] = losses;
    j["failed_frames"] = run.FailedFrames;
    return j.dump() + "\n";
  }
  std::string text;
  text += "frames: " + std::to_string(run.Player.FramesRun()) + "\n";
  text += "frames guided: " + std::to_string(stats.Count) + "\n";
  text += "rms h: " + Number(stats.RmsH) + " px\n";
  text += "rms v: " + Number(stats.RmsV) + " px\n";
  text += "rms total: " + Number(stats.RmsTotal) + " px\n";
  text += "peak h: " + std::to_string(stats.PeakH) + " px\n";
  text += "peak v: " + std::to_string(stats.PeakV) + " px\n";
  text += "lost at frame:";
  if (losses.empty()) text += " none";
  for (int64_t f : losses) text += " " + std::to_string(f);
  text += "\nfailed frames: " + std::to_string(run.FailedFrames) + "\n";
  if (!o.NoFps) text += "frames per second: " + Number(fps) + "\n";
  return text;
}

int Run(const TOptions& o) {
  TSession session;
  const bool replay = !o.Session.empty();
  if (replay) {
    std::ifstream in(o.Session, std::ios::binary);
    if (!in) {
      std::cerr << "orvilen-run: " << o.Session << ": cannot be opened\n";
      return kBadInput;
    }
    session = ReadSession(in, o.Session);
  } else {
    session = SessionFromOptions(o);
  }
  TSessionRun run(session);
  run.Player.EndWhenStopped = !replay;
  bool captured = !o.CaptureAt || replay;
  // With no picture asked for, frames draw only what guiding reads; a capture that aims at a star
  // reads the camera image, so it is drawn until then.
  const bool picturesRead = o.DrawAll || o.Sums || !session.Checks.empty();
  const bool aims = !captured && o.Hold.size() != 2;
  run.Sim.DrawOnlyWhatGuidingReads(!picturesRead && !aims);
  // What the run adds to the session: a capture when it falls due, the frames' hashes.
  auto before = [&] {
    if (!captured && run.Player.FramesRun() == *o.CaptureAt) {
      captured = true;
      TSessionEvent hold;
      hold.Frame = *o.CaptureAt;
      hold.Action = TSessionAction::Hold;
      if (o.Hold.size() == 2) {
        hold.X = o.Hold[0], hold.Y = o.Hold[1];
      } else if (const auto at = AimAtStar(run.Sim.CameraImage)) {
        hold.X = at->X, hold.Y = at->Y;
      } else {
        hold.X = Numeric(run.Controls, TControl::hold_h);
        hold.Y = Numeric(run.Controls, TControl::hold_v);
        std::cerr << "orvilen-run: no star shows in the camera image after frame " << *o.CaptureAt
                  << "; the capture is at the hold point " << hold.X << " " << hold.Y << "\n";
      }
      session.Events.push_back(hold);
      TSessionEvent capture;
      capture.Frame = *o.CaptureAt;
      capture.Action = TSessionAction::Capture;
      session.Events.push_back(capture);
      run.Sim.DrawOnlyWhatGuidingReads(!picturesRead);
    }
  };
  std::vector<TFrameCheck> sums;
  const auto began = std::chrono::steady_clock::now();
  try {
    run.RunAll(before, [&] {
      if (o.Sums) sums.push_back({run.Player.FramesRun(), PictureSums(run.Sim), 0});
    });
  } catch (const TSessionMismatch& e) {
    std::cerr << "orvilen-run: " << o.Session << ":" << e.Line << ": " << e.what() << "\n";
    return kBadInput;
  } catch (const TSessionError& e) {
    std::cerr << "orvilen-run: " << (replay ? o.Session + ": " : "") << e.what() << "\n";
    return kBadInput;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double fps = seconds > 0 ? static_cast<double>(run.Player.FramesRun()) / seconds : 0;

  for (const auto& report : run.Reports)
    std::cerr << "orvilen-run: frame " << report.Frame << ": " << report.Message << "\n";
  if (!o.Csv.empty()) {
    std::ostringstream csv;
    const auto settings = GuidingSettings(run.Controls, run.Sim.SkyWidth, run.Sim.SkyHeight);
    WriteGuidingCsv(csv, run.Sim.Guiding.Frames(), settings);
    WriteText(o.Csv, csv.str());
  }
  if (o.Sums) session.Checks = std::move(sums);
  if (!o.SaveSession.empty()) WriteText(o.SaveSession, SessionText(session));
  if (o.Summary != "none") WriteText(o.Summary, SummaryText(run, o, fps));
  return run.Reports.empty() ? kRan : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Replays an Orvilen session, or runs one from options, without the window."};
  TOptions o;
  auto* session =
      app.add_option("session", o.Session, "A session file to replay")->check(CLI::ExistingFile);
  std::vector<CLI::Option*> made;
  made.push_back(app.add_option("--rate", o.Rate, "Frames a second (cxSpinEdit1)"));
  made.push_back(app.add_option("--stars", o.Stars, "Number of stars (cxSpinEdit2)"));
  made.push_back(app.add_option("--sky-width", o.SkyWidth, "Sky width (cxSpinEdit3)"));
  made.push_back(app.add_option("--sky-height", o.SkyHeight, "Sky height (cxSpinEdit4)"));
  made.push_back(app.add_option("--speed", o.Speed, "Star speed (cxSpinEdit5)"));
  made.push_back(app.add_option("--flicker", o.Flicker, "Flicker intensity (cxSpinEdit6)"));
  made.push_back(app.add_option("--camera-width", o.CameraWidth, "Camera width (camera_h)"));
  made.push_back(app.add_option("--camera-height", o.CameraHeight, "Camera height (camera_v)"));
  made.push_back(app.add_option("--camera-x", o.CameraX, "Camera field's left (camera_pos_h)"));
  made.push_back(app.add_option("--camera-y", o.CameraY, "Camera field's top (camera_pos_v)"));
  made.push_back(app.add_option("--seed", o.Seed, "The seed Start draws (default 1)"));
  made.push_back(app.add_option("--frames", o.Frames, "Frames to run (default 1000)")
                     ->check(CLI::NonNegativeNumber));
  made.push_back(
      app.add_option("--capture-at", o.CaptureAt, "Capture after this frame (0: before the first)")
          ->check(CLI::NonNegativeNumber));
  made.push_back(app.add_option("--hold", o.Hold,
                                "The capture's hold point X Y in the camera "
                                "image (default: the star nearest its middle)")
                     ->expected(2));
  for (CLI::Option* option : made) option->excludes(session);
  app.add_option("--csv", o.Csv, "Write the guiding CSV here (- for standard output)");
  app.add_option("--summary", o.Summary, "Write the summary here (default -, none for none)");
  app.add_option("--format", o.Format, "The summary as text or json")
      ->check(CLI::IsMember({"text", "json"}));
  app.add_option("--save-session", o.SaveSession, "Write the session, to open in the window");
  app.add_flag("--sums", o.Sums, "Record the pictures' hashes of every frame in the saved session");
  app.add_flag("--no-fps", o.NoFps, "Leave the frames per second out of the text summary");
  app.add_flag("--draw-all", o.DrawAll,
               "Draw every picture of every frame, as the window does, even when none is asked "
               "for (slower; the outputs are the same)");
  try {
    app.parse(argc, argv);
    if (!o.Hold.empty() && !o.CaptureAt) throw CLI::RequiresError("--hold", "--capture-at");
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "orvilen-run: " << e.what() << "\n"
              << "Run with --help for the options.\n";
    return kBadInput;
  }
  try {
    return Run(o);
  } catch (const std::exception& e) {
    std::cerr << "orvilen-run: " << e.what() << "\n";
    return kBadInput;
  }
}
