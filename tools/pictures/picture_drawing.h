#pragma once

#include <QByteArray>
#include <QPixmap>

// The program's pictures as drawing code. We have no maker's artwork, only the sizes the windows
// need; kpw58-pictures draws them once into the PNGs that the program loads and the icons that
// are installed, so each picture has this one source.
namespace kpw::drawing {

inline constexpr int AppIconSize = 32;
inline constexpr int GlyphSize = 20;

QPixmap DrawAppIcon(int size = AppIconSize); // the logo mark, size x size
QPixmap DrawLogo();                          // 174 x 37 logo mark and name
QPixmap DrawBellGlyph();                     // 20 x 20 white bell on red
QPixmap DrawChartGlyph();                    // 20 x 20 white line chart on red
QPixmap DrawAlarm();                         // 30 x 30 white exclamation mark on a red square
QPixmap DrawLamp();                          // 22 x 22 round green lamp, transparent around it
QPixmap DrawAbout(); // 334 x 195 maker's name, postal address and telephone number

// The logo mark of DrawAppIcon() as a scalable SVG document of AppIconSize units.
QByteArray MarkSvg();

} // namespace kpw::drawing
