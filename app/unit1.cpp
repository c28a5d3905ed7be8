// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1.h"

#include "addresses.h"
#include "decode.h"
#include "error_report.h"
#include "group_box.h"
#include "layout.h"
#include "pictures.h"
#include "secondary_windows.h"
#include "shell_open.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

namespace kpw {

namespace {

// The frame view: group box heights and tops with it hidden and shown.
struct FrameViewLayout {
    bool visible;
    int boxTop;
    int boxHeight;
    // For GroupBox10 and GroupBox11, whose tops stay where they are in both views.
    int thresholdBoxHeight;
};
// The bottom edge of the moved boxes is the same in both views: 225 + 248 = 473 hidden, 253 + 220
// = 473 shown. Change a top and its height together.
constexpr FrameViewLayout FrameHidden{false, 225, 248, 196};
constexpr FrameViewLayout FrameShown{true, 253, 220, 173};

} // namespace

TForm1::TForm1(ErrorReport report, const QString& historyDirectory, QWidget* parent,
               History::Clock clock)
    : QMainWindow(parent), report_(std::move(report)),
      errorBoxes_([this](ReportGate& gate) { execErrorBox(gate); }) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("KPW58 v 1.0"));
    // CustomizeWindowHint turns off the default title bar hints, so just the ones listed apply.
    // There is no maximize button, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(appIconPicture());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    ui_ = buildControls(client);
    buildMenu();
    // The menu bar's height comes on top of the client area: 480 + 20 gives a window 500 pixels
    // high. buildMenu fixes the bar at the same MenuHeight, so the two sums agree.
    setFixedSize(ClientWidth, ClientHeight + MenuHeight);
    move(328, 21);

    ui_.Image1->setPixmap(logoPicture());
    ui_.Alarm->setPixmap(alarmPicture());
    ui_.Dioda->setPixmap(lampPicture());
    ui_.LogT->setIcon(bellGlyph());
    ui_.SpeedButton1->setIcon(chartGlyph());

    SessionSettings settings;
    // The session starts with the period the spin box shows; cleanText leaves out any prefix or
    // suffix.
    settings.pollMinutes = ui_.czas->cleanText();
    settings.dataFolder = historyDirectory;
    // Made before wireControls and wireSession, which both take its raw pointer, and after
    // buildControls, which supplies the period.
    session_ = std::make_unique<Session>(settings, report_, this, std::move(clock));
    wireControls();
    wireSession();

    // Last, once the connections exist, so whatever the session signals while it opens the history
    // already reaches the controls.
    guarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuG"));
    bar->setFixedHeight(MenuHeight);
    // Takes the handler as a member pointer, so the entries of both menus share one guarded
    // connection that reports through report_.
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption,
                          void (TForm1::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connectGuarded(action, &QAction::triggered, this, report_,
                       [this, handler] { (this->*handler)(); });
    };
    QMenu* plik = bar->addMenu(QStringLiteral("Plik"));
    plik->setObjectName(QStringLiteral("Menuplik"));
    addItem(plik, "Pokazramke", QStringLiteral("Pokaż ramkę danych"), &TForm1::PokazramkeClick);
    addItem(plik, "Schowajramke", QStringLiteral("Schowaj ramkę danych"),
            &TForm1::SchowajramkeClick);
    addItem(plik, "Menuzamknij", QStringLiteral("Zamknij"), &TForm1::MenuzamknijClick);

    QMenu* pomoc = bar->addMenu(QStringLiteral("Pomoc"));
    pomoc->setObjectName(QStringLiteral("MenuItem2"));
    addItem(pomoc, "MenuItem6", QStringLiteral("Adres układu"), &TForm1::MenuItem6Click);
    addItem(pomoc, "MenuItem7", QStringLiteral("Status połączenia"), &TForm1::MenuItem7Click);
    addItem(pomoc, "MenuItem8", QStringLiteral("Nastawy temperatury"), &TForm1::MenuItem8Click);
    addItem(pomoc, "MenuItem9", QStringLiteral("Odczyt temperatury"), &TForm1::MenuItem9Click);
    addItem(pomoc, "MenuItem10", QStringLiteral("Tryby pracy przekaźników"),
            &TForm1::MenuItem10Click);
    addItem(pomoc, "MenuItem11", QStringLiteral("Stan przekaźników"), &TForm1::MenuItem11Click);
    addItem(pomoc, "MenuItem12", QStringLiteral("Rodzaje czujnków"), &TForm1::MenuItem12Click);

    // An action on the bar itself, with no menu under it, so one click opens the window. addItem
    // needs a QMenu, hence the separate connection.
    QAction* about = bar->addAction(QStringLiteral("O programie"));
    about->setObjectName(QStringLiteral("MenuItem3"));
    connectGuarded(about, &QAction::triggered, this, report_, [this] { MenuItem3Click(); });
}

