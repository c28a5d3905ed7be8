#include "error_report.h"

#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <cstdlib>

namespace kpw {

namespace {

const QString GoOnOrQuit =
    QStringLiteral("Naciśnij OK, aby kontynuować pracę, lub Zakończ, aby zamknąć program.");

void ShowReportBox(ReportGate& gate)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("KPW58 v 1.0"), gate.first());
    box.setObjectName(QStringLiteral("ErrorReport"));
    ShowFoldedErrors(box, gate, GoOnOrQuit);
    gate.onFolded = [&box, &gate] { ShowFoldedErrors(box, gate, GoOnOrQuit); };
    box.addButton(QMessageBox::Ok);
    QAbstractButton* quit = box.addButton(QStringLiteral("Zakończ"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    gate.onFolded = nullptr;
    if (box.clickedButton() != quit) return;
    // The history files are closed after every write, so ending here loses nothing.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(1);
    else
        std::exit(1);
}

} // namespace

void ShowFoldedErrors(QMessageBox& box, const ReportGate& gate, const QString& closingHint)
{
    if (gate.more() == 0) {
        box.setInformativeText(closingHint);
        return;
    }
    QString text = QStringLiteral("Od otwarcia tego okna wystąpiły kolejne błędy: %1. Ostatni:\n%2")
                       .arg(gate.more())
                       .arg(gate.latest());
    if (!closingHint.isEmpty()) text += QStringLiteral("\n\n") + closingHint;
    box.setInformativeText(text);
}

void ShowErrorReport(const QString& message)
{
    static ReportGate gate(&ShowReportBox);
    gate.Raise(message);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    RunGuarded(&ShowErrorReport, [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace kpw
