// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "guard.h"

#include <QApplication>
#include <QString>

class QMessageBox;

namespace kpw {

// The application-wide error report: a handler's uncaught error, shown in one modal box in
// which the operator goes on or ends the program. It goes through one ReportGate, so at most
// one such box is ever open; errors that come while it is open are folded into it.
void showErrorReport(const QString& message);

// The open box tells how many errors came after its own and shows the latest of them.
void showFoldedErrors(QMessageBox& box, const ReportGate& gate, const QString& closingHint);

// Exit code of a program ended by an error that escaped its handler.
inline constexpr int ExitEscapedError = 1;

// An error that escaped a handler: its state is not known any more, so the report offers only
// "Zakończ", and the program ends with ExitEscapedError once the box is closed. The message
// also goes to stderr for an unattended monitor.
[[noreturn]] void endWithErrorReport(const QString& message);

// The application object. Every handler is wired through connectGuarded; an error that still
// escapes a slot unwinds through the toolkit, whose state is then undefined, so this backstop
// reports it and ends the program instead of offering to go on.
// It also remembers whether the operator named a style (-style NAME, QT_STYLE_OVERRIDE), which
// the toolkit takes out of the command line as it starts.
class Application : public QApplication {
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    bool styleRequested() const { return styleRequested_; }

  private:
    Application(int& argc, char** argv, bool styleRequested);
    bool styleRequested_;
};

// Whether this command line or the environment names a style for the toolkit.
bool asksForStyle(int argc, const char* const* argv);

} // namespace kpw
