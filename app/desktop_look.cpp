// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_look.h"

#include "error_report.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>

namespace kpw {

namespace {

// The windows were laid out for an 8-point font at 96 dpi: 11 pixels of Arial, for which
// Liberation Sans stands in with the same advance widths. At this size "Dokumentacja:" is
// exactly its designed 73 pixels and every help text fits its memo.
constexpr int DefaultFontPx = 11;
constexpr char DefaultFontFamily[] = "Arial";

// Debian's qt6-translations-l10n puts the toolkit's catalogues into Qt's translations folder.
constexpr char ToolkitCatalogue[] = "qtbase";
// The program's own counted texts with their Polish plural forms, compiled in.
constexpr char ProgramCatalogue[] = ":/i18n/kpw58_pl.qm";

constexpr char FallbackStyle[] = "fusion";
constexpr char ClassicStyleName[] = "windows";

// A push button outside a dialog ignores Enter and Return; on the desktop the windows were
// drawn for, both press the focused button. Dialogs (message boxes) keep Qt's own handling.
class EnterPressesButton final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled()) return false;
        if (qobject_cast<QDialog*>(button->window())) return false;
        // A held key presses once, as Space does.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

void loadPolishToolkitTexts(QApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(QLocale::Polish, QLocale::Poland),
                         QString::fromLatin1(ToolkitCatalogue), QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(translator);
        return;
    }
    delete translator;
    // The program works without it; only the toolkit's own menus stay English.
    qWarning("KPW58: no Polish toolkit translation (%s_pl.qm) in %s; install "
             "qt6-translations-l10n",
             ToolkitCatalogue, qPrintable(folder));
}

// The windows were drawn for the classic desktop: sunken fields, raised buttons and each box's
// caption on its frame, which is what Qt's Windows style draws (and it draws the first frame of
// the main window faster than Fusion: bench/RESULTS.md). It stands in only for Fusion, Qt's
// fallback where the desktop names no style of its own, and only when the operator named none.
void useClassicStyle(QApplication& app) {
    const auto* ours = dynamic_cast<const Application*>(&app);
    if (ours ? ours->styleRequested() : !qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) return;
    if (QApplication::style()->name() != QLatin1String(FallbackStyle)) return;
    QApplication::setStyle(QString::fromLatin1(ClassicStyleName));
}

} // namespace

bool loadProgramTexts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QString::fromLatin1(ProgramCatalogue))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    qWarning("KPW58: the program's catalogue %s is missing", ProgramCatalogue);
    return false;
}

QFont designedDefaultFont() {
    QFont font(QString::fromLatin1(DefaultFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(DefaultFontPx);
    return font;
}

void applyDesktopConventions(QApplication& app) {
    useClassicStyle(app);
    QApplication::setFont(designedDefaultFont());
    loadPolishToolkitTexts(app);
    loadProgramTexts(app);
    app.installEventFilter(new EnterPressesButton(&app));
}

} // namespace kpw
