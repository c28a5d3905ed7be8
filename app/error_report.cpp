#include "error_report.h"

#include "errors.h"

#include <QPushButton>
#include <QMessageBox>
#include <QThread>

#include <cstdlib>

namespace kpw {

void ShowErrorReport(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("KPW58 v 1.0"), message);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.setInformativeText(QStringLiteral(
        "Naciśnij OK, aby kontynuować pracę, lub Zakończ, aby zamknąć program."));
    box.addButton(QMessageBox::Ok);
    QAbstractButton* quit = box.addButton(QStringLiteral("Zakończ"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() != quit) return;
    // The history files are closed after every write, so ending here loses nothing.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(1);
    else
        std::exit(1);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    RunGuarded(&ShowErrorReport, [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace kpw
