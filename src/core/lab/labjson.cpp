/*
 * Converts the lab's settings to a JSON object and back. The plain numeric settings go through one
 * table of names and field accessors, so both directions use the same keys, while switches, the
 * algorithm, frame counts and harmonics are handled by hand. Reading starts from the defaults,
 * overwrites what the object names, and throws at the first bad entry, so the caller never
 * receives half-read settings.
 */
#include "lab/labjson.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvilen/i18n.h"

namespace orvilen::lab {

namespace {

using TJson = nlohmann::ordered_json;

// One table of the keys, read and written alike.
struct TNumberKey {
  const char* Name;
  // Returns a reference into the settings it is given, so one accessor serves for reading and for
  // assigning.
  std::function<double&(TLabSettings&)> Field;
};

// Built on the first call and shared afterwards. A numeric setting added here is both written and
// read without further code.
const std::vector<TNumberKey>& NumberKeys() {
  static const std::vector<TNumberKey> keys = {
      {"focal_mm", [](TLabSettings& s) -> double& { return s.Optics.FocalMm; }},
      {"pixel_um", [](TLabSettings& s) -> double& { return s.Optics.PixelUm; }},
      {"exposure_s", [](TLabSettings& s) -> double& { return s.ExposureS; }},
      {"pae_arcmin", [](TLabSettings& s) -> double& { return s.Mount.PolarErrorArcmin; }},
      {"dec_deg", [](TLabSettings& s) -> double& { return s.Mount.DeclinationDeg; }},
      {"seeing_arcsec", [](TLabSettings& s) -> double& { return s.Mount.SeeingArcsec; }},
      {"walk_arcsec", [](TLabSettings& s) -> double& { return s.Mount.WalkArcsecPerRootS; }},
      {"bump_arcsec", [](TLabSettings& s) -> double& { return s.Mount.BumpArcsec; }},
      {"bump_interval_s", [](TLabSettings& s) -> double& { return s.Mount.BumpIntervalS; }},
      {"camera_angle_deg", [](TLabSettings& s) -> double& { return s.Mount.CameraAngleDeg; }},
      {"backlash_arcsec", [](TLabSettings& s) -> double& { return s.Mount.BacklashArcsec; }},
      {"guide_rate", [](TLabSettings& s) -> double& { return s.Mount.GuideRate; }},
      {"aggressiveness", [](TLabSettings& s) -> double& { return s.Guider.AggressivenessPct; }},
      {"hysteresis", [](TLabSettings& s) -> double& { return s.Guider.HysteresisPct; }},
      {"min_move_px", [](TLabSettings& s) -> double& { return s.Guider.MinMovePx; }},
      {"max_move_px", [](TLabSettings& s) -> double& { return s.Guider.MaxMovePx; }},
  };
  return keys;
}

[[noreturn]] void Bad(const std::string& what) {
  throw std::invalid_argument(Subst(Tr("\"lab\": %1"), {what}));
}

// Whole numbers are accepted too and become doubles. The key serves only to name the culprit in
// the message.
double Number(const TJson& value, const std::string& key) {
  if (!value.is_number()) Bad(Subst(Tr("\"%1\" is not a number"), {key}));
  const double number = value.get<double>();
  if (!std::isfinite(number)) Bad(Subst(Tr("\"%1\" is not finite"), {key}));
  return number;
}

}  // namespace

TJson LabJson(const TLabSettings& settings) {
  // The accessors take non-const settings, so they work on a copy.
  TLabSettings s = settings;
  TJson json = TJson::object();
  json["on"] = s.On;
  // The ordered JSON type keeps insertion order, so the keys come out in table order after "on".
  for (const TNumberKey& key : NumberKeys()) json[key.Name] = key.Field(s);
  json["pe"] = TJson::array();
  // Each harmonic becomes its own three-number list, in the order LabFromJson reads it back.
  for (const THarmonic& h : s.Mount.PeriodicError)
    json["pe"].push_back({h.AmplitudeArcsec, h.PeriodS, h.PhaseDeg});
  json["algorithm"] = AlgorithmName(s.Guider.Algorithm);
  json["resist_frames"] = s.Guider.ResistFrames;
  json["lowpass_frames"] = s.Guider.LowPassFrames;
  json["guiding_off"] = s.Guider.GuidingOff;
  return json;
}

TLabSettings LabFromJson(const TJson& json) {
  if (!json.is_object()) Bad(Tr("not an object"));
  TLabSettings s;
  for (const auto& [key, value] : json.items()) {
    bool known = false;
    for (const TNumberKey& k : NumberKeys())
      if (key == k.Name) {
        k.Field(s) = Number(value, key);
        known = true;
      }
    // Table keys are finished here; without this they would fall through to the unknown-key error.
    if (known) continue;
    if (key == "on" || key == "guiding_off") {
      if (!value.is_boolean()) Bad(Subst(Tr("\"%1\" is not true or false"), {key}));
      (key == "on" ? s.On : s.Guider.GuidingOff) = value.get<bool>();
    } else if (key == "algorithm") {
      // The type test comes first, so the string is extracted only from a string value.
      if (!value.is_string() ||
          !AlgorithmFromName(value.get<std::string>().c_str(), s.Guider.Algorithm))
        Bad(Tr("\"algorithm\" is none of designed, hysteresis, resist, lowpass"));
    } else if (key == "resist_frames" || key == "lowpass_frames") {
      // The range is checked in 64 bits before the narrowing below. A value written as 3.0 is a
      // floating-point number in JSON and is refused.
      if (!value.is_number_integer() || value.get<int64_t>() < 1 || value.get<int64_t>() > 100000)
        Bad(Subst(Tr("\"%1\" is not a whole number from %2 to %3"), {key, "1", "100000"}));
      (key == "resist_frames" ? s.Guider.ResistFrames : s.Guider.LowPassFrames) =
          static_cast<int32_t>(value.get<int64_t>());
    } else if (key == "pe") {
      // The limit of 3 also bounds the index into PeriodicError below.
      if (!value.is_array() || value.size() > 3)
        Bad(Tr("\"pe\" is not a list of up to 3 harmonics"));
      for (size_t i = 0; i < value.size(); ++i) {
        const TJson& h = value.at(i);
        if (!h.is_array() || h.size() != 3) Bad(Tr("a harmonic is not [amplitude, period, phase]"));
        // Harmonics are filled from the front, and those the list does not reach keep their
        // defaults: [[5, 480, 0]] sets only the first.
        s.Mount.PeriodicError[i] = {Number(h.at(0), "pe"), Number(h.at(1), "pe"),
                                    Number(h.at(2), "pe")};
      }
    } else {
      // Refusing unknown keys makes a misspelled setting an error instead of a silent default.
      Bad(Subst(Tr("unknown key \"%1\""), {key}));
    }
  }
  return s;
}

}  // namespace orvilen::lab
