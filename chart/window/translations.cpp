// SPDX-License-Identifier: GPL-3.0-or-later
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kpw::chart {
namespace {

// Built from translations/kpw58-wykres_pl.ts into the program's resources.
constexpr char ChartCatalogue[] = ":/i18n/kpw58-wykres_pl.qm";
// Debian's qt6-translations-l10n puts the toolkit's catalogues into Qt's translations folder.
constexpr char ToolkitCatalogue[] = "qtbase";

} // namespace

bool installPolishTranslations(QCoreApplication& app) {
    auto* toolkit = new QTranslator(&app);
    if (toolkit->load(QLocale(QLocale::Polish, QLocale::Poland),
                      QString::fromLatin1(ToolkitCatalogue), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(toolkit);
    else
        delete toolkit; // the dialogs' own buttons stay English; the chart's texts do not
    auto* chart = new QTranslator(&app);
    if (!chart->load(QString::fromLatin1(ChartCatalogue))) {
        delete chart;
        return false;
    }
    QCoreApplication::installTranslator(chart);
    return true;
}

} // namespace kpw::chart
