// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>

namespace kpw {

namespace {

// Turns the command line and the settings file of the current folder into one start request.
// planStart() decodes argv and passes it to parseStartOptions(), which drops the toolkit's
// options, parses the rest and checks the values. Help or an error then ends the start with an
// exit code; otherwise the options are merged over the file's settings, and faults in the file are
// reported without stopping the start. No state is kept between calls. These names serve the
// parser, the lookups and most fault texts, but the help and a few messages spell them out and
// must be changed along with them.
const QString AddressOption = QStringLiteral("adres");
const QString PortOption = QStringLiteral("port");
const QString SerialOption = QStringLiteral("nr-seryjny");
const QString ConnectOption = QStringLiteral("polacz");
const QString PollMinutesOption = QStringLiteral("sprawdzaj-co");
const QString HelpOption = QStringLiteral("help");
const QString ProfileOption = QStringLiteral("profil");
const QString NoNotificationsOption = QStringLiteral("bez-powiadomien");

// The options QApplication and QGuiApplication take from every Qt program's command line (and
// those of the X11 platform), and whether each takes a value. Qt accepts them with one dash or
// two, the value as the next argument or after "=".
struct ToolkitOption {
    // Without dashes, as optionName() returns it.
    const char* name;
    bool takesValue;
};
// takesValue decides whether the next argument is dropped too. A wrong true would swallow one of
// the program's own options; a wrong false would leave the value behind, to be refused as an
// unexpected argument. An entry named like one of the program's options would hide that option,
// since this table is applied first.
constexpr ToolkitOption ToolkitOptions[] = {
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
    {"reverse", false},
    {"qmljsdebugger", false}, // its value only after "="
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"visual", true},
    {"ncols", true},
    {"cmap", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
    {"testability", false},
};

// An argument's option name without its dashes and value ("--port=5" gives "port"); empty
// when the argument is no option.
QString optionName(const QString& argument) {
    if (argument.size() < 2 || !argument.startsWith(u'-') || argument == u"--") return {};
    QString name = argument.mid(argument.startsWith(u"--") ? 2 : 1);
    // Without "=", indexOf() gives -1 and left(-1) returns the whole name.
    return name.left(name.indexOf(u'='));
}

const ToolkitOption* toolkitOption(const QString& argument) {
    const QString name = optionName(argument);
    // The whole name must match, case included: "-names" is not "name". The pointer returned goes
    // into the constant table and stays valid.
    for (const ToolkitOption& option : ToolkitOptions)
        if (name == QLatin1String(option.name)) return &option;
    return nullptr;
}

// Starts from a fresh StartOptions, so no value accepted before the fault reaches the caller.
StartOptions failure(const QString& message) {
    StartOptions result;
    result.outcome = StartOptions::Outcome::Error;
    result.message = message;
    return result;
}

// QCommandLineParser's own error texts are English; this names the fault in Polish.
QString parseFault(const QCommandLineParser& parser, const QStringList& arguments) {
    // The parser's list holds bare names, so the arguments are searched for the one that gave the
    // name, and its value is cut off: "--foo=3" is reported as "--foo". The bare name is used if
    // none matches.
    if (!parser.unknownOptionNames().isEmpty()) {
        // Named as typed: "-p" stays "-p".
        const QString unknown = parser.unknownOptionNames().first();
        for (const QString& a : arguments.mid(1))
            if (optionName(a) == unknown)
                return QStringLiteral("nieznana opcja %1").arg(a.left(a.indexOf(u'=')));
        return QStringLiteral("nieznana opcja %1").arg(unknown);
    }
    // A switch given a value, such as "--polacz=1". The "=" is part of the comparison, so a plain
    // "--polacz" does not match.
    for (const QString& flag :
         {ConnectOption, NoNotificationsOption, HelpOption, QStringLiteral("h")})
        for (const QString& a : arguments)
            if (a.startsWith(QStringLiteral("--%1=").arg(flag)) ||
                a.startsWith(QStringLiteral("-%1=").arg(flag)))
                return QStringLiteral("opcja --%1 nie przyjmuje wartości").arg(flag);
    // A value can be missing only at the end of the line, because the parser otherwise takes the
    // next argument as the value, even one with a dash. So the last argument is the one to name,
    // as in "kpw58 --port".
    const QString last = arguments.size() > 1 ? arguments.last() : QString();
    if (last.startsWith(u'-')) return QStringLiteral("brak wartości po %1").arg(last);
    return parser.errorText();
}

} // namespace

QString startHelpText() {
    // Each arg() fills the lowest placeholder number still left, at every place it occurs, so the
    // calls below must keep the order of the numbers. The limits and exit codes come from the
    // constants themselves and cannot drift from the text.
    return QStringLiteral(
               "Użycie: kpw58 [opcje]\n"
               "\n"
               "Monitor sterownika temperatury KPW58. Bez opcji i bez pliku %1 w bieżącym\n"
               "folderze program startuje z pustymi polami i bez połączenia.\n"
               "\n"
               "Opcje:\n"
               "  --adres A           adres IP (lub nazwa) sterownika, wpisany w pole „Adres IP”\n"
               "  --port P            port TCP sterownika, od %2 do %3\n"
               "  --nr-seryjny S      numer seryjny sterownika\n"
               "  --polacz            po starcie naciska „Połącz”, a po nawiązaniu połączenia\n"
               "                      zaznacza „Sprawdzaj co:”, jeśli podano --sprawdzaj-co\n"
               "  --sprawdzaj-co MIN  okres sprawdzania w minutach, od %4 do %5\n"
               "  --bez-powiadomien   bez powiadomień na pulpicie i bez wezwań z paska zadań\n"
               "  --profil NAZWA      nazwa profilu (podaje ją kpw58-launcher), widoczna na\n"
               "                      pasku tytułu okna\n"
               "  -h, --help          ten opis\n"
               "\n"
               "Program przyjmuje też standardowe opcje Qt, np. -style Fusion, -platform\n"
               "offscreen, -name NAZWA, -reverse.\n"
               "\n"
               "Opcje mają pierwszeństwo przed plikiem %1 z bieżącego folderu. Jego klucze:\n"
               "adres, port, nr-seryjny, polacz (true albo false), sprawdzaj-co.\n"
               "Historia (KPW58_Alarmy.txt, KPW58_Temperatury.csv) powstaje w bieżącym folderze;\n"
               "w jednym folderze pracuje najwyżej jeden program.\n"
               "\n"
               "Kody wyjścia: 0 zakończono, %6 błędne opcje, %7 w tym folderze pracuje już "
               "inny program.\n")
        .arg(QString::fromLatin1(SettingsFileName))
        .arg(MinPort)
        .arg(MaxPort)
        .arg(MinPollMinutes)
        .arg(MaxPollMinutes)
        .arg(ExitBadOptions)
        .arg(ExitFolderBusy);
}

// For "kpw58 -style Fusion --port 5" the loop drops "-style", steps over "Fusion" and keeps "kpw58
// --port 5".
QStringList withoutToolkitOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The parser takes the first argument as the program's name and skips it, so it must stay
        // first whatever it looks like.
        if (i == 0) {
            kept << a;
            continue;
        }
        if (a == u"--") { // everything after it is an argument of the program
            // The "--" is kept as well, so that the parser also reads what follows as plain
            // arguments.
            kept << arguments.mid(i);
            break;
        }
        const ToolkitOption* option = toolkitOption(a);
        if (!option) {
            kept << a;
            continue;
        }
        // "-style=Fusion" carries its value along, so nothing more is skipped. When the option
        // comes last, the index passes the end and the loop stops.
        if (option->takesValue && !a.contains(u'=')) ++i;
    }
    return kept;
}

