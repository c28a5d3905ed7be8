#pragma once

#include <QFont>

class QApplication;

namespace kpw {

// The platform's standard font at the size the windows were designed for: the help texts,
// the About window's labels, the menu and every control without a font of its own.
QFont designedDefaultFont();

// What the program sets up once, right after the application object: the designed default
// font, Polish for the toolkit's own texts (context menus, spin box, scroll bars) whatever the
// system locale, and Enter/Return pressing a focused button as Space does.
void applyDesktopConventions(QApplication& app);

} // namespace kpw
