/*
 * Turns the command line into one ServiceOptions value and builds the Polish help text. A single
 * pass over the arguments fills the fields and returns at the first request for help or version,
 * or at the first fault. What follows the loop depends on the whole command line: the default
 * database path, the modes that need no configuration file, then the required --config and the
 * default listen address. The caller learns from the outcome what to do, and for Error finds the
 * reason in the message.
 */
#include "service_options.h"

#include "desk_database.h"
#include "service_config.h"

#include <QUrl>

namespace kpw {

// The longest polling period the test option accepts: an hour, as the window's 60 minutes.
inline constexpr int MaxPeriodMs = 3600000;
// A console session lasts between five minutes and a day.
inline constexpr int MinSessionMinutes = 5;
// Both limits are also printed in the error text of --czas-sesji, so a change here alters the
// check and its message together.
inline constexpr int MaxSessionMinutes = 24 * 60;

// An option given twice keeps its last value, except --listen and --alertmanager, which collect
// their values in order.
ServiceOptions parseServiceOptions(const QStringList& arguments) {
    ServiceOptions o;
    // Returns a copy of the options, so that a branch can write "return fail(...)". Fields filled
    // by earlier arguments stay set in it.
    auto fail = [&](const QString& message) {
        o.outcome = ServiceOptions::Outcome::Error;
        o.message = message;
        return o;
    };
    // The two check modes are only noted in the loop, so that the arguments after them are still
    // validated.
    bool check = false;
    bool checkAudit = false;
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        QString value;
        bool hasValue = false;
        // Splits at the first "=", so "--listen=[::1]:9658" becomes "--listen" and "[::1]:9658",
        // and a value may itself contain "=". The value has to be taken before arg is shortened.
        if (arg.startsWith(u"--") && arg.contains(u'=')) {
            value = arg.mid(arg.indexOf(u'=') + 1);
            arg = arg.left(arg.indexOf(u'='));
            hasValue = true;
        }
        // Gives the part after "=" or else consumes the next argument, moving i so that the loop
        // does not read it as an option. That argument is taken even when it starts with "--".
        // "--config=" succeeds with an empty value, which is why callers also test isEmpty().
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= arguments.size()) return false;
            value = arguments[++i];
            return true;
        };
        if (arg == u"-h" || arg == u"--help") {
            o.outcome = ServiceOptions::Outcome::Help;
            return o;
        } else if (arg == u"--version" && !hasValue) {
            // With !hasValue a switch written as "--version=1" matches no branch and ends as an
            // unknown option.
            o.outcome = ServiceOptions::Outcome::Version;
            return o;
        } else if (arg == u"--sprawdz" && !hasValue) {
            check = true;
        } else if (arg == u"--config") {
            if (!takeValue() || value.isEmpty())
                return fail(QStringLiteral("--config wymaga ścieżki pliku"));
            o.configPath = value;
        } else if (arg == u"--listen") {
            // No test for an empty value is needed here: parseListenAddress refuses text without a
            // colon.
            if (!takeValue()) return fail(QStringLiteral("--listen wymaga [ADRES]:PORT"));
            QString problem;
            ListenAddress address;
            if (!parseListenAddress(value, &address, &problem))
                return fail(QStringLiteral("--listen: %1").arg(problem));
            o.listen.append(address);
        } else if (arg == u"--web.config.file") {
            if (!takeValue() || value.isEmpty())
                return fail(QStringLiteral("--web.config.file wymaga ścieżki pliku"));
            o.webConfigPath = value;
        } else if (arg == u"--katalog-danych") {
            if (!takeValue() || value.isEmpty())
                return fail(QStringLiteral("--katalog-danych wymaga folderu"));
            o.dataRoot = value;
        } else if (arg == u"--podglad-bez-logowania" && !hasValue) {
            o.viewWithoutLogin = true;
        } else if (arg == u"--okres-ms") {
            bool ok = false;
            // A missing value leaves ok false and so gets the same message as a bad number. Zero
            // is refused, which leaves periodMs == 0 to mean that the option was not given.
            const int ms = takeValue() ? value.toInt(&ok) : 0;
            if (!ok || ms < 1 || ms > MaxPeriodMs)
                return fail(QStringLiteral("--okres-ms wymaga liczby od 1 do %1").arg(MaxPeriodMs));
            o.periodMs = ms;
        } else if (arg == u"--baza") {
            if (!takeValue() || value.isEmpty())
                return fail(QStringLiteral("--baza wymaga ścieżki pliku"));
            o.deskPath = value;
        } else if (arg == u"--dodaj-uzytkownika") {
            if (!takeValue() || value.isEmpty())
                return fail(QStringLiteral("--dodaj-uzytkownika wymaga nazwy"));
            o.newUser = value;
        } else if (arg == u"--rola") {
            if (!takeValue() || value.isEmpty())
                return fail(QStringLiteral("--rola wymaga podglad, operator albo administrator"));
            o.newUserRole = value;
        } else if (arg == u"--sprawdz-dziennik" && !hasValue) {
            checkAudit = true;
        } else if (arg == u"--alertmanager") {
            // The URL is parsed only to check it; the list keeps the text as typed. A missing
            // value becomes an empty URL, which is invalid. "host:9093" fails too, because "host"
            // is read as the scheme.
            const QUrl url(takeValue() ? value : QString(), QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty() ||
                (url.scheme() != u"http" && url.scheme() != u"https"))
                return fail(QStringLiteral("--alertmanager wymaga adresu http://HOST:PORT"));
            o.alertmanagers.append(value);
        } else if (arg == u"--bez-tls" && !hasValue) {
            o.passwordsWithoutTls = true;
        } else if (arg == u"--czas-sesji") {
            bool ok = false;
            // As with --okres-ms, a missing value leaves ok false. 5 and 1440 are accepted, 4 and
            // 1441 are not.
            const int minutes = takeValue() ? value.toInt(&ok) : 0;
            if (!ok || minutes < MinSessionMinutes || minutes > MaxSessionMinutes)
                return fail(QStringLiteral("--czas-sesji wymaga liczby minut od %1 do %2")
                                .arg(MinSessionMinutes)
                                .arg(MaxSessionMinutes));
            o.sessionMinutes = minutes;
        } else {
            // Quotes the argument as typed, because arg may have lost its "=value" part. No value
            // was taken on this path, so i still points at it.
            return fail(QStringLiteral("nieznana opcja „%1” (kpw58d --help)").arg(arguments[i]));
        }
    }
    // Must come before the returns below, as adding a user and checking the audit log work without
    // --config but still need the database path. With --katalog-danych /srv/k it becomes
    // /srv/k/kpw58d.sqlite.
    if (o.deskPath.isEmpty())
        o.deskPath = o.dataRoot.isEmpty() ? QString::fromLatin1(DefaultDeskDatabase)
                                          : o.dataRoot + QStringLiteral("/kpw58d.sqlite");
    // Name and role are valid only together. This mode takes precedence over both check modes, and
    // the role's text is not compared with the known roles here.
    if (!o.newUser.isEmpty() || !o.newUserRole.isEmpty()) {
        if (o.newUser.isEmpty() || o.newUserRole.isEmpty())
            return fail(QStringLiteral("--dodaj-uzytkownika NAZWA wymaga --rola ROLA i odwrotnie"));
        o.outcome = ServiceOptions::Outcome::AddUser;
        return o;
    }
    if (checkAudit) {
        o.outcome = ServiceOptions::Outcome::CheckAudit;
        return o;
    }
    // Running and --sprawdz both need the configuration file, so this test follows the modes that
    // do without it.
    if (o.configPath.isEmpty()) return fail(QStringLiteral("brak --config PLIK (kpw58d --help)"));
    if (o.listen.isEmpty()) {
        QString unused;
        ListenAddress address;
        // The default goes through the same parser as a typed address. The result is not looked
        // at, so the two constants must always form a valid [ADRES]:PORT.
        parseListenAddress(QStringLiteral("%1:%2")
                               .arg(QString::fromLatin1(DefaultListenHost))
                               .arg(DefaultListenPort),
                           &address, &unused);
        o.listen.append(address);
    }
    if (check) o.outcome = ServiceOptions::Outcome::Check;
    return o;
}