StartOptions parseStartOptions(const QStringList& allArguments) {
    const QStringList arguments = withoutToolkitOptions(allArguments);
    QCommandLineParser parser;
    // Makes "-port 5" mean "--port 5"; by default Qt would read it as the short options p, o, r
    // and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({AddressOption, QString(), QStringLiteral("A")});
    parser.addOption({PortOption, QString(), QStringLiteral("P")});
    parser.addOption({SerialOption, QString(), QStringLiteral("S")});
    parser.addOption({ConnectOption, QString()});
    parser.addOption({PollMinutesOption, QString(), QStringLiteral("MIN")});
    parser.addOption({NoNotificationsOption, QString()});
    parser.addOption({ProfileOption, QString(), QStringLiteral("NAZWA")});
    parser.addOption({{QStringLiteral("h"), HelpOption}, QString()});

    // parse() returns on a fault, where process() would print Qt's own text and end the program.
    if (!parser.parse(arguments)) return failure(parseFault(parser, arguments));
    // Help comes before the checks of values, so "--help --port x" still prints it; an unknown
    // option has already failed above.
    if (parser.isSet(HelpOption)) {
        StartOptions help;
        help.outcome = StartOptions::Outcome::Help;
        return help;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("nieoczekiwany argument „%1” (program przyjmuje tylko "
                                      "opcje)")
                           .arg(parser.positionalArguments().first()));

    StartOptions result;
    StartSettings& s = result.settings;
    using Check = QString (*)(const QString&);
    // Gives the value only when the option is present and passes its check. The first problem
    // found is kept in result.message and later ones do not replace it. For a repeated option
    // value() returns the last one: "--port 5 --port 6" gives 6.
    auto take = [&](const QString& name, Check check) -> std::optional<QString> {
        if (!parser.isSet(name)) return std::nullopt;
        const QString value = parser.value(name);
        const QString problem = check(value);
        if (!problem.isEmpty() && result.message.isEmpty())
            result.message = QStringLiteral("--%1: %2").arg(name, problem);
        return problem.isEmpty() ? std::optional(value) : std::nullopt;
    };
    s.address = take(AddressOption, &addressProblem);
    // Conversion comes after the check, which lets leading zeros through: "0080" becomes "80".
    if (auto port = take(PortOption, &portProblem)) s.port = normalPort(*port);
    s.serial = take(SerialOption, &serialProblem);
    if (auto minutes = take(PollMinutesOption, &pollMinutesProblem))
        s.pollMinutes = kpw::pollMinutes(*minutes);
    // The switch can only turn connecting on: merge() joins it with the file's key by "or", so a
    // true in the file cannot be overridden from the command line.
    s.connect = parser.isSet(ConnectOption);
    result.notifications = !parser.isSet(NoNotificationsOption);
    if (auto profile = take(ProfileOption, &profileNameProblem)) result.profileName = *profile;
    // A rejected value has left only its message so far, with the outcome still Run; this turns it
    // into an Error.
    if (!result.message.isEmpty()) return failure(result.message);
    return result;
}

