// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart_program.h"

#include "history.h"
#include "translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace kpw::chart {

// Turns the command line into an exit code or a shown window: startChart asks answerWithoutWindow
// first and builds a window only when that gives nothing. The arguments must come without the
// program name, as a single entry already counts as the log's path.
std::optional<int> answerWithoutWindow(const QStringList& args) {
    const bool help =
        args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
    if (!help && args.size() <= 1) return std::nullopt;
    std::fputs("Użycie: kpw58-wykres [PLIK|FOLDER]\n"
               "Pokazuje dziennik temperatur monitora KPW58 jako wykres: PLIK albo\n"
               "KPW58_Temperatury.csv w FOLDERZE (np. folderze profilu), a bez nich\n"
               "KPW58_Temperatury.csv w bieżącym katalogu albo plik wybrany w oknie.\n",
               args.size() > 1 ? stderr : stdout);
    // Two arguments give 2 even when one of them is --help.
    return args.size() > 1 ? 2 : 0;
}

std::unique_ptr<ChartWindow> startChart(const QStringList& args, int& exitCode) {
    // The window's constructor already calls tr(), so the translations must be installed before
    // it.
    if (!installPolishTranslations(*QCoreApplication::instance()))
        std::fputs("kpw58-wykres: brak polskiego katalogu tekstów programu\n", stderr);
    if (const auto answered = answerWithoutWindow(args)) {
        exitCode = *answered;
        return nullptr;
    }
    auto window = std::make_unique<ChartWindow>();
    window->show();
    const QString path = args.isEmpty() ? QString::fromLatin1(TemperatureLogName) : args.front();
    // Only the default name is checked; a named path is opened even if missing, never swapped for
    // the dialog.
    if (!args.isEmpty() || QFileInfo::exists(path)) {
        window->openLog(path);
    } else {
        ChartWindow* shown = window.get();
        // Waits for the event loop, so the caller owns the window by then; if the window is
        // destroyed first, the call is dropped.
        QTimer::singleShot(0, shown, [shown] { shown->openChosenLog(); });
    }
    exitCode = 0;
    return window;
}

} // namespace kpw::chart
