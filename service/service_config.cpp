/*
 * Turns the text of a configuration file into controllers or a list of problems, and works out the
 * difference between two configurations. readServiceConfig() fetches the bytes and
 * parseServiceConfig() goes over them in two passes: lines are first gathered into sections with
 * raw values, then the sections are checked and converted. Problems are collected rather than
 * ending the parse at the first, and a single one empties the controller list. diffConfigs()
 * matches controllers by name and relies on the parser having refused repeated names.
 */
#include "service_config.h"

#include "counted_text.h"
#include "start_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace kpw {

namespace {

// A text of the file in quotes, cut short: a line of a megabyte is named, not repeated.
QString quoted(const QString& text) {
    // A text of exactly 60 characters is shown whole; one of 61 becomes its first 60 and an
    // ellipsis.
    if (text.size() <= MaxQuotedChars) return QStringLiteral("„%1”").arg(text);
    return QStringLiteral("„%1…”").arg(text.left(MaxQuotedChars));
}

// Label names the service gives every sample itself.
const QStringList& ownLabelNames() {
    // Built once, at the first call. parseLabels() refuses these names so that a configured label
    // cannot collide with one the service sets.
    static const QStringList names = {QStringLiteral("controller"), QStringLiteral("address"),
                                      QStringLiteral("port"), QStringLiteral("serial"),
                                      QStringLiteral("channel")};
    return names;
}

// The ranges are spelled out because QChar::isLetter() would also accept letters such as "ł".
// "_b2" passes, "2b" fails on its first character, and "__x" fails on the prefix.
bool goodLabelName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QStringLiteral("__"))) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return false;
    }
    return true;
}

// One key of one section while the file is read.
struct SeenKey {
    // The raw value, with comment and outer quotes already removed; it is checked only in the
    // second pass.
    QString value;
    // Counted from 1, so that a problem found in the second pass can still point at the key's own
    // line.
    int line = 0;
};

// The name may be empty or invalid: such a section still collects its keys, so they are checked
// and do not fall into the section before it.
struct Section {
    QString name;
    int line = 0;
    QHash<QString, SeenKey> keys;
};

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The channel is an index from 0 while the file counts from 1: channel 0 gives the suffix "-K1"
// and channel 4 gives "-K5".
QString channelKey(const char* name, int channel) {
    return QStringLiteral("%1-K%2").arg(QString::fromLatin1(name)).arg(channel + 1);
}

// Accepts twelve names: the two base keys and five channel forms of each. Keys read by
// readAlarmKeys() must be accepted here too, or the first pass reports them as unknown.
bool isAlarmKey(const QString& name) {
    for (const char* k : {AlarmDelayKey, HysteresisKey}) {
        if (name == QLatin1StringView(k)) return true;
        for (int i = 0; i < 5; ++i)
            if (name == channelKey(k, i)) return true;
    }
    return false;
}

// Text that is empty, not a whole number or too large for an int clears ok, so it is refused like
// a value out of range. "1440" passes, "1441" does not.
std::optional<int> delayMinutes(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v >= 0 && v <= MaxAlarmDelayMinutes ? std::optional(v) : std::nullopt;
}

std::optional<double> hysteresis(QString text) {
    bool ok = false;
    const double v = text.replace(u',', u'.').toDouble(&ok);
    return ok && v >= 0 && v <= MaxHysteresisC ? std::optional(v) : std::nullopt;
}

