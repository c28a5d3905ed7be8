// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "appended_file.h"
#include "history.h"
#include "minmax.h"
#include "written_time.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kpw::chart {

// The channels and the fields of a record, as the monitor writes the temperature log.
inline constexpr int Channels = ChannelCount;
inline constexpr int RecordFields = RecordColumnCount;

// The three temperatures of a channel that a record holds.
enum class Quantity { Measured = 0, Lower = 1, Upper = 2 };
inline constexpr int SeriesCount = 3 * Channels;
inline constexpr int seriesIndex(Quantity quantity, int channel) {
    return int(quantity) * Channels + channel;
}

// The records read so far: a time key (seconds since the epoch) and fifteen temperatures each,
// NaN where the field is not a number ("---", blank).
struct Records {
    std::vector<double> keys;
    std::array<std::vector<float>, SeriesCount> values;

    std::size_t size() const { return keys.size(); }
};

// A temperature text as a number: optional blanks, sign, digits, a decimal point or comma;
// anything else is no number (NaN).
float temperatureValue(const char* text, qsizetype size);

// Splits temperature-log records out of bytes. A record is 32 ";"-separated fields ended by
// LF or CR LF; a field may be quoted ("a;b", "" for one quote), and a quoted field may hold the
// line end. Records are read only once they are complete, and the same bytes give the same
// records however they are cut into reads.
class RecordReader {
  public:
    explicit RecordReader(const QLocale& locale = QLocale::system(), int chosenDate = -1);

    // Appends the records found at the start of the bytes and returns how many bytes were used
    // up; an unfinished record at the end (shorter than MaxLineBytes) is left for later. Returns
    // -1 once the bytes do not look like a temperature log: no record among the first
    // RefuseAfterLines lines or RefuseAfterBytes bytes.
    qsizetype read(const char* data, qsizetype size, Records& out);

    // Lines that were not records (wrong field count, unreadable date or time), header apart.
    qint64 skipped() const { return skipped_; }
    bool refused() const { return refused_; }
    const WrittenTime& time() const { return time_; }

  private:
    bool refuseNow(qint64 position);
    // plain: the fields lie in the line as read (no quote in it).
    bool take(Records& out, bool plain);
    float value(int field, bool plain);

    WrittenTime time_;
    std::array<const char*, RecordFields> fieldBegin_{};
    std::array<qsizetype, RecordFields> fieldSize_{};
    // Unquoted copies of quoted fields, so every field is a plain run of bytes.
    std::array<QByteArray, RecordFields> unquoted_;
    qint64 skipped_ = 0;
    qint64 taken_ = 0;
    qint64 position_ = 0;   // of the first byte of the next read in the file
    bool skipping_ = false; // inside a line too long to be a record
    bool refused_ = false;
    double lastKey_ = 0;
    // Per temperature field: its last text (the bytes and the size in one word) and number.
    std::array<quint64, SeriesCount> lastText_{}; // ~0: none yet
    std::array<float, SeriesCount> lastValue_{};
    // The last run of set point texts of a plain line (TL and TH of the five channels with
    // their separators; -1: none) and their ten numbers.
    static constexpr qsizetype MaxSetPointBytes = 64;
    qsizetype setPointBytes_ = -1;
    std::array<char, MaxSetPointBytes> setPointText_{};
    std::array<float, 2 * Channels> setPointValues_{};
};

// The temperature log of a chart: what has been read of the file so far, where reading stopped,
// the gaps in time and the min/max summaries of every series. Reading never changes the file.
class TemperatureLog {
  public:
    explicit TemperatureLog(const QString& path, const QLocale& locale = QLocale::system());

    struct Update {
        std::size_t added = 0;
        bool restarted = false; // the file became shorter: everything was read anew
    };
    // Reads what was appended since the last read (all of it the first time).
    Update readNew();

    const QString& path() const { return file_.path(); }
    // Why the file shows nothing: it cannot be read or is no temperature log; empty otherwise.
    QString error() const;
    bool refused() const { return reader_.refused(); }
    const Records& records() const { return records_; }
    qint64 skipped() const { return reader_.skipped(); }
    // The date shape the records were read with ("d.MM.yyyy", "M/d/yy").
    QString dateFormat() const { return reader_.time().dateShape(chosenDate_); }
    // Its index among the shapes a reader under the same settings tries.
    int chosenDate() const { return chosenDate_; }

    // Records further apart than this (seconds) have a gap between them: a few polling periods.
    double gapThreshold() const { return gapThreshold_; }
    // Indices of the records that follow a gap, in order.
    const std::vector<std::uint32_t>& gapStarts() const { return gapStarts_; }
    const MinMax& summary(int series) const { return summaries_[series]; }

    // Index of the last record at or before the key, or -1.
    qsizetype indexAtOrBefore(double key) const;

  private:
    void reset();
    void readFile(Update& update, std::size_t& before);
    void updateGaps(std::size_t from);

    AppendedFile file_;
    QLocale locale_;
    int chosenDate_ = -1;
    RecordReader reader_;
    Records records_;
    std::array<MinMax, SeriesCount> summaries_;
    std::size_t summaryRoom_ = 0; // records the summaries have room for
    std::vector<std::uint32_t> gapStarts_;
    double gapThreshold_ = 0;
};

} // namespace kpw::chart
