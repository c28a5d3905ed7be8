// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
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
// The key of a controller's own labels: "etykiety = budynek=B2, pomieszczenie=chłodnia mięsa".
inline constexpr const char* LabelsKey = "etykiety";
// The alarm desk's keys: minutes a condition must hold before it alarms, and degrees below the
// upper threshold before an over-temperature clears; for the whole controller, or one channel
// with "-K1" ... "-K5" after the key.
inline constexpr const char* AlarmDelayKey = "opoznienie-alarmu";
inline constexpr const char* HysteresisKey = "histereza";
inline constexpr int MaxAlarmDelayMinutes = 24 * 60;
inline constexpr double MaxHysteresisC = 50;
// At most this many problems of one file are told; the rest are counted in one last line.
inline constexpr int MaxConfigProblems = 100;
// A line of the file quoted in a problem is cut to this many characters.
inline constexpr int MaxQuotedChars = 60;

// One label of a controller: a Prometheus label name and a UTF-8 value.
struct ControllerLabel {
    QString name;
    QString value;
    friend bool operator==(const ControllerLabel&, const ControllerLabel&) = default;
};

// One controller the service watches: one section of the configuration file.
struct ControllerConfig {
    QString name;
    QString address;
    QString port; // digits, as kpw58.ini stores it
    QString serial;
    int pollMinutes = 1;
    QString folder; // absolute
    int line = 0;   // where its section begins
    // The controller's labels in the order of the file, for metrics and for grouping by
    // building or room; they change no watching.
    QList<ControllerLabel> labels;
    // The alarm desk's delay and deadband; they change no watching either.
    int alarmDelayMinutes = 0;
    double hysteresisC = 0;
    std::array<std::optional<int>, 5> channelAlarmDelayMinutes;
    std::array<std::optional<double>, 5> channelHysteresisC;

    // Everything that a running watcher depends on; the line is only for messages.
    bool sameSettings(const ControllerConfig& other) const {
        return name == other.name && address == other.address && port == other.port &&
               serial == other.serial && pollMinutes == other.pollMinutes && folder == other.folder;
    }
};

struct ServiceConfig {
    QList<ControllerConfig> controllers; // in the order of the file
    // "FILE:LINE: what", one per problem; at most MaxConfigProblems of them, then one line
    // that counts the rest.
    QStringList problems;

    bool isGood() const { return problems.isEmpty(); }
    const ControllerConfig* find(const QString& name) const;
};

// Empty for a good controller name, else what is wrong with it (Polish).
QString controllerNameProblem(const QString& name);
// The labels of an "etykiety" value: "name=value" pairs separated by commas. Label names as
// Prometheus allows them ([a-zA-Z_][a-zA-Z0-9_]*, not starting with "__"), none of the
// service's own (controller, address, port, serial, channel), none twice; values not empty.
// On a problem the labels are empty and *problem says what is wrong (Polish).
QList<ControllerLabel> parseLabels(const QString& text, QString* problem);
// A value as written after "=": up to a ";" outside double quotes or a "#" after a blank
// (comments, as the monitor's kpw58.ini ends a value at ";"), blanks around it dropped, and
// the text between double quotes when it is quoted whole.
QString valueWithoutComment(const QString& text);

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
    QStringList relabelled; // unchanged controllers whose labels differ

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && changed.isEmpty(); }
};

ConfigDiff diffConfigs(const ServiceConfig& running, const ServiceConfig& next);

} // namespace kpw
