#include "orvilen/simulation.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "orvilen/arith.h"
#include "orvilen/cancel.h"
#include "orvilen/memory.h"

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
  const double interval = DivideDouble(1000.0, Committed(Controls_, TControl::cxSpinEdit1));
  // The low 32 bits of the rounded interval: a negative rate wraps to weeks between frames.
  Timer_.SetInterval(static_cast<uint32_t>(static_cast<uint64_t>(RoundHalfEven(interval))));
  ForgetKeptPixels();
  Random.Reseed(Clock_());
  SkyWidth = ImageSize(Editing(Controls_, TControl::cxSpinEdit3));
  SkyHeight = ImageSize(Editing(Controls_, TControl::cxSpinEdit4));
  SkyImage.Resize(SkyWidth, SkyHeight);
  const int32_t cameraWidth = ImageSize(Committed(Controls_, TControl::camera_h));
  const int32_t cameraHeight = ImageSize(Committed(Controls_, TControl::camera_v));
  CameraImage.Resize(cameraWidth, cameraHeight);
  if (CaptureFrame.Width() > cameraWidth || CaptureFrame.Height() > cameraHeight)
    ReleaseLargeCaptureFrame();
  GenerateStars();
  // A Start that failed above leaves the last run's record to look at.
  FrameNumber = 0;
  Guiding.Clear();
  Timer_.SetEnabled(true);
}

void TSimulation::Stop() {
  Timer_.SetEnabled(false);
}

void TSimulation::Frame() {
  ++FrameNumber;
  DrawSky();
  MoveStars();
  DrawCamera();
  GuideStep();
}

uint64_t TSimulation::FrameWork() const {
  const double sky = static_cast<double>(SkyImage.Width()) * SkyImage.Height();
  const double camera = static_cast<double>(CameraImage.Width()) * CameraImage.Height();
  // Start gives each star a radius from 1 to m = SkyWidth / 100: a disk covers about pi r^2,
  // pi (m^2 / 3 + m / 2 + 1 / 6) on average, and never more than the sky.
  const double m = std::max(1, SkyWidth / 100);
  const double disk = std::min(3.1416 * (m * m / 3 + m / 2 + 1.0 / 6), sky);
  const double stars = static_cast<double>(Stars.size()) * (disk + 16);
  double guiding = 0;
  if (StarHolded) {
    const double rows = static_cast<double>(HoldedStar.Pixels.size());
    const double columns = rows > 0 ? static_cast<double>(HoldedStar.Pixels[0].size()) : 0;
    guiding = camera + 2 * rows * columns;
  }
  const double work = sky + camera + stars + guiding;
  return work < 1e18 ? static_cast<uint64_t>(work) : uint64_t{1000000000000000000};
}

void TSimulation::CaptureAtHoldPoint() {
  const int32_t x = Committed(Controls_, TControl::hold_h);
  const int32_t y = Committed(Controls_, TControl::hold_v);
  const bool wasHolding = StarHolded;
  CaptureAt({x, y});
  Guiding.UserCapture(wasHolding, StarHolded);
}

void TSimulation::ScrollBarChange(TScrollBar bar, int32_t position) {
  // The difference and the product are exact (for the bar's positions 1 .. 100 the product stays
  // below 2^40, which a double holds exactly), the division is a double one, and the quotient is
  // rounded halves to even.
  auto mapped = [position](int64_t span) {
    return RoundHalfEven(static_cast<double>(position * span) / 100.0);
  };
  switch (bar) {
    case TScrollBar::ScrollBar1: {
      const int64_t sky = Numeric(Controls_, TControl::cxSpinEdit3);
      const auto camera = static_cast<int64_t>(CommittedAsDouble(Controls_, TControl::camera_h));
      Controls_.SetValue(TControl::camera_pos_h, mapped(sky - camera));
      break;
    }
    case TScrollBar::ScrollBar2: {
      const int64_t sky = Numeric(Controls_, TControl::cxSpinEdit4);
      const auto camera = static_cast<int64_t>(CommittedAsDouble(Controls_, TControl::camera_v));
      Controls_.SetValue(TControl::camera_pos_v, mapped(sky - camera));
      break;
    }
    case TScrollBar::ScrollBar3:
      Controls_.SetValue(
          TControl::hold_h,
          mapped(static_cast<int64_t>(CommittedAsDouble(Controls_, TControl::camera_h))));
      break;
    case TScrollBar::ScrollBar4:
      Controls_.SetValue(
          TControl::hold_v,
          mapped(static_cast<int64_t>(CommittedAsDouble(Controls_, TControl::camera_v))));
      break;
  }
}

