// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "folder_lock.h"
#include "start_options.h"

namespace kpw {

class TForm1;

// How long a second start waits for the running program's answer.
inline constexpr int ShowRequestMs = 3000;

// For a start whose folder lock was not acquired: asks the program that holds the folder to
// bring its window to the front, says on stderr which folder (and whether that program
// answered), and returns the exit code. No box: nobody need be there to close it.
int refuseTakenFolder(const FolderLock& lock);

// The main window's caption: the designed one, with the profile's name after a dash when the
// program was started from a profile.
QString mainCaption(const QString& profileName);

// Gives the window's session the start settings (address, port, serial number, period) and
// shows them in the connection fields and czas. Once the event loop runs it reports the
// settings file's problems in one box and, when asked to, starts the session: "Połącz", and
// polling ticked when that connection is made, through the operator's own handlers, so every
// behaviour of a click follows. Empty settings change nothing. Also gives
// each connection edit its label as buddy, so assistive technology reads the label as the
// edit's name.
void applyStartRequest(TForm1& form, const StartRequest& request);

} // namespace kpw