// The lambdas hold the session's raw pointer, so session_ must not be replaced once this has run.
void TForm1::wireControls() {
    Session* m = session_.get();
    connectGuarded(ui_.Polacz, &QPushButton::clicked, this, report_, [m] { m->PolaczClick(); });
    connectGuarded(ui_.Sprawdz, &QPushButton::clicked, this, report_, [m] { m->SprawdzClick(); });
    // toggled also fires when code changes the tick, not just on a click; wireSession has to block
    // it for that reason.
    connectGuarded(ui_.CheckBox1, &QCheckBox::toggled, this, report_,
                   [m](bool ticked) { m->setPolling(ticked); });
    connectGuarded(ui_.Zamknij, &QPushButton::clicked, this, report_, [this] { ZamknijClick(); });
    connectGuarded(ui_.LogT, &QToolButton::clicked, this, report_, [this] { LogTClick(); });
    connectGuarded(ui_.SpeedButton1, &QToolButton::clicked, this, report_,
                   [this] { SpeedButton1Click(); });
    // The session's settings follow the typing: the echo goes to the address shown now.
    connect(ui_.EDIT_IP, &QLineEdit::textChanged, m, &Session::setAddress);
    connect(ui_.Edit_Port, &QLineEdit::textChanged, m, &Session::setPort);
    connect(ui_.Edit_SN, &QLineEdit::textChanged, m, &Session::setSerial);
    // The signal's own text includes any prefix and suffix, so it is dropped and cleanText is read
    // instead.
    connect(ui_.czas, &QSpinBox::textChanged, m,
            [this, m] { m->setPollMinutes(ui_.czas->cleanText()); });
}

void TForm1::wireSession() {
    Session* m = session_.get();
    // This signal and the next two serve as notices: the lambda asks the session for its present
    // state, so the controls get the latest values. The lamp and message signals carry their value
    // with them.
    connect(m, &Session::lookChanged, this, [this, m] { showLook(m->look()); });
    connect(m, &Session::receivedChanged, this, [this, m] { showReceived(m->receivedText()); });
    connect(m, &Session::fieldsChanged, this, [this, m] { showFields(m->fields()); });
    connect(m, &Session::lampChanged, this, &TForm1::setLampVisible);
    // This only puts the icon up; LogTClick takes it down once the log has been opened.
    connect(m, &Session::alarmLineWritten, this, [this] { setAlarmVisible(true); });
    connect(m, &Session::messageForOperator, this, &TForm1::showErrorBox);
    // The session's own change of the tick: the box shows it without clicking again.
    connect(m, &Session::pollingChanged, this, [this](bool ticked) {
        // Without the blocker setChecked would emit toggled, and the handler from wireControls
        // would call setPolling again for a change the session made itself.
        const QSignalBlocker quiet(ui_.CheckBox1);
        ui_.CheckBox1->setChecked(ticked);
    });
}

// Replaces all eight slots. Slot 0 is the About window, 1 to 7 the help windows in menu order; a
// null slot is filled on first use. The pointers are stored as given, with no change of parent.
void TForm1::setSecondaryWindows(const std::array<QWidget*, 8>& windows) {
    secondary_ = windows;
}

void TForm1::FormCreate() {
    session_->openHistory();
}

// --- Commands ---------------------------------------------------------------------------

namespace {

// Sets each value outright and toggles nothing, so choosing the same view twice changes nothing.
void applyFrameView(const Form1Controls& ui, const FrameViewLayout& layout) {
    ui.GroupBox12->setVisible(layout.visible);
    ui.Ramka->setVisible(layout.visible);
    for (GroupBox* b : {ui.GroupBox3, ui.GroupBox4}) {
        b->move(b->x(), layout.boxTop);
        b->setHeight(layout.boxHeight);
    }
    ui.GroupBox10->setHeight(layout.thresholdBoxHeight);
    ui.GroupBox11->setHeight(layout.thresholdBoxHeight);
}

} // namespace

void TForm1::PokazramkeClick() {
    applyFrameView(ui_, FrameShown);
}

void TForm1::SchowajramkeClick() {
    applyFrameView(ui_, FrameHidden);
}

// Both close commands show the maker's home page first; the title bar's close does not.
void TForm1::ZamknijClick() {
    // The result is not used: the window closes whether or not the page could be opened.
    shellOpen(QString::fromUtf8(HomePageAddress));
    close();
}

void TForm1::MenuzamknijClick() {
    ZamknijClick();
}

// Without a program to show the log the operator is told so, and the Alarm icon stays up: the
// alarms have not been seen.
void TForm1::LogTClick() {
    // The file is looked for in the history's own directory, so a historyDirectory given to the
    // constructor is followed here too.
    if (!shellOpenFile(QString::fromLatin1(AlarmLogName), history().directory())) {
        showNoViewer(AlarmLogName);
        return;
    }
    setAlarmVisible(false);
}

void TForm1::SpeedButton1Click() {
    if (!shellOpenFile(QString::fromLatin1(TemperatureLogName), history().directory()))
        showNoViewer(TemperatureLogName);
}

