// SPDX-License-Identifier: GPL-3.0-or-later
#include "format_pieces.h"

namespace kpw {

// Scans left to right, with each pass of the loop consuming at least one character. "HH 'h' mm"
// gives H with run 2, the single literal " h " and m with run 2. An empty format gives no pieces.
std::vector<FormatPiece> splitFormat(const QString& format) {
    std::vector<FormatPiece> pieces;
    auto literal = [&pieces](QChar c) {
        // Starts a new piece only after a field or at the beginning, so two literal pieces never
        // stand side by side.
        if (pieces.empty() || !pieces.back().isLiteral()) pieces.push_back({});
        pieces.back().literal += c;
    };
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            if (i + 1 < n && format.at(i + 1) == u'\'') {
                literal(c);
                i += 2;
                continue;
            }
            ++i;
            // Letters in here are text, not fields; without a closing quote, the rest of the
            // format is literal.
            while (i < n) {
                if (format.at(i) == u'\'') {
                    if (i + 1 < n && format.at(i + 1) == u'\'') {
                        literal(c);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(format.at(i++));
            }
            continue;
        }
        if (!c.isLetter()) {
            literal(c);
            ++i;
            continue;
        }
        // Only the identical letter extends a run, case included, so "AP" comes out as two pieces
        // of run 1.
        qsizetype run = 1;
        while (i + run < n && format.at(i + run) == c)
            ++run;
        pieces.push_back({c, int(run), {}});
        i += run;
    }
    return pieces;
}

} // namespace kpw
