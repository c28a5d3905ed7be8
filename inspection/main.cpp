// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58-raport: the report of a controller's temperature log over a period, as PDF and CSV.
#include "report.h"

#include <QGuiApplication>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>

#include <cstdio>

using namespace kpw::inspection;

namespace {

// Covers bad arguments and also an error reported by renderReport; ExitFailed is left for an
// output file that could not be written.
constexpr int ExitBadInput = 2;
constexpr int ExitFailed = 1;

const char HelpText[] =
    "Użycie: kpw58-raport KATALOG --od RRRR-MM-DD --do RRRR-MM-DD [opcje]\n"
    "\n"
    "Raport temperatur sterownika KPW58 za okres (całe dni): minimum, maksimum, średnia,\n"
    "MKT, czas poza progami, wykroczenia, kompletność zapisu. KATALOG to katalog sterownika\n"
    "z plikami KPW58_Temperatury.csv i KPW58_Alarmy.txt.\n"
    "\n"
    "Opcje:\n"
    "  --od DATA             pierwszy dzień okresu (RRRR-MM-DD)\n"
    "  --do DATA             ostatni dzień okresu (RRRR-MM-DD), włącznie\n"
    "  --pdf PLIK            zapisz raport PDF (A4)\n"
    "  --csv PLIK            zapisz te same dane jako CSV (średnik, kropka dziesiętna)\n"
    "                        bez --pdf i --csv: raport_NAZWA_OD_DO.pdf w bieżącym katalogu\n"
    "  --kanaly K1,K2        tylko te kanały (domyślnie K1 do K5)\n"
    "  --strefa STREFA       strefa czasowa zapisu, np. Europe/Warsaw (domyślnie systemowa)\n"
    "  --mkt-dh KJ_MOL       energia aktywacji MKT w kJ/mol (domyślnie 83,144)\n"
    "  --okres MIN           okres odczytu w minutach (domyślnie zmierzony z zapisu)\n"
    "  --baza PLIK           baza SQLite stanowiska alarmów: potwierdzenia wykroczeń\n"
    "  --konfiguracja PLIK   kpw58d.ini: etykiety (budynek, pomieszczenie), adres, nr seryjny\n"
    "  --nazwa NAZWA         nazwa sterownika (sekcja w kpw58d.ini; domyślnie nazwa katalogu)\n"
    "  -h, --help            ta pomoc\n"
    "\n"
    "Kody wyjścia: 0 raport zapisany, 2 błędne dane wejściowe, 1 nie udało się zapisać.\n";

// Options that take a value, by name.
const char* const ValueOptions[] = {"od",     "do",    "pdf",  "csv",          "kanaly", "strefa",
                                    "mkt-dh", "okres", "baza", "konfiguracja", "nazwa"};

// What parse fills in and main completes. The output paths stay here; the request itself is only
// told, through its pdf and csv flags, which formats to make.
struct Options {
    ReportRequest request;
    QString pdf;
    QString csv;
};

// Returns the exit code so that a caller can report and leave in one statement; in parse that int
// becomes the engaged optional that ends the program.
int bad(const QString& message) {
    std::fprintf(stderr, "kpw58-raport: %s\n(kpw58-raport --help: opis opcji)\n",
                 message.toLocal8Bit().constData());
    return ExitBadInput;
}

// Takes the text by value because it edits it: a decimal comma becomes a point, so "83,144" reads
// as 83.144. With both marks, "1.234,5" turns into "1.234.5" and is refused.
std::optional<double> positiveNumber(QString text) {
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Written as !(v > 0) so that NaN fails too, since every comparison with NaN is false.
    // Infinity passes that test, hence isfinite.
    if (!ok || !(v > 0) || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Parses the arguments; returns an exit code when the program should end at once.
std::optional<int> parse(const QStringList& args, Options& o) {
    QHash<QString, QString> values;
    QStringList positional;
    // Starts at 1 because argument 0 is the program's own name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("-h") || a == QStringLiteral("--help")) {
            std::fputs(HelpText, stdout);
            return 0;
        }
        // Only a double dash marks an option here, so a word such as "-x" is counted as a folder.
        if (!a.startsWith(QStringLiteral("--"))) {
            positional << a;
            continue;
        }
        QString name = a.mid(2);
        QString value;
        // Splits at the first equals sign only: "--pdf=a=b.pdf" gives the name "pdf" and the value
        // "a=b.pdf".
        const qsizetype eq = name.indexOf(u'=');
        // Remembered apart from the value, because "--baza=" has an empty value and must not
        // swallow the next argument.
        const bool inline_ = eq >= 0;
        if (inline_) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }
        bool known = false;
        for (const char* v : ValueOptions)
            known = known || name == QLatin1String(v);
        if (!known) return bad(QStringLiteral("nieznana opcja %1").arg(a));
        if (!inline_) {
            if (i + 1 >= args.size())
                return bad(QStringLiteral("opcja --%1 wymaga wartości").arg(name));
            // Moves i past the value, otherwise the next round would read it as a folder or an
            // option. The value is taken as it stands, even if it begins with dashes.
            value = args[++i];
        }
        // QHash::insert would silently replace the earlier value, so a repeated option is refused,
        // even with the same value.
        if (values.contains(name))
            return bad(QStringLiteral("opcja --%1 podana dwa razy").arg(name));
        values.insert(name, value);
    }
    if (positional.size() != 1)
        return bad(positional.isEmpty()
                       ? QStringLiteral("brak katalogu sterownika")
                       : QStringLiteral("podaj jeden katalog, nie %1").arg(positional.size()));
    ReportRequest& r = o.request;
    r.folder = positional.front();
    for (const char* name : {"od", "do"}) {
        // An absent option and an empty one both give an empty string here, and so the same
        // message.
        const QString text = values.value(QLatin1String(name));
        if (text.isEmpty())
            return bad(QStringLiteral("brak opcji --%1 RRRR-MM-DD").arg(QLatin1String(name)));
        // Impossible days such as 30 February give an invalid date and are refused, not moved into
        // the next month.
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            return bad(QStringLiteral("--%1: \"%2\" nie jest datą RRRR-MM-DD")
                           .arg(QLatin1String(name), text));
        (QLatin1String(name) == QLatin1String("od") ? r.first : r.last) = date;
    }
    // Equal dates pass: the period is then a single day.
    if (r.last < r.first) return bad(QStringLiteral("--do jest wcześniej niż --od"));
    if (values.contains(QStringLiteral("kanaly"))) {
        // Channels are typed from 1 and stored from 0. "k3, 1,K3" is read as 3, 1, 3, stored as 2,
        // 0 without the repeat, and sorted to 0, 2. An empty part, as in "K1,", is no number and
        // refuses the whole list.
        for (QString part : values.value(QStringLiteral("kanaly")).split(u',')) {
            part = part.trimmed().toUpper();
            if (part.startsWith(u'K')) part.remove(0, 1);
            bool ok = false;
            const int k = part.toInt(&ok);
            if (!ok || k < 1 || k > Channels)
                return bad(QStringLiteral("--kanaly: \"%1\" nie jest kanałem K1 do K5")
                               .arg(values.value(QStringLiteral("kanaly"))));
            if (std::find(r.channels.begin(), r.channels.end(), k - 1) == r.channels.end())
                r.channels.push_back(k - 1);
        }
        std::sort(r.channels.begin(), r.channels.end());
    }
    if (values.contains(QStringLiteral("strefa"))) {
        r.zone = values.value(QStringLiteral("strefa"));
        if (!QTimeZone::isTimeZoneIdAvailable(r.zone.toUtf8()))
            return bad(QStringLiteral("--strefa: nieznana strefa czasowa \"%1\"").arg(r.zone));
    }
    if (values.contains(QStringLiteral("mkt-dh"))) {
        const auto v = positiveNumber(values.value(QStringLiteral("mkt-dh")));
        if (!v)
            return bad(QStringLiteral("--mkt-dh: \"%1\" nie jest dodatnią liczbą")
                           .arg(values.value(QStringLiteral("mkt-dh"))));
        r.activationEnergy = *v;
    }
    if (values.contains(QStringLiteral("okres"))) {
        const auto v = positiveNumber(values.value(QStringLiteral("okres")));
        if (!v)
            return bad(QStringLiteral("--okres: \"%1\" nie jest dodatnią liczbą minut")
                           .arg(values.value(QStringLiteral("okres"))));
        r.intervalMinutes = *v;
    }
    // Options not given leave empty strings here; for pdf and csv main takes empty as not
    // requested, so "--pdf=" equals leaving it out.
    r.deskDatabase = values.value(QStringLiteral("baza"));
    r.configuration = values.value(QStringLiteral("konfiguracja"));
    r.name = values.value(QStringLiteral("nazwa"));
    o.pdf = values.value(QStringLiteral("pdf"));
    o.csv = values.value(QStringLiteral("csv"));
    return std::nullopt;
}