void TForm1::showNoViewer(const char* fileName) {
    showErrorBox(QStringLiteral("Nie można otworzyć pliku \"%1\": brak programu, który by go "
                                "wyświetlił. Zainstaluj pakiet xdg-utils i przeglądarkę plików "
                                "tekstowych.")
                     .arg(QString::fromLatin1(fileName)));
}

// Built on first use, hidden until shown, owned by this window.
void TForm1::showSecondary(int index) {
    // A reference to the slot, so the window made below is stored in it and later calls reuse it.
    // index must be 0 to 7, as operator[] does not check it.
    QWidget*& window = secondary_[size_t(index)];
    if (!window) window = createSecondaryWindow(index, this);
    // If no window was made the slot stays null, nothing is shown, and the next click tries again.
    if (window) showSecondaryWindow(window);
}

void TForm1::MenuItem3Click() {
    showSecondary(0);
}
// The help entries pass their item number less 5: MenuItem6 gives slot 1, MenuItem12 slot 7.
void TForm1::MenuItem6Click() {
    showSecondary(1);
}
void TForm1::MenuItem7Click() {
    showSecondary(2);
}
void TForm1::MenuItem8Click() {
    showSecondary(3);
}
void TForm1::MenuItem9Click() {
    showSecondary(4);
}
void TForm1::MenuItem10Click() {
    showSecondary(5);
}
void TForm1::MenuItem11Click() {
    showSecondary(6);
}
void TForm1::MenuItem12Click() {
    showSecondary(7);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing the main window in any way ends the program, help windows open or not.
    QMainWindow::closeEvent(event);
    // Qt's own quit waits for the last visible window to close, which an open help window would
    // hold up. If the base class refuses the event, the program runs on.
    if (event->isAccepted()) QCoreApplication::quit();
}

// --- The session's state in the controls ------------------------------------------------

void TForm1::showLook(const LinkLook& look) {
    ui_.Polacz->setText(look.connectCaption);
    // A changed copy of the label's palette, so its other colours stay as they were.
    QPalette palette = ui_.Status->palette();
    palette.setColor(QPalette::Window, toQColor(look.statusColor));
    ui_.Status->setPalette(palette);
    ui_.Status->setText(look.statusCaption);
}

// The received text; an operator's selection survives new text, so a click in Ramka cannot
// scramble what he is reading. setText keeps no undo history.
void TForm1::showReceived(const QString& text) {
    // Equal text returns at once and leaves the cursor and the selection untouched.
    if (text == ui_.Ramka->text()) return;
    // Both are read before setText, which drops the selection. With nothing selected the length is
    // 0 and nothing is restored below.
    const int selectionStart = ui_.Ramka->selectionStart();
    const int selectionLength = int(ui_.Ramka->selectedText().size());
    ui_.Ramka->setText(text);
    // The selection is restored by position, not by content, and only if it still fits: one of 5
    // characters from position 10 needs at least 15 characters of new text.
    if (selectionLength > 0 && selectionStart + selectionLength <= text.size())
        ui_.Ramka->setSelection(selectionStart, selectionLength);
}

QString TForm1::ramkaText() const {
    return ui_.Ramka->text();
}

// Each edit gets its field's text and colour only where they differ from what it shows: a
// frame that repeats the last one's values costs no layout.
void TForm1::showFields(const ChannelFields& fields) {
    for (Quantity q : Quantities)
        for (int n = 0; n < ChannelCount; ++n) {
            QLineEdit* edit = ui_.channel(q, n);
            const FieldValue& field = fields.at(q, n);
            if (edit->text() != field.text) edit->setText(field.text);
            const QColor color = toQColor(field.color);
            if (edit->palette().color(QPalette::Base) != color) {
                QPalette palette = edit->palette();
                palette.setColor(QPalette::Base, color);
                edit->setPalette(palette);
            }
        }
}

void TForm1::setLampVisible(bool visible) {
    ui_.Dioda->setVisible(visible);
}
void TForm1::setAlarmVisible(bool visible) {
    ui_.Alarm->setVisible(visible);
}

// The box opens from the event loop, after the handler that asked for it has ended; a second
// message while it waits or is open is folded into it, so these boxes never nest.
void TForm1::showErrorBox(const QString& text) {
    errorBoxes_.raise(text);
}

// The callback that errorBoxes_ was given in the constructor. It returns only when the operator
// has closed the box.
void TForm1::execErrorBox(ReportGate& gate) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd"), gate.first(), QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("ErrorBox"));
    // Called once before the box opens, for messages folded in while it was waiting; onFolded then
    // repeats it for those that come while it is open.
    showFoldedErrors(box, gate, QString());
    // The lambda refers to the local box, so it may be called only until this method returns.
    gate.onFolded = [&box, &gate] { showFoldedErrors(box, gate, QString()); };
    // exec runs an event loop of its own, so the session keeps working behind the box and can
    // raise further messages.
    box.exec();
}

} // namespace kpw