// The alarm desk's delay and deadband of one section, for the controller and per channel.
template <typename Keys, typename Problem>
bool readAlarmKeys(const Keys& keys, ControllerConfig* c, const Problem& problem) {
    // A bad value does not stop the reading, so several bad alarm keys of one section are reported
    // together.
    bool good = true;
    auto read = [&](const QString& name, auto parse, auto* out, const QString& range) {
        const auto it = keys.constFind(name);
        // An absent key leaves the field at its default: 0 for the controller, an empty optional
        // for a channel. A channel set to 0 thus stays distinct from one not set.
        if (it == keys.constEnd()) return;
        if (const auto v = parse(it->value)) {
            *out = *v;
        } else {
            problem(
                it->line,
                QStringLiteral("%1: %2 nie jest liczbą od %3").arg(name, quoted(it->value), range));
            good = false;
        }
    };
    const QString minutes = QStringLiteral("0 do %1 (minuty)").arg(MaxAlarmDelayMinutes);
    const QString degrees = QStringLiteral("0 do %1 (°C)").arg(MaxHysteresisC);
    read(key(AlarmDelayKey), delayMinutes, &c->alarmDelayMinutes, minutes);
    read(key(HysteresisKey), hysteresis, &c->hysteresisC, degrees);
    for (int i = 0; i < 5; ++i) {
        read(channelKey(AlarmDelayKey, i), delayMinutes, &c->channelAlarmDelayMinutes[size_t(i)],
             minutes);
        read(channelKey(HysteresisKey, i), hysteresis, &c->channelHysteresisC[size_t(i)], degrees);
    }
    return good;
}

} // namespace

// The pointer refers into controllers, so it lasts only until that list is changed or destroyed.
// Null means that no controller has the name.
const ControllerConfig* ServiceConfig::find(const QString& name) const {
    for (const ControllerConfig& c : controllers)
        if (c.name == name) return &c;
    return nullptr;
}

// The first rule broken is the one reported. Keeping "/" and "." out also matters for the default
// folder, where the name is appended to the root as a single path component.
QString controllerNameProblem(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("nazwa sterownika jest pusta");
    if (name.size() > MaxControllerNameLength)
        return QStringLiteral("nazwa %1 ma więcej niż %2 znaków")
            .arg(quoted(name))
            .arg(MaxControllerNameLength);
    for (QChar c : name) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!allowed)
            return QStringLiteral("nazwa %1 może mieć tylko litery A-Z i a-z, cyfry, „_” i „-”")
                .arg(quoted(name));
    }
    if (name.startsWith(u'-'))
        return QStringLiteral("nazwa %1 nie może zaczynać się od „-”").arg(quoted(name));
    return {};
}

QList<ControllerLabel> parseLabels(const QString& text, QString* problem) {
    QList<ControllerLabel> labels;
    // Blank text means no labels and is no problem, unlike an empty item between commas, which is
    // refused for having no "=".
    if (text.trimmed().isEmpty()) return labels;
    for (const QString& part : text.split(u',')) {
        // The first "=" divides the item, so "a=b=c" gives the name "a" and the value "b=c". A
        // value cannot hold a comma, because the split comes before any look at quotes.
        const qsizetype equals = part.indexOf(u'=');
        const QString name = part.left(equals).trimmed();
        const QString value = equals < 0 ? QString() : part.mid(equals + 1).trimmed();
        QString bad;
        if (equals < 0)
            bad = QStringLiteral("%1 nie ma postaci nazwa=wartość").arg(quoted(part.trimmed()));
        else if (!goodLabelName(name))
            bad = QStringLiteral("nazwa etykiety %1 może mieć tylko litery A-Z i a-z, cyfry "
                                 "(nie na początku) i „_” (nie „__” na początku)")
                      .arg(quoted(name));
        else if (ownLabelNames().contains(name))
            bad = QStringLiteral("etykietę %1 nadaje sama usługa").arg(quoted(name));
        else if (value.isEmpty())
            bad = QStringLiteral("etykieta %1 nie ma wartości").arg(quoted(name));
        else if (std::any_of(labels.cbegin(), labels.cend(),
                             [&](const ControllerLabel& l) { return l.name == name; }))
            bad = QStringLiteral("etykieta %1 powtórzona").arg(quoted(name));
        // One bad item discards the labels read before it. *problem is written only here, so the
        // caller must pass in an empty string to tell success from failure.
        if (!bad.isEmpty()) {
            *problem = bad;
            return {};
        }
        labels.append({name, value});
    }
    return labels;
}

