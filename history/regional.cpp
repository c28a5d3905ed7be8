// SPDX-License-Identifier: GPL-3.0-or-later
// The date and time texts of the history files, shaped by the regional settings.
//
// The regional settings "cannot be read" when the date and time come from the C/POSIX locale:
// QLocale::C, or a system locale whose LC_TIME (else LANG) is unset, C, POSIX or unknown to Qt.
// Qt names the system locale after LANG even where LC_TIME says otherwise, so this is told by
// the C locale's own short date format "d MMM yyyy", which no real locale uses. Then the date is
// M/d/yy with "/" and the time H:mm:ss with ":"; the same defaults stand in for any piece that
// a locale's formats do not give in a usable form.

#include "format_pieces.h"
#include "history.h"

#include <QStringView>

namespace kpw {
namespace {

bool settingsUnreadable(const QLocale& locale) {
    return locale.dateFormat(QLocale::ShortFormat) == QLocale::c().dateFormat(QLocale::ShortFormat);
}

struct TimeShape {
    QString separator = QStringLiteral(":");
    bool hourLeadingZero = false;
};

struct HourField {
    bool found = false;
    bool leadingZero = false;
    QString separator; // empty when the text before the minutes is no plain separator
};

bool isUsableSeparator(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c.isLetterOrNumber()) return false;
    return true;
}

// Reads a Qt time format ("HH:mm:ss t", "H.mm.ss", "AP h:mm", "HH 'h' mm") for the first hour
// field and the literal text between it and the minute field that follows.
HourField parseTimeFormat(const QString& format) {
    HourField hour;
    QString between;
    bool collecting = false;
    for (const FormatPiece& piece : splitFormat(format)) {
        if (piece.isLiteral()) {
            if (collecting) between += piece.literal;
            continue;
        }
        if (!hour.found && (piece.letter == u'h' || piece.letter == u'H')) {
            hour.found = true;
            hour.leadingZero = piece.run >= 2;
            collecting = true;
        } else if (collecting) {
            if (piece.letter == u'm') hour.separator = between;
            return hour; // the field after the hour ends the search either way
        }
    }
    return hour;
}

TimeShape shapeOf(const QLocale& locale) {
    TimeShape shape;
    if (settingsUnreadable(locale)) return shape;
    const HourField longForm = parseTimeFormat(locale.timeFormat(QLocale::LongFormat));
    const HourField shortForm = parseTimeFormat(locale.timeFormat(QLocale::ShortFormat));
    if (longForm.found)
        shape.hourLeadingZero = longForm.leadingZero;
    else if (shortForm.found)
        shape.hourLeadingZero = shortForm.leadingZero;
    if (isUsableSeparator(longForm.separator))
        shape.separator = longForm.separator;
    else if (isUsableSeparator(shortForm.separator))
        shape.separator = shortForm.separator;
    return shape;
}

// The time shape of the last locale asked for: the record text is built for every frame and
// the locale rarely changes, so the format is not parsed again each time.
const TimeShape& cachedShape(const QLocale& locale) {
    thread_local QLocale cachedLocale = QLocale::c();
    thread_local TimeShape cached = shapeOf(cachedLocale);
    if (!(locale == cachedLocale)) {
        cached = shapeOf(locale);
        cachedLocale = locale;
    }
    return cached;
}

void appendTwoDigits(QString& out, int value) {
    out += QChar(u'0' + value / 10);
    out += QChar(u'0' + value % 10);
}

// Locales with their own digits (Arabic, Persian, Bengali, ...) have them replaced by 0-9, so
// the history files stay readable with the same tools everywhere.
QString withLatinDigits(QString text, const QLocale& locale) {
    const QList<uint> zero = locale.zeroDigit().toUcs4();
    if (zero.size() != 1 || zero.front() == u'0') return text;
    const char32_t first = zero.front();
    QString latin;
    latin.reserve(text.size());
    for (char32_t cp : text.toUcs4()) {
        if (cp >= first && cp <= first + 9) cp = U'0' + (cp - first);
        latin.append(QStringView(QChar::fromUcs4(cp)));
    }
    return latin;
}

} // namespace

QString dateFormat(const QLocale& locale) {
    const QString format =
        settingsUnreadable(locale) ? QString() : locale.dateFormat(QLocale::ShortFormat);
    return format.isEmpty() ? QStringLiteral("M/d/yy") : format;
}

QString timeFormat(const QLocale& locale) {
    const TimeShape& shape = cachedShape(locale);
    QString separator = shape.separator;
    separator.replace(u'\'', QStringLiteral("''"));
    const QString quoted = u'\'' + separator + u'\'';
    return (shape.hourLeadingZero ? QStringLiteral("HH") : QStringLiteral("H")) + quoted +
           QStringLiteral("mm") + quoted + QStringLiteral("ss");
}

QString dateText(const QDate& date, const QLocale& locale) {
    if (!date.isValid()) return {};
    if (settingsUnreadable(locale)) return QLocale::c().toString(date, dateFormat(locale));
    return withLatinDigits(locale.toString(date, dateFormat(locale)), locale);
}

QString timeText(const QTime& time, const QLocale& locale) {
    if (!time.isValid()) return {};
    const TimeShape& shape = cachedShape(locale);
    QString text;
    text.reserve(8 + 2 * shape.separator.size());
    if (shape.hourLeadingZero || time.hour() >= 10)
        appendTwoDigits(text, time.hour());
    else
        text += QChar(u'0' + time.hour());
    text += shape.separator;
    appendTwoDigits(text, time.minute());
    text += shape.separator;
    appendTwoDigits(text, time.second());
    return text;
}

} // namespace kpw
