/*
 * Declares the guiding lab's command line options, turns what was parsed into the lab's settings,
 * and formats the lab's figures for the summary. AddLabOptions ties most options straight to
 * fields of Settings; the periodic error, the algorithm and the backlash in milliseconds wait in
 * fields of their own until LabSettingsFromOptions, called after parsing, checks or converts them.
 * The two summary functions read the same list from LabSummary and write nothing when the lab is
 * off.
 */
#include "labopts.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "lab/labsummary.h"
#include "orvilen/i18n.h"

namespace orvilen {

namespace {

// A finite number in [low, high]: CLI::Range and CLI::NonNegativeNumber pass "nan", which no
// session file can hold, and the latter's message writes out the largest double.  The help
// shows `description` as CLI11's own checks do.
CLI::Validator Within(double low, double high, const std::string& description) {
  // The lambda copies both bounds, since the validator outlives this call. CLI11 takes an empty
  // string as a pass and any other as the error's text.
  return CLI::Validator(
      [=](std::string& input) {
        double value = 0;
        // The bounds may be infinite, so isfinite has to be asked for itself: "inf" would pass
        // value <= high.
        if (CLI::detail::lexical_cast(input, value) && std::isfinite(value) && value >= low &&
            value <= high)
          return std::string();
        if (std::isinf(low) && std::isinf(high))
          return Subst(Tr("\"%1\" is not a finite number"), {input});
        if (low == 0 && std::isinf(high))
          return Subst(Tr("\"%1\" is not a number of zero or more"), {input});
        std::ostringstream lo, hi;
        lo << low;
        hi << high;
        return Subst(Tr("\"%1\" is not a number from %2 to %3"), {input, lo.str(), hi.str()});
      },
      description);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// The empty description adds nothing to the value's name in the help, whereas NONNEGATIVE follows
// it after a colon and is a label of TCliFormatter.
const CLI::Validator kFinite = Within(-kInf, kInf, "");
const CLI::Validator kNonNegative = Within(0, kInf, "NONNEGATIVE");

}  // namespace

void AddLabOptions(CLI::App& app, TLabOptions& o, std::vector<CLI::Option*>& made) {
  lab::TLabSettings& s = o.Settings;
  auto number = [&](const char* name, double& field, const char* help) {
    // CLI11 keeps a reference to the field, so the TLabOptions must outlive parsing. The group
    // name stays in English here: it is compared later, and the formatter translates it.
    CLI::Option* option = app.add_option(name, field, help)->group("Guiding lab");
    made.push_back(option);
    return option;
  };
  made.push_back(app.add_flag("--lab", s.On, Tr("Turn the guiding lab on (any lab option does)"))
                     ->group("Guiding lab"));
  number("--focal-mm", s.Optics.FocalMm, Tr("Focal length, mm (with --pixel-um: the scale)"))
      ->check(kNonNegative);
  number("--pixel-um", s.Optics.PixelUm, Tr("Pixel size, µm; ″/px = 206.265 × µm / mm"))
      ->check(kNonNegative);
  number("--exposure-s", s.ExposureS, Tr("Frame time, s (default 1 / --rate)"))
      ->check(kNonNegative);
  // expected(3, 9) also lets 4, 5, 7 or 8 numbers through; LabSettingsFromOptions refuses those.
  made.push_back(app.add_option("--pe", o.PeriodicError,
                                Tr("Periodic error in RA: amplitude ″ (peak), period s, phase °; "
                                   "up to three harmonics, three numbers each"))
                     ->expected(3, 9)
                     ->check(kFinite)
                     ->group("Guiding lab"));
  number("--pae-arcmin", s.Mount.PolarErrorArcmin,
         Tr("Polar alignment error, ′: Dec drifts 0.2618 × PAE × cos δ ″ a minute"))
      ->check(kFinite);
  // The description has the form TypePart's pattern reads, so the help can translate it; another
  // spelling would stay English.
  number("--dec-deg", s.Mount.DeclinationDeg, Tr("Declination δ, °"))
      ->check(Within(-90, 90, "FLOAT in [-90 - 90]"));
  number("--seeing", s.Mount.SeeingArcsec, Tr("Seeing: RMS ″ of the field's shift each frame"))
      ->check(kNonNegative);
  number("--walk", s.Mount.WalkArcsecPerRootS, Tr("Random walk, ″ RMS over a second"))
      ->check(kNonNegative);
  number("--bump", s.Mount.BumpArcsec, Tr("Size of a sudden bump, ″"))->check(kNonNegative);
  number("--bump-interval", s.Mount.BumpIntervalS, Tr("Mean time between bumps, s (0: none)"))
      ->check(kNonNegative);
  number("--camera-angle", s.Mount.CameraAngleDeg, Tr("Angle of the camera's x from RA, °"))
      ->check(kFinite);
  number("--backlash", s.Mount.BacklashArcsec, Tr("Dec backlash, ″"))->check(kNonNegative);
  // Kept apart from Settings, as the guide rate that turns it into arc-seconds may come later on
  // the command line.
  number("--backlash-ms", o.BacklashMs,
         Tr("Dec backlash, ms at the guide rate (needs --guide-rate)"))
      ->check(kNonNegative);
  number("--guide-rate", s.Mount.GuideRate,
         Tr("Guide rate, × sidereal: how far one frame's correction can go (0: no limit)"))
      ->check(kNonNegative);
  made.push_back(app.add_option("--algorithm", o.Algorithm,
                                Tr("Guide algorithm: designed, hysteresis, resist, lowpass"))
                     ->check(CLI::IsMember({"designed", "hysteresis", "resist", "lowpass"}))
                     ->group("Guiding lab"));
  number("--aggressiveness", s.Guider.AggressivenessPct, Tr("Aggressiveness, % (default 100)"))
      ->check(kNonNegative);
  number("--hysteresis", s.Guider.HysteresisPct, Tr("Hysteresis, % (default 0)"))
      ->check(Within(0, 100, "FLOAT in [0 - 100]"));
  number("--min-move", s.Guider.MinMovePx, Tr("Minimum move, px"))->check(kNonNegative);
  number("--max-move", s.Guider.MaxMovePx, Tr("Maximum move a frame, px (0: no limit)"))
      ->check(kNonNegative);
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
  // Being given is what counts, not the value: --seeing 0 turns the lab on too.
  for (const CLI::Option* option : app.get_options())
    if (option->get_group() == "Guiding lab" && option->count() > 0) s.On = true;
  if (o.PeriodicError.size() % 3 != 0)
    throw CLI::ValidationError("--pe", Tr("takes three numbers a harmonic"));
  // Six numbers fill harmonics 0 and 1, from i = 0 and i = 3. The limit of nine at parsing keeps
  // the index at 2 or below.
  for (size_t i = 0; i + 2 < o.PeriodicError.size(); i += 3)
    s.Mount.PeriodicError[i / 3] = {o.PeriodicError[i], o.PeriodicError[i + 1],
                                    o.PeriodicError[i + 2]};
  // IsMember has already refused unknown names at parsing; with no name given the algorithm in
  // Settings stays.
  if (!o.Algorithm.empty()) lab::AlgorithmFromName(o.Algorithm.c_str(), s.Guider.Algorithm);
  // A positive time replaces a --backlash given as well; zero leaves that as it is.
  if (o.BacklashMs > 0) {
    if (!(s.Mount.GuideRate > 0))
      throw CLI::ValidationError("--backlash-ms", Tr("needs --guide-rate to turn into ″"));
    // For 200 ms at a guide rate of 0.5 this is 0.2 × 0.5 = 0.1 times the sidereal arc-seconds per
    // second.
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
    // Twins are found by equal Text in neighbouring values, so the order LabSummary gives matters.
    // The extra ++i uses up the second value, which would otherwise get a line of its own as well.
    if (i + 1 < values.size() && values[i + 1].Text == v.Text) {
      ++i;
      text += " (" + number(values[i].Value) + " " + Tr(values[i].Unit.c_str()) + ")";
    }
    text += "\n";
  }
  return text;
}

}  // namespace orvilen