QString valueWithoutComment(const QString& text) {
    bool inQuotes = false;
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Each double quote toggles the state, so a ";" between quotes is kept. An opening quote
        // without its partner leaves the rest of the text uncut, comment included.
        if (c == u'"') inQuotes = !inQuotes;
        if (inQuotes) continue;
        // A "#" needs a blank before it or the first position: "x#1 #old" gives "x#1". A ";" needs
        // neither: "x;old" gives "x".
        if (c == u';' || (c == u'#' && (i == 0 || text[i - 1].isSpace()))) {
            end = i;
            break;
        }
    }
    QString value = text.left(end).trimmed();
    // A value in double quotes is the text between them, as in kpw58.ini; every other value
    // is taken exactly as written ("@" and commas included).
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// The reasons are tried in order, and the file is opened only if the path is not a folder. A
// failure to read comes back as a problem in the result, so isGood() is false and a caller can
// treat it like a bad file.
ServiceConfig readServiceConfig(const QString& path, const QString& dataRoot) {
    ServiceConfig config;
    const QFileInfo info(path);
    QFile file(path);
    QString reason;
    if (info.isDir())
        reason = QStringLiteral("to jest folder");
    else if (!file.open(QIODevice::ReadOnly))
        reason = file.errorString();
    else if (file.size() > MaxConfigFileBytes)
        reason = QStringLiteral("plik ma więcej niż %1 bajtów").arg(MaxConfigFileBytes);
    if (!reason.isEmpty()) {
        config.problems
            << QStringLiteral("%1: nie można odczytać pliku konfiguracji (%2)").arg(path, reason);
        return config;
    }
    // The length is bounded again because the size checked before need not match what can be read,
    // for instance when the file grows in between.
    const QByteArray bytes = file.read(MaxConfigFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        config.problems << QStringLiteral("%1: nie można odczytać pliku konfiguracji (%2)")
                               .arg(path, file.errorString());
        return config;
    }
    return parseServiceConfig(bytes, path, dataRoot);
}

