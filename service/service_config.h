#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kpw {

// The data folder of a controller whose section names none: DefaultDataRoot/NAME.
inline constexpr const char* DefaultDataRoot = "/var/lib/kpw58";
// The key that names a controller's data folder, beside the keys of kpw58.ini.
inline constexpr const char* FolderKey = "katalog";
// Controller names follow the profile names: letters, digits, "_" and "-", not starting
// with "-", at most this long.
inline constexpr int MaxControllerNameLength = 64;
// A configuration file larger than this is refused unread: it cannot be a list of
// controllers that someone wrote.
inline constexpr qint64 MaxConfigFileBytes = 4 * 1024 * 1024;

// One controller the service watches: one section of the configuration file.
struct ControllerConfig {
    QString name;
    QString address;
    QString port; // digits, as kpw58.ini stores it
    QString serial;
    int pollMinutes = 1;
    QString folder; // absolute
    int line = 0;   // where its section begins

    // Everything that a running watcher depends on; the line is only for messages.
    bool sameSettings(const ControllerConfig& other) const {
        return name == other.name && address == other.address && port == other.port &&
               serial == other.serial && pollMinutes == other.pollMinutes && folder == other.folder;
    }
};

struct ServiceConfig {
    QList<ControllerConfig> controllers; // in the order of the file
    QStringList problems;                // "FILE:LINE: what", one per problem

    bool isGood() const { return problems.isEmpty(); }
    const ControllerConfig* find(const QString& name) const;
};

// Empty for a good controller name, else what is wrong with it (Polish).
QString controllerNameProblem(const QString& name);

// Reads the service's configuration: sections [NAME], keys adres, port, nr-seryjny,
// sprawdzaj-co (default 1) and katalog (default DefaultDataRoot/NAME, or dataRoot/NAME when
// given). Every problem is named with its line; a file with any problem has no controllers.
// Reads only: nothing is created or written.
ServiceConfig readServiceConfig(const QString& path, const QString& dataRoot = {});
ServiceConfig parseServiceConfig(const QByteArray& bytes, const QString& shownPath,
                                 const QString& dataRoot = {});

// What a re-read configuration changes against the running one.
struct ConfigDiff {
    QList<ControllerConfig> added;
    QStringList removed;
    QList<ControllerConfig> changed; // the new settings of a controller whose settings differ
    QStringList unchanged;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && changed.isEmpty(); }
};

ConfigDiff diffConfigs(const ServiceConfig& running, const ServiceConfig& next);

} // namespace kpw
