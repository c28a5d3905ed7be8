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
#include <QSpinBox>
#include <QToolButton>

namespace kpw {

// A channel field of the window: a read-only edit whose background is the field's colour. The
// frame code writes and reads the field's text and colour here; the edit gets them once, when
// the handler is done (show), and only what differs from what it shows. A frame that empties
// and refills thirty fields so costs no layout of a text that did not change.
class LineEditField final : public Field {
  public:
    explicit LineEditField(QLineEdit* edit)
        : edit_(edit), text_(edit->text()),
          color_(fromQColor(edit->palette().color(QPalette::Base))) {}
    QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = text; }
    Color color() const override { return color_; }
    void setColor(Color color) override { color_ = color; }

    void show() {
        if (edit_->text() != text_) edit_->setText(text_);
        const QColor color = toQColor(color_);
        if (edit_->palette().color(QPalette::Base) != color) {
            QPalette palette = edit_->palette();
            palette.setColor(QPalette::Base, color);
            edit_->setPalette(palette);
        }
    }

  private:
    QLineEdit* edit_;
    QString text_;
    Color color_;
};

namespace {

// The frame view: group box heights and tops with it hidden and shown.
struct FrameViewLayout {
    bool visible;
    int boxTop;
    int boxHeight;
    int thresholdBoxHeight;
};
constexpr FrameViewLayout FrameHidden{false, 225, 248, 196};
constexpr FrameViewLayout FrameShown{true, 253, 220, 173};

} // namespace

TForm1::TForm1(ErrorReport report, const QString& historyDirectory, QWidget* parent)
    : QMainWindow(parent), report_(std::move(report)),
      errorBoxes_([this](ReportGate& gate) { execErrorBox(gate); }) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("KPW58 v 1.0"));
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
    setFixedSize(ClientWidth, ClientHeight + MenuHeight);
    move(328, 21);

    ui_.Image1->setPixmap(logoPicture());
    ui_.Alarm->setPixmap(alarmPicture());
    ui_.Dioda->setPixmap(lampPicture());
    ui_.LogT->setIcon(bellGlyph());
    ui_.SpeedButton1->setIcon(chartGlyph());

    const std::array<std::array<Field*, 5>*, QuantityCount> groups = {
        &channels_.etg, &channels_.etd, &channels_.etp,
        &channels_.eot, &channels_.esp, &channels_.ercz};
    for (size_t q = 0; q < groups.size(); ++q)
        for (size_t n = 0; n < ui_.channels[q].size(); ++n) {
            fieldAdapters_.push_back(std::make_unique<LineEditField>(ui_.channels[q][n]));
            (*groups[q])[n] = fieldAdapters_.back().get();
        }

    history_.setDirectory(historyDirectory);
    history_.onAlarmLine = [this] { setAlarmVisible(true); };
    monitor_ = std::make_unique<Monitor>(*this, history_, report_, this);
    wireControls();

    guarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuG"));
    bar->setFixedHeight(MenuHeight);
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

    QAction* about = bar->addAction(QStringLiteral("O programie"));
    about->setObjectName(QStringLiteral("MenuItem3"));
    connectGuarded(about, &QAction::triggered, this, report_, [this] { MenuItem3Click(); });
}

void TForm1::wireControls() {
    Monitor* m = monitor_.get();
    connectGuarded(ui_.Polacz, &QPushButton::clicked, this, report_, [m] { m->PolaczClick(); });
    connectGuarded(ui_.Sprawdz, &QPushButton::clicked, this, report_, [m] { m->SprawdzClick(); });
    connectGuarded(ui_.CheckBox1, &QCheckBox::toggled, this, report_,
                   [m] { m->CheckBox1Change(); });
    connectGuarded(ui_.Zamknij, &QPushButton::clicked, this, report_, [this] { ZamknijClick(); });
    connectGuarded(ui_.LogT, &QToolButton::clicked, this, report_, [this] { LogTClick(); });
    connectGuarded(ui_.SpeedButton1, &QToolButton::clicked, this, report_,
                   [this] { SpeedButton1Click(); });
}