void TSimulation::GenerateStars() {
  orvilen::GenerateStars(Stars, Committed(Controls_, TControl::cxSpinEdit2), Random, SkyWidth,
                         SkyHeight);
}

void TSimulation::MoveStars() {
  const int32_t speed = Committed(Controls_, TControl::cxSpinEdit5);
  const int32_t flicker = Committed(Controls_, TControl::cxSpinEdit6);
  orvilen::MoveStars(Stars, speed, flicker, Random, SkyWidth, SkyHeight);
}

void TSimulation::ForgetKeptPixels() {
  KeptSky_.Valid = false;
  SkyChanges_.Known = false;
  KeptCamera_.Valid = false;
  KeptCapture_.Valid = false;
}

namespace {

// The part of [left, right) x [top, bottom) on a picture of w x h, or an empty rectangle.
TRect Clipped(int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t w, int32_t h) {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, w);
  bottom = std::min<int64_t>(bottom, h);
  if (left >= right || top >= bottom) return {};
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
          static_cast<int32_t>(bottom)};
}

bool IsEmpty(const TRect& r) {
  return r.Left >= r.Right || r.Top >= r.Bottom;
}

int64_t Area(const TRect& r) {
  return (int64_t{r.Right} - r.Left) * (int64_t{r.Bottom} - r.Top);
}

void AddClipped(std::vector<TRect>& rects, const TRect& r) {
  if (!IsEmpty(r)) rects.push_back(r);
}

// The four edges FrameRect draws of `outline`, on a picture of w x h.
void AddOutline(std::vector<TRect>& rects, const TRect& o, int32_t w, int32_t h) {
  if (o.Right <= o.Left || o.Bottom <= o.Top) return;
  AddClipped(rects, Clipped(o.Left, o.Top, o.Right, int64_t{o.Top} + 1, w, h));
  AddClipped(rects, Clipped(o.Left, int64_t{o.Bottom} - 1, o.Right, o.Bottom, w, h));
  AddClipped(rects, Clipped(o.Left, o.Top, int64_t{o.Left} + 1, o.Bottom, w, h));
  AddClipped(rects, Clipped(int64_t{o.Right} - 1, o.Top, o.Right, o.Bottom, w, h));
}

TRect DiskRect(const TEllipseBox& b, int32_t w, int32_t h) {
  return Clipped(std::min(b.X1, b.X2), std::min(b.Y1, b.Y2), std::max(b.X1, b.X2),
                 std::max(b.Y1, b.Y2), w, h);
}

void AddDisk(std::vector<TRect>& rects, const TEllipseBox& b, int32_t w, int32_t h) {
  AddClipped(rects, DiskRect(b, w, h));
}

// A star's old and new box as one rectangle where that covers few more pixels than the two: a
// jittering star's boxes overlap, and every rectangle costs its own pass besides its pixels.
void AddMoved(std::vector<TRect>& rects, const TRect& old, const TRect& now) {
  if (IsEmpty(old) || IsEmpty(now)) {
    AddClipped(rects, old);
    AddClipped(rects, now);
    return;
  }
  constexpr int64_t kSlack = 64;
  const TRect both{std::min(old.Left, now.Left), std::min(old.Top, now.Top),
                   std::max(old.Right, now.Right), std::max(old.Bottom, now.Bottom)};
  if (Area(both) <= Area(old) + Area(now) + kSlack) {
    rects.push_back(both);
  } else {
    rects.push_back(old);
    rects.push_back(now);
  }
}

