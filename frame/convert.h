#pragma once

#include <QString>

namespace kpw {

// Strict conversion to a signed 32-bit integer: an optional sign and decimal digits, nothing
// else. Throws ConversionError with "\"<text>\" is an invalid integer".
int StrToInt(const QString& text);

// Strict conversion to a floating-point number with the regional decimal separator.
// Throws ConversionError with "\"<text>\" is an invalid float".
double StrToFloat(const QString& text);

// Lenient conversion used by the threshold comparison: leading blanks and tabs, one sign and
// decimal digits. Anything else (a trailing blank, an empty text, an overflow) counts as 0.
int lenientInt(const QString& text);

// The general number format: shortest form, at most 15 significant digits.
QString FloatToStr(double value);

} // namespace kpw
