// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kpw {

// A count with its noun in the Polish plural form it takes: "1 sterownik", "2 sterowniki",
// "5 sterowników", "22 sterowniki", "12 sterowników".
inline QString countedText(qint64 count, const char* one, const char* few, const char* many) {
    const qint64 n = count < 0 ? -count : count;
    const qint64 lastDigit = n % 10;
    const qint64 lastTwo = n % 100;
    const char* noun = many;
    if (n == 1)
        noun = one;
    else if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14))
        noun = few;
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(noun));
}

} // namespace kpw
