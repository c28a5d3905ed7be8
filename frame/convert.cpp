// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert.h"

#include "errors.h"

#include <QLocale>

#include <limits>

namespace kpw {

namespace {

// Parses an optional sign and at least one decimal digit starting at pos, up to the end.
bool parseSignedDecimal(const QString& text, qsizetype pos, int& out) {
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    // A lone sign or an empty text ends here, as at least one digit is required.
    if (pos >= text.size()) return false;
    qint64 value = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
        // Checked after each digit so that a long text cannot overflow value. The extra 1 lets
        // -2147483648 through; a positive 2147483648 is refused by the range check below.
        if (value > qint64(std::numeric_limits<int>::max()) + 1) return false;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    out = int(value);
    return true;
}

} // namespace

int StrToInt(const QString& text) {
    int value = 0;
    // Starts at position 0, so " 21" throws here while fieldNumber reads it as 21.
    if (!parseSignedDecimal(text, 0, value))
        throw ConversionError(QStringLiteral("\"%1\" is an invalid integer").arg(text));
    return value;
}

double StrToFloat(const QString& text) {
    bool ok = false;
    // The outcome depends on the machine's regional settings: a text accepted on one may throw on
    // another.
    const double value = QLocale::system().toDouble(text, &ok);
    if (!ok) throw ConversionError(QStringLiteral("\"%1\" is an invalid float").arg(text));
    return value;
}

std::optional<int> fieldNumber(const QString& text) {
    qsizetype pos = 0;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t'))
        ++pos;
    int value = 0;
    if (!parseSignedDecimal(text, pos, value)) return std::nullopt;
    return value;
}

QString FloatToStr(double value) {
    // The separator is a point whatever the locale, and 15 digits hide binary rounding: 0.1 + 0.2
    // gives "0.3".
    return QString::number(value, 'g', 15);
}

} // namespace kpw
