#pragma once

#include <cstdint>

namespace orvilen {

// 0x00BBGGRR for RGB colours.  0 is black, which to the capture means that nothing is there.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlue = 0xFF0000;
// What a pixel read outside a raster returns; no pixel inside a raster has it.
inline constexpr TColor kInvalidColor = 0xFFFFFFFF;
// Stand-ins for the desktop colours until the window hands in the real ones.
inline constexpr TColor kDefaultButtonFace = 0xF0F0F0;
inline constexpr TColor kDefaultActiveCaption = 0xD1B499;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Half-open when handed to a drawing call (Right and Bottom excluded); the capture's box is
// inclusive on all four sides.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TColor Grey(uint8_t level) {
  return level * 0x010101u;
}

// Raster words are Qt's RGB32 layout, 0xffRRGGBB.
constexpr uint32_t ToPixel(TColor c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr TColor FromPixel(uint32_t p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

}  // namespace orvilen