// QSaveFile writes to a temporary file and puts it in place only at commit, so a failed write
// leaves an existing report untouched. Paths written go to stdout, errors to stderr.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "kpw58-raport: nie można zapisać %s: %s\n",
                     path.toLocal8Bit().constData(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // No display is needed: the PDF is drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must come after the variable is set, as the platform plugin is chosen during construction.
    QGuiApplication app(argc, argv);
    Options o;
    // Tests whether a code is present, not its value: --help gives 0 and still ends here.
    if (const auto code = parse(QCoreApplication::arguments(), o)) return *code;
    ReportRequest& r = o.request;
    // With --csv alone no PDF is added; the default name is made only when neither output was
    // asked for.
    if (o.pdf.isEmpty() && o.csv.isEmpty()) {
        const auto info = controllerInfo(r.folder, r.configuration, r.name);
        o.pdf = QStringLiteral("raport_%1_%2_%3.pdf")
                    .arg(info.name, r.first.toString(Qt::ISODate), r.last.toString(Qt::ISODate));
    }
    // Set after the default name, so that the default PDF is rendered too.
    r.pdf = !o.pdf.isEmpty();
    r.csv = !o.csv.isEmpty();
    const ReportOutput out = renderReport(r);
    if (!out.error.isEmpty()) return bad(out.error);
    bool ok = true;
    // writeFile stands left of && so that the CSV is still attempted when the PDF could not be
    // saved; one failure is enough for ExitFailed.
    if (r.pdf) ok = writeFile(o.pdf, out.pdf) && ok;
    if (r.csv) ok = writeFile(o.csv, out.csv) && ok;
    return ok ? 0 : ExitFailed;
}
