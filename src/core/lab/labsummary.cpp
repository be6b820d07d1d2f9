#include "lab/labsummary.h"

namespace orvilen::lab {

std::vector<TSummaryValue> LabSummary(const TLab& lab) {
  const TAnalysis a = lab.Analysis();
  const TTruthFigures t = lab.Truth();
  const bool scaled = a.Scale > 0;
  std::vector<TSummaryValue> out;
  auto add = [&](const std::string& key, const std::string& text, const std::string& unit,
                 double value) {
    out.push_back({key, text, unit, value});
  };
  // A pixel figure and, with a scale, the same in arc-seconds.
  auto both = [&](const std::string& key, const std::string& text, double px, bool perMinute) {
    add(key + (perMinute ? "_px_per_min" : "_px"), text, perMinute ? "px/min" : "px", px);
    if (scaled)
      add(key + (perMinute ? "_arcsec_per_min" : "_arcsec"), text, perMinute ? "″/min" : "″",
          px * a.Scale);
  };
  add("lab_scale_arcsec_per_px", "lab scale", "″/px", a.Scale);
  add("lab_frame_s", "lab frame time", "s", lab.FrameSeconds());
  add("lab_frames_analysed", "lab frames analysed", "", static_cast<double>(a.Count));
  both("lab_rms_ra", "lab rms ra", a.Ra.RmsPx, false);
  both("lab_rms_dec", "lab rms dec", a.Dec.RmsPx, false);
  both("lab_rms_total", "lab rms total", a.RmsTotalPx, false);
  both("lab_peak_ra", "lab peak ra", a.Ra.PeakPx, false);
  both("lab_peak_dec", "lab peak dec", a.Dec.PeakPx, false);
  both("lab_true_rms_h", "lab true rms h", t.TrueH, false);
  both("lab_true_rms_v", "lab true rms v", t.TrueV, false);
  both("lab_true_rms_total", "lab true rms total", t.TrueTotal, false);
  both("lab_measurement_rms_h", "lab measurement rms h", t.ErrorH, false);
  both("lab_measurement_rms_v", "lab measurement rms v", t.ErrorV, false);
  both("lab_measurement_rms_total", "lab measurement rms total", t.ErrorTotal, false);
  both("lab_drift_ra", "lab drift ra", a.Ra.DriftPxPerMin, true);
  both("lab_drift_dec", "lab drift dec", a.Dec.DriftPxPerMin, true);
  add("lab_pae_arcmin", "lab polar alignment error", "′", a.PolarErrorArcmin);
  add("lab_period_s", "lab ra period", "s", a.PeriodS);
  both("lab_period_amplitude", "lab ra period amplitude", a.PeriodAmplitudePx, false);
  add("lab_ra_oscillation", "lab ra oscillation", "", a.RaOscillation);
  return out;
}

}  // namespace orvilen::lab
