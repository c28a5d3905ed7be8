#pragma once

#include <QPixmap>

namespace kpw {

inline constexpr int GlyphSize = 20;

// The window's pictures, drawn at start: we have no maker's artwork, only these sizes.
QPixmap AppIconPicture();    // 32 x 32 logo mark
QPixmap LogoPicture();       // 174 x 37 logo and name
QPixmap BellGlyph();         // 20 x 20 white bell on red
QPixmap ChartGlyph();        // 20 x 20 white line chart on red
QPixmap AlarmPicture();      // 30 x 30 white exclamation mark on a red square
QPixmap LampPicture();       // 22 x 22 round green lamp, transparent around it

} // namespace kpw
