// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kpw {

// The settings file a profile folder holds; the program reads it from its working directory.
inline constexpr const char* SettingsFileName = "kpw58.ini";

// The keys of the settings file, named like the start options.
inline constexpr const char* AddressKey = "adres";
inline constexpr const char* PortKey = "port";
inline constexpr const char* SerialKey = "nr-seryjny";
inline constexpr const char* ConnectKey = "polacz";
inline constexpr const char* PollMinutesKey = "sprawdzaj-co";

// Ports a controller can listen on, and the polling minutes the czas spin box allows.
inline constexpr int MinPort = 1;
inline constexpr int MaxPort = 65535;
inline constexpr int MinPollMinutes = 1;
inline constexpr int MaxPollMinutes = 60;

// What a start fills into the window and whether it connects. Every value is checked; a value
// that is absent leaves its field as the window starts it.
struct StartSettings {
    std::optional<QString> address;
    std::optional<QString> port; // digits of a port in MinPort..MaxPort
    std::optional<QString> serial;
    std::optional<int> pollMinutes;
    bool connect = false;

    bool isEmpty() const { return !address && !port && !serial && !pollMinutes && !connect; }
};

// Each check returns an empty text for a good value, otherwise a Polish description of what
// is wrong with it.
QString addressProblem(const QString& text);
QString portProblem(const QString& text);
QString serialProblem(const QString& text);
QString pollMinutesProblem(const QString& text);
// A profile's name for people, as the launcher passes it: its display name ("chłodnia 1") or
// its folder's name, at most MaxProfileNameLength characters and no control character.
QString profileNameProblem(const QString& text);
inline constexpr int MaxProfileNameLength = 64;

// The port and minutes as they are stored once checked.
QString normalPort(const QString& text);
int pollMinutes(const QString& text);

// Values that the settings file or the options leave out are taken from the other; the
// options win where both have one.
StartSettings merge(const StartSettings& file, const StartSettings& options);

// The missing connection values when a connection is asked for, as a Polish text; empty when
// nothing is missing or no connection is asked for.
QString missingForConnect(const StartSettings& settings);

struct SettingsFile {
    bool present = false;
    StartSettings settings; // the good values only
    QStringList problems;   // one Polish line per bad value, unknown key or read failure
};

// Reads a settings file. A bad value is left out and described in problems; a file that is
// missing gives empty settings and no problem.
SettingsFile readSettingsFile(const QString& path);

} // namespace kpw
