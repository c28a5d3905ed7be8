// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QPixmap>

// The program's pictures as drawing code. We have no maker's artwork, only the sizes the windows
// need; kpw58-pictures draws them once into the PNGs that the program loads and the icons that
// are installed, so each picture has this one source.
namespace kpw::drawing {

inline constexpr int AppIconSize = 32;
inline constexpr int GlyphSize = 20;

QPixmap drawAppIcon(int size = AppIconSize); // the logo mark, size x size
QPixmap drawLogo();                          // 174 x 37 logo mark and name
QPixmap drawBellGlyph();                     // 20 x 20 white bell on red
QPixmap drawChartGlyph();                    // 20 x 20 white line chart on red
QPixmap drawAlarm();                         // 30 x 30 white exclamation mark on a red square
QPixmap drawLamp();                          // 22 x 22 round green lamp, transparent around it
QPixmap drawAbout(); // 334 x 195 maker's name, postal address and telephone number

// The logo mark of drawAppIcon() as a scalable SVG document of AppIconSize units.
QByteArray markSvg();

} // namespace kpw::drawing
