// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

namespace kpw {

// One piece of a Qt date or time format: a run of one field letter ("yyyy", "H", "AP") or the
// literal text between fields, quotes resolved ('' stands for one quote, inside or outside
// quotes). Neighbouring literal characters form one piece.
struct FormatPiece {
    QChar letter; // null for literal text
    int run = 0;  // how many times the letter stands in a row
    QString literal;

    bool isLiteral() const { return letter.isNull(); }
};

std::vector<FormatPiece> splitFormat(const QString& format);

} // namespace kpw
