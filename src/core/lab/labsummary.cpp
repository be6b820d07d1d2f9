/*
 * Flattens the lab's analysis and its truth figures into one list of named values for reports.
 * Both are fetched once, then a run of calls appends the rows, so the order of those calls is the
 * order of the list. Pixel figures go through a helper that adds an arc-second row when the scale
 * is positive, so the list is longer with a scale than without.
 */
#include "lab/labsummary.h"

#include "orvilen/i18n.h"

namespace orvilen::lab {

std::vector<TSummaryValue> LabSummary(const TLab& lab) {
  const TAnalysis a = lab.Analysis();
  const TTruthFigures t = lab.Truth();
  // The analysis' scale also converts the truth figures, so all the twins share one factor; at 0
  // no twin is listed, rather than a misleading 0 ″.
  const bool scaled = a.Scale > 0;
  std::vector<TSummaryValue> out;
  auto add = [&](const std::string& key, const std::string& text, const std::string& unit,
                 double value) {
    out.push_back({key, text, unit, value});
  };
  // A pixel figure and, with a scale, the same in arc-seconds.
  auto both = [&](const std::string& key, const std::string& text, double px, bool perMinute) {
    // With a scale of 2, 0.5 px under lab_rms_ra gives lab_rms_ra_px = 0.5, then lab_rms_ra_arcsec
    // = 1.
    add(key + (perMinute ? "_px_per_min" : "_px"), text,
        perMinute ? TrLater("px/min") : TrLater("px"), px);
    if (scaled)
      add(key + (perMinute ? "_arcsec_per_min" : "_arcsec"), text,
          perMinute ? TrLater("″/min") : "″", px * a.Scale);
  };
  // Listed even at 0, where it explains the absent twins.
  add("lab_scale_arcsec_per_px", TrLater("lab scale"), TrLater("″/px"), a.Scale);
  add("lab_frame_s", TrLater("lab frame time"), TrLater("s"), lab.FrameSeconds());
  add("lab_frames_analysed", TrLater("lab frames analysed"), "", static_cast<double>(a.Count));
  both("lab_rms_ra", TrLater("lab rms ra"), a.Ra.RmsPx, false);
  both("lab_rms_dec", TrLater("lab rms dec"), a.Dec.RmsPx, false);
  both("lab_rms_total", TrLater("lab rms total"), a.RmsTotalPx, false);
  both("lab_peak_ra", TrLater("lab peak ra"), a.Ra.PeakPx, false);
  both("lab_peak_dec", TrLater("lab peak dec"), a.Dec.PeakPx, false);
  both("lab_true_rms_h", TrLater("lab true rms h"), t.TrueH, false);
  both("lab_true_rms_v", TrLater("lab true rms v"), t.TrueV, false);
  both("lab_true_rms_total", TrLater("lab true rms total"), t.TrueTotal, false);
  both("lab_measurement_rms_h", TrLater("lab measurement rms h"), t.ErrorH, false);
  both("lab_measurement_rms_v", TrLater("lab measurement rms v"), t.ErrorV, false);
  both("lab_measurement_rms_total", TrLater("lab measurement rms total"), t.ErrorTotal, false);
  // The flag marks a rate: the key becomes lab_drift_ra_px_per_min.
  both("lab_drift_ra", TrLater("lab drift ra"), a.Ra.DriftPxPerMin, true);
  both("lab_drift_dec", TrLater("lab drift dec"), a.Dec.DriftPxPerMin, true);
  add("lab_pae_arcmin", TrLater("lab polar alignment error"), "′", a.PolarErrorArcmin);
  add("lab_period_s", TrLater("lab ra period"), TrLater("s"), a.PeriodS);
  both("lab_period_amplitude", TrLater("lab ra period amplitude"), a.PeriodAmplitudePx, false);
  add("lab_ra_oscillation", TrLater("lab ra oscillation"), "", a.RaOscillation);
  return out;
}

}  // namespace orvilen::lab
