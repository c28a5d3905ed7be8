// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace kpw {

// One append to a history file: open, write the whole line in one piece, close. A file that is
// missing (moved away to be archived, say) is made again first with the given first content,
// as at start. A line that cannot be written whole is taken back out, so a reader never sees
// half a line. The file is name in directory, or in the current directory when that is empty.
// Only a regular file is written: a FIFO, a device or a link that another user could have
// planted (one not owned by the user, or in a folder others may write) is refused with nothing
// written. Throws HistoryError naming the file and the reason.
void appendToFile(const QByteArray& directory, const char* name, const QByteArray& line,
                  const QByteArray& firstContent);

// Creates the file with the given first content when no file of that name exists, as a new file
// (never through a link); an existing entry (of any kind other than a directory or a link that
// leads nowhere) is left as it is. Throws HistoryError.
void createFileIfMissing(const QByteArray& directory, const char* name, const QByteArray& content);

} // namespace kpw
