// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "start_settings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kpw {

// Exit codes of a start that ends before the window: bad options, and a folder in which
// another program already runs.
inline constexpr int ExitBadOptions = 2;
inline constexpr int ExitFolderBusy = 3;

struct StartOptions {
    enum class Outcome { Run, Help, Error };
    Outcome outcome = Outcome::Run;
    StartSettings settings;
    QString profileName;       // --profil: the profile the launcher started, empty without one
    bool notifications = true; // desktop notifications and attention requests; off with
                               // --bez-powiadomien
    QString message;           // what is wrong, for Error
};

// arguments[0] is the program, as in argv. The toolkit's own options (-style Fusion,
// -platform offscreen, -name N, -reverse, ...) are left to the application object, which takes
// them from the same command line; only what neither it nor the program knows is refused.
StartOptions parseStartOptions(const QStringList& arguments);

// The arguments without the toolkit's own options and their values.
QStringList withoutToolkitOptions(const QStringList& arguments);

QString startHelpText();

// What one start does, from its options and the settings file of its working folder.
struct StartRequest {
    std::optional<int> exitCode; // set when the program ends without a window
    StartSettings settings;
    QString profileName;       // as in StartOptions: the controller's name for people
    bool notifications = true; // as in StartOptions
    QString settingsPath;      // absolute
    QStringList fileProblems;  // what was wrong in the settings file, reported once
};

// Reads the options and the working folder's settings file. Prints the help text or an
// option error and sets exitCode; never opens a window and needs no display.
StartRequest planStart(int argc, char** argv);

// The one message that reports a settings file's problems.
QString settingsProblemsText(const StartRequest& request);

} // namespace kpw