ServiceConfig parseServiceConfig(const QByteArray& bytes, const QString& shownPath,
                                 const QString& dataRoot) {
    ServiceConfig config;
    qint64 untold = 0; // problems beyond the first MaxConfigProblems
    // Later problems are only counted, so a file with thousands of bad lines still yields a short
    // list. All problems of the parse must go through this lambda for that count to hold.
    auto problem = [&](int line, const QString& what) {
        if (config.problems.size() < MaxConfigProblems)
            config.problems << QStringLiteral("%1:%2: %3").arg(shownPath).arg(line).arg(what);
        else
            ++untold;
    };

    QList<Section> sections;
    // Holds the line where each valid name first appeared. It serves the message about repeats and
    // later tells the first section of a name from its repeats.
    QHash<QString, int> sectionLines;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        QByteArray raw = lines[i];
        // Lines may end in CRLF; the carriage return is dropped before decoding.
        if (raw.endsWith('\r')) raw.chop(1);
        // A new decoder for each line keeps an error in one line from marking the next. Splitting
        // the bytes first cannot cut a character, since the byte of "\n" never occurs inside a
        // longer UTF-8 sequence.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder(raw);
        if (decoder.hasError()) {
            problem(lineNumber, QStringLiteral("wiersz nie jest tekstem UTF-8"));
            continue;
        }
        const QString line = decoded.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;

        if (line.startsWith(u'[')) {
            // Removing the comment first lets "[A] ; cold room" end in "]".
            const QString header = valueWithoutComment(line);
            if (!header.endsWith(u']')) {
                problem(lineNumber, QStringLiteral("nagłówek sekcji bez „]”"));
                sections.append({QString(), lineNumber, {}}); // keys below belong to no one
                continue;
            }
            const QString name = header.mid(1, header.size() - 2);
            if (const QString bad = controllerNameProblem(name); !bad.isEmpty())
                problem(lineNumber, bad);
            else if (sectionLines.contains(name))
                problem(lineNumber, QStringLiteral("sterownik %1 jest już opisany w wierszu %2")
                                        .arg(quoted(name))
                                        .arg(sectionLines.value(name)));
            else
                sectionLines.insert(name, lineNumber);
            // Added even when the name is bad or repeated, so the keys that follow are not taken
            // for those of the previous section.
            sections.append({name, lineNumber, {}});
            continue;
        }

        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            problem(lineNumber, QStringLiteral("wiersz %1 nie jest ani sekcją [NAZWA], ani "
                                               "parą klucz = wartość")
                                    .arg(quoted(line)));
            continue;
        }
        const QString name = line.left(equals).trimmed();
        // The comment is removed from the part after "=" alone, so a "#" directly after the "="
        // already starts a comment and leaves the value empty.
        const QString value = valueWithoutComment(line.mid(equals + 1));
        if (sections.isEmpty()) {
            problem(lineNumber,
                    QStringLiteral("klucz %1 przed pierwszą sekcją [NAZWA]").arg(quoted(name)));
            continue;
        }
        // The reference is used only within this turn of the loop; a later append to sections may
        // move the elements.
        Section& section = sections.last();
        static const QStringList known = {key(AddressKey),     key(PortKey),   key(SerialKey),
                                          key(PollMinutesKey), key(FolderKey), key(ConnectKey),
                                          key(LabelsKey)};
        if (!known.contains(name) && !isAlarmKey(name)) {
            problem(lineNumber, QStringLiteral("nieznany klucz %1 (znane: %2)")
                                    .arg(quoted(name), known.join(QStringLiteral(", ")) +
                                                           QStringLiteral(", opoznienie-alarmu, "
                                                                          "histereza, każdy też "
                                                                          "z -K1…-K5")));
            continue;
        }
        // The first value stays and the repeat is only reported, so the checks below run on the
        // first.
        if (section.keys.contains(name)) {
            problem(lineNumber, QStringLiteral("klucz %1 powtórzony (pierwszy raz w wierszu %2)")
                                    .arg(quoted(name))
                                    .arg(section.keys.value(name).line));
            continue;
        }
        section.keys.insert(name, {value, lineNumber});
    }

    // Maps a cleaned folder path to the controller that claimed it first, in file order.
    QHash<QString, QString> folderOwners;
    for (const Section& section : std::as_const(sections)) {
        // The keys of a section with a bad or repeated name are checked all the same, so one
        // reading names every problem.
        const bool named = controllerNameProblem(section.name).isEmpty() &&
                           sectionLines.value(section.name) == section.line;
        ControllerConfig c;
        c.name = section.name;
        c.line = section.line;
        bool good = true;
        // Writes to *out only when the key is present and its check returns an empty string. A
        // field left empty therefore means that its problem has already been told.
        auto required = [&](const char* name, QString (*check)(const QString&), QString* out) {
            const auto it = section.keys.constFind(key(name));
            if (it == section.keys.constEnd()) {
                problem(section.line, QStringLiteral("sterownik %1: brak klucza %2")
                                          .arg(quoted(section.name), quoted(key(name))));
                good = false;
                return;
            }
            if (const QString bad = check(it->value); !bad.isEmpty()) {
                problem(it->line, QStringLiteral("%1: %2").arg(key(name), bad));
                good = false;
                return;
            }
            *out = it->value;
        };
        required(AddressKey, &addressProblem, &c.address);
        required(PortKey, &portProblem, &c.port);
        // A port that was missing or refused is still empty here and must not reach normalPort().
        // Storing the normalized form also keeps a mere difference in spelling from counting as a
        // changed setting in diffConfigs().
        if (!c.port.isEmpty()) c.port = normalPort(c.port);
        required(SerialKey, &serialProblem, &c.serial);

        if (const auto it = section.keys.constFind(key(PollMinutesKey));
            it != section.keys.constEnd()) {
            // The conversion runs only after the check has passed. Without the key the default of
            // 1 minute stands.
            if (const QString bad = pollMinutesProblem(it->value); !bad.isEmpty()) {
                problem(it->line, QStringLiteral("%1: %2").arg(key(PollMinutesKey), bad));
                good = false;
            } else {
                c.pollMinutes = pollMinutes(it->value);
            }
        }
        // The service always connects and polls; "polacz" from a copied kpw58.ini may stay
        // only when it says so too.
        if (const auto it = section.keys.constFind(key(ConnectKey));
            it != section.keys.constEnd()) {
            // Lowercasing lets "True" and "TRUE" pass as well. The value is not stored anywhere.
            const QString v = it->value.toLower();
            if (v != u"true" && v != u"1") {
                problem(it->line, QStringLiteral("%1: usługa zawsze łączy się ze sterownikiem; "
                                                 "usuń klucz albo wpisz true")
                                      .arg(key(ConnectKey)));
                good = false;
            }
        }

        if (const auto it = section.keys.constFind(key(LabelsKey)); it != section.keys.constEnd()) {
            QString bad;
            c.labels = parseLabels(it->value, &bad);
            if (!bad.isEmpty()) {
                problem(it->line, QStringLiteral("%1: %2").arg(key(LabelsKey), bad));
                good = false;
            }
        }

        if (!readAlarmKeys(section.keys, &c, problem)) good = false;

        // A folder conflict is reported at the key when the section has one, otherwise at the
        // section header, since the default folder has no line of its own.
        int folderLine = section.line;
        if (const auto it = section.keys.constFind(key(FolderKey)); it != section.keys.constEnd()) {
            folderLine = it->line;
            if (it->value.isEmpty()) {
                problem(it->line, QStringLiteral("%1: folder jest pusty").arg(key(FolderKey)));
                good = false;
            } else if (!QDir::isAbsolutePath(it->value)) {
                problem(it->line, QStringLiteral("%1: folder %2 nie jest ścieżką bezwzględną")
                                      .arg(key(FolderKey), quoted(it->value)));
                good = false;
            } else {
                // Cleaning makes equal paths compare equal as text: "/data/a/" and "/data//a" both
                // become "/data/a". The ownership check and sameSettings() depend on it.
                c.folder = QDir::cleanPath(it->value);
            }
        } else {
            const QString root =
                dataRoot.isEmpty() ? QString::fromLatin1(DefaultDataRoot) : dataRoot;
            c.folder = QDir::cleanPath(root + u'/' + section.name);
        }
        // Bad or repeated sections claim no folder; a repeated name would otherwise also clash
        // with its own default folder. A named section with other problems still claims one, so
        // conflicts with it are told in the same reading.
        if (named && !c.folder.isEmpty()) {
            if (folderOwners.contains(c.folder)) {
                problem(folderLine,
                        QStringLiteral("sterownik %1: folder %2 należy już do sterownika %3 "
                                       "(jeden folder, jeden sterownik)")
                            .arg(quoted(section.name), quoted(c.folder),
                                 quoted(folderOwners.value(c.folder))));
                good = false;
            } else {
                folderOwners.insert(c.folder, section.name);
            }
        }
        if (good && named) config.controllers.append(c);
    }
    // This must come after the last call of problem(). With 103 problems the list holds 100 lines
    // and one more that counts the remaining 3.
    if (untold > 0)
        config.problems << QStringLiteral("%1: … i %2 więcej (pokazane pierwsze %3)")
                               .arg(shownPath,
                                    countedText(untold, "problem", "problemy", "problemów"))
                               .arg(MaxConfigProblems);
    // A partly read list must not survive: a reload would take each controller missing from it for
    // one removed from the file.
    if (!config.problems.isEmpty()) config.controllers.clear();
    return config;
}

