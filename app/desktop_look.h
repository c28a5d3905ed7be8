// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

class QApplication;
class QCoreApplication;

namespace kpw {

// The platform's standard font at the size the windows were designed for: the help texts,
// the About window's labels, the menu and every control without a font of its own.
QFont designedDefaultFont();

// What the program sets up once, right after the application object: the classic desktop's
// style where Qt would fall back to Fusion and the operator named no style, the designed default
// font, Polish for the toolkit's own texts (context menus, spin box, scroll bars) whatever the
// system locale, and Enter/Return pressing a focused button as Space does.
// It also loads the program's own catalogue, in which every counted text has its Polish plural
// forms.
void applyDesktopConventions(QApplication& app);

// The program's catalogue alone (tests of a window without the whole start use it).
bool loadProgramTexts(QCoreApplication& app);

} // namespace kpw
