#include "orvilen/simulation.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/memory.h"
#include "rects.h"

namespace orvilen {

uint32_t HighResolutionCounter() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ticks));
}

TSimulation::TSimulation(TControls& controls, TFrameTimer& timer, TClock clock,
                         TMicrosecondClock elapsed)
    : Guiding(std::move(elapsed)),
      SkyImage(kSkyViewWidth, kSkyViewHeight, kDefaultButtonFace),
      CameraImage(kCameraViewWidth, kCameraViewHeight, kDefaultButtonFace),
      ObjectImage(kObjectViewWidth, kObjectViewHeight, kDefaultButtonFace),
      Controls_(controls),
      Timer_(timer),
      Clock_(std::move(clock)) {}

TSimulation::TCopy::TCopy(TSimulation& sim) : Sim_(sim), Outer_(sim.Copies_++ == 0) {
  if (Outer_) Sim_.Run_.Follow(Sim_.Controls_);
}

TSimulation::TCopy::~TCopy() {
  --Sim_.Copies_;
  // Also where the operation failed: what it set before the failure is shown.
  if (Outer_) Sim_.Run_.WriteBack(Sim_.Controls_);
}

void TSimulation::CopyIn() {
  if (Copies_++ != 0) return;
  Run_.Take(Controls_);
  TimerCopy_.Take(Timer_);
  JobCopy_ = true;
}

void TSimulation::PublishOut() {
  if (Copies_ == 0 || --Copies_ != 0) return;
  JobCopy_ = false;
  Run_.WriteBack(Controls_);
  TimerCopy_.Replay(Timer_);
}

void TSimulation::ForgetCopy() {
  if (Copies_ == 0 || --Copies_ != 0) return;
  JobCopy_ = false;
  Run_.Follow(Controls_);
  TimerCopy_.Take(Timer_);  // forgets the job's timer calls
}

namespace {

// A capture frame up to this size is kept after its capture, for the next one; a larger one only
// while guiding reuses it.
constexpr uint64_t kKeptCaptureBytes = uint64_t{16} << 20;

// Sizes below 1 leave nothing to draw on; they are refused before any image takes them.
int32_t ImageSize(int32_t value) {
  if (value < 1) throw TError(kRangeCheckError);
  return value;
}

}  // namespace

void TSimulation::Start() {
  const TCopy copy(*this);
  // The new sky starts from the old one, resized.
  DrawWholeSky();
  const double interval = DivideDouble(1000.0, Committed(Run_, TControl::cxSpinEdit1));
  // The low 32 bits of the rounded interval: a negative rate wraps to weeks between frames.
  Timer().SetInterval(static_cast<uint32_t>(static_cast<uint64_t>(RoundHalfEven(interval))));
  ForgetKeptPixels();
  const uint32_t seed = Clock_();
  Random_.Reseed(seed);
  SkyWidth_ = ImageSize(Editing(Run_, TControl::cxSpinEdit3));
  SkyHeight_ = ImageSize(Editing(Run_, TControl::cxSpinEdit4));
  SkyImage.Resize(SkyWidth_, SkyHeight_);
  const int32_t cameraWidth = ImageSize(Committed(Run_, TControl::camera_h));
  const int32_t cameraHeight = ImageSize(Committed(Run_, TControl::camera_v));
  CameraImage.Resize(cameraWidth, cameraHeight);
  if (CaptureFrame_.Width() > cameraWidth || CaptureFrame_.Height() > cameraHeight)
    ReleaseLargeCaptureFrame();
  GenerateStars();
  // A Start that failed above leaves the last run's record to look at.
  FrameNumber_ = 0;
  Guiding.Clear();
  Guiding.Mark(TMarkKind::Start, 1);
  Lab.Start(seed, interval);
  Timer().SetEnabled(true);
}

void TSimulation::Stop() {
  Timer().SetEnabled(false);
  Guiding.Mark(TMarkKind::Stop, FrameNumber_ + 1);
}

void TSimulation::Frame() {
  const TCopy copy(*this);
  ++FrameNumber_;
  if (Lab.On()) LabFrameBegins();
  DrawSky();
  MoveStars();
  DrawCamera();
  GuideStep();
}

