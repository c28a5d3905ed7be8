// SPDX-License-Identifier: GPL-3.0-or-later
#include "error_report.h"

#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kpw {

namespace {

// Reports errors in modal boxes and ends the program when the operator asks for it or when an
// error has escaped its handler. showErrorReport raises each message on one shared gate that is
// built around showReportBox; while that box is open, the gate's onFolded callback rewrites its
// text to count later errors. Application::notify takes the other path: it catches what unwinds
// out of event delivery and passes the text to endWithErrorReport, which does not return.
const QString GoOnOrQuit =
    QStringLiteral("Naciśnij OK, aby kontynuować pracę, lub Zakończ, aby zamknąć program.");
const QString QuitOnly = QStringLiteral("Naciśnij Zakończ, aby zamknąć program.");
const QString ReportTitle = QStringLiteral("KPW58 v 1.0");

void showReportBox(ReportGate& gate) {
    QMessageBox box(QMessageBox::Critical, ReportTitle, gate.first());
    box.setObjectName(QStringLiteral("ErrorReport"));
    showFoldedErrors(box, gate, GoOnOrQuit);
    gate.onFolded = [&box, &gate] { showFoldedErrors(box, gate, GoOnOrQuit); };
    box.addButton(QMessageBox::Ok);
    QAbstractButton* quit = box.addButton(QStringLiteral("Zakończ"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // The callback holds a reference to the local box, so it has to be cleared before this
    // function returns; a later call would write to a destroyed box.
    gate.onFolded = nullptr;
    if (box.clickedButton() != quit) return;
    // The history files are closed after every write, so ending here loses nothing.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(1);
    else
        std::exit(1);
}

} // namespace

void showFoldedErrors(QMessageBox& box, const ReportGate& gate, const QString& closingHint) {
    if (gate.more() == 0) {
        box.setInformativeText(closingHint);
        return;
    }
    // translate() fills %n and picks the plural form from the loaded catalogue, leaving %1 for
    // arg(). The error text goes in last, so a "%n" inside it stays as written.
    QString text =
        QCoreApplication::translate(
            "ErrorReport", "Od otwarcia tego okna wystąpiło %n kolejnych błędów. Ostatni:\n%1",
            nullptr, gate.more())
            .arg(gate.latest());
    if (!closingHint.isEmpty()) text += QStringLiteral("\n\n") + closingHint;
    box.setInformativeText(text);
}

void showErrorReport(const QString& message) {
    // Static, because box.exec() runs an event loop: an error raised meanwhile must reach the same
    // gate to be folded in.
    static ReportGate gate(&showReportBox);
    gate.raise(message);
}

[[noreturn]] void endWithErrorReport(const QString& message) {
    // Written and flushed before the box opens, since exec() blocks until somebody closes it.
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical, ReportTitle, message);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.setInformativeText(QuitOnly);
    box.setDefaultButton(box.addButton(QStringLiteral("Zakończ"), QMessageBox::AcceptRole));
    box.exec();
    // The history files are closed after every write, so ending here loses nothing.
    std::exit(ExitEscapedError);
}

// One or two leading dashes are stripped before comparing: "--style=fusion" becomes "style=fusion"
// and matches, while "-stylesheet" does not, as neither the whole word nor the "style=" prefix
// fits. A bare "--" ends the search.
bool asksForStyle(int argc, const char* const* argv) {
    if (!qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) return true;
    for (int i = 1; i < argc; ++i) {
        std::string_view a(argv[i]);
        if (a == "--") break;
        if (!a.starts_with('-')) continue;
        a.remove_prefix(a.starts_with("--") ? 2 : 1);
        if (a == "style" || a.starts_with("style=")) return true;
    }
    return false;
}

// The style question is asked before the toolkit's constructor removes its options from argv.
Application::Application(int& argc, char** argv)
    : Application(argc, argv, asksForStyle(argc, argv)) {}

Application::Application(int& argc, char** argv, bool styleRequested)
    : QApplication(argc, argv), styleRequested_(styleRequested) {}

// The handlers need no return value because endWithErrorReport never returns. Exceptions of types
// that match neither handler pass through.
bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const AppError& e) {
        endWithErrorReport(e.message());
    } catch (const std::exception& e) {
        endWithErrorReport(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace kpw
