// SPDX-License-Identifier: GPL-3.0-or-later
#include "written_time.h"

#include "format_pieces.h"
#include "history.h"

#include <QDateTime>
#include <QTime>

#include <ctime>
#include <limits>

namespace kpw::chart {
namespace {

constexpr int SecondsPerHour = 3600;
constexpr int SecondsPerDay = 86400;
// Julian day of 1970-01-01.
constexpr qint64 EpochDay = 2440588;
// Every UTC offset lies within this many seconds of zero (-12 h to +14 h).
constexpr qint64 OffsetReach = 15 * 3600;
// Two-digit years are this century's, as the monitor writes them.
constexpr int Century = 2000;

// Locales whose shapes are read after the current settings: a file may come from another
// machine.
const char* const OtherLocales[] = {"pl_PL", "en_US", "en_GB", "de_DE", "en_AU"};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

TextPattern::TextPattern(const QString& format, bool isDate, const QLocale& locale)
    : format_(format), isDate_(isDate), locale_(locale) {
    for (const FormatPiece& piece : splitFormat(format)) {
        if (piece.isLiteral()) {
            pieces_.push_back({Kind::Literal, 0, 0, piece.literal.toUtf8()});
            continue;
        }
        const int run = piece.run;
        const int oneOrTwo = run == 1 ? 1 : 2;
        switch (piece.letter.unicode()) {
        case u'y':
            if (run == 2)
                pieces_.push_back({Kind::Year2, 2, 2, {}});
            else if (run == 4)
                pieces_.push_back({Kind::Year4, 4, 4, {}});
            else
                fast_ = false;
            break;
        case u'M':
            if (run <= 2)
                pieces_.push_back({Kind::Month, oneOrTwo, 2, {}});
            else
                fast_ = false;
            break;
        case u'd':
            if (run <= 2)
                pieces_.push_back({Kind::Day, oneOrTwo, 2, {}});
            else
                fast_ = false;
            break;
        case u'H':
        case u'h':
            pieces_.push_back({Kind::Hour, oneOrTwo, 2, {}});
            break;
        case u'm':
            pieces_.push_back({Kind::Minute, oneOrTwo, 2, {}});
            break;
        case u's':
            pieces_.push_back({Kind::Second, oneOrTwo, 2, {}});
            break;
        default:
            fast_ = false; // AM/PM, time zone, fractions: Qt reads those
            break;
        }
        if (run > 2 && (piece.letter == u'H' || piece.letter == u'h' || piece.letter == u'm' ||
                        piece.letter == u's'))
            fast_ = false;
    }
    // "HH:mm:ss" and "H:mm:ss" with a one-byte separator read an eight-byte text only as
    // two digits, the separator, two digits, the separator and two digits.
    if (fast_ && pieces_.size() == 5 && pieces_[0].kind == Kind::Hour &&
        pieces_[1].kind == Kind::Literal && pieces_[1].literal.size() == 1 &&
        pieces_[2].kind == Kind::Minute && pieces_[2].minDigits == 2 &&
        pieces_[3].kind == Kind::Literal && pieces_[3].literal == pieces_[1].literal &&
        pieces_[4].kind == Kind::Second && pieces_[4].minDigits == 2)
        clockSeparator_ = pieces_[1].literal[0];
}

std::optional<TextPattern::Parts> TextPattern::read(const char* text, qsizetype size) const {
    Parts parts;
    if (!fast_) {
        const QString s = QString::fromUtf8(text, size);
        if (isDate_) {
            QDate d = locale_.toDate(s, format_);
            if (!d.isValid()) d = QDate::fromString(s, format_);
            if (!d.isValid()) return std::nullopt;
            return Parts{d.year(), d.month(), d.day()};
        }
        QTime t = locale_.toTime(s, format_);
        if (!t.isValid()) t = QTime::fromString(s, format_);
        if (!t.isValid()) return std::nullopt;
        return Parts{t.hour(), t.minute(), t.second()};
    }
    qsizetype at = 0;
    for (const Piece& piece : pieces_) {
        if (piece.kind == Kind::Literal) {
            const qsizetype len = piece.literal.size();
            if (size - at < len || !sameBytes(text + at, piece.literal.constData(), len))
                return std::nullopt;
            at += len;
            continue;
        }
        int value = 0;
        int digits = 0;
        while (digits < piece.maxDigits && at < size && isDigit(text[at])) {
            value = value * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits < piece.minDigits) return std::nullopt;
        switch (piece.kind) {
        case Kind::Year2:
            parts.first = Century + value;
            break;
        case Kind::Year4:
        case Kind::Hour:
            parts.first = value;
            break;
        case Kind::Month:
        case Kind::Minute:
            parts.second = value;
            break;
        case Kind::Day:
        case Kind::Second:
            parts.third = value;
            break;
        case Kind::Literal:
            break;
        }
    }
    if (at != size) return std::nullopt;
    if (isDate_) {
        if (!QDate::isValid(parts.first, parts.second, parts.third)) return std::nullopt;
    } else if (!QTime::isValid(parts.first, parts.second, parts.third)) {
        return std::nullopt;
    }
    return parts;
}

WrittenTime::WrittenTime(const QLocale& locale, int chosenDate) {
    auto add = [this](const QLocale& l) {
        const QString date = dateFormat(l);
        const QString time = timeFormat(l);
        bool known = false;
        for (const TextPattern& p : dates_)
            known = known || p.format() == date;
        if (!known) dates_.emplace_back(date, true, l);
        known = false;
        for (const TextPattern& p : times_)
            known = known || p.format() == time;
        if (!known) times_.emplace_back(time, false, l);
    };
    add(locale);
    add(QLocale::c());
    for (const char* name : OtherLocales)
        add(QLocale(QString::fromLatin1(name)));
    dates_.emplace_back(QStringLiteral("yyyy-MM-dd"), true, QLocale::c());
    scores_.resize(dates_.size());
    if (chosenDate >= 0 && std::size_t(chosenDate) < dates_.size()) chosen_ = chosenDate;
}

void WrittenTime::score(const char* text, qsizetype size) {
    if (size == scoredText_.size() && sameBytes(text, scoredText_.constData(), size)) return;
    scoredText_ = QByteArray(text, size);
    lastDateScored_ = scoredText_ == lastDateText_;
    for (std::size_t i = 0; i < dates_.size(); ++i) {
        const auto parts = dates_[i].read(text, size);
        if (!parts) continue;
        Score& s = scores_[i];
        const qint64 day = QDate(parts->first, parts->second, parts->third).toJulianDay();
        ++s.read;
        if (s.lastDay >= 0) {
            if (day < s.lastDay) ++s.backwards;
            s.steps += std::abs(day - s.lastDay);
        }
        s.lastDay = day;
    }
}

int WrittenTime::bestDate(int preferred) const {
    // Ties go to the preferred shape, else to the earlier one (the reading machine's first),
    // never to the one in use: the choice depends on the texts alone, not on the order in which
    // they arrived.
    const auto better = [this](int i, int j) {
        const Score& a = scores_[std::size_t(i)];
        const Score& b = scores_[std::size_t(j)];
        return a.read != b.read
                   ? a.read > b.read
                   : (a.backwards != b.backwards ? a.backwards < b.backwards : a.steps < b.steps);
    };
    int best = 0;
    for (int i = 0; i < int(scores_.size()); ++i)
        if (better(i, best)) best = i;
    if (preferred >= 0 && preferred < int(scores_.size()) && !better(best, preferred))
        return preferred;
    return best;
}

std::optional<qint64> WrittenTime::readDay(const char* text, qsizetype size) {
    score(text, size);
    if (size == lastDateText_.size() && !lastDateText_.isEmpty() &&
        sameBytes(text, lastDateText_.constData(), size))
        return lastDay_;
    for (std::size_t k = 0; k < dates_.size(); ++k) {
        const std::size_t i = k == 0 ? std::size_t(chosen_) : k - (k <= std::size_t(chosen_));
        if (auto parts = dates_[i].read(text, size)) {
            lastDateText_ = QByteArray(text, size);
            lastDateScored_ = true; // score() was just given this text
            lastDay_ = QDate(parts->first, parts->second, parts->third).toJulianDay();
            return lastDay_;
        }
    }
    return std::nullopt;
}

std::optional<int> WrittenTime::readSecondOfDay(const char* text, qsizetype size) const {
    for (const TextPattern& pattern : times_)
        if (auto parts = pattern.read(text, size))
            return parts->first * SecondsPerHour + parts->second * 60 + parts->third;
    return std::nullopt;
}

namespace {

// The system's rules as Qt's local time uses them, without reading the zone's settings anew at
// each call (refreshZone() does that once for a piece of the file).
int offsetAtInstant(qint64 seconds) {
    const time_t instant = time_t(seconds);
    tm local{};
    if (!localtime_r(&instant, &local))
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).offsetFromUtc();
    return int(local.tm_gmtoff);
}

} // namespace

void WrittenTime::refreshZone() {
    tzset();
}

double WrittenTime::key(qint64 julianDay, int secondOfDay, double notBefore) {
    const qint64 midnight = (julianDay - EpochDay) * SecondsPerDay;
    const qint64 local = midnight + secondOfDay;
    // Asking the time zone is far slower than the rest of a record: it is asked twice a day,
    // and for each record only on the days when the offset changes.
    if (julianDay != offsetDay_) {
        offsetDay_ = julianDay;
        fitHour_ = std::numeric_limits<qint64>::min();
        offsetBefore_ = offsetAtInstant(midnight - OffsetReach);
        offsetAfter_ = offsetAtInstant(midnight + SecondsPerDay + OffsetReach);
    }
    if (offsetBefore_ == offsetAfter_) return double(local - offsetBefore_);
    // The instants this local time may stand for, each checked against the zone: none in the
    // hour skipped when summer time begins (the clock is taken as not moved yet), two in the
    // hour repeated when it ends (the first one not before the record before it).
    const int firstOffset = std::max(offsetBefore_, offsetAfter_);
    const int secondOffset = std::min(offsetBefore_, offsetAfter_);
    const qint64 first = local - firstOffset;
    const qint64 second = local - secondOffset;
    // Whether each stands for this local time is the same through a local hour that holds no
    // change of the offset (one that shows the same offset at its start and end): the zone is
    // asked four times an hour, and for each record only in the hour of the change.
    const qint64 hour = midnight + secondOfDay / SecondsPerHour * SecondsPerHour;
    if (hour != fitHour_) {
        fitHour_ = hour;
        const auto fitOfHour = [hour](int offset) {
            const int atStart = offsetAtInstant(hour - offset);
            const int atEnd = offsetAtInstant(hour + SecondsPerHour - 1 - offset);
            if (atStart != atEnd) return Fit::Each;
            return atStart == offset ? Fit::All : Fit::None;
        };
        firstFit_ = fitOfHour(firstOffset);
        secondFit_ = fitOfHour(secondOffset);
    }
    const auto fits = [local](Fit fit, qint64 instant) {
        return fit == Fit::Each ? offsetAtInstant(instant) == int(local - instant)
                                : fit == Fit::All;
    };
    const bool firstFits = fits(firstFit_, first);
    const bool secondFits = fits(secondFit_, second);
    if (firstFits && secondFits) return double(first) >= notBefore ? first : second;
    if (firstFits) return double(first);
    if (secondFits) return double(second);
    return double(local - offsetBefore_);
}

} // namespace kpw::chart
