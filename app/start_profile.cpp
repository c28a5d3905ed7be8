// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_profile.h"

#include "folder_presence.h"
#include "unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTextStream>
#include <QTimer>

#include <utility>

namespace kpw {

namespace {

// Handles both outcomes of a start. When the folder is taken, the refusal asks its holder to show
// the window and turns the result into stderr lines and an exit code. Otherwise the request's
// settings go to the session first and then to the controls, while the problems box and the
// connection are queued until the event loop runs.
const QString DesignedCaption = QStringLiteral("KPW58 v 1.0");

// The labels of the connection edits, by the edits' names.
constexpr std::pair<const char*, const char*> ConnectionLabels[] = {
    {"Label13", "EDIT_IP"}, {"Label14", "Edit_Port"}, {"Label15", "Edit_SN"}};

void labelConnectionEdits(TForm1& form) {
    for (const auto& [label, edit] : ConnectionLabels) {
        auto* l = form.findChild<QLabel*>(QString::fromLatin1(label));
        auto* e = form.findChild<QLineEdit*>(QString::fromLatin1(edit));
        // A name that finds no control costs only that buddy link, not the start.
        if (l && e) l->setBuddy(e);
    }
}

void showSettingsProblems(TForm1& form, const QString& text) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Błąd"), text, QMessageBox::Ok, &form);
    box->setObjectName(QStringLiteral("SettingsProblems"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // show() returns at once, so an unread box does not hold up a queued session start.
    box->setModal(false);
    box->show();
}

} // namespace

int refuseTakenFolder(const FolderLock& lock) {
    QTextStream err(stderr);
    // Here no program is asked to show its window, yet the exit code is the same as for a taken
    // folder.
    if (lock.state() == FolderLock::State::Failed) {
        err << "kpw58: " << folderLockFailedMessage(lock) << '\n';
        return ExitFolderBusy;
    }
    // Asked before anything is printed, because the busy message takes its pid from the answer.
    const FolderPresence::Answer answer =
        FolderPresence::askToShow(lock.canonicalFolder(), ShowRequestMs);
    err << "kpw58: " << folderBusyMessage(lock.folder(), answer.pid) << '\n';
    if (answer.reached)
        err << "kpw58: okno tamtego programu przywołano na wierzch.\n";
    else
        err << "kpw58: tamten program nie odpowiedział na prośbę o pokazanie okna.\n";
    return ExitFolderBusy;
}

QString mainCaption(const QString& profileName) {
    if (profileName.isEmpty()) return DesignedCaption;
    // A profile named Dom gives "KPW58 v 1.0 – Dom".
    return QStringLiteral("%1 – %2").arg(DesignedCaption, profileName);
}

void applyStartRequest(TForm1& form, const StartRequest& request) {
    const StartSettings& s = request.settings;
    // The session takes the settings as a value; the window's controls show them.
    SessionSettings settings = form.session().settings();
    // An absent option keeps the session's present value, so a request may set any subset of
    // these.
    settings.address = s.address.value_or(settings.address);
    settings.port = s.port.value_or(settings.port);
    settings.serial = s.serial.value_or(settings.serial);
    if (s.pollMinutes) settings.pollMinutes = QString::number(*s.pollMinutes);
    form.session().setSettings(settings);
    const Form1Controls& ui = form.controls();
    ui.EDIT_IP->setText(settings.address);
    ui.Edit_Port->setText(settings.port);
    ui.Edit_SN->setText(settings.serial);
    // The spin box holds the number to its own range; if its text changes, textChanged passes that
    // text on to the session.
    if (s.pollMinutes) ui.czas->setValue(*s.pollMinutes);
    form.setWindowTitle(mainCaption(request.profileName));
    labelConnectionEdits(form);

    const QString problems = settingsProblemsText(request);
    // The text is captured by value because the call runs after this function has returned; with
    // the form as context it is dropped if the window is destroyed first.
    if (!problems.isEmpty())
        QTimer::singleShot(0, &form, [&form, problems] { showSettingsProblems(form, problems); });
    // "Połącz" once the event loop runs, as the operator's press; with a polling period the
    // session ticks polling on the connection this makes.
    if (s.connect)
        QTimer::singleShot(
            0, &form, [&form, poll = s.pollMinutes.has_value()] { form.session().start(poll); });
}

} // namespace kpw