// The placeholders are filled in number order: the first arg() replaces %1 and %2 together,
// wherever they occur, the next one %3 and the last %4. A new placeholder must fit that order. The
// 480 minutes are plain text and have to follow the default of sessionMinutes.
QString serviceHelpText() {
    return QStringLiteral(
               "Użycie: kpw58d --config PLIK [--listen [ADRES]:PORT]... [--web.config.file PLIK]\n"
               "              [--sprawdz] [--baza PLIK] [--alertmanager URL]... [--bez-tls]\n"
               "              [--czas-sesji MINUTY]\n"
               "       kpw58d [--baza PLIK] --dodaj-uzytkownika NAZWA --rola ROLA  (hasło na "
               "stdin)\n"
               "       kpw58d [--baza PLIK] --sprawdz-dziennik\n"
               "\n"
               "Usługa bez okna: obserwuje wszystkie sterowniki KPW58 z pliku konfiguracji, "
               "każdy tak jak\nmonitor z zaznaczonym „Sprawdzaj co:”, i zapisuje ich historię "
               "w ich folderach.\n"
               "\n"
               "  --config PLIK         plik INI: jedna sekcja [NAZWA] na sterownik, klucze "
               "adres,\n"
               "                        port, nr-seryjny, sprawdzaj-co (1-60 min, domyślnie 1),\n"
               "                        katalog (domyślnie %1/NAZWA), etykiety,\n"
               "                        opoznienie-alarmu (min), histereza (°C), też z -K1…-K5\n"
               "  --sprawdz             tylko sprawdza plik konfiguracji i kończy pracę\n"
               "  --listen [ADRES]:PORT adres serwera HTTP (GET /metrics dla Prometheusa); :PORT\n"
               "                        to wszystkie adresy, localhost:PORT oba adresy pętli,\n"
               "                        [::1]:PORT adres IPv6; można podać kilka razy;\n"
               "                        domyślnie %2:%3\n"
               "  --web.config.file PLIK  TLS i uwierzytelnianie (format konfiguracji WWW\n"
               "                        Prometheusa: tls_server_config, basic_auth_users)\n"
               "  --podglad-bez-logowania  konsola WWW (/) do oglądania bez logowania (ekran na\n"
               "                        ścianie w zaufanej sieci); domyślnie wyłączone\n"
               "  --katalog-danych DIR  folder sterowników bez klucza katalog (domyślnie %1)\n"
               "  --baza PLIK           baza pulpitu alarmów: alarmy, użytkownicy, dziennik "
               "zdarzeń\n"
               "                        (domyślnie %4)\n"
               "  --dodaj-uzytkownika NAZWA --rola podglad|operator|administrator\n"
               "                        dodaje użytkownika albo zmienia mu rolę i hasło (hasło\n"
               "                        czytane z wejścia) i kończy pracę\n"
               "  --sprawdz-dziennik    sprawdza łańcuch skrótów dziennika zdarzeń; kod 0, gdy\n"
               "                        się zgadza, inaczej nazywa pierwszy zły wiersz\n"
               "  --alertmanager URL    wysyła alarmy do Alertmanagera (można podać kilka razy)\n"
               "  --bez-tls             przyjmuje hasła bez TLS także spoza tego komputera\n"
               "  --czas-sesji MINUTY   jak długo trwa sesja konsoli (domyślnie 480, zmiana)\n"
               "  --version             wersja programu\n"
               "  -h, --help            ten opis\n"
               "\n"
               "Sygnały: SIGHUP czyta plik konfiguracji ponownie, SIGTERM i SIGINT kończą pracę.\n"
               "Kody wyjścia: 0 zakończenie, 1 błąd uruchomienia, 2 błędne opcje lub plik,\n"
               "3 naruszony dziennik zdarzeń (--sprawdz-dziennik).\n")
        .arg(QString::fromLatin1(DefaultDataRoot), QString::fromLatin1(DefaultListenHost))
        .arg(DefaultListenPort)
        .arg(QString::fromLatin1(DefaultDeskDatabase));
}

} // namespace kpw
