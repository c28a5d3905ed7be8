#pragma once

#include "folder_lock.h"
#include "start_options.h"

namespace kpw {

class TForm1;

// Takes the working folder for this program. Where another program already works, says so on
// stderr and in a box naming the folder, and returns false: the caller ends without touching
// the folder. A folder that cannot hold a lock file is only warned about, so the program
// still starts as it always did there.
bool takeWorkingFolder(FolderLock& lock);

// Gives the window's session the start settings (address, port, serial number, period) and
// shows them in the connection fields and czas. Once the event loop runs it reports the
// settings file's problems in one box and, when asked to, starts the session: "Połącz", and
// polling ticked when that connection is made, through the operator's own handlers, so every
// behaviour of a click follows. Empty settings change nothing.
void applyStartRequest(TForm1& form, const StartRequest& request);

} // namespace kpw
