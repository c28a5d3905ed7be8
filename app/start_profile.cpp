#include "start_profile.h"

#include "unit1.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTextStream>
#include <QTimer>

namespace kpw {

namespace {

// How long the second program's box waits for OK before the program ends anyway: started by
// autostart nobody may be there to press it.
constexpr int BusyBoxCloseMs = 60000;

// Platforms that show nothing, where a box would wait for a click that cannot come.
bool headless() {
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

void showSettingsProblems(TForm1& form, const QString& text) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Błąd"), text, QMessageBox::Ok, &form);
    box->setObjectName(QStringLiteral("SettingsProblems"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// "Połącz" as the operator presses it; with polling asked for, the box is ticked on the
// connection this press makes, and never on a later one.
void pressConnect(TForm1& form, bool startPolling) {
    if (startPolling) {
        Monitor& monitor = form.monitor();
        auto* waiter = new QObject(&form);
        auto done = [waiter, &monitor] {
            QObject::disconnect(&monitor, nullptr, waiter, nullptr);
            waiter->deleteLater();
        };
        QObject::connect(&monitor, &Monitor::linkConnected, waiter, [&form, done] {
            done();
            form.controls().CheckBox1->setChecked(true);
        });
        QObject::connect(&monitor, &Monitor::linkError, waiter, done);
    }
    form.controls().Polacz->click();
}

} // namespace

bool takeWorkingFolder(FolderLock& lock) {
    QTextStream err(stderr);
    switch (lock.take()) {
    case FolderLock::Outcome::Taken:
        return true;
    case FolderLock::Outcome::NotPossible:
        err << "kpw58: nie można założyć blokady w folderze " << lock.folder() << " ("
            << lock.errorText() << ")\n";
        return true;
    case FolderLock::Outcome::HeldByOther:
        break;
    }
    err << "kpw58: " << lock.busyMessage() << '\n';
    err.flush();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd"), lock.busyMessage(),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("FolderBusy"));
    QTimer::singleShot(headless() ? 0 : BusyBoxCloseMs, &box, &QMessageBox::accept);
    box.exec();
    return false;
}

void applyStartRequest(TForm1& form, const StartRequest& request) {
    const StartSettings& s = request.settings;
    const Form1Controls& ui = form.controls();
    auto fill = [](QLineEdit* edit, const std::optional<QString>& value) {
        if (value) edit->setText(*value);
    };
    fill(ui.EDIT_IP, s.address);
    fill(ui.Edit_Port, s.port);
    fill(ui.Edit_SN, s.serial);
    if (s.pollMinutes) ui.czas->setValue(*s.pollMinutes);

    const QString problems = settingsProblemsText(request);
    if (!problems.isEmpty())
        QTimer::singleShot(0, &form, [&form, problems] { showSettingsProblems(form, problems); });
    if (s.connect)
        QTimer::singleShot(0, &form,
                           [&form, poll = s.pollMinutes.has_value()] { pressConnect(form, poll); });
}

} // namespace kpw
