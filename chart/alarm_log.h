// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "appended_file.h"
#include "written_time.h"

#include <QHash>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <vector>

namespace kpw::chart {

// Over-temperature and dew are alarms; failed and lost connections (and any other line) are
// link events.
enum class AlarmKind { Alarm = 0, Link = 1 };
inline constexpr int AlarmKinds = 2;

AlarmKind kindOf(const QString& message);

// The alarm log beside a temperature log: its lines as marks in time, read incrementally.
class AlarmLog {
  public:
    explicit AlarmLog(const QString& path, const QLocale& locale = QLocale::system());

    struct Update {
        std::size_t added = 0;
        bool restarted = false; // the file was read anew: its marks are all new
    };
    // Reads the lines appended since the last read.
    Update readNew();
    // The date shape (an index as TemperatureLog::chosenDate() gives it) that the alarm log's
    // own date texts take where they fit it as well as any other: a few alarms of one day
    // (1/12/23) cannot tell the 1st of December from the 12th of January, the temperature log
    // beside them can.
    void setPreferredDate(int index) { preferredDate_ = index; }

    struct Marks {
        std::vector<double> keys;            // in order
        std::vector<std::uint32_t> messages; // index into messages()
    };
    const Marks& marks(AlarmKind kind) const { return marks_[int(kind)]; }
    const std::vector<QString>& messages() const { return messages_; }
    qint64 skipped() const { return skipped_; }
    const QString& path() const { return file_.path(); }
    // Why the file shows nothing: it cannot be read or is no alarm log; empty otherwise.
    QString error() const;

  private:
    qsizetype read(const char* data, qsizetype size);
    void reset();
    void readFile(Update& update);
    bool take(const char* line, qsizetype size);

    AppendedFile file_;
    QLocale locale_;
    WrittenTime time_;
    Marks marks_[AlarmKinds];
    std::vector<QString> messages_;
    QHash<QString, std::uint32_t> messageIndex_;
    qint64 skipped_ = 0;
    qint64 taken_ = 0;
    qint64 position_ = 0;   // of the first byte of the next read in the file
    bool skipping_ = false; // inside a line too long to be an alarm line
    bool refused_ = false;
    int chosenDate_ = -1;
    int preferredDate_ = -1;
    std::size_t added_ = 0;
};

} // namespace kpw::chart