uint64_t TSimulation::FrameWork() const {
  const double sky = static_cast<double>(SkyImage.Width()) * SkyImage.Height();
  const double camera = static_cast<double>(CameraImage.Width()) * CameraImage.Height();
  // Start gives each star a radius from 1 to m = SkyWidth_ / 100: a disk covers about pi r^2,
  // pi (m^2 / 3 + m / 2 + 1 / 6) on average, and never more than the sky.
  const double m = std::max(1, SkyWidth_ / 100);
  const double disk = std::min(3.1416 * (m * m / 3 + m / 2 + 1.0 / 6), sky);
  const double stars = static_cast<double>(Stars_.size()) * (disk + 16);
  double guiding = 0;
  if (StarHolded_) {
    const double rows = static_cast<double>(HoldedStar_.Pixels.size());
    const double columns = rows > 0 ? static_cast<double>(HoldedStar_.Pixels[0].size()) : 0;
    guiding = camera + 2 * rows * columns;
  }
  const double work = sky + camera + stars + guiding;
  return work < 1e18 ? static_cast<uint64_t>(work) : uint64_t{1000000000000000000};
}

void TSimulation::CaptureAtHoldPoint() {
  const TCopy copy(*this);
  const int32_t x = Committed(Run_, TControl::hold_h);
  const int32_t y = Committed(Run_, TControl::hold_v);
  const bool wasHolding = StarHolded_;
  CaptureAt({x, y});
  if (Lab.On() && StarHolded_) LabCaptured();
  Guiding.UserCapture(wasHolding, StarHolded_, FrameNumber_);
}

void TSimulation::ScrollBarChange(TScrollBar bar, int32_t position) {
  const TCopy copy(*this);
  // The difference and the product are exact (for the bar's positions 1 .. 100 the product stays
  // below 2^40, which a double holds exactly), the division is a double one, and the quotient is
  // rounded halves to even.
  auto mapped = [position](int64_t span) {
    return RoundHalfEven(static_cast<double>(position * span) / 100.0);
  };
  switch (bar) {
    case TScrollBar::ScrollBar1: {
      const int64_t sky = Numeric(Run_, TControl::cxSpinEdit3);
      const auto camera = static_cast<int64_t>(CommittedAsDouble(Run_, TControl::camera_h));
      Run_.SetValue(TControl::camera_pos_h, mapped(sky - camera));
      break;
    }
    case TScrollBar::ScrollBar2: {
      const int64_t sky = Numeric(Run_, TControl::cxSpinEdit4);
      const auto camera = static_cast<int64_t>(CommittedAsDouble(Run_, TControl::camera_v));
      Run_.SetValue(TControl::camera_pos_v, mapped(sky - camera));
      break;
    }
    case TScrollBar::ScrollBar3:
      Run_.SetValue(TControl::hold_h,
                    mapped(static_cast<int64_t>(CommittedAsDouble(Run_, TControl::camera_h))));
      break;
    case TScrollBar::ScrollBar4:
      Run_.SetValue(TControl::hold_v,
                    mapped(static_cast<int64_t>(CommittedAsDouble(Run_, TControl::camera_v))));
      break;
  }
}

void TSimulation::GenerateStars() {
  const TCopy copy(*this);
  orvilen::GenerateStars(Stars_, Committed(Run_, TControl::cxSpinEdit2), Random_, SkyWidth_,
                         SkyHeight_);
}

void TSimulation::MoveStars() {
  const TCopy copy(*this);
  const int32_t speed = Committed(Run_, TControl::cxSpinEdit5);
  const int32_t flicker = Committed(Run_, TControl::cxSpinEdit6);
  orvilen::MoveStars(Stars_, speed, flicker, Random_, SkyWidth_, SkyHeight_);
}

void TSimulation::ForgetKeptPixels() {
  KeptSky_.Forget();
  CameraCopy_.Forget();
  CaptureCopy_.Forget();
  CaptureDraw_.Forget();
}

void TSimulation::DrawOnlyWhatGuidingReads(bool on) {
  if (on == GuidingOnly_) return;
  GuidingOnly_ = on;
  DrawWholeSky();
  ForgetKeptPixels();
}

