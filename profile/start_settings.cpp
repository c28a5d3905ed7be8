// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <sys/stat.h>

namespace kpw {

namespace {

// A whole number in [low, high] written in decimal digits only: no sign, no blanks.
std::optional<int> wholeNumber(const QString& text, int low, int high) {
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    const int n = text.toInt();
    if (n < low || n > high) return std::nullopt;
    return n;
}

bool hasControlCharacter(const QString& text) {
    for (QChar c : text)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

QString quoted(const QString& text) {
    return QStringLiteral("„%1”").arg(text);
}

} // namespace

QString addressProblem(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("adres jest pusty");
    for (QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return QStringLiteral("adres %1 zawiera odstęp lub znak sterujący").arg(quoted(text));
    return {};
}

QString portProblem(const QString& text) {
    if (wholeNumber(text, MinPort, MaxPort)) return {};
    return QStringLiteral("%1 nie jest numerem portu (liczba całkowita od %2 do %3)")
        .arg(quoted(text))
        .arg(MinPort)
        .arg(MaxPort);
}

QString serialProblem(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("numer seryjny jest pusty");
    if (hasControlCharacter(text))
        return QStringLiteral("numer seryjny %1 zawiera znak sterujący").arg(quoted(text));
    return {};
}

QString pollMinutesProblem(const QString& text) {
    if (wholeNumber(text, MinPollMinutes, MaxPollMinutes)) return {};
    return QStringLiteral("%1 nie jest liczbą minut (liczba całkowita od %2 do %3)")
        .arg(quoted(text))
        .arg(MinPollMinutes)
        .arg(MaxPollMinutes);
}

QString profileNameProblem(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("nazwa profilu jest pusta");
    // "znaki" is the plural form that goes with this limit.
    static_assert(MaxProfileNameLength == 64);
    if (text.size() > MaxProfileNameLength)
        return QStringLiteral("nazwa profilu %1 ma więcej niż 64 znaki").arg(quoted(text));
    if (hasControlCharacter(text)) return QStringLiteral("nazwa profilu zawiera znak sterujący");
    return {};
}

QString normalPort(const QString& text) {
    return QString::number(text.toInt());
}

int pollMinutes(const QString& text) {
    return text.toInt();
}

StartSettings merge(const StartSettings& file, const StartSettings& options) {
    StartSettings merged;
    merged.address = options.address ? options.address : file.address;
    merged.port = options.port ? options.port : file.port;
    merged.serial = options.serial ? options.serial : file.serial;
    merged.pollMinutes = options.pollMinutes ? options.pollMinutes : file.pollMinutes;
    merged.connect = options.connect || file.connect;
    return merged;
}

QString missingForConnect(const StartSettings& settings) {
    if (!settings.connect) return {};
    QStringList missing;
    if (!settings.address) missing << QStringLiteral("adresu");
    if (!settings.port) missing << QStringLiteral("portu");
    if (!settings.serial) missing << QStringLiteral("numeru seryjnego");
    if (missing.isEmpty()) return {};
    return QStringLiteral("do połączenia brak %1").arg(missing.join(QStringLiteral(", ")));
}

namespace {

// Lines that QSettings skips, reporting no more than a format error for the whole file: every
// line but an empty one, a comment (";") or a section header must hold "=".
QStringList linesWithoutValue(const QByteArray& content) {
    QStringList problems;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('[') || line.contains('='))
            continue;
        problems << QStringLiteral("wiersz %1: %2 nie ma postaci klucz=wartość")
                        .arg(i + 1)
                        .arg(quoted(QString::fromUtf8(line)));
    }
    return problems;
}

} // namespace

SettingsFile readSettingsFile(const QString& path) {
    SettingsFile result;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return result;
    result.present = true;

    // Only a regular file is read: a FIFO would hold the start before any window for good,
    // and a device is no settings file.
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::stat(encoded.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        result.problems << QStringLiteral("nie można odczytać pliku (%1)")
                               .arg(S_ISDIR(st.st_mode)
                                        ? QStringLiteral("to jest folder")
                                        : QStringLiteral("to nie jest zwykły plik"));
        return result;
    }

    // QSettings says no more than "access error"; opening it here gives the reason.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problems << QStringLiteral("nie można odczytać pliku (%1)").arg(file.errorString());
        return result;
    }
    const QByteArray content = file.readAll();
    file.close();

    // The other lines are read all the same; only a fault that no line explains (a broken
    // section header) leaves the whole file unused.
    const QStringList badLines = linesWithoutValue(content);
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError && badLines.isEmpty()) {
        result.problems << QStringLiteral("plik nie jest w formacie INI (klucz=wartość)");
        return result;
    }
    result.problems << badLines;

    // A value with an unquoted comma comes back as a list, and other forms QSettings knows
    // (@ByteArray, @Variant...) as other types: only plain text is a value here.
    auto text = [&](const char* key, QString* value) {
        const QVariant v = ini.value(QString::fromLatin1(key));
        if (v.typeId() == QMetaType::QString) {
            *value = v.toString();
            return true;
        }
        const QString shown = v.typeId() == QMetaType::QStringList
                                  ? v.toStringList().join(QStringLiteral(", "))
                                  : v.toString();
        result.problems << QStringLiteral("%1: wartość %2 nie jest zwykłym tekstem (tekst z "
                                          "przecinkiem ujmij w cudzysłów)")
                               .arg(QString::fromLatin1(key), quoted(shown));
        return false;
    };
    using Check = QString (*)(const QString&);
    auto checked = [&](const char* key, Check check) -> std::optional<QString> {
        if (!ini.contains(QString::fromLatin1(key))) return std::nullopt;
        QString value;
        if (!text(key, &value)) return std::nullopt;
        const QString problem = check(value);
        if (problem.isEmpty()) return value;
        result.problems << QStringLiteral("%1: %2").arg(QString::fromLatin1(key), problem);
        return std::nullopt;
    };

    StartSettings& s = result.settings;
    s.address = checked(AddressKey, &addressProblem);
    if (auto port = checked(PortKey, &portProblem)) s.port = normalPort(*port);
    s.serial = checked(SerialKey, &serialProblem);
    if (auto minutes = checked(PollMinutesKey, &pollMinutesProblem))
        s.pollMinutes = pollMinutes(*minutes);
    if (ini.contains(QString::fromLatin1(ConnectKey))) {
        QString value;
        if (text(ConnectKey, &value)) {
            const QString v = value.toLower();
            if (v == u"true" || v == u"1")
                s.connect = true;
            else if (v != u"false" && v != u"0")
                result.problems << QStringLiteral("%1: %2 nie jest wartością true ani false")
                                       .arg(QString::fromLatin1(ConnectKey), quoted(value));
        }
    }

    const QStringList known = {QString::fromLatin1(AddressKey), QString::fromLatin1(PortKey),
                               QString::fromLatin1(SerialKey), QString::fromLatin1(ConnectKey),
                               QString::fromLatin1(PollMinutesKey)};
    for (const QString& key : ini.allKeys())
        if (!known.contains(key))
            result.problems << QStringLiteral("nieznany klucz %1").arg(quoted(key));

    // A file with a doubtful value never connects by itself: the operator checks it first.
    if (!result.problems.isEmpty()) s.connect = false;
    return result;
}

} // namespace kpw