// The first destination index, counted from the copy's start, whose source index is at least
// `at`, for a copy of `sourceSize` onto `destSize` by nearest pixel (floor(i * s / d)).
int64_t FirstTaking(int64_t at, int64_t sourceSize, int64_t destSize) {
  __extension__ typedef __int128 TInt128;
  if (at <= 0) return 0;
  at = std::min(at, sourceSize);
  // Sizes of a few thousand pixels, as every frame maps, need no wide division.
  constexpr int64_t kNarrow = int64_t{1} << 31;
  if (at < kNarrow && destSize < kNarrow && sourceSize < kNarrow)
    return (at * destSize + sourceSize - 1) / sourceSize;
  const TInt128 product = static_cast<TInt128>(at) * destSize;
  return static_cast<int64_t>((product + sourceSize - 1) / sourceSize);
}

// The pixels of a copy of `source` onto `dest` that take their colour from the sky rectangle
// `r`, on a picture of w x h; both rectangles of the copy are not empty.
TRect MappedOnCopy(const TRect& r, const TRect& dest, const TRect& source, int32_t w, int32_t h) {
  const int64_t sourceWidth = int64_t{source.Right} - source.Left;
  const int64_t sourceHeight = int64_t{source.Bottom} - source.Top;
  const int64_t destWidth = int64_t{dest.Right} - dest.Left;
  const int64_t destHeight = int64_t{dest.Bottom} - dest.Top;
  const int64_t left =
      dest.Left + FirstTaking(r.Left - int64_t{source.Left}, sourceWidth, destWidth);
  const int64_t right =
      dest.Left + FirstTaking(r.Right - int64_t{source.Left}, sourceWidth, destWidth);
  const int64_t top = dest.Top + FirstTaking(r.Top - int64_t{source.Top}, sourceHeight, destHeight);
  const int64_t bottom =
      dest.Top + FirstTaking(r.Bottom - int64_t{source.Top}, sourceHeight, destHeight);
  return Clipped(left, top, right, bottom, w, h);
}

// The pixels the hold marker at `hold` covers on a picture of w x h.
std::array<TRect, 2> MarkerRects(TPoint hold, int32_t w, int32_t h) {
  const int64_t x = hold.X, y = hold.Y;
  return {Clipped(x - 52, y - 2, x + 53, y + 3, w, h), Clipped(x - 2, y - 52, x + 3, y + 53, w, h)};
}

}  // namespace

