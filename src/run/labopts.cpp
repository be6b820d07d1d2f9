#include "labopts.h"

#include <cstdio>

#include "lab/labsummary.h"
#include "orvilen/i18n.h"

namespace orvilen {

void AddLabOptions(CLI::App& app, TLabOptions& o, std::vector<CLI::Option*>& made) {
  lab::TLabSettings& s = o.Settings;
  auto number = [&](const char* name, double& field, const char* help) {
    CLI::Option* option = app.add_option(name, field, help)->group("Guiding lab");
    made.push_back(option);
    return option;
  };
  made.push_back(app.add_flag("--lab", s.On, Tr("Turn the guiding lab on (any lab option does)"))
                     ->group("Guiding lab"));
  number("--focal-mm", s.Optics.FocalMm, Tr("Focal length, mm (with --pixel-um: the scale)"))
      ->check(CLI::NonNegativeNumber);
  number("--pixel-um", s.Optics.PixelUm, Tr("Pixel size, µm; ″/px = 206.265 × µm / mm"))
      ->check(CLI::NonNegativeNumber);
  number("--exposure-s", s.ExposureS, Tr("Frame time, s (default 1 / --rate)"))
      ->check(CLI::NonNegativeNumber);
  made.push_back(app.add_option("--pe", o.PeriodicError,
                                Tr("Periodic error in RA: amplitude ″ (peak), period s, phase °; "
                                   "up to three harmonics, three numbers each"))
                     ->expected(3, 9)
                     ->group("Guiding lab"));
  number("--pae-arcmin", s.Mount.PolarErrorArcmin,
         Tr("Polar alignment error, ′: Dec drifts 0.2618 × PAE × cos δ ″ a minute"));
  number("--dec-deg", s.Mount.DeclinationDeg, Tr("Declination δ, °"))
      ->check(CLI::Range(-90.0, 90.0));
  number("--seeing", s.Mount.SeeingArcsec, Tr("Seeing: RMS ″ of the field's shift each frame"))
      ->check(CLI::NonNegativeNumber);
  number("--walk", s.Mount.WalkArcsecPerRootS, Tr("Random walk, ″ RMS over a second"))
      ->check(CLI::NonNegativeNumber);
  number("--bump", s.Mount.BumpArcsec, Tr("Size of a sudden bump, ″"))
      ->check(CLI::NonNegativeNumber);
  number("--bump-interval", s.Mount.BumpIntervalS, Tr("Mean time between bumps, s (0: none)"))
      ->check(CLI::NonNegativeNumber);
  number("--camera-angle", s.Mount.CameraAngleDeg, Tr("Angle of the camera's x from RA, °"));
  number("--backlash", s.Mount.BacklashArcsec, Tr("Dec backlash, ″"))
      ->check(CLI::NonNegativeNumber);
  number("--backlash-ms", o.BacklashMs,
         Tr("Dec backlash, ms at the guide rate (needs --guide-rate)"))
      ->check(CLI::NonNegativeNumber);
  number("--guide-rate", s.Mount.GuideRate,
         Tr("Guide rate, × sidereal: how far one frame's correction can go (0: no limit)"))
      ->check(CLI::NonNegativeNumber);
  made.push_back(app.add_option("--algorithm", o.Algorithm,
                                Tr("Guide algorithm: designed, hysteresis, resist, lowpass"))
                     ->check(CLI::IsMember({"designed", "hysteresis", "resist", "lowpass"}))
                     ->group("Guiding lab"));
  number("--aggressiveness", s.Guider.AggressivenessPct, Tr("Aggressiveness, % (default 100)"))
      ->check(CLI::NonNegativeNumber);
  number("--hysteresis", s.Guider.HysteresisPct, Tr("Hysteresis, % (default 0)"))
      ->check(CLI::Range(0.0, 100.0));
  number("--min-move", s.Guider.MinMovePx, Tr("Minimum move, px"))->check(CLI::NonNegativeNumber);
  number("--max-move", s.Guider.MaxMovePx, Tr("Maximum move a frame, px (0: no limit)"))
      ->check(CLI::NonNegativeNumber);
  made.push_back(
      app.add_option("--resist-frames", s.Guider.ResistFrames,
                     Tr("Resist switch: errors the same way before a reversal (default 3)"))
          ->check(CLI::Range(1, 100000))
          ->group("Guiding lab"));
  made.push_back(app.add_option("--lowpass-frames", s.Guider.LowPassFrames,
                                Tr("Low-pass: frames averaged (default 10)"))
                     ->check(CLI::Range(1, 100000))
                     ->group("Guiding lab"));
  made.push_back(app.add_flag("--guiding-off", s.Guider.GuidingOff,
                              Tr("Measure only: no corrections (a guiding assistant's run)"))
                     ->group("Guiding lab"));
}

lab::TLabSettings LabSettingsFromOptions(TLabOptions& o, const CLI::App& app) {
  lab::TLabSettings s = o.Settings;
  for (const CLI::Option* option : app.get_options())
    if (option->get_group() == "Guiding lab" && option->count() > 0) s.On = true;
  if (o.PeriodicError.size() % 3 != 0)
    throw CLI::ValidationError("--pe", Tr("takes three numbers a harmonic"));
  for (size_t i = 0; i + 2 < o.PeriodicError.size(); i += 3)
    s.Mount.PeriodicError[i / 3] = {o.PeriodicError[i], o.PeriodicError[i + 1],
                                    o.PeriodicError[i + 2]};
  if (!o.Algorithm.empty()) lab::AlgorithmFromName(o.Algorithm.c_str(), s.Guider.Algorithm);
  if (o.BacklashMs > 0) {
    if (!(s.Mount.GuideRate > 0))
      throw CLI::ValidationError("--backlash-ms", Tr("needs --guide-rate to turn into ″"));
    s.Mount.BacklashArcsec =
        o.BacklashMs / 1000.0 * s.Mount.GuideRate * lab::kSiderealArcsecPerSecond;
  }
  return s;
}

void AddLabSummary(const lab::TLab& lab, nlohmann::ordered_json& json) {
  if (!lab.On()) return;
  for (const lab::TSummaryValue& v : lab::LabSummary(lab)) json[v.Key] = v.Value;
}

std::string LabSummaryText(const lab::TLab& lab) {
  if (!lab.On()) return {};
  auto number = [](double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return std::string(text);
  };
  // A pixel figure and its arc-second twin on one line: "lab rms ra: 1.2 px (1.3 ″)".
  const std::vector<lab::TSummaryValue> values = lab::LabSummary(lab);
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    const lab::TSummaryValue& v = values[i];
    text += Tr(v.Text.c_str()) + std::string(": ") + number(v.Value) +
            (v.Unit.empty() ? "" : " " + std::string(Tr(v.Unit.c_str())));
    if (i + 1 < values.size() && values[i + 1].Text == v.Text) {
      ++i;
      text += " (" + number(values[i].Value) + " " + Tr(values[i].Unit.c_str()) + ")";
    }
    text += "\n";
  }
  return text;
}

}  // namespace orvilen