namespace {

// FrameRect's pixels, with its one-pixel sides written a pixel a row: filling them a row at a
// time costs most of a frame that draws only the camera's field.
void FrameSides(TRaster& image, const TRect& r, TColor color) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  image.FillRect({r.Left, r.Top, r.Right, r.Top + 1}, color);
  image.FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom}, color);
  const int64_t width = image.Width();
  const int32_t top = std::max(r.Top, 0);
  const int32_t bottom = std::min(r.Bottom, image.Height());
  const bool left = r.Left >= 0 && r.Left < width;
  const bool right = r.Right - int64_t{1} >= 0 && r.Right - int64_t{1} < width;
  if (top >= bottom || (!left && !right)) return;
  const uint32_t pixel = ToPixel(color);
  uint32_t* bits = image.WritableBits();
  for (int64_t y = top; y < bottom; ++y) {
    uint32_t* row = bits + y * width;
    if (left) row[r.Left] = pixel;
    if (right) row[r.Right - 1] = pixel;
  }
}

// The pixels the hold marker at `hold` covers on a picture of w x h.
std::array<TRect, 2> MarkerRects(TPoint hold, int32_t w, int32_t h) {
  const int64_t x = hold.X, y = hold.Y;
  return {rects::Clipped(x - 52, y - 2, x + 53, y + 3, w, h),
          rects::Clipped(x - 2, y - 52, x + 3, y + 53, w, h)};
}

}  // namespace

void TSimulation::DrawWholeSky() {
  if (!SkyPending_) return;
  SkyPending_ = false;
  // Only a sky that nothing has drawn on since the frame that told it is drawn.
  if (SkyImage.Version() != SkyVersion_) return;
  KeptSky_.Draw(SkyImage, SkyBackground_, Disks_, SkyBrush_, [&] {
    FrameSides(SkyImage, SkyOutline_, SkyBrush_);
    return SkyOutline_;
  });
}

void TSimulation::DrawSky() {
  const TCopy copy(*this);
  SkyPending_ = false;
  const int32_t width = SkyImage.Width();
  const int32_t height = SkyImage.Height();
  const TRect field{1, 1, width, height};
  // The brush outlives each call: the camera outline takes the colour of the last star drawn.
  TColor brush = clBlack;
  // The disk's box; white scaled by g / 255 per channel, truncated, is g in every channel.
  auto diskOf = [](const TStar& star) {
    return TEllipseBox{Sub32(star.X, star.Radius), Sub32(star.Y, star.Radius),
                       Add32(star.X, star.Radius), Add32(star.Y, star.Radius),
                       Grey(star.Brightness)};
  };
  if (Stars_.size() > TRaster::kRowByRowBoxes) {
    // A field this large is drawn star by star: its list of disks would not be small.
    KeptSky_.Forget();
    SkyImage.Clear(Background_);
    SkyImage.FillRect(field, brush);
    for (const TStar& star : Stars_) {
      CancelPoint();
      const TEllipseBox disk = diskOf(star);
      brush = disk.Color;
      SkyImage.Ellipse(disk.X1, disk.Y1, disk.X2, disk.Y2, disk.Color);
    }
    DrawCameraFrame(brush);
    return;
  }
  // The clear, the black fill from (1, 1) on and the disks go row by row, each row written once.
  // A star whose box overflows ends the drawing there, with the stars before it drawn.
  Disks_.clear();
  try {
    for (const TStar& star : Stars_) {
      Disks_.push_back(diskOf(star));
      brush = Disks_.back().Color;
    }
  } catch (...) {
    KeptSky_.Forget();
    SkyImage.ClearFillAndEllipses(Background_, field, clBlack, Disks_);
    throw;
  }
  if (GuidingOnly_) {
    DrawSkyOnField(brush);
    return;
  }
  // Then the camera's outline over them.  Only what changed since the last frame is drawn again
  // where the kept sky can tell.
  KeptSky_.Draw(SkyImage, Background_, Disks_, brush, [&] { return DrawCameraFrame(brush); });
}

void TSimulation::DrawSkyOnField(TColor brush) {
  // The sky is only told: the capture frame is drawn from its disks, and DrawWholeSky draws it
  // for what reads it.  An outline that cannot be read fails as it would, over the disks.
  TRect outline;
  try {
    outline = CameraField();
  } catch (...) {
    KeptSky_.Draw(SkyImage, Background_, Disks_, brush, [&] { return DrawCameraFrame(brush); });
    throw;
  }
  SkyPending_ = true;
  SkyVersion_ = SkyImage.Version();
  SkyOutline_ = outline;
  SkyBrush_ = brush;
  SkyBackground_ = Background_;
}

