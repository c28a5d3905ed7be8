#pragma once

#include <QApplication>
#include <QString>

namespace kpw {

// The application-wide error report: a handler's uncaught error, shown in one modal box in
// which the operator goes on or ends the program.
void ShowErrorReport(const QString& message);

// The application object. Handlers go through RunGuarded; this catches what slips past it
// from an event, so no error ever ends the event loop.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kpw
