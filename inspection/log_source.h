// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <array>
#include <vector>

namespace kpw::inspection {

inline constexpr int Channels = 5;

// One record of the temperature log: its instant (seconds since the epoch) and the fifteen
// temperatures, NaN where the field holds no number ("---", blank).
struct Sample {
    double key = 0;
    std::array<float, Channels> measured{};
    std::array<float, Channels> lower{};
    std::array<float, Channels> upper{};
};

// A line of the alarm log at its instant.
struct AlarmEvent {
    double key = 0;
    QString message;
};

// One history file as it was read: its bytes' SHA-256 (of exactly the bytes the figures come
// from), its size and why it could not be read.
struct SourceFile {
    QString path;
    bool present = false;
    qint64 bytes = 0;
    QByteArray sha256; // hex
    QString error;
};

// What the reading noticed about the log's shape: lines that are no records, records out of
// order in the file, a header after the first line (the log was made anew under its name), no
// header at the start (its beginning was cut off), an unfinished last line (cut off while
// written).
struct LogNotes {
    qint64 skippedLines = 0;
    qint64 outOfOrder = 0;
    std::vector<qint64> laterHeaders; // line numbers, 1-based
    bool headerAtStart = false;
    bool unfinishedLastLine = false;
    QString dateShape; // the date format the records were read with
};

struct LogData {
    std::vector<Sample> samples; // in order of time
    std::vector<AlarmEvent> alarms;
    SourceFile temperature;
    SourceFile alarm;
    LogNotes notes;
};

// Reads a controller's folder: its temperature log and alarm log, in the date shapes the
// monitor writes (the chart's regional reading, decided by the file as a whole), local times
// in the process's time zone (TZ). Never writes.
LogData readFolder(const QString& folder, const QLocale& locale = QLocale::system());
// The same from the two files' bytes (a missing file as empty). pieces: how many pieces of the
// temperature log are read side by side; 0: by its size (one per 8 MiB, at most four).
LogData readLogs(const QByteArray& temperatureLog, const QByteArray& alarmLog,
                 const QLocale& locale = QLocale::system(), int pieces = 0);

} // namespace kpw::inspection