TRect TSimulation::CameraField() const {
  const int32_t left = Committed(Run_, TControl::camera_pos_h);
  const int32_t top = Committed(Run_, TControl::camera_pos_v);
  const int32_t right = Add32(left, Committed(Run_, TControl::camera_h));
  const int32_t bottom = Add32(top, Committed(Run_, TControl::camera_v));
  return {left, top, right, bottom};
}

TRect TSimulation::DrawCameraFrame(TColor brush) {
  const TRect field = CameraField();
  SkyImage.FrameRect(field, brush);
  return field;
}

TRect TSimulation::CameraSource() const {
  const int32_t left = Committed(Run_, TControl::camera_pos_h);
  const int32_t top = Committed(Run_, TControl::camera_pos_v);
  return {left, top, Add32(left, CameraImage.Width()), Add32(top, CameraImage.Height())};
}

void TSimulation::DrawCamera() {
  const TCopy copy(*this);
  const int32_t width = CameraImage.Width();
  const int32_t height = CameraImage.Height();
  TRect source;
  try {
    source = CameraSource();
  } catch (...) {
    CameraCopy_.Forget();
    if (!GuidingOnly_) CameraImage.Clear(Background_);  // a failed read leaves the image cleared
    throw;
  }
  if (GuidingOnly_) {
    HoldMarker();  // its reads fail as the drawn marker's would
    return;
  }
  // One pixel narrower and shorter than the source: column 0 and row 0 keep the background.
  CameraCopy_.Draw(CameraImage, {Background_, {1, 1, width, height}, source}, SkyImage, KeptSky_);
  const TPoint hold = DrawHoldMarker();
  // The next copy makes the marker's pixels again: they are the copy's or the clear's.
  CameraCopy_.Keep(CameraImage, MarkerRects(hold, width, height));
}

TSimulation::THoldMarker TSimulation::HoldMarker() const {
  const int32_t h = Committed(Run_, TControl::hold_h);
  const int32_t v = Committed(Run_, TControl::hold_v);
  constexpr int32_t kOuter = 50, kInner = 5;
  return {{h, v},
          {{{TPoint{Sub32(h, kOuter), v}, TPoint{Sub32(h, kInner), v}},
            {TPoint{Add32(h, kOuter), v}, TPoint{Add32(h, kInner), v}},
            {TPoint{h, Sub32(v, kOuter)}, TPoint{h, Sub32(v, kInner)}},
            {TPoint{h, Add32(v, kOuter)}, TPoint{h, Add32(v, kInner)}}}}};
}

TPoint TSimulation::DrawHoldMarker() {
  constexpr int32_t kPenWidth = 5;
  const THoldMarker marker = HoldMarker();
  for (const auto& [from, to] : marker.Strokes) CameraImage.Line(from, to, clBlue, kPenWidth);
  return marker.Hold;
}

void TSimulation::CaptureAt(TPoint p) {
  const TCopy copy(*this);
  GrabCameraFrame();
  StarHolded_ = ExtractObject(CaptureFrame_, p, HoldedStar_);
  if (!StarHolded_) ReleaseLargeCaptureFrame();  // guiding has ended: nothing reuses the frame
}

void TSimulation::ReleaseLargeCaptureFrame() {
  const uint64_t bytes =
      static_cast<uint64_t>(CaptureFrame_.Width()) * CaptureFrame_.Height() * sizeof(uint32_t);
  if (bytes > kKeptCaptureBytes) CaptureFrame_ = TRaster();
}

