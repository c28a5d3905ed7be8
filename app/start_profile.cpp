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
    // The session takes the settings as a value; the window's controls show them.
    SessionSettings settings = form.session().settings();
    settings.address = s.address.value_or(settings.address);
    settings.port = s.port.value_or(settings.port);
    settings.serial = s.serial.value_or(settings.serial);
    if (s.pollMinutes) settings.pollMinutes = QString::number(*s.pollMinutes);
    form.session().setSettings(settings);
    const Form1Controls& ui = form.controls();
    ui.EDIT_IP->setText(settings.address);
    ui.Edit_Port->setText(settings.port);
    ui.Edit_SN->setText(settings.serial);
    if (s.pollMinutes) ui.czas->setValue(*s.pollMinutes);

    const QString problems = settingsProblemsText(request);
    if (!problems.isEmpty())
        QTimer::singleShot(0, &form, [&form, problems] { showSettingsProblems(form, problems); });
    // "Połącz" once the event loop runs, as the operator's press; with a polling period the
    // session ticks polling on the connection this makes.
    if (s.connect)
        QTimer::singleShot(
            0, &form, [&form, poll = s.pollMinutes.has_value()] { form.session().start(poll); });
}

} // namespace kpw
