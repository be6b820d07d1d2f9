/*
 * Runs the simulated mount and guider frame by frame and records what was measured beside what was
 * true. Start fixes the settings; then BeginFrame moves the sky and yields the camera's place,
 * Captured picks the star to follow, and Guided turns the measured offset into a mount movement.
 * The pointing is the sum of Base_, Error_ and Corrections_, kept in fractions of a pixel and
 * rounded only for the boxes. Truth and Analysis read the recorded frames afterwards.
 */
#include "lab/lab.h"

#include <algorithm>
#include <cmath>

#include "orvilen/arith.h"

namespace orvilen::lab {

namespace {

int32_t Rounded(double value) {
  // The negated comparison also rejects NaN, before any conversion to an integer.
  if (!(std::abs(value) < 2147483648.0)) throw TError(kRangeCheckError);
  return Narrow32(RoundHalfEven(value));
}

}  // namespace

void TLab::Start(uint32_t seed, double intervalMs) {
  Run_ = Settings;
  // The first usable source wins: the exposure, else the interval (500 ms gives 0.5 s), else 0,
  // which puts every frame at time 0.
  FrameSeconds_ = Run_.ExposureS > 0 && std::isfinite(Run_.ExposureS)
                      ? Run_.ExposureS
                      : (intervalMs > 0 && std::isfinite(intervalMs) ? intervalMs / 1000.0 : 0);
  Mount_.Start(Run_.Mount, seed);
  Ra_ = TAxisGuider(Run_.Guider);
  Dec_ = TAxisGuider(Run_.Guider);
  // Converted to pixels because the Dec corrections passed through it are in pixels. ModelScale
  // reads Run_, so Run_ must be set first.
  Backlash_ = TBacklash(Run_.Mount.BacklashArcsec / ModelScale());
  Angle_ = TCameraAngle(Run_.Mount.CameraAngleDeg);
  Base_ = {};
  Error_ = {};
  Corrections_ = {};
  ImagePointing_ = {};
  Written_.reset();
  Drawn_.clear();
  Held_.reset();
  Frames_.clear();
}

std::optional<std::array<int32_t, 2>> TLab::BeginFrame(
    int64_t frame, std::optional<std::array<int32_t, 2>> committed, const TStars& stars) {
  // The mount and the star centres advance before the early return, so they stay current in a
  // frame whose camera place cannot be read.
  const double t = static_cast<double>(frame) * FrameSeconds_;
  const TVec2 sky = Mount_.Advance(t, FrameSeconds_);
  const TVec2 camera = Angle_.ToCamera({sky.X / ModelScale(), sky.Y / ModelScale()});
  Error_ = {camera.X, camera.Y};
  Drawn_.resize(stars.size());
  for (size_t i = 0; i < stars.size(); ++i) Drawn_[i] = {stars[i].X, stars[i].Y};
  if (!committed) return std::nullopt;
  // Only the difference from the last written place is added, so an untouched camera keeps its
  // sub-pixel part. If the lab wrote 100 and the boxes now hold 105, Base_ grows by 5.
  for (int axis = 0; axis < 2; ++axis) {
    // The user's move of the camera moves where it points.
    if (!Written_)
      Base_[axis] = (*committed)[axis];
    else
      Base_[axis] += static_cast<double>((*committed)[axis]) - (*Written_)[axis];
    ImagePointing_[axis] = Base_[axis] + Error_[axis] + Corrections_[axis];
  }
  Written_ = std::array<int32_t, 2>{Rounded(ImagePointing_[0]), Rounded(ImagePointing_[1])};
  return Written_;
}

void TLab::Captured(std::array<int32_t, 2> lock, int64_t columns, int64_t rows, int32_t frameW,
                    int32_t frameH, std::optional<std::array<int32_t, 2>> camera,
                    const TStars& stars) {
  Lock_ = lock;
  // Fresh guiders drop the previous star's errors and last correction; the backlash state carries
  // on, as the mount itself has not changed.
  Ra_ = TAxisGuider(Run_.Guider);
  Dec_ = TAxisGuider(Run_.Guider);
  Held_.reset();
  // Drawn_ and stars are read with the same index below, so their sizes must agree. Without a held
  // star the frames that follow have no truth.
  if (!camera || Drawn_.size() != stars.size()) return;
  // The frame's pixel x shows the sky at camera + (x − 1) × w / (w − 1).
  FrameScale_ = {frameW > 1 ? (frameW - 1.0) / frameW : 1.0,
                 frameH > 1 ? (frameH - 1.0) / frameH : 1.0};
  const double cx = lock[0] + static_cast<double>((columns - 1) / 2);
  const double cy = lock[1] + static_cast<double>((rows - 1) / 2);
  // With a camera at 50, a frame 101 wide and a box centre at 51, the sky place is 50 + 50 × 101 /
  // 100 = 100.5.
  const double sx = (*camera)[0] + (cx - 1) / FrameScale_[0];
  const double sy = (*camera)[1] + (cy - 1) / FrameScale_[1];
  // The star painted last over that point is the one the capture saw; else the nearest near it.
  std::optional<size_t> nearest;
  double nearestDistance = 0;
  for (size_t i = 0; i < Drawn_.size(); ++i) {
    const double dx = Drawn_[i].X - sx, dy = Drawn_[i].Y - sy;
    const double distance = std::sqrt(dx * dx + dy * dy);
    const double radius = stars[i].Radius;
    if (distance <= radius + 1) Held_ = i;
    if (distance <= radius + 3 && (!nearest || distance < nearestDistance)) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  if (!Held_) Held_ = nearest;
  if (!Held_) return;
  // Against the pointing the capture's frame was cut at: the last frame's, moved by its guiding.
  for (int axis = 0; axis < 2; ++axis) {
    const double pointing = Base_[axis] + Error_[axis] + Corrections_[axis];
    const double star = axis == 0 ? Drawn_[*Held_].X : Drawn_[*Held_].Y;
    Reference_[axis] = star - pointing;
  }
}

// Needs BeginFrame to have run for the same frame, since it uses that frame's star centres, mount
// error and image pointing.
TLabStep TLab::Guided(int64_t frame, bool found, std::array<int32_t, 2> foundAt) {
  TLabFrame row;
  row.Frame = frame;
  row.TimeS = static_cast<double>(frame) * FrameSeconds_;
  row.Found = found;
  row.PointingH = ImagePointing_[0];
  row.PointingV = ImagePointing_[1];
  TLabStep step;
  if (found) {
    row.MeasuredH = Sub32(foundAt[0], Lock_[0]);
    row.MeasuredV = Sub32(foundAt[1], Lock_[1]);
  }
  if (Held_ && *Held_ < Drawn_.size()) {
    row.HasTruth = true;
    // The image was taken at ImagePointing_, before this step's correction. With the star at 100,
    // a pointing of 40 at the capture leaves a reference of 60; a pointing of 38.5 now gives a
    // true offset of 1.5, before the frame scale.
    row.TrueH = (Drawn_[*Held_].X - ImagePointing_[0] - Reference_[0]) * FrameScale_[0];
    row.TrueV = (Drawn_[*Held_].Y - ImagePointing_[1] - Reference_[1]) * FrameScale_[1];
  }
  // A lost star leaves the guiders and the corrections as they were, but the row is still recorded
  // and the camera place still written.
  if (found) {
    const TVec2 error =
        Angle_.ToSky({static_cast<double>(row.MeasuredH), static_cast<double>(row.MeasuredV)});
    double ra = Ra_.Correction(error.X);
    double dec = Dec_.Correction(error.Y);
    // The guide rate: how far the axis can go in one frame's time.
    if (Run_.Mount.GuideRate > 0) {
      const double reach =
          Run_.Mount.GuideRate * kSiderealArcsecPerSecond * FrameSeconds_ / ModelScale();
      ra = std::clamp(ra, -reach, reach);
      dec = std::clamp(dec, -reach, reach);
    }
    row.CorrectionRa = ra;
    row.CorrectionDec = dec;
    row.MovedRa = ra;
    // Only Dec passes through the backlash. The row keeps both the correction sent and the
    // movement made, and the pointing takes only the movement.
    row.MovedDec = Backlash_.Move(dec);
    const TVec2 moved = Angle_.ToCamera({row.MovedRa, row.MovedDec});
    Corrections_[0] += moved.X;
    Corrections_[1] += moved.Y;
  }
  const double h = Base_[0] + Error_[0] + Corrections_[0];
  const double v = Base_[1] + Error_[1] + Corrections_[1];
  step.ErrorH = row.MeasuredH;
  step.ErrorV = row.MeasuredV;
  step.CameraH = Rounded(h);
  step.CameraV = Rounded(v);
  // Remembered so that the next BeginFrame does not take the lab's own move for the user's.
  Written_ = std::array<int32_t, 2>{step.CameraH, step.CameraV};
  step.HasTruth = row.HasTruth;
  step.TrueH = row.TrueH;
  step.TrueV = row.TrueV;
  // Trimming a whole block at 200000 frames, down to 100000, avoids shifting the vector on every
  // frame.
  if (Frames_.size() >= 2 * kKeptFrames)
    Frames_.erase(Frames_.begin(), Frames_.begin() + static_cast<std::ptrdiff_t>(kKeptFrames));
  Frames_.push_back(row);
  return step;
}

TTruthFigures TLab::Truth() const {
  TTruthFigures out;
  double m[2] = {0, 0}, t[2] = {0, 0}, e[2] = {0, 0};
  for (const TLabFrame& f : Frames_) {
    if (!f.Found || !f.HasTruth) continue;
    ++out.Count;
    // The cast makes the product a double; two large 32-bit offsets could overflow as integers.
    m[0] += static_cast<double>(f.MeasuredH) * f.MeasuredH;
    m[1] += static_cast<double>(f.MeasuredV) * f.MeasuredV;
    t[0] += f.TrueH * f.TrueH;
    t[1] += f.TrueV * f.TrueV;
    e[0] += (f.MeasuredH - f.TrueH) * (f.MeasuredH - f.TrueH);
    e[1] += (f.MeasuredV - f.TrueV) * (f.MeasuredV - f.TrueV);
  }
  if (out.Count == 0) return out;
  const double n = static_cast<double>(out.Count);
  out.MeasuredH = std::sqrt(m[0] / n);
  out.MeasuredV = std::sqrt(m[1] / n);
  out.MeasuredTotal = std::sqrt((m[0] + m[1]) / n);
  out.TrueH = std::sqrt(t[0] / n);
  out.TrueV = std::sqrt(t[1] / n);
  out.TrueTotal = std::sqrt((t[0] + t[1]) / n);
  out.ErrorH = std::sqrt(e[0] / n);
  out.ErrorV = std::sqrt(e[1] / n);
  out.ErrorTotal = std::sqrt((e[0] + e[1]) / n);
  return out;
}

TAnalysis TLab::Analysis(bool truth, int64_t first, int64_t last) const {
  std::vector<TSample> samples;
  samples.reserve(Frames_.size());
  for (const TLabFrame& f : Frames_) {
    // Both ends of the frame range are included.
    if (!f.Found || (truth && !f.HasTruth) || f.Frame < first || f.Frame > last) continue;
    const TVec2 offset =
        truth ? Angle_.ToSky({f.TrueH, f.TrueV})
              : Angle_.ToSky({static_cast<double>(f.MeasuredH), static_cast<double>(f.MeasuredV)});
    // The correction is the one sent, also when the offsets are the true ones.
    samples.push_back({f.TimeS, offset.X, offset.Y, f.CorrectionRa});
  }
  return Analyse(samples, Run_.Optics.Scale(), Run_.Mount.DeclinationDeg);
}

}  // namespace orvilen::lab