// Running A and B against a next file with C and B on another port gives C added, B changed and A
// removed. The lists follow the order of the file they are taken from.
ConfigDiff diffConfigs(const ServiceConfig& running, const ServiceConfig& next) {
    ConfigDiff diff;
    // By name: ten thousand controllers are diffed in a moment, not in a hundred million steps.
    QHash<QString, const ControllerConfig*> before;
    // The hashes point into the two configurations, which must stay unmodified while this runs.
    // Only copies of settings and names go into the result.
    QHash<QString, const ControllerConfig*> after;
    for (const ControllerConfig& c : running.controllers)
        before.insert(c.name, &c);
    for (const ControllerConfig& c : next.controllers)
        after.insert(c.name, &c);
    for (const ControllerConfig& c : next.controllers) {
        const ControllerConfig* old = before.value(c.name);
        if (!old)
            diff.added.append(c);
        else if (!old->sameSettings(c))
            diff.changed.append(c);
        else {
            // A relabelled controller is in both lists, because sameSettings() leaves labels out:
            // new labels alone do not cause a restart.
            diff.unchanged.append(c.name);
            if (old->labels != c.labels) diff.relabelled.append(c.name);
        }
    }
    for (const ControllerConfig& c : running.controllers)
        if (!after.contains(c.name)) diff.removed.append(c.name);
    return diff;
}

} // namespace kpw