void TSimulation::GrabCameraFrame() {
  const TCopy copy(*this);
  const int32_t width = Committed(Run_, TControl::camera_h);
  const int32_t height = Committed(Run_, TControl::camera_v);
  // A frame of the same size is reused: it needs no memory it does not hold already.
  const bool sameSize = width >= 1 && height >= 1 && width == CaptureFrame_.Width() &&
                        height == CaptureFrame_.Height();
  if (!sameSize) CaptureFrame_.SetSize(width, height, clWhite);
  int32_t left, top, right, bottom;
  try {
    left = Committed(Run_, TControl::camera_pos_h);
    top = Committed(Run_, TControl::camera_pos_v);
    // Only the right and bottom sides are cut to the sky; what remains is scaled onto the frame.
    right = std::min(SkyImage.Width(), Add32(left, width));
    bottom = std::min(SkyImage.Height(), Add32(top, height));
  } catch (...) {
    if (sameSize) CaptureFrame_.Clear(clWhite);  // a failed read leaves the frame white
    throw;
  }
  // White, with the camera's field copied in from (1, 1): straight from the disks of a sky that
  // was only told, where the copy allows it, else from the sky, drawn if it was not.
  const TSkyCopy field{clWhite, {1, 1, width, height}, {left, top, right, bottom}};
  if (SkyPending_ && SkyImage.Version() == SkyVersion_ &&
      CaptureDraw_.Draw(
          CaptureFrame_, field,
          {SkyImage.Width(), SkyImage.Height(), SkyBackground_, &Disks_, SkyOutline_, SkyBrush_}))
    return;
  DrawWholeSky();
  CaptureCopy_.Draw(CaptureFrame_, field, SkyImage, KeptSky_);
  CaptureCopy_.Keep(CaptureFrame_, {});
}

void TSimulation::GuideStep() {
  const TCopy copy(*this);
  if (!StarHolded_) return;
  const int32_t x0 = HoldedStar_.X;
  const int32_t y0 = HoldedStar_.Y;
  const auto rows = static_cast<int64_t>(HoldedStar_.Pixels.size());
  const auto columns = rows > 0 ? static_cast<int64_t>(HoldedStar_.Pixels[0].size()) : 0;
  CaptureAt({Add32(x0, (columns - 1) / 2), Add32(y0, (rows - 1) / 2)});
  const int32_t dx = Sub32(HoldedStar_.X, x0);
  const int32_t dy = Sub32(HoldedStar_.Y, y0);
  if (Lab.On()) return LabGuideStep(x0, y0);
  HoldedStar_.X = x0;
  HoldedStar_.Y = y0;
  const int32_t cameraH = Add32(Committed(Run_, TControl::camera_pos_h), dx);
  Run_.SetValue(TControl::camera_pos_h, cameraH);
  const int32_t cameraV = Add32(Committed(Run_, TControl::camera_pos_v), dy);
  Run_.SetValue(TControl::camera_pos_v, cameraV);
  Run_.SetValue(TControl::GidErrorH, dx);
  Run_.SetValue(TControl::GidErrorV, dy);
  // What the boxes now show; a step that failed above records nothing.
  Guiding.Append(FrameNumber_, dx, dy, cameraH, cameraV, !StarHolded_,
                 StarPixels(HoldedStar_.Pixels));
  if (!GuidingOnly_) DrawHoldedView();
}

void TSimulation::DrawHoldedView() {
  const auto rows = static_cast<int64_t>(HoldedStar_.Pixels.size());
  const auto columns = rows > 0 ? static_cast<int64_t>(HoldedStar_.Pixels[0].size()) : 0;
  // An empty template asks for -1 x -1, which keeps the image's size.
  ObjectImage.Resize(Narrow32(columns - 1), Narrow32(rows - 1));
  // The clear, the black fill and the template in one pass over each row: the background in
  // row 0 and column 0, from (1, 1) on the template's cells where it has them, else black.
  const int32_t width = ObjectImage.Width();
  const int32_t height = ObjectImage.Height();
  ObjectImage.FillRect({0, 0, width, 1}, Background_);
  ObjectImage.FillRect({0, 1, 1, height}, Background_);
  const uint32_t black = ToPixel(clBlack);
  for (int32_t y = 1; y < height; ++y) {
    CancelPoint();
    uint32_t* row = ObjectImage.WritableRow(y);
    // Drawn from (1, 1): the template's last two columns and rows fall outside the image.
    size_t shown = 0;
    if (y - 1 < rows) {
      const std::vector<TColor>& cells = HoldedStar_.Pixels[static_cast<size_t>(y - 1)];
      shown = std::min(cells.size(), static_cast<size_t>(width - 1));
      const TColor* from = cells.data();
      uint32_t* to = row + 1;
      for (size_t i = 0; i < shown; ++i) to[i] = ToPixel(from[i]);
    }
    std::fill(row + 1 + shown, row + width, black);
  }
}

}  // namespace orvilen
