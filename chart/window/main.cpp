// kpw58-wykres: the temperature log of the KPW58 monitor as a chart.
#include "chart_window.h"
#include "history.h"
#include "translations.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kpw58-wykres"));
    if (!kpw::chart::installPolishTranslations(app))
        std::fputs("kpw58-wykres: brak polskiego katalogu tekstów programu\n", stderr);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")) ||
        args.size() > 1) {
        std::fputs("Użycie: kpw58-wykres [PLIK|FOLDER]\n"
                   "Pokazuje dziennik temperatur monitora KPW58 jako wykres: PLIK albo\n"
                   "KPW58_Temperatury.csv w FOLDERZE (np. folderze profilu), a bez nich\n"
                   "KPW58_Temperatury.csv w bieżącym katalogu albo plik wybrany w oknie.\n",
                   args.size() > 1 ? stderr : stdout);
        return args.size() > 1 ? 2 : 0;
    }
    kpw::chart::ChartWindow window;
    window.show();
    const QString path =
        args.isEmpty() ? QString::fromLatin1(kpw::TemperatureLogName) : args.front();
    if (!args.isEmpty() || QFileInfo::exists(path))
        window.openLog(path);
    else
        QTimer::singleShot(0, &window, [&window] { window.openChosenLog(); });
    return QApplication::exec();
}