StartRequest planStart(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    StartRequest request;
    QTextStream out(stdout);
    QTextStream err(stderr);

    const StartOptions options = parseStartOptions(arguments);
    if (options.outcome == StartOptions::Outcome::Help) {
        out << startHelpText();
        request.exitCode = 0;
        return request;
    }
    if (options.outcome == StartOptions::Outcome::Error) {
        err << "kpw58: " << options.message << "\n(kpw58 --help opisuje opcje)\n";
        request.exitCode = ExitBadOptions;
        return request;
    }

    request.profileName = options.profileName;
    request.notifications = options.notifications;
    // Made absolute now, so the path still names the same file if the working folder changes
    // later.
    request.settingsPath = QDir::current().absoluteFilePath(QString::fromLatin1(SettingsFileName));
    const SettingsFile file = readSettingsFile(request.settingsPath);
    request.fileProblems = file.problems;
    // Options win field by field: with --port given and an address in the file, the request has
    // the port from the option and the address from the file.
    request.settings = merge(file.settings, options.settings);

    // Checked after merging, since the options and the file may each supply part of what a
    // connection needs. The text is empty when connecting was not asked for.
    const QString missing = missingForConnect(request.settings);
    if (!missing.isEmpty()) {
        // A connection asked for on the command line but impossible ends the start. If only the
        // file asks for it, the gap joins the file's problems, connecting is switched off and the
        // start goes on.
        if (options.settings.connect) {
            err << "kpw58: --polacz: " << missing << " (podaj je w opcjach lub w pliku "
                << request.settingsPath << ")\n";
            request.exitCode = ExitBadOptions;
            return request;
        }
        request.fileProblems << missing;
        request.settings.connect = false;
    }
    // exitCode stays unset here, so the start continues despite the faults.
    if (!request.fileProblems.isEmpty()) err << settingsProblemsText(request) << '\n';
    return request;
}

QString settingsProblemsText(const StartRequest& request) {
    // No problems give an empty text, so callers need not test first.
    if (request.fileProblems.isEmpty()) return {};
    return QStringLiteral("Plik ustawień %1 zawiera błędy:\n- %2\nBłędnych wartości nie użyto, "
                          "a klucz polacz z tego pliku nie działa, dopóki plik nie zostanie "
                          "poprawiony.")
        .arg(request.settingsPath, request.fileProblems.join(QStringLiteral("\n- ")));
}

} // namespace kpw
