#pragma once

#include <QByteArray>

namespace kpw {

// One append to a history file: open, write the whole line in one piece, close. A file that is
// missing (moved away to be archived, say) is made again first with the given first content,
// as at start. A line that cannot be written whole is taken back out, so a reader never sees
// half a line. The file is name in directory, or in the current directory when that is empty.
// Throws HistoryError naming the file and the system's reason.
void appendToFile(const QByteArray& directory, const char* name, const QByteArray& line,
                  const QByteArray& firstContent);

// Creates the file with the given first content when no file of that name exists; an existing
// file (of any kind other than a directory) is left as it is. Throws HistoryError.
void createFileIfMissing(const QByteArray& directory, const char* name, const QByteArray& content);

} // namespace kpw
