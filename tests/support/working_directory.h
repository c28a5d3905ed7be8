// SPDX-License-Identifier: GPL-3.0-or-later
// For the few tests whose subject is the working directory itself (names resolved against it at
// each open, a settings file read from it): every other fixture hands its folder to the code it
// tests and leaves the process's working directory alone.
#pragma once

#include <QDir>
#include <QString>

namespace kpw {

// Enters a folder as the process's working directory for the guard's life and goes back to the
// one before when the guard ends, also when a failed check returns from the test early.
class WorkingDirectoryGuard {
  public:
    explicit WorkingDirectoryGuard(const QString& folder)
        : previous_(QDir::currentPath()), entered_(QDir::setCurrent(folder)) {}
    ~WorkingDirectoryGuard() { QDir::setCurrent(previous_); }
    WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
    WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

    // False when the first folder could not be entered: check it before relying on the folder.
    bool entered() const { return entered_; }
    // Moves on to another folder; the end of the guard still goes back to the folder it found.
    bool moveTo(const QString& folder) { return QDir::setCurrent(folder); }

  private:
    QString previous_;
    bool entered_;
};

} // namespace kpw
