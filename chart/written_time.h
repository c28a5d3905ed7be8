#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace kpw::chart {

// A Qt date or time format ("d.MM.yyyy", "HH:mm:ss") compiled for reading digits quickly.
// Formats with names (months, weekdays) or AM/PM fall back to Qt's own reader.
class TextPattern {
  public:
    TextPattern(const QString& format, bool isDate, const QLocale& locale);

    struct Parts {
        int first = 0, second = 0, third = 0; // y, m, d for a date; h, m, s for a time
    };
    std::optional<Parts> read(const char* text, qsizetype size) const;
    const QString& format() const { return format_; }

  private:
    enum class Kind { Literal, Year2, Year4, Month, Day, Hour, Minute, Second };
    struct Piece {
        Kind kind;
        int minDigits = 0;
        int maxDigits = 0;
        QByteArray literal;
    };

    QString format_;
    bool isDate_;
    QLocale locale_;
    bool fast_ = true;
    std::vector<Piece> pieces_;
};

// Reads the date and time texts of the history files back into seconds since the epoch:
// first in the shapes the monitor writes under the given regional settings, then in the shapes
// it writes where the settings cannot be read and under the common locales. The result is
// local time as the clock of the writing machine showed it.
class WrittenTime {
  public:
    explicit WrittenTime(const QLocale& locale = QLocale::system());

    // Julian day of a date text, or nothing when no pattern reads it.
    std::optional<qint64> day(const char* text, qsizetype size);
    // Seconds after midnight of a time text.
    std::optional<int> secondOfDay(const char* text, qsizetype size) const;
    // Seconds since the epoch of a local date and time.
    double key(qint64 julianDay, int secondOfDay);

  private:
    std::vector<TextPattern> dates_;
    std::vector<TextPattern> times_;
    std::size_t lastDate_ = 0;
    // The last date text read and its day: records of one day share it.
    QByteArray lastDateText_;
    qint64 lastDay_ = 0;
    // The UTC offset of the last local day (and hour, on a day the offset changes) asked for.
    qint64 offsetDay_ = -1;
    bool offsetChanges_ = false;
    int offsetHour_ = -1;
    int offsetSeconds_ = 0;
};

} // namespace kpw::chart