void TSimulation::DrawSky() {
  const int32_t width = SkyImage.Width();
  const int32_t height = SkyImage.Height();
  // What the image holds is known only if nothing but the last DrawSky changed it since.
  const bool kept =
      KeptSky_.Valid && KeptSky_.Version == SkyImage.Version() && KeptSky_.Background == Background;
  const uint64_t from = SkyImage.Version();
  KeptSky_.Valid = false;  // until this frame's sky is whole
  SkyChanges_.Known = false;
  // The brush outlives each call: the camera outline takes the colour of the last star drawn.
  TColor brush = clBlack;
  // The disk's box; white scaled by g / 255 per channel, truncated, is g in every channel.
  auto diskOf = [](const TStar& star) {
    return TEllipseBox{Sub32(star.X, star.Radius), Sub32(star.Y, star.Radius),
                       Add32(star.X, star.Radius), Add32(star.Y, star.Radius),
                       Grey(star.Brightness)};
  };
  if (Stars.size() > TRaster::kRowByRowBoxes) {
    // A field this large is drawn star by star: its list of disks would not be small.
    SkyImage.Clear(Background);
    SkyImage.FillRect({1, 1, width, height}, brush);
    for (const TStar& star : Stars) {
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
    for (const TStar& star : Stars) {
      Disks_.push_back(diskOf(star));
      brush = Disks_.back().Color;
    }
  } catch (...) {
    SkyImage.ClearFillAndEllipses(Background, {1, 1, width, height}, clBlack, Disks_);
    throw;
  }
  const bool partly = kept && RedrawSkyChanges();
  if (!partly) SkyImage.ClearFillAndEllipses(Background, {1, 1, width, height}, clBlack, Disks_);
  // The old outline's pixels are made again once the new one is known, and only if it moved;
  // where the two cross, the new one is drawn again over them.
  const TRect old = KeptSky_.Outline;
  auto restoreOld = [&] {
    std::vector<TRect>& rects = SkyChanges_.Rects;
    const size_t first = rects.size();
    AddOutline(rects, old, width, height);
    for (size_t i = first; i < rects.size(); ++i)
      SkyImage.ClearFillAndEllipsesIn(rects[i], Background, {1, 1, width, height}, clBlack, Disks_);
  };
  TRect outline;
  try {
    outline = DrawCameraFrame(brush);
  } catch (...) {
    if (partly) restoreOld();
    throw;
  }
  if (partly) {
    if (!(outline == old)) {
      restoreOld();
      SkyImage.FrameRect(outline, brush);
    }
    // The copies take the outline again where it moved or took another colour.
    if (!(outline == old) || brush != KeptSky_.OutlineColor)
      AddOutline(SkyChanges_.Rects, outline, width, height);
    SkyChanges_.From = from;
    SkyChanges_.To = SkyImage.Version();
    SkyChanges_.Known = true;
    SkyImage.NoteChanges(from, SkyChanges_.Rects);
  }
  KeptSky_.Disks.assign(Disks_.begin(), Disks_.end());
  // Room for the next frame's changes now, so that the frames after the first allocate nothing.
  SkyChanges_.Rects.reserve(2 * Disks_.size() + 8);
  // A copy's lit rectangles: the disks, the sky's cleared edge, the outline and what lies off
  // the sky; the clips of a moved copy are the old ones and the new ones, and the marker's.
  const size_t lit = Disks_.size() + 10;
  for (std::vector<TRect>* rects : {&SkyLit_, &NewLit_, &KeptCamera_.Lit, &KeptCapture_.Lit})
    rects->reserve(lit);
  Clips_.reserve(std::max(2 * Disks_.size() + 10, 2 * lit + 2));
  SkyImage.ReserveChanges(SkyChanges_.Rects.capacity());
  CameraImage.ReserveChanges(Clips_.capacity() + 2);  // and the new marker
  KeptSky_.Outline = outline;
  KeptSky_.OutlineColor = brush;
  KeptSky_.Background = Background;
  KeptSky_.Version = SkyImage.Version();
  KeptSky_.Valid = true;
}

// The sky's old disks and outline and its new disks, drawn again where they lie, when that is
// cheaper than the whole sky: at the default size the disks cover a few per cent of it.
bool TSimulation::RedrawSkyChanges() {
  const int32_t width = SkyImage.Width();
  const int32_t height = SkyImage.Height();
  std::vector<TRect>& rects = SkyChanges_.Rects;
  rects.clear();
  // A star that kept its place changes only its own box, once.
  const std::vector<TEllipseBox>& was = KeptSky_.Disks;
  for (size_t i = 0; i < std::max(was.size(), Disks_.size()); ++i) {
    const TRect old = i < was.size() ? DiskRect(was[i], width, height) : TRect{};
    TRect now = i < Disks_.size() ? DiskRect(Disks_[i], width, height) : TRect{};
    if (i < was.size() && i < Disks_.size()) {
      const TEllipseBox &a = was[i], &b = Disks_[i];
      if (a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2) now = TRect{};
    }
    AddMoved(rects, old, now);
  }
  const size_t disks = rects.size();
  AddOutline(rects, KeptSky_.Outline, width, height);  // counted in the cost, drawn later
  // Each rectangle is drawn with every disk looked at once, besides its pixels.
  int64_t cost = static_cast<int64_t>(rects.size()) * static_cast<int64_t>(Disks_.size());
  for (const TRect& r : rects) cost += Area(r);
  if (cost * 4 > int64_t{width} * height) return false;
  rects.resize(disks);
  for (const TRect& r : rects)
    SkyImage.ClearFillAndEllipsesIn(r, Background, {1, 1, width, height}, clBlack, Disks_);
  return true;
}

TSimulation::TRecopy TSimulation::RecopySkyChanges(TKeptCopy& kept, TRaster& image, TColor clear,
                                                   const TRect& dest, const TRect& source,
                                                   std::span<const TRect> also) {
  const bool same = kept.Valid && kept.Image == image.Version() && kept.Clear == clear;
  kept.Valid = false;
  if (!same) return TRecopy::Whole;
  Clips_.clear();
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const bool copies = source.Left < source.Right && source.Top < source.Bottom &&
                      dest.Left < dest.Right && dest.Top < dest.Bottom;
  const bool skyChangesKnown =
      kept.Sky == SkyImage.Version() ||
      (SkyChanges_.Known && SkyChanges_.From == kept.Sky && SkyChanges_.To == SkyImage.Version());
  const bool moved = !(kept.Source == source && skyChangesKnown);
  if (!moved) {
    // The same copy of a sky that changed in known places: those places again.  A copy that
    // writes nothing leaves only the clear, which stays.
    if (kept.Sky != SkyImage.Version() && copies)
      for (const TRect& r : SkyChanges_.Rects)
        AddClipped(Clips_, MappedOnCopy(r, dest, source, width, height));
  } else {
    // A copy that moved, as guiding moves the camera: every pixel that was black and stays
    // black keeps its colour, and at the default size nearly all of them are.
    if (!kept.LitKnown || !CopyLit(NewLit_, image, dest, source)) return TRecopy::Whole;
    Clips_.assign(kept.Lit.begin(), kept.Lit.end());
    Clips_.insert(Clips_.end(), NewLit_.begin(), NewLit_.end());
  }
  for (const TRect& r : also)
    AddClipped(Clips_, Clipped(r.Left, r.Top, r.Right, r.Bottom, width, height));
  int64_t area = 0;
  for (const TRect& r : Clips_) area += Area(r);
  if (area * 2 > int64_t{width} * height) return TRecopy::Whole;
  // Every pixel of the image is the clear colour or the copy: both again, only inside the clips.
  // With the source inside the sky the copy writes all of dest, and needs no clear under it.
  const bool sourceInside = copies && source.Left >= 0 && source.Top >= 0 &&
                            source.Right <= SkyImage.Width() && source.Bottom <= SkyImage.Height();
  for (const TRect& r : Clips_) {
    const bool covered = sourceInside && r.Left >= dest.Left && r.Top >= dest.Top &&
                         r.Right <= dest.Right && r.Bottom <= dest.Bottom;
    if (!covered) image.FillRect(r, clear);
    image.CopyRectIn(r, dest, SkyImage, source);
  }
  return moved ? TRecopy::Moved : TRecopy::Changes;
}

void TSimulation::KeepCopy(TKeptCopy& kept, const TRaster& image, TColor clear, const TRect& dest,
                           const TRect& source, TRecopy made) {
  if (made == TRecopy::Moved) {
    kept.Lit.swap(NewLit_);
    kept.LitKnown = true;
  } else {
    kept.LitKnown = CopyLit(kept.Lit, image, dest, source);
  }
  kept.Valid = true;
  kept.Image = image.Version();
  kept.Sky = SkyImage.Version();
  kept.Source = source;
  kept.Clear = clear;
}

bool TSimulation::CopyLit(std::vector<TRect>& lit, const TRaster& image, const TRect& dest,
                          const TRect& source) {
  lit.clear();
  // What DrawSky drew, row by row, and nothing since: the cleared row 0 and column 0, the black
  // fill, the disks and the outline.
  if (!KeptSky_.Valid || KeptSky_.Version != SkyImage.Version()) return false;
  const int32_t skyWidth = SkyImage.Width();
  const int32_t skyHeight = SkyImage.Height();
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const TRect inImage = Clipped(dest.Left, dest.Top, dest.Right, dest.Bottom, width, height);
  if (IsEmpty(inImage)) return true;
  if (source.Left >= source.Right || source.Top >= source.Bottom) {
    lit.push_back(inImage);  // the copy takes nothing: all of it keeps the clear colour
    return true;
  }
  std::vector<TRect>& sky = SkyLit_;
  sky.clear();
  AddClipped(sky, Clipped(0, 0, skyWidth, 1, skyWidth, skyHeight));
  AddClipped(sky, Clipped(0, 0, 1, skyHeight, skyWidth, skyHeight));
  for (const TEllipseBox& disk : KeptSky_.Disks) AddDisk(sky, disk, skyWidth, skyHeight);
  AddOutline(sky, KeptSky_.Outline, skyWidth, skyHeight);
  for (const TRect& r : sky) AddClipped(lit, MappedOnCopy(r, dest, source, width, height));
  // Where the copy reads outside the sky, the image keeps the clear colour.
  const TRect onSky = MappedOnCopy({0, 0, skyWidth, skyHeight}, dest, source, width, height);
  if (IsEmpty(onSky)) {
    lit.push_back(inImage);
    return true;
  }
  const TRect& d = inImage;
  AddClipped(lit, Clipped(d.Left, d.Top, d.Right, onSky.Top, width, height));
  AddClipped(lit, Clipped(d.Left, onSky.Bottom, d.Right, d.Bottom, width, height));
  AddClipped(lit, Clipped(d.Left, onSky.Top, onSky.Left, onSky.Bottom, width, height));
  AddClipped(lit, Clipped(onSky.Right, onSky.Top, d.Right, onSky.Bottom, width, height));
  return true;
}

TRect TSimulation::DrawCameraFrame(TColor brush) {
  const int32_t left = Committed(Controls_, TControl::camera_pos_h);
  const int32_t top = Committed(Controls_, TControl::camera_pos_v);
  const int32_t right = Add32(left, Committed(Controls_, TControl::camera_h));
  const int32_t bottom = Add32(top, Committed(Controls_, TControl::camera_v));
  SkyImage.FrameRect({left, top, right, bottom}, brush);
  return {left, top, right, bottom};
}

void TSimulation::DrawCamera() {
  const int32_t width = CameraImage.Width();
  const int32_t height = CameraImage.Height();
  TRect source;
  try {
    source.Left = Committed(Controls_, TControl::camera_pos_h);
    source.Top = Committed(Controls_, TControl::camera_pos_v);
    source.Right = Add32(source.Left, width);
    source.Bottom = Add32(source.Top, height);
  } catch (...) {
    KeptCamera_.Valid = false;
    CameraImage.Clear(Background);  // a failed read leaves the image cleared
    throw;
  }
  // One pixel narrower and shorter than the source: column 0 and row 0 keep the background.
  const TRect dest{1, 1, width, height};
  // The last marker's pixels are made again too: they are the copy's or the clear's.
  const std::array<TRect, 2> marker = MarkerRects(KeptHold_, width, height);
  const uint64_t from = CameraImage.Version();
  const TRecopy made = RecopySkyChanges(KeptCamera_, CameraImage, Background, dest, source, marker);
  const bool partly = made != TRecopy::Whole;
  if (!partly) CameraImage.ClearAndCopyRect(Background, dest, SkyImage, source);
  DrawHoldMarker();
  if (partly) {
    // The new marker's pixels changed too.
    CameraImage.NoteChanges(from, Clips_, MarkerRects(KeptHold_, width, height));
  }
  KeepCopy(KeptCamera_, CameraImage, Background, dest, source, made);
}

void TSimulation::DrawHoldMarker() {
  const int32_t h = Committed(Controls_, TControl::hold_h);
  const int32_t v = Committed(Controls_, TControl::hold_v);
  constexpr int32_t kOuter = 50, kInner = 5, kPenWidth = 5;
  CameraImage.Line({Sub32(h, kOuter), v}, {Sub32(h, kInner), v}, clBlue, kPenWidth);
  CameraImage.Line({Add32(h, kOuter), v}, {Add32(h, kInner), v}, clBlue, kPenWidth);
  CameraImage.Line({h, Sub32(v, kOuter)}, {h, Sub32(v, kInner)}, clBlue, kPenWidth);
  CameraImage.Line({h, Add32(v, kOuter)}, {h, Add32(v, kInner)}, clBlue, kPenWidth);
  KeptHold_ = {h, v};
}

void TSimulation::CaptureAt(TPoint p) {
  GrabCameraFrame();
  StarHolded = ExtractObject(CaptureFrame, p, HoldedStar);
  if (!StarHolded) ReleaseLargeCaptureFrame();  // guiding has ended: nothing reuses the frame
}

void TSimulation::ReleaseLargeCaptureFrame() {
  const uint64_t bytes =
      static_cast<uint64_t>(CaptureFrame.Width()) * CaptureFrame.Height() * sizeof(uint32_t);
  if (bytes > kKeptCaptureBytes) CaptureFrame = TRaster();
}

void TSimulation::GrabCameraFrame() {
  const int32_t width = Committed(Controls_, TControl::camera_h);
  const int32_t height = Committed(Controls_, TControl::camera_v);
  // A frame of the same size is reused: it needs no memory it does not hold already.
  const bool sameSize =
      width >= 1 && height >= 1 && width == CaptureFrame.Width() && height == CaptureFrame.Height();
  if (!sameSize) CaptureFrame.SetSize(width, height, clWhite);
  int32_t left, top, right, bottom;
  try {
    left = Committed(Controls_, TControl::camera_pos_h);
    top = Committed(Controls_, TControl::camera_pos_v);
    // Only the right and bottom sides are cut to the sky; what remains is scaled onto the frame.
    right = std::min(SkyImage.Width(), Add32(left, width));
    bottom = std::min(SkyImage.Height(), Add32(top, height));
  } catch (...) {
    if (sameSize) CaptureFrame.Clear(clWhite);  // a failed read leaves the frame white
    throw;
  }
  const TRect source{left, top, right, bottom};
  const TRect dest{1, 1, width, height};
  TRecopy made = TRecopy::Whole;
  if (!sameSize)
    CaptureFrame.CopyRect(dest, SkyImage, source);  // white since SetSize
  else if ((made = RecopySkyChanges(KeptCapture_, CaptureFrame, clWhite, dest, source, {})) ==
           TRecopy::Whole)
    CaptureFrame.ClearAndCopyRect(clWhite, dest, SkyImage, source);
  KeepCopy(KeptCapture_, CaptureFrame, clWhite, dest, source, made);
}

void TSimulation::GuideStep() {
  if (!StarHolded) return;
  const int32_t x0 = HoldedStar.X;
  const int32_t y0 = HoldedStar.Y;
  const auto rows = static_cast<int64_t>(HoldedStar.Pixels.size());
  const auto columns = rows > 0 ? static_cast<int64_t>(HoldedStar.Pixels[0].size()) : 0;
  CaptureAt({Add32(x0, (columns - 1) / 2), Add32(y0, (rows - 1) / 2)});
  const int32_t dx = Sub32(HoldedStar.X, x0);
  const int32_t dy = Sub32(HoldedStar.Y, y0);
  HoldedStar.X = x0;
  HoldedStar.Y = y0;
  const int32_t cameraH = Add32(Committed(Controls_, TControl::camera_pos_h), dx);
  Controls_.SetValue(TControl::camera_pos_h, cameraH);
  const int32_t cameraV = Add32(Committed(Controls_, TControl::camera_pos_v), dy);
  Controls_.SetValue(TControl::camera_pos_v, cameraV);
  Controls_.SetValue(TControl::GidErrorH, dx);
  Controls_.SetValue(TControl::GidErrorV, dy);
  // What the boxes now show; a step that failed above records nothing.
  Guiding.Append(FrameNumber, dx, dy, cameraH, cameraV, !StarHolded, StarPixels(HoldedStar.Pixels));
  DrawHoldedView();
}

void TSimulation::DrawHoldedView() {
  const auto rows = static_cast<int64_t>(HoldedStar.Pixels.size());
  const auto columns = rows > 0 ? static_cast<int64_t>(HoldedStar.Pixels[0].size()) : 0;
  // An empty template asks for -1 x -1, which keeps the image's size.
  ObjectImage.Resize(Narrow32(columns - 1), Narrow32(rows - 1));
  // The clear, the black fill and the template in one pass over each row: the background in
  // row 0 and column 0, from (1, 1) on the template's cells where it has them, else black.
  const int32_t width = ObjectImage.Width();
  const int32_t height = ObjectImage.Height();
  ObjectImage.FillRect({0, 0, width, 1}, Background);
  ObjectImage.FillRect({0, 1, 1, height}, Background);
  const uint32_t black = ToPixel(clBlack);
  for (int32_t y = 1; y < height; ++y) {
    CancelPoint();
    uint32_t* row = ObjectImage.Row(y);
    // Drawn from (1, 1): the template's last two columns and rows fall outside the image.
    size_t shown = 0;
    if (y - 1 < rows) {
      const std::vector<TColor>& cells = HoldedStar.Pixels[static_cast<size_t>(y - 1)];
      shown = std::min(cells.size(), static_cast<size_t>(width - 1));
      const TColor* from = cells.data();
      uint32_t* to = row + 1;
      for (size_t i = 0; i < shown; ++i) to[i] = ToPixel(from[i]);
    }
    std::fill(row + 1 + shown, row + width, black);
  }
}

}  // namespace orvilen
