// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace kpw::chart {

// Date texts and separators are a few bytes: a plain loop beats a library call, and a text of
// 8 to 16 bytes is two (overlapping) words.
inline bool sameBytes(const char* a, const char* b, qsizetype size) {
    if (size >= 8 && size <= 16) {
        quint64 a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + size - 8, 8);
        std::memcpy(&b1, b + size - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    for (qsizetype i = 0; i < size; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A Qt date or time format ("d.MM.yyyy", "HH:mm:ss") compiled for reading digits quickly.
// Formats with names (months, weekdays) or AM/PM fall back to Qt's own reader.
class TextPattern {
  public:
    TextPattern(const QString& format, bool isDate, const QLocale& locale);

    struct Parts {
        int first = 0, second = 0, third = 0; // y, m, d for a date; h, m, s for a time
    };
    std::optional<Parts> read(const char* text, qsizetype size) const;
    // Seconds after midnight of an eight-byte time text of a "HH:mm:ss" pattern, read at once;
    // -1 where read() is needed.
    int clockSeconds(const char* text, qsizetype size) const {
        if (std::endian::native != std::endian::little || clockSeparator_ == 0 || size != 8)
            return -1;
        // The six digits checked and read at once (the first byte of the text is the lowest
        // of the word).
        constexpr quint64 Zeros = 0x3030003030003030;      // '0' in each digit's byte
        constexpr quint64 HighHalves = 0xF0F000F0F000F0F0; // of the digits' bytes
        constexpr quint64 Sixes = 0x0606000606000606;      // a digit + 6 stays below 0x40
        quint64 word;
        std::memcpy(&word, text, 8);
        const quint64 separators = quint64(quint8(clockSeparator_)) * 0x0000010000010000;
        if ((word & 0x0000FF0000FF0000) != separators || (word & HighHalves) != Zeros ||
            ((word + Sixes) & HighHalves) != Zeros)
            return -1;
        const quint64 digits = word - Zeros;
        const int h = int(digits & 0xFF) * 10 + int((digits >> 8) & 0xFF);
        const int m = int((digits >> 24) & 0xFF) * 10 + int((digits >> 32) & 0xFF);
        const int s = int((digits >> 48) & 0xFF) * 10 + int((digits >> 56) & 0xFF);
        return h < 24 && m < 60 && s < 60 ? h * 3600 + m * 60 + s : -1;
    }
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
    // The separator of a time of two-digit hours, minutes and seconds; 0 for other patterns.
    char clockSeparator_ = 0;
};

// Reads the date and time texts of the history files back into seconds since the epoch:
// first in the shapes the monitor writes under the given regional settings, then in the shapes
// it writes where the settings cannot be read and under the common locales. The result is the
// instant at which the writing machine's clock showed that local time.
//
// Where a date text fits two shapes (1/12/23: the 1st of December or the 12th of January), the
// file as a whole decides: every new date text is scored against every shape, and the shape that
// reads the most of them, with the fewest steps back in time and the shortest steps between
// them, is used for all (chosenDate()). A reader whose choice changes reads the file anew.
class WrittenTime {
  public:
    // chosenDate: the index of the date shape to use first (from a decision on the whole file),
    // or -1 for the shape of the given regional settings.
    explicit WrittenTime(const QLocale& locale = QLocale::system(), int chosenDate = -1);

    // Julian day of a date text, or nothing when no pattern reads it. Inline where the text is
    // the day before's and was scored last (nothing new to score): most records.
    std::optional<qint64> day(const char* text, qsizetype size) {
        if (lastDateScored_ && size > 0 && size == lastDateText_.size() &&
            sameBytes(text, lastDateText_.constData(), size))
            return lastDay_;
        return readDay(text, size);
    }
    // Seconds after midnight of a time text.
    std::optional<int> secondOfDay(const char* text, qsizetype size) const {
        if (const int seconds = times_.front().clockSeconds(text, size); seconds >= 0)
            return seconds;
        return readSecondOfDay(text, size);
    }
    // Seconds since the epoch of a local date and time. Where the local time occurs twice (the
    // hour repeated when summer time ends), the first instant not before notBefore is taken.
    double key(qint64 julianDay, int secondOfDay, double notBefore = -1e18);
    // Takes up the system's time zone settings as they are now (TZ, /etc/localtime).
    static void refreshZone();

    // The date shape in use and the one the texts seen so far point to; where they point to
    // the preferred shape as much as to any other (a few lines of one day), that one.
    int chosenDate() const { return chosen_; }
    int bestDate(int preferred = -1) const;
    QString dateShape(int index) const { return dates_[std::size_t(index)].format(); }

  private:
    void score(const char* text, qsizetype size);
    std::optional<qint64> readDay(const char* text, qsizetype size);
    std::optional<int> readSecondOfDay(const char* text, qsizetype size) const;

    std::vector<TextPattern> dates_;
    std::vector<TextPattern> times_;
    int chosen_ = 0;
    // Per date shape: how many date texts it read, how often the day went back, and the sum of
    // the steps between the days it read.
    struct Score {
        qint64 read = 0;
        qint64 backwards = 0;
        qint64 steps = 0;
        qint64 lastDay = -1;
    };
    std::vector<Score> scores_;
    QByteArray scoredText_;
    // The last date text read and its day: records of one day share it.
    QByteArray lastDateText_;
    qint64 lastDay_ = 0;
    // Whether the last text scored is lastDateText_.
    bool lastDateScored_ = false;
    // The UTC offsets well before and well after the last local day asked for: equal on all but
    // the days when the offset changes, where each record's own time is converted.
    qint64 offsetDay_ = -1;
    int offsetBefore_ = 0;
    int offsetAfter_ = 0;
    // On such a day: whether the instants at the earlier and the later offset stand for the
    // local times of the last hour asked for, for all of the hour, none or each record apart.
    enum class Fit { All, None, Each };
    qint64 fitHour_ = -1;
    Fit firstFit_ = Fit::Each;
    Fit secondFit_ = Fit::Each;
};

} // namespace kpw::chart
