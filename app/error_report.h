#pragma once

#include "guard.h"

#include <QApplication>
#include <QString>

class QMessageBox;

namespace kpw {

// The application-wide error report: a handler's uncaught error, shown in one modal box in
// which the operator goes on or ends the program. It goes through one ReportGate, so at most
// one such box is ever open; errors that come while it is open are folded into it.
void ShowErrorReport(const QString& message);

// The open box tells how many errors came after its own and shows the latest of them.
void ShowFoldedErrors(QMessageBox& box, const ReportGate& gate, const QString& closingHint);

// The application object. Handlers go through RunGuarded; this catches what slips past it
// from an event, so no error ever ends the event loop.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kpw
