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

namespace {

// A channel field of the window: a read-only edit whose background is the field's colour.
class LineEditField final : public Field {
public:
    explicit LineEditField(QLineEdit* edit)
        : edit_(edit), color_(FromQColor(edit->palette().color(QPalette::Base)))
    {
    }
    QString text() const override { return edit_->text(); }
    void setText(const QString& text) override { edit_->setText(text); }
    Color color() const override { return color_; }
    void setColor(Color color) override
    {
        if (color == color_) return;
        color_ = color;
        QPalette palette = edit_->palette();
        palette.setColor(QPalette::Base, ToQColor(color));
        edit_->setPalette(palette);
    }

private:
    QLineEdit* edit_;
    Color color_;
};

constexpr const char* ChannelNames[6][5] = {
    {"etgK1", "etgK2", "etgK3", "etgK4", "etgK5"},
    {"etdK1", "etdK2", "etdK3", "etdk4", "etdK5"},
    {"etpK1", "etpK2", "etpK3", "etpK4", "etpK5"},
    {"eotK1", "eotK2", "eotK3", "eotK4", "eotK5"},
    {"espK1", "espK2", "espK3", "espK4", "espK5"},
    {"erczK1", "erczK2", "erczK3", "erczK4", "erczK5"},
};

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

TForm1::TForm1(ErrorReport report, QWidget* parent)
    : QMainWindow(parent), report_(std::move(report)),
      errorBoxes_([this](ReportGate& gate) { execErrorBox(gate); })
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("KPW58 v 1.0"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(AppIconPicture());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    BuildControls(client);
    buildMenu();
    setFixedSize(ClientWidth, ClientHeight + MenuHeight);
    move(328, 21);

    editIp_ = control<QLineEdit>("EDIT_IP");
    editPort_ = control<QLineEdit>("Edit_Port");
    editSerial_ = control<QLineEdit>("Edit_SN");
    ramka_ = control<QLineEdit>("Ramka");
    czas_ = control<QSpinBox>("czas");
    checkBox1_ = control<QCheckBox>("CheckBox1");
    polacz_ = control<QPushButton>("Polacz");
    status_ = control<QLabel>("Status");
    alarm_ = control<QLabel>("Alarm");
    dioda_ = control<QLabel>("Dioda");

    control<QLabel>("Image1")->setPixmap(LogoPicture());
    alarm_->setPixmap(AlarmPicture());
    dioda_->setPixmap(LampPicture());
    control<QToolButton>("LogT")->setIcon(BellGlyph());
    control<QToolButton>("SpeedButton1")->setIcon(ChartGlyph());

    std::array<std::array<Field*, 5>*, 6> groups = {&channels_.etg, &channels_.etd,
                                                     &channels_.etp, &channels_.eot,
                                                     &channels_.esp, &channels_.ercz};
    for (int q = 0; q < 6; ++q)
        for (int n = 0; n < 5; ++n) {
            fieldAdapters_.push_back(
                std::make_unique<LineEditField>(control<QLineEdit>(ChannelNames[q][n])));
            (*groups[q])[n] = fieldAdapters_.back().get();
        }

    history_.onAlarmLine = [this] { setAlarmVisible(true); };
    monitor_ = std::make_unique<Monitor>(*this, history_, report_, this);
    wireControls();

    guarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

template <typename T> T* TForm1::control(const char* name) const
{
    T* w = findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT_X(w, "TForm1::control", name);
    return w;
}

void TForm1::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuG"));
    bar->setFixedHeight(MenuHeight);
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption,
                          void (TForm1::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        ConnectGuarded(action, &QAction::triggered, this, report_,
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
    ConnectGuarded(about, &QAction::triggered, this, report_, [this] { MenuItem3Click(); });
}

void TForm1::wireControls()
{
    Monitor* m = monitor_.get();
    ConnectGuarded(polacz_, &QPushButton::clicked, this, report_, [m] { m->PolaczClick(); });
    ConnectGuarded(control<QPushButton>("Sprawdz"), &QPushButton::clicked, this, report_,
                   [m] { m->SprawdzClick(); });
    ConnectGuarded(checkBox1_, &QCheckBox::toggled, this, report_, [m] { m->CheckBox1Change(); });
    ConnectGuarded(control<QPushButton>("Zamknij"), &QPushButton::clicked, this, report_,
                   [this] { ZamknijClick(); });
    ConnectGuarded(control<QToolButton>("LogT"), &QToolButton::clicked, this, report_,
                   [this] { LogTClick(); });
    ConnectGuarded(control<QToolButton>("SpeedButton1"), &QToolButton::clicked, this, report_,
                   [this] { SpeedButton1Click(); });
}

void TForm1::setSecondaryWindows(const std::array<QWidget*, 8>& windows)
{
    secondary_ = windows;
}

void TForm1::FormCreate()
{
    history_.FormCreate();
}

// --- Commands ---------------------------------------------------------------------------

namespace {

void applyFrameView(TForm1* form, const FrameViewLayout& layout)
{
    auto box = [form](const char* name) {
        return form->findChild<GroupBox*>(QString::fromLatin1(name));
    };
    box("GroupBox12")->setVisible(layout.visible);
    form->findChild<QLineEdit*>(QStringLiteral("Ramka"))->setVisible(layout.visible);
    for (const char* name : {"GroupBox3", "GroupBox4"}) {
        GroupBox* b = box(name);
        b->move(b->x(), layout.boxTop);
        b->setHeight(layout.boxHeight);
    }
    box("GroupBox10")->setHeight(layout.thresholdBoxHeight);
    box("GroupBox11")->setHeight(layout.thresholdBoxHeight);
}

} // namespace

void TForm1::PokazramkeClick()
{
    applyFrameView(this, FrameShown);
}

void TForm1::SchowajramkeClick()
{
    applyFrameView(this, FrameHidden);
}

// Both close commands show the maker's home page first; the title bar's close does not.
void TForm1::ZamknijClick()
{
    ShellOpen(QString::fromUtf8(HomePageAddress));
    close();
}

void TForm1::MenuzamknijClick()
{
    ZamknijClick();
}

// Without a program to show the log the operator is told so, and the Alarm icon stays up: the
// alarms have not been seen.
void TForm1::LogTClick()
{
    if (!ShellOpenFile(QString::fromLatin1(AlarmLogName))) {
        showNoViewer(AlarmLogName);
        return;
    }
    setAlarmVisible(false);
}

void TForm1::SpeedButton1Click()
{
    if (!ShellOpenFile(QString::fromLatin1(TemperatureLogName))) showNoViewer(TemperatureLogName);
}

void TForm1::showNoViewer(const char* fileName)
{
    showErrorBox(QStringLiteral("Nie można otworzyć pliku \"%1\": brak programu, który by go "
                                "wyświetlił. Zainstaluj pakiet xdg-utils i przeglądarkę plików "
                                "tekstowych.")
                     .arg(QString::fromLatin1(fileName)));
}

void TForm1::showSecondary(int index)
{
    if (QWidget* w = secondary_[size_t(index)]) ShowSecondaryWindow(w);
}

void TForm1::MenuItem3Click() { showSecondary(0); }
void TForm1::MenuItem6Click() { showSecondary(1); }
void TForm1::MenuItem7Click() { showSecondary(2); }
void TForm1::MenuItem8Click() { showSecondary(3); }
void TForm1::MenuItem9Click() { showSecondary(4); }
void TForm1::MenuItem10Click() { showSecondary(5); }
void TForm1::MenuItem11Click() { showSecondary(6); }
void TForm1::MenuItem12Click() { showSecondary(7); }

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window in any way ends the program, help windows open or not.
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}

// --- MonitorView ------------------------------------------------------------------------

QString TForm1::ipText() const { return editIp_->text(); }
QString TForm1::portText() const { return editPort_->text(); }
QString TForm1::serialText() const { return editSerial_->text(); }
QString TForm1::czasText() const { return czas_->cleanText(); }
bool TForm1::pollingTicked() const { return checkBox1_->isChecked(); }
void TForm1::setPollingTicked(bool ticked) { checkBox1_->setChecked(ticked); }
void TForm1::setConnectCaption(const QString& caption) { polacz_->setText(caption); }

void TForm1::setStatusColor(Color color)
{
    QPalette palette = status_->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    status_->setPalette(palette);
}

void TForm1::setStatusCaption(const QString& caption) { status_->setText(caption); }
// setText keeps no undo history (clear() and insert() would keep every change for ever).
void TForm1::clearRamka() { ramka_->setText(QString()); }

// Received text always goes to the end, wherever the operator has put the caret, and an
// operator's selection survives it, so a click in Ramka cannot scramble a frame.
void TForm1::insertIntoRamka(const QString& text)
{
    const QString held = ramka_->text();
    if (text.isEmpty() || held.size() >= ramka_->maxLength()) return;
    const int selectionStart = ramka_->selectionStart();
    const int selectionLength = int(ramka_->selectedText().size());
    ramka_->setText(held + text);
    if (selectionLength > 0) ramka_->setSelection(selectionStart, selectionLength);
}
QString TForm1::ramkaText() const { return ramka_->text(); }
void TForm1::setLampVisible(bool visible) { dioda_->setVisible(visible); }
void TForm1::setAlarmVisible(bool visible) { alarm_->setVisible(visible); }

// The box opens from the event loop, after the handler that asked for it has ended; a second
// message while it waits or is open is folded into it, so these boxes never nest.
void TForm1::showErrorBox(const QString& text)
{
    errorBoxes_.Raise(text);
}

void TForm1::execErrorBox(ReportGate& gate)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd"), gate.first(), QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("ErrorBox"));
    ShowFoldedErrors(box, gate, QString());
    gate.onFolded = [&box, &gate] { ShowFoldedErrors(box, gate, QString()); };
    box.exec();
}

} // namespace kpw
