// SPDX-License-Identifier: GPL-3.0-or-later
// How a failed comparison of two colours prints them: by the constant's name (clRed, not 255),
// or as the 0x00BBGGRR number when no constant has that value.
#pragma once

#include "field.h"

#include <QByteArray>
#include <QTest>

namespace kpw {

inline char* toString(Color color) {
    static constexpr struct {
        quint32 value;
        const char* name;
    } Named[] = {{clRed, "clRed"},       {clGreen, "clGreen"}, {clLime, "clLime"},
                 {clYellow, "clYellow"}, {clAqua, "clAqua"},   {clSilver, "clSilver"},
                 {clMaroon, "clMaroon"}, {clWhite, "clWhite"}, {ThresholdBlue, "0xFF8080"}};
    for (const auto& n : Named)
        if (n.value == color.value) return qstrdup(n.name);
    return qstrdup(
        ("0x" + QByteArray::number(color.value, 16).toUpper().rightJustified(6, '0')).constData());
}

} // namespace kpw
