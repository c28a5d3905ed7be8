// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace kpw {

// Strict conversion to a signed 32-bit integer: an optional sign and decimal digits, nothing
// else. Throws ConversionError with "\"<text>\" is an invalid integer".
int StrToInt(const QString& text);

// Strict conversion to a floating-point number with the regional decimal separator.
// Throws ConversionError with "\"<text>\" is an invalid float".
double StrToFloat(const QString& text);

// The number a threshold or temperature field shows: leading blanks and tabs, one sign and
// decimal digits. Anything else ("---", a trailing blank, an empty text, an overflow) is none.
std::optional<int> fieldNumber(const QString& text);

// Lenient conversion used by the threshold comparison: a field's number, or 0 where it has none.
inline int lenientInt(const QString& text) {
    return fieldNumber(text).value_or(0);
}

// The general number format: shortest form, at most 15 significant digits.
QString FloatToStr(double value);

} // namespace kpw
