// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace kpw::inspection {
namespace {

using Section = QHash<QString, QString>;

// A value as the controller's settings files end it: at a ";" outside double quotes, or at a
// "#" after a blank; a value in double quotes keeps both.
QString valueOf(QStringView text) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Quotes are dropped and only switch the state, so "a;b" ; note gives a;b.
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        // A "#" straight after other text belongs to the value: B2#3 stays whole, while B2 #3
        // gives B2.
        if (!quoted && (c == u';' || (c == u'#' && i > 0 && text[i - 1].isSpace()))) break;
        out += c;
    }
    return out.trimmed();
}

// The sections of an INI file ("" for keys before any section).
QHash<QString, Section> readIni(const QString& path) {
    QHash<QString, Section> sections;
    QFile file(path);
    // A file that cannot be used gives no sections, and callers then read each key as an empty
    // string.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return sections;
    QString current;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.contains(u']')) {
            current = line.mid(1, line.indexOf(u']') - 1).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines without "=" and lines with nothing before it.
        if (eq <= 0) continue;
        // A section exists only once it has a key, so a bare [name] is not found by contains(). A
        // section that appears twice is merged, and a repeated key keeps its last value.
        sections[current].insert(line.left(eq).trimmed(),
                                 valueOf(QStringView(line).sliced(eq + 1)));
    }
    return sections;
}

// One spelling for a folder, so that paths can be compared and their last part taken: k1/ and ./k1
// come out equal. canonicalFilePath() is empty for a path that does not exist; the cleaned
// absolute path serves then.
QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

// Other labels are passed over, and of a repeated label the last one counts.
void takeLabels(const QString& labels, ControllerInfo& info) {
    for (const QString& pair : labels.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = pair.left(eq).trimmed();
        const QString value = pair.mid(eq + 1).trimmed();
        if (key == QStringLiteral("budynek")) info.building = value;
        if (key == QStringLiteral("pomieszczenie")) info.room = value;
    }
}

} // namespace

ControllerInfo controllerInfo(const QString& folder, const QString& configuration,
                              const QString& name) {
    ControllerInfo info;
    info.folder = folder;
    info.name = QFileInfo(canonical(folder)).fileName();
    // Only the keys before any section of the folder's own file are used.
    const Section own = readIni(folder + QStringLiteral("/kpw58.ini")).value(QString());
    info.address = own.value(QStringLiteral("adres"));
    info.serial = own.value(QStringLiteral("nr-seryjny"));
    if (configuration.isEmpty()) {
        if (!name.isEmpty()) info.name = name;
        return info;
    }
    const auto sections = readIni(configuration);
    QString found;
    // A name the configuration lacks does not end the search: the katalog comparison below still
    // runs, and a section it finds gives its own name to the report.
    if (!name.isEmpty() && sections.contains(name)) found = name;
    for (auto it = sections.begin(); found.isEmpty() && it != sections.end(); ++it) {
        const QString dir = it.value().value(QStringLiteral("katalog"));
        if (!it.key().isEmpty() && !dir.isEmpty() && canonical(dir) == canonical(folder))
            found = it.key();
    }
    // A section without katalog watches the folder named as itself under the data root.
    const QString folderName = QFileInfo(canonical(folder)).fileName();
    // The folder's name is tried only when the caller gave none, and only for a section without
    // katalog, since one with katalog watches the folder it states.
    if (found.isEmpty() && name.isEmpty() && sections.contains(folderName) &&
        sections[folderName].value(QStringLiteral("katalog")).isEmpty())
        found = folderName;
    // Without a section, the values from the folder's own file stand, under the given name if
    // there is one.
    if (found.isEmpty()) {
        if (!name.isEmpty()) info.name = name;
        return info;
    }
    const Section& s = sections[found];
    info.name = found;
    takeLabels(s.value(QStringLiteral("etykiety")), info);
    // An empty value in the section does not wipe out what the folder's own file said.
    if (!s.value(QStringLiteral("adres")).isEmpty())
        info.address = s.value(QStringLiteral("adres"));
    if (!s.value(QStringLiteral("nr-seryjny")).isEmpty())
        info.serial = s.value(QStringLiteral("nr-seryjny"));
    return info;
}

} // namespace kpw::inspection