void TForm1::setSecondaryWindows(const std::array<QWidget*, 8>& windows) {
    secondary_ = windows;
}

void TForm1::FormCreate() {
    history_.FormCreate();
}

// --- Commands ---------------------------------------------------------------------------

namespace {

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
    shellOpen(QString::fromUtf8(HomePageAddress));
    close();
}

void TForm1::MenuzamknijClick() {
    ZamknijClick();
}

// Without a program to show the log the operator is told so, and the Alarm icon stays up: the
// alarms have not been seen.
void TForm1::LogTClick() {
    if (!shellOpenFile(QString::fromLatin1(AlarmLogName), history_.directory())) {
        showNoViewer(AlarmLogName);
        return;
    }
    setAlarmVisible(false);
}

void TForm1::SpeedButton1Click() {
    if (!shellOpenFile(QString::fromLatin1(TemperatureLogName), history_.directory()))
        showNoViewer(TemperatureLogName);
}

void TForm1::showNoViewer(const char* fileName) {
    showErrorBox(QStringLiteral("Nie można otworzyć pliku \"%1\": brak programu, który by go "
                                "wyświetlił. Zainstaluj pakiet xdg-utils i przeglądarkę plików "
                                "tekstowych.")
                     .arg(QString::fromLatin1(fileName)));
}

void TForm1::showSecondary(int index) {
    if (QWidget* w = secondary_[size_t(index)]) showSecondaryWindow(w);
}

void TForm1::MenuItem3Click() {
    showSecondary(0);
}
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
    if (event->isAccepted()) QCoreApplication::quit();
}

// --- MonitorView ------------------------------------------------------------------------

QString TForm1::ipText() const {
    return ui_.EDIT_IP->text();
}
QString TForm1::portText() const {
    return ui_.Edit_Port->text();
}
QString TForm1::serialText() const {
    return ui_.Edit_SN->text();
}
QString TForm1::czasText() const {
    return ui_.czas->cleanText();
}
bool TForm1::pollingTicked() const {
    return ui_.CheckBox1->isChecked();
}
void TForm1::setPollingTicked(bool ticked) {
    ui_.CheckBox1->setChecked(ticked);
}
void TForm1::setConnectCaption(const QString& caption) {
    ui_.Polacz->setText(caption);
}

void TForm1::setStatusColor(Color color) {
    QPalette palette = ui_.Status->palette();
    palette.setColor(QPalette::Window, toQColor(color));
    ui_.Status->setPalette(palette);
}

void TForm1::setStatusCaption(const QString& caption) {
    ui_.Status->setText(caption);
}
// setText keeps no undo history (clear() and insert() would keep every change for ever).
void TForm1::clearRamka() {
    ui_.Ramka->setText(QString());
}

// Received text always goes to the end, wherever the operator has put the caret, and an
// operator's selection survives it, so a click in Ramka cannot scramble a frame.
void TForm1::insertIntoRamka(const QString& text) {
    const QString held = ui_.Ramka->text();
    if (text.isEmpty() || held.size() >= ui_.Ramka->maxLength()) return;
    const int selectionStart = ui_.Ramka->selectionStart();
    const int selectionLength = int(ui_.Ramka->selectedText().size());
    ui_.Ramka->setText(held + text);
    if (selectionLength > 0) ui_.Ramka->setSelection(selectionStart, selectionLength);
}
QString TForm1::ramkaText() const {
    return ui_.Ramka->text();
}
void TForm1::channelsShown() {
    for (const auto& field : fieldAdapters_)
        field->show();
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

void TForm1::execErrorBox(ReportGate& gate) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd"), gate.first(), QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("ErrorBox"));
    showFoldedErrors(box, gate, QString());
    gate.onFolded = [&box, &gate] { showFoldedErrors(box, gate, QString()); };
    box.exec();
}

} // namespace kpw
