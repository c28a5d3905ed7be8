// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the operator meets it: its controls, their places and looks, the tab
// order, the frame view, the history viewers, the help menu and the two ways of closing.
#include "addresses.h"
#include "desktop_look.h"
#include "error_report.h"
#include "group_box.h"
#include "layout.h"
#include "secondary_windows.h"
#include "unit1.h"
#include "url_recorder.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

using namespace kpw;
using kpwtest::UrlRecorder;

namespace {

// A colour as the layout writes it, 0x00BBGGRR.
QColor bgr(quint32 value) {
    // The lowest byte is red, so the bytes are picked out from the right: LightBlue, 0xFF8080,
    // gives red 0x80, green 0x80 and blue 0xFF, while Yellow, 0x00FFFF, gives red and green 0xFF
    // and blue 0.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Stands for "not checked" in looks(). Colours travel through the test data as qint64 so that -1
// lies outside the 24-bit range; 0 could not serve, being Black.
constexpr qint64 NoColor = -1;
constexpr quint32 Black = 0x000000;
constexpr quint32 Red = 0x0000FF;
constexpr quint32 Green = 0x008000;
constexpr quint32 Lime = 0x00FF00;
constexpr quint32 Yellow = 0x00FFFF;
constexpr quint32 Silver = 0xC0C0C0;
constexpr quint32 LightBlue = 0xFF8080;

// The name of a channel field, as the window's table of controls gives it.
const char* channelName(Quantity quantity, int n) {
    // Looks the row up by quantity and zero-based channel, so n = 0 is K1 and n = 4 is K5. The
    // names come from the window's own table; a wrong name there is not noticed here, but a wrong
    // place is, as the expected places are typed below.
    for (const ControlSpec& row : mainWindowControls())
        if (row.quantity == int(quantity) && row.channel == n) return row.name;
    // A text instead of a null pointer: no control has this name, so actual() reports -1 for it
    // and the comparison fails with a readable entry instead of crashing.
    return "(none)";
}

// The left half of the window with the frame view hidden and shown, as designed.
struct FrameLayout {
    // Goes into the expected entries as 1 or 0, for GroupBox12 and for Ramka alike.
    bool shown;
    // Top of GroupBox3 and GroupBox4 in the window's client area; the two boxes move and shrink
    // together.
    int boxTop;
    int boxHeight;
    // Height of GroupBox10 and GroupBox11, which sit inside GroupBox3 and shrink with it.
    int thresholdBoxHeight;
    // Index 0 to 4 is K1 to K5 in this and the next three arrays. The tops are relative to the
    // client area of the box that holds the control, not to the window.
    std::array<int, 5> thresholdLabelTop;
    std::array<int, 5> thresholdFieldTop;
    std::array<int, 5> measuredLabelTop;
    std::array<int, 5> measuredFieldTop;
};

// The bottom edge is the same in both layouts: 225 + 248 = 473 here and 253 + 220 = 473 below. A
// change to one of these numbers needs its partner changed, or the "bottom" entry in expected() no
// longer agrees.
const FrameLayout FrameHidden{false,
                              225,
                              248,
                              196,
                              {34, 64, 92, 120, 148},
                              {29, 59, 87, 115, 143},
                              {72, 102, 130, 158, 186},
                              {69, 99, 128, 155, 183}};
// Against the hidden layout the two boxes start 28 pixels lower. The measured controls move up by
// 28 inside their box and so stay put on the window (225 + 72 = 253 + 44 = 297). The threshold
// controls move up by 23, the same amount by which their boxes shrink (196 to 173), and end 5
// pixels lower on the window.
const FrameLayout FrameShown{true,
                             253,
                             220,
                             173,
                             {11, 41, 69, 97, 125},
                             {6, 36, 64, 92, 120},
                             {44, 74, 102, 130, 158},
                             {41, 71, 100, 127, 155}};

// The three label arrays are ordered K1 to K5, so one index reaches the label and the field of the
// same channel. The TL labels count upwards; the two arrays below count downwards, as Label25 and
// Label30 are the K1 labels of their boxes.
const std::array<const char*, 5> TlLabels = {"Label16", "Label17", "Label18", "Label19", "Label20"};
const std::array<const char*, 5> ThLabels = {"Label25", "Label24", "Label23", "Label22", "Label21"};
const std::array<const char*, 5> MeasuredLabels = {"Label30", "Label29", "Label28", "Label27",
                                                   "Label26"};

// How often the operator's hand looks for an open message box.
constexpr int OperatorPollMs = 10;

// The message boxes of that object name now on screen.
QList<QMessageBox*> openBoxes(const QString& objectName) {
    // Hidden boxes are left out, because a box that was answered may still exist as an object for
    // a while. The pointers are meant for use at once, before control returns to the event loop
    // and a box can go away.
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->objectName() == objectName)
            boxes << box;
    return boxes;
}

// A bool passed as the value becomes 1 or 0, so visibility and pixels share one form, such as
// "Ramka visible 0" or "GroupBox3 top 225". expected() and actual() both build their entries here,
// which keeps the two lists comparable as plain text.
QString entry(const QString& name, const QString& property, int value) {
    return name + QLatin1Char(' ') + property + QLatin1Char(' ') + QString::number(value);
}

// The designed values of the frame view as a list of "name property value" entries, so that a
// difference names the control.
QStringList expected(const FrameLayout& layout) {
    // Must produce exactly the same set of entries as actual(), one for one: an entry added here
    // needs its counterpart there, or every row of frameView() fails. The order may differ, since
    // the caller sorts both lists.
    QStringList entries;
    entries << entry("GroupBox12", "visible", layout.shown)
            << entry("Ramka", "visible", layout.shown);
    // Left edge and width are the same in both layouts, so they are written here; top and height
    // come from the layout.
    for (const auto& [box, left, width] :
         {std::tuple{"GroupBox3", 16, 278}, std::tuple{"GroupBox4", 311, 153}}) {
        entries << entry(box, "left", left) << entry(box, "top", layout.boxTop)
                << entry(box, "width", width) << entry(box, "height", layout.boxHeight)
                << entry(box, "bottom", 473);
    }
    // The top of 23 holds in both layouts: these boxes keep their place inside GroupBox3 and just
    // change height.
    for (const auto& [box, width] : {std::pair{"GroupBox10", 112}, std::pair{"GroupBox11", 117}}) {
        entries << entry(box, "top", 23) << entry(box, "width", width)
                << entry(box, "height", layout.thresholdBoxHeight);
    }
    for (int n = 0; n < 5; ++n) {
        for (const char* label : {TlLabels[size_t(n)], ThLabels[size_t(n)]})
            entries << entry(label, "left", 14)
                    << entry(label, "top", layout.thresholdLabelTop[size_t(n)]);
        for (const char* field : {channelName(Quantity::Tl, n), channelName(Quantity::Th, n)})
            entries << entry(field, "left", 43)
                    << entry(field, "top", layout.thresholdFieldTop[size_t(n)]);
        // The measured labels and fields have their own tops, because GroupBox4 holds them
        // directly, without an inner box that moves or shrinks around them.
        entries << entry(MeasuredLabels[size_t(n)], "left", 38)
                << entry(MeasuredLabels[size_t(n)], "top", layout.measuredLabelTop[size_t(n)])
                << entry(channelName(Quantity::Measured, n), "left", 62)
                << entry(channelName(Quantity::Measured, n), "top",
                         layout.measuredFieldTop[size_t(n)]);
    }
    return entries;
}

// The same entries read from the window. Positions inside a group box are taken relative to
// its client area, the widget that holds the box's controls.
QStringList actual(const QWidget* form) {
    // Gives null for an unknown name. The uses below turn that into 0 or -1 values, so a missing
    // control shows up as differing entries in the comparison and not as a crash.
    auto widget = [form](const char* name) {
        return form->findChild<QWidget*>(QString::fromLatin1(name));
    };
    QStringList entries;
    for (const char* name : {"GroupBox12", "Ramka"}) {
        const QWidget* w = widget(name);
        // isHidden() tells the control's own state, whereas isVisible() would be false for Ramka
        // whenever GroupBox12 around it is hidden. Asking each one by itself shows whether both
        // were switched. A missing control counts as not visible.
        entries << entry(name, "visible", w && !w->isHidden());
    }
    for (const char* box : {"GroupBox3", "GroupBox4"}) {
        const QWidget* w = widget(box);
        const QRect g = w ? w->geometry() : QRect();
        // The bottom is worked out as y + height because QRect::bottom() gives one pixel less: for
        // top 225 and height 248 it returns 472, not the designed 473.
        entries << entry(box, "left", g.x()) << entry(box, "top", g.y())
                << entry(box, "width", g.width()) << entry(box, "height", g.height())
                << entry(box, "bottom", g.y() + g.height());
    }
    for (const char* box : {"GroupBox10", "GroupBox11"}) {
        const QWidget* w = widget(box);
        const QRect g = w ? w->geometry() : QRect();
        entries << entry(box, "top", g.y()) << entry(box, "width", g.width())
                << entry(box, "height", g.height());
    }
    for (int n = 0; n < 5; ++n) {
        for (const char* name : {TlLabels[size_t(n)], ThLabels[size_t(n)],
                                 channelName(Quantity::Tl, n), channelName(Quantity::Th, n),
                                 MeasuredLabels[size_t(n)], channelName(Quantity::Measured, n)}) {
            const QWidget* w = widget(name);
            // No designed position is negative, so -1 cannot match by chance.
            entries << entry(name, "left", w ? w->x() : -1) << entry(name, "top", w ? w->y() : -1);
        }
    }
    return entries;
}

// The order of Expected and Actual differs in the channel part; compare them sorted.
QStringList sorted(QStringList entries) {
    // The list comes in by value, so the sort works on a copy and the caller's list keeps its
    // order.
    entries.sort();
    return entries;
}

// The controls that Tab visits, in the order of the window's focus chain, starting at `first`.
QStringList tabWalk(QWidget* first) {
    // Reads the focus chain without sending a key, so it shows the order that was set up.
    // tabKeyWalk() covers what the Tab key then does with it; tabOrder() needs both to agree.
    QStringList order;
    QWidget* w = first;
    // The focus chain is a ring, and the walk normally ends when it is back at `first`. The limit
    // stops the loop if the ring does not lead back there.
    for (int guard = 0; guard < 1000; ++guard) {
        // A spin box holds a text field that is a widget of its own in the chain. Counting it
        // would list "czas" and then a nameless or internal control, so it is left out and the
        // spin box stands for both.
        const bool inner = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr;
        // The chain also runs through the window, the group boxes, the labels and hidden controls;
        // these conditions leave what Tab would stop at. The focus policy is a set of bits, so a
        // policy that takes both Tab and clicks passes the test too.
        if (!w->isWindow() && !inner && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
            order.append(w->objectName());
        w = w->nextInFocusChain();
        if (w == first) break;
    }
    return order;
}

// The controls that hold the focus while Tab is pressed `presses` times, from the current one.
QStringList tabKeyWalk(int presses) {
    // The name is noted before the key goes out, so n presses give n names starting with the
    // present control. To see the walk arrive back at its start, the caller asks for one press
    // more than there are controls.
    QStringList visited;
    for (int i = 0; i < presses; ++i) {
        QWidget* focused = QApplication::focusWidget();
        // With no focus at all the list simply ends early, and the caller's comparison shows
        // where.
        if (!focused) break;
        // A spin box hands its focus to its inner text field.
        if (qobject_cast<QAbstractSpinBox*>(focused->parentWidget()))
            focused = focused->parentWidget();
        visited << focused->objectName();
        // Sent to the control found above and not to a fixed one, so every press starts from where
        // the previous one left the focus.
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return visited;
}

int windowsTitled(const QString& title) {
    // Hidden windows count as well. helpEntries() relies on this: the count must be 1 before a
    // help window is first shown and still 1 after it was shown twice, which proves that no second
    // copy is made.
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += w->windowTitle() == title ? 1 : 0;
    return count;
}

QWidget* visibleWindowTitled(const QString& title) {
    // Gives null both when no window has the title and when the one that has it is hidden;
    // windowsTitled() tells these two apart.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title && w->isVisible()) return w;
    return nullptr;
}

} // namespace

// Qt Test calls init() before and cleanup() after every test function, and for a function with a
// _data partner around every single row. Each case therefore has its own window and history
// folder, and no case may count on what an earlier one left in the window.
class TestMainWindow : public QObject {
    Q_OBJECT

  private:
    // Installed once for the whole run and shared by all cases; init() empties its lists and
    // points it at the new window.
    UrlRecorder recorder;
    // Must outlive the window that was given its path, so cleanup() deletes the window first.
    std::unique_ptr<QTemporaryDir> historyDir;
    // Filled by the error callback given to the window in init(). cleanup() requires it to be
    // empty, so an unexpected error fails a case even when that case does not look for one.
    QStringList errors;
    // A QPointer turns null when its object is deleted. The closing tests use this: QVERIFY(form)
    // after a close shows that the window was hidden and not destroyed.
    QPointer<TForm1> form;
    SecondaryWindows secondary;

    // Searches all levels below the window, including inside nested group boxes. It gives null
    // when the name exists but the control is of another class than T; pictureSubjects() uses this
    // to find out which kind of control a name belongs to.
    template <typename T = QWidget> T* control(const QString& name) const {
        return form->findChild<T*>(name);
    }
    QAction* action(const QString& name) const { return form->findChild<QAction*>(name); }

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void windowFrame();
    void startsWithHistoryFilesAndNoSecondaryWindow();
    // Qt Test pairs a slot with the slot of the same name plus "_data" and runs it once per row
    // added there. Renaming one of the two without the other breaks the pairing, and QFETCH then
    // finds no data.
    void controls_data();
    void controls();
    void channelFieldPlaces();
    void builtFromTable();
    void insideParentAndApart_data();
    void insideParentAndApart();
    void missingRowStopsTheWindow_data();
    void missingRowStopsTheWindow();
    void groupBoxClientAreas_data();
    void groupBoxClientAreas();
    void looks_data();
    void looks();
    void connectionIndicator();
    void pollingControls();
    void connectionEdits_data();
    void connectionEdits();
    void channelFields_data();
    void channelFields();
    void historyButtons_data();
    void historyButtons();
    void pictures_data();
    void pictures();
    void pictureSubjects_data();
    void pictureSubjects();
    void installedIconIsWindowIcon();
    void menu();
    void tabOrder_data();
    void tabOrder();

    void frameView_data();
    void frameView();
    void frameViewKeepsRamkaText();
    void closeCommands_data();
    void closeCommands();
    void closeByTitleBarOpensNothing();
    void historyViewers_data();
    void historyViewers();
    void historyViewersWithoutOpener_data();
    void historyViewersWithoutOpener();
    void errorBoxesNeverStack_data();
    void errorBoxesNeverStack();
    void foldedErrorsCountedInPolish_data();
    void foldedErrorsCountedInPolish();
    void helpEntries_data();
    void helpEntries();
};

// The browser and the text viewer only write down what they get, with whether the main window
// was still on screen at that moment.
void TestMainWindow::initTestCase() {
    // Installed before the first window exists, so no case can start a real browser or viewer on
    // the desktop.
    recorder.install();
    // The return value is checked because a failure in initTestCase() stops the run: without the
    // program's texts, the caption comparisons below would fail one after another for the same
    // cause.
    QVERIFY(loadProgramTexts(*qApp));
}

void TestMainWindow::cleanupTestCase() {
    recorder.uninstall();
}

// Every case gets its own folder for the history files and a fresh, shown window with its
// eight secondary windows.
void TestMainWindow::init() {
    // A new folder per case, so history files left by one case cannot satisfy or disturb the
    // checks on files in the next.
    historyDir = std::make_unique<QTemporaryDir>();
    QVERIFY(historyDir->isValid());
    // cleanup() compares this list but does not empty it, so without this line the errors of one
    // failed case would fail the following ones as well.
    errors.clear();
    recorder.urls.clear();
    recorder.windowVisible.clear();

    // The callback keeps a pointer to this fixture, which stays valid because cleanup() deletes
    // the window while the fixture is still alive. The folder's path goes in at construction,
    // since the history files are expected to exist as soon as the window does.
    form =
        new TForm1([this](const QString& message) { errors.append(message); }, historyDir->path());
    // Made after the main window, which they are given as their argument, and handed to it before
    // it is shown, so its help entries have their windows from the start.
    secondary = createSecondaryWindows(form);
    form->setSecondaryWindows(secondary.all());
    // Needed before a close command runs: the recorder notes whether this window is on screen at
    // the moment an address is opened.
    recorder.window = form;
    form->show();
}

void TestMainWindow::cleanup() {
    // The order matters: the window goes while its history folder still exists, then the folder,
    // and the error list is compared last, so that an error reported during destruction is caught
    // too. Deleting through a QPointer that is already null does nothing.
    delete form.data();
    historyDir.reset();
    QCOMPARE(errors, QStringList());
}

void TestMainWindow::windowFrame() {
    QCOMPARE(form->windowTitle(), QStringLiteral("KPW58 v 1.0"));
    QCOMPARE(form->pos(), QPoint(328, 21));
    QCOMPARE(form->size(), QSize(823, 500));
    // Equal minimum, maximum and present size are what make the border fixed; the resize at the
    // end of this test checks the effect.
    QCOMPARE(form->minimumSize(), QSize(823, 500));
    QCOMPARE(form->maximumSize(), QSize(823, 500));

    QWidget* client = form->centralWidget();
    QVERIFY(client);
    // The menu bar takes the top 20 pixels and the client area the other 480 of the 500. The
    // positions in controls_data() for controls outside any box count from here, not from the
    // window's corner.
    QCOMPARE(client->geometry(), QRect(0, 20, 823, 480));
    auto* bar = form->findChild<QMenuBar*>(QStringLiteral("MenuG"));
    QVERIFY(bar);
    QCOMPARE(form->menuBar(), bar);
    QCOMPARE(bar->geometry(), QRect(0, 0, 823, 20));

    const Qt::WindowFlags flags = form->windowFlags();
    // Minimising and closing stay possible, maximising does not, which fits a window that cannot
    // change its size.
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!form->windowIcon().isNull());

    // A fixed border: asking for another size changes nothing.
    form->resize(1000, 700);
    // resize() limits the asked size to the range between minimum and maximum, so 1000 x 700 comes
    // out as 823 x 500.
    QCOMPARE(form->size(), QSize(823, 500));
}

void TestMainWindow::startsWithHistoryFilesAndNoSecondaryWindow() {
    // No command has run at this point, so the files must have been made by building and showing
    // the window alone.
    QVERIFY(QFileInfo::exists(historyDir->filePath(QStringLiteral("KPW58_Alarmy.txt"))));
    QVERIFY(QFileInfo::exists(historyDir->filePath(QStringLiteral("KPW58_Temperatury.csv"))));
    // The null check comes first because a window missing from the list would otherwise crash the
    // message that names it.
    for (QWidget* window : secondary.all()) {
        QVERIFY(window);
        QVERIFY2(!window->isVisible(), qPrintable(window->windowTitle()));
    }
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

// The designed place, size, caption and kind of every control but the channel fields (see
// channelFieldPlaces), typed from the design: the one check of the window's geometry that does
// not go back to its own table.
void TestMainWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parentBox"); // empty: the window's client area
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("hidden");

    // The position counts from the client area of parentBox, so it is not the place on the window:
    // "Status" at 8, 8 lies inside GroupBox1, which itself stands at 311, 8. Controls are visible
    // unless the last argument says otherwise.
    auto row = [](const char* name, const char* kind, const char* parentBox, const QString& caption,
                  int left, int top, int w, int h, bool hidden = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                            << QString::fromLatin1(parentBox) << caption << QRect(left, top, w, h)
                            << hidden;
    };
    const char* Button = "QPushButton";
    const char* Tool = "QToolButton";
    const char* Label = "QLabel";
    const char* Edit = "QLineEdit";
    const char* Box = "QGroupBox";

    // clang-format off
    row("Zamknij",    Button, "", "Zamknij", 688, 432, 119, 41);
    row("Image1",     Label,  "", "", 496, 432, 188, 40);
    row("GroupBox1",  Box,    "", "Status połączenia", 311, 8, 153, 114);
    row("GroupBox2",  Box,    "", "Konfiguracja połączenia", 16, 8, 278, 200);
    row("GroupBox3",  Box,    "", "Nastawy temperatury", 16, 225, 278, 248);
    row("GroupBox4",  Box,    "", "Odczyt temperatury [°C]", 311, 225, 153, 248);
    row("GroupBox5",  Box,    "", "Przekaźniki", 479, 8, 328, 394);
    row("GroupBox9",  Box,    "", "Sprawdzaj co:", 312, 128, 152, 81);
    // Hidden at the start, when its area 208 to 248 overlaps GroupBox3 and GroupBox4, which begin
    // at 225. Showing it moves those two down to 253, as FrameShown has it.
    row("GroupBox12", Box,    "", "Ramka danych", 16, 208, 448, 40, true);

    row("Polacz", Button, "GroupBox1", "Połącz", 15, 56, 120, 28);
    row("Status", Label,  "GroupBox1", "Rozłączono", 8, 8, 134, 40);

    row("Label13",   Label,  "GroupBox2", "Adres IP:", 23, 16, 55, 17);
    row("Label14",   Label,  "GroupBox2", "Port:", 49, 63, 29, 17);
    row("Label15",   Label,  "GroupBox2", "Nr seryjny:", 14, 112, 64, 17);
    row("EDIT_IP",   Edit,   "GroupBox2", "", 88, 9, 168, 24);
    row("Edit_Port", Edit,   "GroupBox2", "", 88, 56, 168, 24);
    row("Edit_SN",   Edit,   "GroupBox2", "", 88, 102, 168, 24);
    row("Sprawdz",   Button, "GroupBox2", "Sprawdź", 150, 142, 109, 32);

    row("GroupBox10", Box, "GroupBox3", "Dolna (TL) [°C]", 14, 23, 112, 196);
    row("GroupBox11", Box, "GroupBox3", "Górna (TH) [°C]", 142, 23, 117, 196);

    row("Label16", Label, "GroupBox10", "K1:", 14, 34, 21, 17);
    row("Label17", Label, "GroupBox10", "K2:", 14, 64, 21, 17);
    row("Label18", Label, "GroupBox10", "K3:", 14, 92, 21, 17);
    row("Label19", Label, "GroupBox10", "K4:", 14, 120, 21, 17);
    row("Label20", Label, "GroupBox10", "K5:", 14, 148, 21, 17);

    // The numbers run backwards here, Label25 being K1 and Label21 being K5. ThLabels above
    // follows the same order.
    row("Label25", Label, "GroupBox11", "K1:", 14, 34, 21, 17);
    row("Label24", Label, "GroupBox11", "K2:", 14, 64, 21, 17);
    row("Label23", Label, "GroupBox11", "K3:", 14, 92, 21, 17);
    row("Label22", Label, "GroupBox11", "K4:", 14, 120, 21, 17);
    row("Label21", Label, "GroupBox11", "K5:", 14, 148, 21, 17);

    row("Label30", Label, "GroupBox4", "K1:", 38, 72, 21, 17);
    row("Label29", Label, "GroupBox4", "K2:", 38, 102, 21, 17);
    row("Label28", Label, "GroupBox4", "K3:", 38, 130, 21, 17);
    row("Label27", Label, "GroupBox4", "K4:", 38, 158, 21, 17);
    row("Label26", Label, "GroupBox4", "K5:", 38, 186, 21, 17);

    row("GroupBox6",  Box, "GroupBox5", "Tryby pracy", 14, 16, 168, 172);
    row("GroupBox7",  Box, "GroupBox5", "Rodzaj czujnika", 198, 16, 112, 172);
    row("GroupBox8",  Box, "GroupBox5", "Stan przekaźników", 14, 196, 168, 168);
    row("GroupBox13", Box, "GroupBox5", "Historia", 199, 196, 111, 168);

    row("Label1", Label, "GroupBox6", "Kanał A (K1):", 14, 12, 79, 17);
    row("Label2", Label, "GroupBox6", "Kanał B (K2):", 14, 40, 79, 17);
    row("Label3", Label, "GroupBox6", "Kanał C (K3):", 14, 68, 79, 17);
    row("Label4", Label, "GroupBox6", "Kanał D (K4):", 14, 96, 79, 17);
    row("Label5", Label, "GroupBox6", "Kanał E (K5):", 14, 124, 79, 17);


    row("Label6",  Label, "GroupBox8", "Kanał A (K1):", 14, 12, 79, 17);
    row("Label7",  Label, "GroupBox8", "Kanał B (K2):", 14, 40, 79, 17);
    row("Label8",  Label, "GroupBox8", "Kanał C (K3):", 14, 68, 79, 17);
    row("Label9",  Label, "GroupBox8", "Kanał D (K4):", 14, 96, 79, 17);
    row("Label10", Label, "GroupBox8", "Kanał E (K5):", 14, 124, 79, 17);

    row("LogT",         Tool,  "GroupBox13", "Alarmy", 6, 60, 96, 28);
    // The trailing spaces belong to the caption and are compared exactly.
    row("SpeedButton1", Tool,  "GroupBox13", "Dane   ", 5, 113, 96, 28);
    row("Alarm",        Label, "GroupBox13", "", 37, 12, 33, 33, true);

    row("CheckBox1", "QCheckBox", "GroupBox9", "", 14, 15, 18, 17);
    // The caption of a spin box is the text of its number, here the starting period of 1.
    row("czas",      "QSpinBox",  "GroupBox9", "1", 46, 8, 41, 24);
    row("Label12",   Label,       "GroupBox9", "[min]", 94, 15, 30, 17);
    row("Dioda",     Label,       "GroupBox9", "", 61, 40, 22, 22, true);

    // Hidden in its own right and not just through its box. controls() checks isHidden(), which
    // does not look at the parent, so the row has to say so.
    row("Ramka", Edit, "GroupBox12", "", 6, 0, 435, 21, true);
    // clang-format on
}

void TestMainWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parentBox);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(bool, hidden);

    QWidget* w = control(name);
    QVERIFY2(w, "no such control");
    // inherits() accepts subclasses, so a control may be of a class derived from the designed one,
    // as the window's own GroupBox is from QGroupBox. On failure the message gives the class that
    // was found.
    QVERIFY2(w->inherits(kind.toLatin1().constData()), w->metaObject()->className());

    QWidget* parent = w->parentWidget();
    QVERIFY(parent);
    if (parentBox.isEmpty()) {
        QCOMPARE(parent, form->centralWidget());
    } else {
        // The controls of a box are not its direct children: between them lies a widget named
        // "client", so the box is two steps up.
        QCOMPARE(parent->objectName(), QStringLiteral("client"));
        QWidget* box = parent->parentWidget();
        QVERIFY(box);
        QCOMPARE(box->objectName(), parentBox);
        QVERIFY(box->inherits("QGroupBox"));
    }
    QCOMPARE(w->geometry(), geometry);

    QString text;
    // QAbstractButton covers push buttons, tool buttons and the check box at once. A picture is a
    // label with a pixmap and no text, which is why its row has an empty caption.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(w))
        text = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        text = edit->text();
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        text = box->title();
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
        text = spin->text();
    QCOMPARE(text, caption);

    // Both are checked because they differ: isHidden() is the control's own state, isVisible()
    // also needs every parent to be on screen.
    QCOMPARE(w->isHidden(), hidden);
    QCOMPARE(w->isVisible(), !hidden);
}

// The channel fields as designed, a column of five per quantity: its group box, left edge,
// widths and tops, K1 to K5, all 22 pixels high.
void TestMainWindow::channelFieldPlaces() {
    // The widths are given per channel because the sensor column is uneven: 65, 65, 64, 65, 64.
    struct Column {
        Quantity quantity;
        const char* box;
        int left;
        std::array<int, 5> widths;
        std::array<int, 5> tops;
    };
    // clang-format off
    const Column columns[] = {
        {Quantity::Tl,       "GroupBox10", 43, {49, 49, 49, 49, 49}, {29, 59, 87, 115, 143}},
        {Quantity::Th,       "GroupBox11", 43, {49, 49, 49, 49, 49}, {29, 59, 87, 115, 143}},
        {Quantity::Measured, "GroupBox4",  62, {49, 49, 49, 49, 49}, {69, 99, 128, 155, 183}},
        {Quantity::Mode,     "GroupBox6",  97, {49, 49, 49, 49, 49}, {10, 40, 68, 96, 124}},
        {Quantity::Sensor,   "GroupBox7",  22, {65, 65, 64, 65, 64}, {12, 42, 70, 98, 126}},
        {Quantity::Relay,    "GroupBox8",  97, {49, 49, 49, 49, 49}, {10, 40, 68, 96, 124}},
    };
    // clang-format on
    QCOMPARE(int(std::size(columns)), QuantityCount);
    // Together with controls_data(), which leaves the thirty channel fields out, this loop covers
    // the places of the window's named controls.
    for (const Column& column : columns)
        for (int n = 0; n < 5; ++n) {
            QLineEdit* field = form->controls().channel(column.quantity, n);
            QVERIFY(field);
            const QString where = field->objectName();
            // Two steps up again: the field's parent is the client area, and the parent of that is
            // the group box.
            QVERIFY2(field->parentWidget()->parentWidget()->objectName() == column.box,
                     qPrintable(where));
            QVERIFY2(field->geometry() ==
                         QRect(column.left, column.tops[size_t(n)], column.widths[size_t(n)], 22),
                     qPrintable(where));
            QVERIFY2(field->text().isEmpty() && field->isVisible(), qPrintable(where));
        }
}

// Every row of the table becomes one control of its name and kind in its parent's client area,
// and the typed members of the window are those controls.
void TestMainWindow::builtFromTable() {
    // Works by elimination: every table row that has a typed member takes it out of this map, so a
    // name still in it at the end is a member with no row in the table.
    const Form1Controls& ui = form->controls();
    QHash<QString, QWidget*> members{{"Zamknij", ui.Zamknij},
                                     {"Image1", ui.Image1},
                                     {"GroupBox1", ui.GroupBox1},
                                     {"GroupBox2", ui.GroupBox2},
                                     {"GroupBox3", ui.GroupBox3},
                                     {"GroupBox4", ui.GroupBox4},
                                     {"GroupBox5", ui.GroupBox5},
                                     {"GroupBox6", ui.GroupBox6},
                                     {"GroupBox7", ui.GroupBox7},
                                     {"GroupBox8", ui.GroupBox8},
                                     {"GroupBox9", ui.GroupBox9},
                                     {"GroupBox10", ui.GroupBox10},
                                     {"GroupBox11", ui.GroupBox11},
                                     {"GroupBox12", ui.GroupBox12},
                                     {"GroupBox13", ui.GroupBox13},
                                     {"Polacz", ui.Polacz},
                                     {"Status", ui.Status},
                                     {"EDIT_IP", ui.EDIT_IP},
                                     {"Edit_Port", ui.Edit_Port},
                                     {"Edit_SN", ui.Edit_SN},
                                     {"Sprawdz", ui.Sprawdz},
                                     {"LogT", ui.LogT},
                                     {"SpeedButton1", ui.SpeedButton1},
                                     {"Alarm", ui.Alarm},
                                     {"CheckBox1", ui.CheckBox1},
                                     {"czas", ui.czas},
                                     {"Dioda", ui.Dioda},
                                     {"Ramka", ui.Ramka}};
    const QHash<int, const char*> classOf{
        {ControlSpec::Button, "QPushButton"},    {ControlSpec::ToolButton, "QToolButton"},
        {ControlSpec::Label, "QLabel"},          {ControlSpec::Edit, "QLineEdit"},
        {ControlSpec::ChannelEdit, "QLineEdit"}, {ControlSpec::GroupBox, "QGroupBox"},
        {ControlSpec::Picture, "QLabel"},        {ControlSpec::CheckBox, "QCheckBox"},
        {ControlSpec::SpinBox, "QSpinBox"}};
    int channelFields = 0;
    for (const ControlSpec& row : mainWindowControls()) {
        const QString name = QString::fromLatin1(row.name);
        // The search goes through all levels, so exactly one hit proves both that the row was
        // built and that its name is not used twice.
        const QList<QWidget*> found = form->centralWidget()->findChildren<QWidget*>(name);
        QVERIFY2(found.size() == 1, qPrintable(name));
        QWidget* w = found.first();
        QVERIFY2(w->inherits(classOf.value(row.kind)), qPrintable(name));
        QWidget* parent = row.parent ? control(QString::fromLatin1(row.parent)) : nullptr;
        QVERIFY2(w->parentWidget() ==
                     (parent ? static_cast<GroupBox*>(parent)->client() : form->centralWidget()),
                 qPrintable(name));
        // A quantity below 0 marks a row that is not a channel field. Channel fields have no entry
        // in the map and are looked up by quantity and channel instead.
        if (row.quantity >= 0) {
            QVERIFY2(ui.channel(Quantity(row.quantity), row.channel) == w, qPrintable(name));
            ++channelFields;
        } else {
            // Plain labels such as Label1 have no typed member and pass by the first half. For the
            // others take() returns the member and removes it, so a second row of the same name
            // would no longer be matched against it.
            QVERIFY2(!members.contains(name) || members.take(name) == w, qPrintable(name));
        }
    }
    // Six quantities with five channels each make 30. Without the count, a table that lost its
    // channel rows would pass the loop unnoticed.
    QCOMPARE(channelFields, QuantityCount * 5);
    QCOMPARE(members.keys(), QStringList());
}

void TestMainWindow::insideParentAndApart_data() {
    QTest::addColumn<bool>("frameView");
    QTest::newRow("frame view hidden") << false;
    QTest::newRow("frame view shown") << true;
}

// With the alarm icon and the lamp up, every control that shows lies inside its parent's
// client area, and no two siblings cover each other.
void TestMainWindow::insideParentAndApart() {
    QFETCH(bool, frameView);
    if (frameView) form->PokazramkeClick();
    // Both pictures are hidden at the start and hidden controls are skipped below, so without
    // these two calls their places would go unchecked.
    form->setAlarmVisible(true);
    form->setLampVisible(true);

    // Keyed by the parent widget, which for controls in a box is the client area. Each control is
    // compared with the siblings met before it and then added, so a pair is tested once.
    QHash<QWidget*, QList<QWidget*>> siblings;
    for (const ControlSpec& row : mainWindowControls()) {
        auto* w = form->centralWidget()->findChild<QWidget*>(QString::fromLatin1(row.name));
        QVERIFY(w);
        // A hidden control may overlap others by design: the frame view's box lies over the
        // temperature boxes while it is hidden.
        if (w->isHidden()) continue;
        QWidget* parent = w->parentWidget();
        QVERIFY2(parent->rect().contains(w->geometry()),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                                .arg(w->objectName())
                                .arg(w->x())
                                .arg(w->y())
                                .arg(w->width())
                                .arg(w->height())
                                .arg(parent->width())
                                .arg(parent->height())));
        for (QWidget* other : siblings.value(parent)) {
            // Example of the one allowed overlap: GroupBox9 starts at 128 and is 81 high, so its
            // last line is 208, the line where GroupBox12 begins. Across, they share 312 to 463,
            // hence 152 x 1 pixels. The pair's text names the later table row first, so the
            // exception depends on GroupBox12 standing after GroupBox9 in the table.
            const QRect common = w->geometry().intersected(other->geometry());
            const QString pair = w->objectName() + QStringLiteral(" covers ") + other->objectName();
            // As designed, the shown frame view's top line is the bottom line of "Sprawdzaj co:".
            if (pair == QLatin1String("GroupBox12 covers GroupBox9"))
                QCOMPARE(common, QRect(312, 208, 152, 1));
            else
                QVERIFY2(common.isEmpty(), qPrintable(pair));
        }
        siblings[parent] << w;
    }
    // Guards against an empty success: if most controls were hidden or gathered under one parent,
    // the loop would have compared little. With the frame view hidden there are 13 parents, the
    // window's client area and twelve boxes.
    QVERIFY(siblings.size() > 10);
}

void TestMainWindow::missingRowStopsTheWindow_data() {
    // A row is either dropped or, with asLabel, kept as the wrong kind. `named` is a text that the
    // error must contain, which may be shorter than the control's name.
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("asLabel"); // the row stays, of another kind
    QTest::addColumn<QString>("named");
    QTest::newRow("Ramka left out") << "Ramka" << false << "Ramka";
    // Channel index 3 is the fourth channel, so the error is expected to speak of K4 instead of
    // giving the table's name of the field.
    QTest::newRow("a channel field left out") << channelName(Quantity::Tl, 3) << false << "K4";
    QTest::newRow("a group box left out") << "GroupBox12" << false << "GroupBox12";
    QTest::newRow("Polacz a label") << "Polacz" << true << "Polacz";
    QTest::newRow("Sprawdz a label") << "Sprawdz" << true << "Sprawdz";
}

// A window built from a table that lacks a control the window needs does not start: the
// error names the control, in every build.
void TestMainWindow::missingRowStopsTheWindow() {
    QFETCH(QString, row);
    QFETCH(bool, asLabel);
    QFETCH(QString, named);

    std::vector<ControlSpec> table;
    // Each row is copied, so changing its kind leaves the program's own table as it is for the
    // other cases.
    for (ControlSpec spec : mainWindowControls()) {
        if (row == QLatin1String(spec.name)) {
            if (!asLabel) continue;
            spec.kind = ControlSpec::Label;
        }
        table.push_back(spec);
    }
    // When a row is to be left out, this proves that it was found: the copy must be exactly one
    // shorter. A misspelt name would leave the table whole and the test below would blame the
    // wrong thing.
    QCOMPARE(table.size() + (asLabel ? 0 : 1), mainWindowControls().size());
    QWidget client;
    QString error;
    try {
        buildControls(&client, table);
    } catch (const std::logic_error& e) {
        // If nothing is thrown, the text stays empty and the check below fails, as an empty text
        // contains no name. An exception of another type is not caught here and fails the case
        // through Qt Test.
        error = QString::fromUtf8(e.what());
    }
    QVERIFY2(error.contains(named), qPrintable(error));

    // The whole table builds.
    QWidget whole;
    // The counterpart of the failing build: without it, a buildControls() that threw for any table
    // could pass as long as its message held the right name.
    const Form1Controls ui = buildControls(&whole);
    QVERIFY(ui.Ramka && ui.Polacz && ui.channel(Quantity::Tl, 3));
}

// The client area of a group box is the area inside its frame and below its caption.
void TestMainWindow::groupBoxClientAreas_data() {
    // Each size is the box's own less 4 in width and 18 in height. GroupBox2 is 278 x 200 and
    // gives 274 x 182. A box resized in controls_data() needs its row here changed too.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("clientSize");
    // clang-format off
    QTest::newRow("GroupBox1")  << "GroupBox1"  << QSize(149, 96);
    QTest::newRow("GroupBox2")  << "GroupBox2"  << QSize(274, 182);
    QTest::newRow("GroupBox3")  << "GroupBox3"  << QSize(274, 230);
    QTest::newRow("GroupBox4")  << "GroupBox4"  << QSize(149, 230);
    QTest::newRow("GroupBox5")  << "GroupBox5"  << QSize(324, 376);
    QTest::newRow("GroupBox6")  << "GroupBox6"  << QSize(164, 154);
    QTest::newRow("GroupBox7")  << "GroupBox7"  << QSize(108, 154);
    QTest::newRow("GroupBox8")  << "GroupBox8"  << QSize(164, 150);
    QTest::newRow("GroupBox9")  << "GroupBox9"  << QSize(148, 63);
    QTest::newRow("GroupBox10") << "GroupBox10" << QSize(108, 178);
    QTest::newRow("GroupBox11") << "GroupBox11" << QSize(113, 178);
    QTest::newRow("GroupBox12") << "GroupBox12" << QSize(444, 22);
    QTest::newRow("GroupBox13") << "GroupBox13" << QSize(107, 150);
    // clang-format on
}

void TestMainWindow::groupBoxClientAreas() {
    QFETCH(QString, name);
    QFETCH(QSize, clientSize);

    QWidget* box = control(name);
    QVERIFY(box);
    // Limited to direct children because boxes are nested: GroupBox3 holds GroupBox10 and
    // GroupBox11, each with a "client" of its own, and a deep search could return one of those.
    QWidget* client =
        box->findChild<QWidget*>(QStringLiteral("client"), Qt::FindDirectChildrenOnly);
    QVERIFY(client);
    QCOMPARE(client->size(), clientSize);
    // The frame and caption are drawn around the area, not over it.
    QVERIFY(box->rect().contains(client->geometry()));
    // A top of 0 would mean that no room is left for the caption.
    QVERIFY(client->y() > 0);
}

// Every control of the table with the look the design gives it: Arial 13 in black unless named
// here, the channel fields 11 bold black on their quantity's colour.
void TestMainWindow::looks_data() {
    // The rows are made from the window's table, so a control added there is tested at once
    // against the default look, and needs an entry in `designed` if it is meant to differ.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("fontPx");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<qint64>("textColor"); // NoColor: not designed
    QTest::addColumn<qint64>("background");

    // The background may be left out of an entry and is then not checked; size and text colour
    // have to be given.
    struct Look {
        int px;
        qint64 text;
        qint64 back = NoColor;
    };
    // clang-format off
    const QHash<QString, Look> designed{
        {"Status",    {22, Yellow, Red}},
        {"EDIT_IP",   {13, NoColor, Silver}},
        {"Edit_Port", {13, NoColor, Silver}},
        {"Edit_SN",   {13, NoColor, Silver}},
        {"GroupBox2", {13, NoColor}},
        {"Sprawdz",   {13, NoColor}},
        {"LogT",      {13, Silver, Green}},
        // Without a font of their own they take the one of their group box.
        {"CheckBox1", {13, NoColor}},
        {"czas",      {13, NoColor}},
    };
    // clang-format on
    // Indexed by Quantity: TH, TL, mode, measured, relay, sensor kind.
    const std::array<quint32, QuantityCount> fieldBackground = {LightBlue, LightBlue, Silver,
                                                                Lime,      Silver,    Silver};
    // Three cases follow, the first that fits deciding: a channel field by its quantity, a name
    // listed in `designed`, and otherwise the default. A channel field's look can therefore not be
    // overridden in `designed`.
    for (const ControlSpec& row : mainWindowControls()) {
        const QString name = QString::fromLatin1(row.name);
        // Pictures have no text; the frame view keeps the default font.
        if (row.kind == ControlSpec::Picture || name == QLatin1String("GroupBox12") ||
            name == QLatin1String("Ramka"))
            continue;
        // The values are streamed in the order of the columns above: name, size, bold, text
        // colour, background. All three branches have to supply the last four.
        auto& newRow = QTest::newRow(row.name) << name;
        if (row.quantity >= 0)
            newRow << 11 << true << qint64(Black) << qint64(fieldBackground[size_t(row.quantity)]);
        else if (designed.contains(name))
            newRow << designed[name].px << false << designed[name].text << designed[name].back;
        else
            newRow << 13 << false << qint64(Black) << NoColor;
    }
}

void TestMainWindow::looks() {
    QFETCH(QString, name);
    QFETCH(int, fontPx);
    QFETCH(bool, bold);
    QFETCH(qint64, textColor);
    QFETCH(qint64, background);

    QWidget* w = control(name);
    QVERIFY(w);
    const QFontInfo font(w->font());
    QVERIFY2(font.family() == QLatin1String("Arial") ||
                 font.family() == QLatin1String("Liberation Sans"),
             qPrintable(font.family()));
    QCOMPARE(font.pixelSize(), fontPx);
    QCOMPARE(font.bold(), bold);

    // Which palette entry a control paints with depends on its class: buttons use ButtonText and
    // Button, text fields Text and Base, labels and boxes WindowText and Window. Reading another
    // role would return a colour that is not the one on screen.
    const bool isButton = qobject_cast<QAbstractButton*>(w) != nullptr;
    const bool isEdit = qobject_cast<QLineEdit*>(w) != nullptr;
    if (textColor != NoColor) {
        const QPalette::ColorRole role = isButton ? QPalette::ButtonText
                                         : isEdit ? QPalette::Text
                                                  : QPalette::WindowText;
        QCOMPARE(w->palette().color(role), bgr(quint32(textColor)));
    }
    // The cast to quint32 below needs this test, because -1 would turn into 0xFFFFFFFF and be read
    // as white.
    if (background != NoColor) {
        const QPalette::ColorRole role = isButton ? QPalette::Button
                                         : isEdit ? QPalette::Base
                                                  : QPalette::Window;
        QCOMPARE(w->palette().color(role), bgr(quint32(background)));
    }
}

void TestMainWindow::connectionIndicator() {
    auto* status = control<QLabel>(QStringLiteral("Status"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Rozłączono"));
    // A label does not paint its background unless this is set, so the right palette colour alone
    // would not prove that the red can be seen.
    QVERIFY(status->autoFillBackground());
    QCOMPARE(status->palette().color(status->backgroundRole()), bgr(Red));
    QCOMPARE(status->palette().color(status->foregroundRole()), bgr(Yellow));
    QCOMPARE(status->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(status->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);

    auto* polacz = control<QPushButton>(QStringLiteral("Polacz"));
    QVERIFY(polacz);
    QCOMPARE(polacz->text(), QStringLiteral("Połącz"));

    // The indicator keeps its designed size whatever it says.
    form->session().ShowConnectedLook();
    // Read directly after the call, with no turn of the event loop between: the session's change
    // of look has to reach the window within the call itself.
    QCOMPARE(status->text(), QStringLiteral("Połączono"));
    QCOMPARE(status->palette().color(status->backgroundRole()), bgr(Green));
    // "Połączono" and "Rozłączono" differ in length, so a label that fitted itself to its text
    // would change its size here.
    QCOMPARE(status->geometry(), QRect(8, 8, 134, 40));
    QCOMPARE(polacz->text(), QStringLiteral("Rozłącz"));
}

void TestMainWindow::pollingControls() {
    auto* check = control<QCheckBox>(QStringLiteral("CheckBox1"));
    QVERIFY(check);
    QVERIFY(!check->isChecked());
    QVERIFY(check->text().isEmpty());

    auto* czas = control<QSpinBox>(QStringLiteral("czas"));
    QVERIFY(czas);
    // The session takes the period as text and checks it when it is used; these limits keep the
    // operator's entry within 1 to 60 before that.
    QCOMPARE(czas->minimum(), 1);
    QCOMPARE(czas->maximum(), 60);
    QCOMPARE(czas->value(), 1);

    // Only whole numbers from 1 to 60 get in by keyboard.
    czas->setFocus();
    // Selecting first makes the typed keys replace the old number instead of joining it.
    czas->selectAll();
    QTest::keyClicks(czas, QStringLiteral("75"));
    QTest::keyClick(czas, Qt::Key_Return);
    // The spin box may refuse the second digit or correct the whole number on Return. Both are
    // accepted, as long as the result lies in the range.
    QVERIFY2(czas->value() >= 1 && czas->value() <= 60, qPrintable(czas->text()));
    czas->selectAll();
    // The minus sign and the letter are refused key by key, which leaves the 3.
    QTest::keyClicks(czas, QStringLiteral("-x3"));
    QTest::keyClick(czas, Qt::Key_Return);
    QCOMPARE(czas->value(), 3);
    czas->selectAll();
    QTest::keyClicks(czas, QStringLiteral("60"));
    QTest::keyClick(czas, Qt::Key_Return);
    QCOMPARE(czas->value(), 60);
    // The arrows stop at the ends of the range. A wrapping spin box would jump from 60 to 1 here,
    // and from 1 to 60 with the Down key below.
    QTest::keyClick(czas, Qt::Key_Up);
    QCOMPARE(czas->value(), 60);
    czas->setValue(1);
    QTest::keyClick(czas, Qt::Key_Down);
    QCOMPARE(czas->value(), 1);
}

void TestMainWindow::connectionEdits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::newRow("EDIT_IP") << "EDIT_IP" << QStringLiteral("192.168.1.100");
    QTest::newRow("Edit_Port") << "Edit_Port" << QStringLiteral("4001");
    // Letters, spaces and a slash in one text: a digits-only filter or a mask would drop some of
    // them and the comparison would fail.
    QTest::newRow("Edit_SN") << "Edit_SN" << QStringLiteral("KPW58 nr 0042/x");
}

// The connection edits start empty and take whatever is typed: no filter, no mask.
void TestMainWindow::connectionEdits() {
    QFETCH(QString, name);
    QFETCH(QString, typed);

    auto* edit = control<QLineEdit>(name);
    QVERIFY(edit);
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!edit->isReadOnly());
    QVERIFY(edit->inputMask().isEmpty());
    // A validator or a mask would act while the operator types. The port is left as typed here,
    // since the session checks it when it is used.
    QCOMPARE(edit->validator(), nullptr);
    QCOMPARE(edit->palette().color(QPalette::Base), bgr(Silver));

    // Goes in key by key, as from the operator; setText() would not show what a validator refuses.
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);
}

void TestMainWindow::channelFields_data() {
    QTest::addColumn<QString>("name");
    for (const ControlSpec& row : mainWindowControls())
        if (row.quantity >= 0) QTest::newRow(row.name) << QString::fromLatin1(row.name);
}

// Channel fields show controller data: the operator can select and copy it but not change it.
void TestMainWindow::channelFields() {
    QFETCH(QString, name);

    auto* field = control<QLineEdit>(name);
    QVERIFY(field);
    QVERIFY(field->text().isEmpty());
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // Ends in a space on purpose, so the comparisons also notice a field that trims its text.
    const QString shown = QStringLiteral("WL ");
    field->setText(shown);
    // Serves two checks: pasting this text must not change the field, and after the copy at the
    // end the clipboard must no longer hold it.
    QApplication::clipboard()->setText(QStringLiteral("99"));

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("12"));
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), shown);

    // Read-only still allows selecting. The selection also matters for the next key, as a cut
    // without one would have nothing to remove and prove nothing.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(field->selectedText(), shown);
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(field->text(), shown);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), shown);
}

void TestMainWindow::historyButtons_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("LogT") << "LogT";
    QTest::newRow("SpeedButton1") << "SpeedButton1";
}

// The history buttons are drawn by the window with a 20 x 20 glyph beside the caption and
// never take the keyboard focus.
void TestMainWindow::historyButtons() {
    QFETCH(QString, name);

    auto* button = control<QToolButton>(name);
    QVERIFY(button);
    // This is also why LogT and SpeedButton1 do not appear in tabOrder_data().
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->iconSize(), QSize(20, 20));
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(button->menu(), nullptr);

    // The click really runs the button's command, which hands a history file to the viewer; the
    // recorder installed in initTestCase() receives it.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->hasFocus());
}

void TestMainWindow::pictures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("pictureSize");
    QTest::newRow("Image1") << "Image1" << QSize(174, 37);
    // The label around this picture is 33 x 33, and Image1's is 188 x 40 for a picture of 174 x
    // 37. The difference is what makes a stretched or centred picture noticeable.
    QTest::newRow("Alarm") << "Alarm" << QSize(30, 30);
    QTest::newRow("Dioda") << "Dioda" << QSize(22, 22);
}

// Pictures show at their natural size from the top-left corner, not stretched.
void TestMainWindow::pictures() {
    QFETCH(QString, name);
    QFETCH(QSize, pictureSize);

    auto* picture = control<QLabel>(name);
    QVERIFY(picture);
    const QPixmap pixmap = picture->pixmap();
    QVERIFY(!pixmap.isNull());
    // Measured in layout pixels, so a picture prepared for a display with a higher pixel ratio
    // still gives its designed size.
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), pictureSize);
    QVERIFY(!picture->hasScaledContents());
    QCOMPARE(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

void TestMainWindow::pictureSubjects_data() {
    // One row checks one pixel. Two rows of the same picture, its ground and its mark, show that
    // it is not just an area of a single colour.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("tolerance");
    const QColor red(0xD0, 0x10, 0x10);
    const QColor white(Qt::white);
    const QColor transparent(0, 0, 0, 0);
    // The pictures are read from the source tree and not from the program's resources, so a stale
    // or mixed-up resource shows as a difference.
    const QString icon = QStringLiteral(KPW58_SOURCE_DIR "/app/resources/icon.png");
    // "Form1" is not the name of a child control here; pictureSubjects() takes it as the window's
    // icon.
    QTest::newRow("icon corner") << "Form1" << icon << QSize(32, 32) << QPoint(0, 0) << transparent
                                 << 0;
    QTest::newRow("icon square") << "Form1" << icon << QSize(32, 32) << QPoint(16, 3) << red << 0;
    QTest::newRow("icon thermometer")
        << "Form1" << icon << QSize(32, 32) << QPoint(14, 7) << white << 0;
    const QString logo = QStringLiteral(KPW58_SOURCE_DIR "/app/resources/logo.png");
    QTest::newRow("logo ground") << "Image1" << logo << QSize(174, 37) << QPoint(0, 0) << white
                                 << 0;
    QTest::newRow("logo mark") << "Image1" << logo << QSize(174, 37) << QPoint(18, 4) << red << 0;
    const QString bell = QStringLiteral(KPW58_SOURCE_DIR "/app/resources/bell.png");
    QTest::newRow("bell ground") << "LogT" << bell << QSize(20, 20) << QPoint(1, 1) << red << 0;
    QTest::newRow("bell") << "LogT" << bell << QSize(20, 20) << QPoint(10, 10) << white << 0;
    const QString chart = QStringLiteral(KPW58_SOURCE_DIR "/app/resources/chart.png");
    QTest::newRow("chart ground") << "SpeedButton1" << chart << QSize(20, 20) << QPoint(1, 1) << red
                                  << 0;
    QTest::newRow("chart axis") << "SpeedButton1" << chart << QSize(20, 20) << QPoint(3, 10)
                                << white << 0;
    const QString alarm = QStringLiteral(KPW58_SOURCE_DIR "/app/resources/alarm.png");
    QTest::newRow("alarm square") << "Alarm" << alarm << QSize(30, 30) << QPoint(2, 2) << red << 0;
    QTest::newRow("alarm mark") << "Alarm" << alarm << QSize(30, 30) << QPoint(15, 10) << white
                                << 0;
    const QString lamp = QStringLiteral(KPW58_SOURCE_DIR "/app/resources/lamp.png");
    QTest::newRow("lamp corner") << "Dioda" << lamp << QSize(22, 22) << QPoint(0, 0) << transparent
                                 << 0;
    // A light green, a quarter of the way out along the lamp's gradient.
    QTest::newRow("lamp centre") << "Dioda" << lamp << QSize(22, 22) << QPoint(11, 11)
                                 << QColor(0x84, 0xE2, 0x84) << 0x20;
}

// Each picture the window shows is its committed PNG, pixel for pixel, and shows its subject.
void TestMainWindow::pictureSubjects() {
    QFETCH(QString, name);
    QFETCH(QString, resource);
    QFETCH(QSize, pictureSize);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    QFETCH(int, tolerance);

    // The window icon is handled by name; for the others the class decides, since control() gives
    // null when the name belongs to a control of another class. If nothing fits, the image stays
    // null and the size check fails.
    QImage shown;
    if (name == QLatin1String("Form1"))
        shown = form->windowIcon().pixmap(pictureSize).toImage();
    else if (auto* button = control<QToolButton>(name))
        shown = button->icon().pixmap(pictureSize).toImage();
    else if (auto* label = control<QLabel>(name))
        shown = label->pixmap().toImage();
    QCOMPARE(shown.size(), pictureSize);
    // Images that look alike may be stored in different formats. Both sides are brought to the
    // same one, so that the comparison is about the pixels.
    shown = shown.convertToFormat(QImage::Format_ARGB32);
    const QImage loaded = QImage(resource).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown, loaded);

    const QColor pixel = shown.pixelColor(at);
    // Alpha is compared along with the colours; the corner rows depend on it, as they expect a
    // fully transparent pixel.
    const int channels[][2] = {{pixel.red(), colour.red()},
                               {pixel.green(), colour.green()},
                               {pixel.blue(), colour.blue()},
                               {pixel.alpha(), colour.alpha()}};
    // The tolerance holds per channel: with 0x20 and an expected green of 0xE2, values from 0xC2
    // up are accepted. With 0 the match has to be exact.
    for (const auto& [got, want] : channels)
        QVERIFY2(std::abs(got - want) <= tolerance, qPrintable(pixel.name(QColor::HexArgb)));
}

// The desktop shows the program with the same picture as its window icon.
void TestMainWindow::installedIconIsWindowIcon() {
    const QImage installed(
        QStringLiteral(KPW58_SOURCE_DIR "/packaging/icons/com.example.kpw58-32.png"));
    // Tells a missing or unreadable file apart from a picture that differs.
    QVERIFY(!installed.isNull());
    QCOMPARE(
        installed.convertToFormat(QImage::Format_ARGB32),
        form->windowIcon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32));
}

void TestMainWindow::menu() {
    auto* bar = form->findChild<QMenuBar*>(QStringLiteral("MenuG"));
    QVERIFY(bar);
    // An entry that opens a submenu is named after the menu, a plain entry after its action. This
    // lets one list describe the menu bar, where both kinds stand side by side.
    auto describe = [](const QList<QAction*>& actions) {
        QStringList entries;
        for (const QAction* a : actions) {
            const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
            entries << name + QStringLiteral(" = ") + a->text();
        }
        return entries;
    };

    QCOMPARE(describe(bar->actions()),
             (QStringList{QStringLiteral("Menuplik = Plik"), QStringLiteral("MenuItem2 = Pomoc"),
                          QStringLiteral("MenuItem3 = O programie")}));
    QAction* about = action(QStringLiteral("MenuItem3"));
    QVERIFY(about);
    // "O programie" is a direct command in the bar, without a menu of its own to open.
    QCOMPARE(about->menu(), nullptr);
    QVERIFY(bar->actions().contains(about));

    auto* plik = form->findChild<QMenu*>(QStringLiteral("Menuplik"));
    QVERIFY(plik);
    QCOMPARE(describe(plik->actions()),
             (QStringList{QStringLiteral("Pokazramke = Pokaż ramkę danych"),
                          QStringLiteral("Schowajramke = Schowaj ramkę danych"),
                          QStringLiteral("Menuzamknij = Zamknij")}));

    auto* pomoc = form->findChild<QMenu*>(QStringLiteral("MenuItem2"));
    QVERIFY(pomoc);
    QCOMPARE(describe(pomoc->actions()),
             (QStringList{QStringLiteral("MenuItem6 = Adres układu"),
                          QStringLiteral("MenuItem7 = Status połączenia"),
                          QStringLiteral("MenuItem8 = Nastawy temperatury"),
                          QStringLiteral("MenuItem9 = Odczyt temperatury"),
                          QStringLiteral("MenuItem10 = Tryby pracy przekaźników"),
                          QStringLiteral("MenuItem11 = Stan przekaźników"),
                          QStringLiteral("MenuItem12 = Rodzaje czujnków")}));

    // No shortcuts, no check marks, always enabled.
    for (QAction* a : bar->actions() + plik->actions() + pomoc->actions()) {
        // The loop takes in the bar and both menus, so the two entries that show and hide the
        // frame view have to be plain commands: neither is greyed out or ticked according to the
        // present state.
        QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text()));
        QVERIFY2(!a->isCheckable(), qPrintable(a->text()));
        QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        QVERIFY2(a->isVisible(), qPrintable(a->text()));
    }
}

void TestMainWindow::tabOrder_data() {
    QTest::addColumn<bool>("frameView");
    QTest::addColumn<QStringList>("order");

    // Window: Zamknij, then the group boxes by their tab positions; inside each box its own
    // tab positions. The TL fields run K5, K2, K3, K4, K1.
    QStringList designed{"Zamknij", "Polacz", "EDIT_IP", "Edit_Port", "Edit_SN", "Sprawdz"};
    for (int n : {4, 1, 2, 3, 0})
        designed << channelName(Quantity::Tl, n);
    for (Quantity q :
         {Quantity::Th, Quantity::Measured, Quantity::Mode, Quantity::Sensor, Quantity::Relay})
        for (int n = 0; n < 5; ++n)
            designed << channelName(q, n);
    // The period comes before the tick, although the tick box stands to the left of it.
    designed << "czas"
             << "CheckBox1";
    QTest::newRow("frame view hidden") << false << designed;
    // Ramka is reachable just while it shows, and comes last. That makes 38 stops with the frame
    // view hidden and 39 with it shown.
    QTest::newRow("frame view shown") << true << (designed + QStringList{"Ramka"});
}

void TestMainWindow::tabOrder() {
    QFETCH(bool, frameView);
    QFETCH(QStringList, order);

    if (frameView) form->PokazramkeClick();
    // The starting point has to be a control that Tab visits and the first in the expected order,
    // since both walks begin with it.
    QWidget* first = control(QStringLiteral("Zamknij"));
    QVERIFY(first);
    QCOMPARE(tabWalk(first), order);

    // The same walk with the Tab key, once round and back to the start.
    QApplication::setActiveWindow(form);
    first->setFocus();
    // One press more than there are controls: with 38 stops the walk notes 39 names, and the last
    // must be the first one again, which shows that the ring closes.
    QCOMPARE(tabKeyWalk(int(order.size()) + 1), order + QStringList{order.first()});
}

void TestMainWindow::frameView_data() {
    QTest::addColumn<QString>("commands"); // P: Pokaż ramkę danych, S: Schowaj ramkę danych
    QTest::addColumn<bool>("shown");
    QTest::newRow("at start") << "" << false;
    QTest::newRow("Schowaj at start") << "S" << false;
    QTest::newRow("Pokaż") << "P" << true;
    // Repeated commands must change nothing. A handler that moved the boxes by 28 pixels on each
    // call, instead of setting their places, would be caught by this row and by the ones with
    // "PPS" and "PPSS".
    QTest::newRow("Pokaż Pokaż") << "PP" << true;
    QTest::newRow("Pokaż Pokaż Schowaj") << "PPS" << false;
    QTest::newRow("Pokaż Pokaż Schowaj Schowaj") << "PPSS" << false;
    QTest::newRow("Pokaż Schowaj Pokaż") << "PSP" << true;
    QTest::newRow("menu Pokaż") << "p" << true;
    QTest::newRow("menu Pokaż Schowaj") << "ps" << false;
}

// Lowercase letters go through the menu entries instead of calling the handlers.
void TestMainWindow::frameView() {
    QFETCH(QString, commands);
    QFETCH(bool, shown);

    // An empty text runs no command, so the first row checks the layout the window starts with.
    for (const QChar c : commands) {
        switch (c.toLatin1()) {
        case 'P':
            form->PokazramkeClick();
            break;
        case 'S':
            form->SchowajramkeClick();
            break;
        case 'p':
            action(QStringLiteral("Pokazramke"))->trigger();
            break;
        case 's':
            action(QStringLiteral("Schowajramke"))->trigger();
            break;
        }
    }
    QCOMPARE(sorted(actual(form)), sorted(expected(shown ? FrameShown : FrameHidden)));
    // actual() asks whether each control was hidden itself; here isVisible() also requires that
    // its parents are on screen.
    QCOMPARE(control(QStringLiteral("Ramka"))->isVisible(), shown);
    QCOMPARE(control(QStringLiteral("GroupBox12"))->isVisible(), shown);
    // The frame's characters at fixed places, 72 of any kind in the edit: once shown, Ramka
    // has its 9-pixel fixed-width font, whichever way it was opened.
    if (shown) {
        const QFontInfo font(control(QStringLiteral("Ramka"))->font());
        QVERIFY2(font.fixedPitch(), qPrintable(font.family()));
        QCOMPARE(font.pixelSize(), 9);
        QCOMPARE(font.bold(), false);
    }
}

// Ramka collects text while the view is hidden and shows it unchanged when the view opens.
void TestMainWindow::frameViewKeepsRamkaText() {
    auto* ramka = control<QLineEdit>(QStringLiteral("Ramka"));
    QVERIFY(ramka);
    QVERIFY(ramka->isReadOnly());
    QVERIFY(ramka->text().isEmpty());

    // These 15 characters are far fewer than the 72 of a status frame, so they stay in the session
    // as received text. The spaces inside and at the end show that nothing is trimmed on the way
    // to Ramka.
    const QString received = QStringLiteral("0123456789 ABC ");
    form->session().handleReceived(received.toLatin1());
    form->PokazramkeClick();
    QCOMPARE(ramka->text(), received);
    form->PokazramkeClick();
    QCOMPARE(ramka->text(), received);
    form->SchowajramkeClick();
    QCOMPARE(ramka->text(), received);
    // Arrives while the view is hidden and is expected after the earlier text, not in place of it.
    form->session().handleReceived("X");
    form->SchowajramkeClick();
    form->PokazramkeClick();
    QCOMPARE(ramka->text(), received + QStringLiteral("X"));
    QVERIFY(ramka->isVisible());
}

void TestMainWindow::closeCommands_data() {
    QTest::addColumn<QString>("route");
    QTest::newRow("ZamknijClick") << "ZamknijClick";
    QTest::newRow("MenuzamknijClick") << "MenuzamknijClick";
    QTest::newRow("Zamknij button") << "Zamknij";
    QTest::newRow("Menuzamknij menu entry") << "Menuzamknij";
}

// Both "Zamknij" commands open the home page while the window is still there, then close it.
void TestMainWindow::closeCommands() {
    QFETCH(QString, route);

    // Two routes call the handlers directly and two go through the control or menu entry, so a
    // handler that works but is not connected is found as well.
    if (route == QLatin1String("ZamknijClick"))
        form->ZamknijClick();
    else if (route == QLatin1String("MenuzamknijClick"))
        form->MenuzamknijClick();
    else if (route == QLatin1String("Zamknij"))
        QTest::mouseClick(control(route), Qt::LeftButton);
    else
        action(route)->trigger();

    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(QString::fromUtf8(HomePageAddress))});
    // Recorded at the moment the address was opened. One entry that is true proves the order:
    // first the page, then the close.
    QCOMPARE(recorder.windowVisible, QList<bool>{true});
    // The window still exists after closing and is merely hidden; cleanup() deletes it.
    QVERIFY(form);
    QVERIFY(!form->isVisible());
}

void TestMainWindow::closeByTitleBarOpensNothing() {
    // close() returns false when the window refuses, so this also proves that nothing held the
    // close back.
    QVERIFY(form->close());
    QVERIFY(form);
    QVERIFY(!form->isVisible());
    QCOMPARE(recorder.urls, QList<QUrl>());
}

void TestMainWindow::historyViewers_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("file");
    // Whether the alarm icon is expected to be up after the click; it is put up before it in each
    // row.
    QTest::addColumn<bool>("alarmAfter");
    QTest::newRow("LogTClick") << "LogTClick"
                               << "KPW58_Alarmy.txt" << false;
    QTest::newRow("LogT button") << "LogT"
                                 << "KPW58_Alarmy.txt" << false;
    QTest::newRow("SpeedButton1Click") << "SpeedButton1Click"
                                       << "KPW58_Temperatury.csv" << true;
    QTest::newRow("SpeedButton1 button") << "SpeedButton1"
                                         << "KPW58_Temperatury.csv" << true;
}

// Each history button hands its file, found in the window's history folder, to the text viewer;
// only "Alarmy" puts the alarm icon away.
void TestMainWindow::historyViewers() {
    QFETCH(QString, route);
    QFETCH(QString, file);
    QFETCH(bool, alarmAfter);

    QWidget* alarm = control(QStringLiteral("Alarm"));
    QVERIFY(alarm);
    // Without this the icon would be hidden anyway, and the "Alarmy" rows would pass even if the
    // button left the icon alone.
    form->setAlarmVisible(true);
    QVERIFY(alarm->isVisible());

    if (route == QLatin1String("LogTClick"))
        form->LogTClick();
    else if (route == QLatin1String("SpeedButton1Click"))
        form->SpeedButton1Click();
    else
        QTest::mouseClick(control(route), Qt::LeftButton);

    QCOMPARE(recorder.urls.size(), 1);
    const QUrl url = recorder.urls.first();
    QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
    // Canonical paths see through symbolic links in the temporary folder's path. They are empty
    // for a file that does not exist, so the exact address is compared below as well.
    QCOMPARE(QFileInfo(url.toLocalFile()).canonicalFilePath(),
             QFileInfo(historyDir->filePath(file)).canonicalFilePath());
    QCOMPARE(url, QUrl::fromLocalFile(QDir(historyDir->path()).absoluteFilePath(file)));
    QCOMPARE(alarm->isVisible(), alarmAfter);
    QVERIFY(form->isVisible());
}

void TestMainWindow::historyViewersWithoutOpener_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("file");
    QTest::newRow("Alarmy") << "LogT"
                            << "KPW58_Alarmy.txt";
    QTest::newRow("Dane") << "SpeedButton1"
                          << "KPW58_Temperatury.csv";
}

// With no program on the desktop to show a history file, the operator is told so in a "Błąd"
// box naming the file, and the alarm icon stays up (the alarms have not been seen).
void TestMainWindow::historyViewersWithoutOpener() {
    QFETCH(QString, button);
    QFETCH(QString, file);
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("only where no desktop viewer can start");
    // The icon is put up first so that the check at the end means something: after a failed
    // opening it must still be there.
    QWidget* alarm = control(QStringLiteral("Alarm"));
    form->setAlarmVisible(true);
    QStringList texts;
    QTimer operatorHand;
    // Plays the operator. The box runs its own modal loop, so the click that opens it does not
    // return until the box is answered, and that has to happen from a timer running inside the
    // loop.
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        for (QMessageBox* box : openBoxes(QStringLiteral("ErrorBox"))) {
            texts << box->windowTitle() + u'|' + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    // Has to be started before the click below; started after it, the timer would come too late to
    // answer the box.
    operatorHand.start(OperatorPollMs);

    // Takes the recorder out for this one click, so that the request reaches the desktop and fails
    // there. It is put back directly afterwards, with no check in between that could leave the
    // function early and spoil the cases that follow.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QTest::mouseClick(control(button), Qt::LeftButton);
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    // Keeps the event loop turning until the text has arrived, then requires exactly one box.
    QTRY_COMPARE(texts.size(), 1);

    QVERIFY2(texts.first().startsWith(QStringLiteral("Błąd|")), qPrintable(texts.first()));
    QVERIFY2(texts.first().contains(file), qPrintable(texts.first()));
    QVERIFY2(texts.first().contains(QStringLiteral("xdg-utils")), qPrintable(texts.first()));
    QVERIFY(alarm->isVisible());
    QCOMPARE(recorder.urls, QList<QUrl>());
}

void TestMainWindow::errorBoxesNeverStack_data() {
    // Holds the box's object name, by which openBoxes() finds it; it also selects the function
    // that raises the error.
    QTest::addColumn<QString>("box");
    QTest::newRow("application-wide error report") << "ErrorReport";
    QTest::newRow("Błąd box") << "ErrorBox";
}

// The error report and the "Błąd" box each run their own modal loop. Errors that come while one
// is open are folded into it (how many more, and the latest one) instead of opening a box inside
// the box; once it is closed, the next error opens a fresh one.
void TestMainWindow::errorBoxesNeverStack() {
    QFETCH(QString, box);
    // Returns at once when the message is folded into an open box, but may not return until the
    // box is answered when it opens a new one.
    const auto raise = [&](const QString& message) {
        if (box == QLatin1String("ErrorReport"))
            showErrorReport(message);
        else
            form->showErrorBox(message);
    };
    int mostOpen = 0;
    QStringList seen;
    // The box that has already been given its two extra errors. On the first tick it differs from
    // the open box, so the errors are raised; on the next tick it is the same, so the box is read
    // and closed.
    QPointer<QMessageBox> fed;
    QTimer operatorHand;
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        const QList<QMessageBox*> open = openBoxes(box);
        // Noted on every tick before anything is closed, so that a second box is counted even if
        // it is there for one tick only.
        mostOpen = qMax(mostOpen, int(open.size()));
        if (open.isEmpty()) return;
        if (seen.isEmpty() && fed != open.first()) {
            // Two more errors while the first box is open.
            fed = open.first();
            raise(QStringLiteral("drugi"));
            raise(QStringLiteral("trzeci"));
            return;
        }
        // Read after the extra errors went in, so the text holds their count. For the box of
        // "czwarty" the list is no longer empty, and it is read and closed on the first tick.
        seen << open.first()->text() + u'|' + open.first()->informativeText();
        open.first()->button(QMessageBox::Ok)->click();
    });
    operatorHand.start(OperatorPollMs);

    raise(QStringLiteral("pierwszy"));
    QTRY_COMPARE(seen.size(), 1);
    raise(QStringLiteral("czwarty"));
    QTRY_COMPARE(seen.size(), 2);
    // Five more ticks in which a box opened late would be found and counted.
    QTest::qWait(5 * OperatorPollMs);

    QCOMPARE(mostOpen, 1);
    QCOMPARE(seen.size(), 2);
    QVERIFY2(seen[0].startsWith(QStringLiteral("pierwszy|")), qPrintable(seen[0]));
    // "drugi" and "trzeci" were folded, hence a count of 2 with "trzeci" as the latest; "pierwszy"
    // stays the main text of the box.
    QVERIFY2(seen[0].contains(QStringLiteral("wystąpiły 2 kolejne błędy. Ostatni:\ntrzeci")),
             qPrintable(seen[0]));
    QVERIFY2(seen[1].startsWith(QStringLiteral("czwarty|")), qPrintable(seen[1]));
    // The count must start again with a fresh box and not carry over from the closed one.
    QVERIFY2(!seen[1].contains(QStringLiteral("kolejne")), qPrintable(seen[1]));
}

void TestMainWindow::foldedErrorsCountedInPolish_data() {
    QTest::addColumn<int>("more");
    QTest::addColumn<QString>("counted");
    const QString one = QStringLiteral("wystąpił %1 kolejny błąd.");
    const QString few = QStringLiteral("wystąpiły %1 kolejne błędy.");
    const QString many = QStringLiteral("wystąpiło %1 kolejnych błędów.");
    // The form depends on the last digits: 1 alone is singular; numbers ending in 2 to 4 take the
    // second form unless they end in 12 to 14; the rest take the third. So 22 and 102 are "few",
    // while 12, 21 and 112 are "many". In this loop `form` is the text pattern and hides the
    // window's member of that name.
    for (const auto& [n, form] : {std::pair{1, one},
                                  {2, few},
                                  {4, few},
                                  {5, many},
                                  {11, many},
                                  {12, many},
                                  {14, many},
                                  {21, many},
                                  {22, few},
                                  {24, few},
                                  {25, many},
                                  {101, many},
                                  {102, few},
                                  {112, many},
                                  {1000, many}})
        QTest::newRow(qPrintable(QString::number(n))) << n << form.arg(n);
}

// The count of errors folded into an open report takes the Polish plural form.
void TestMainWindow::foldedErrorsCountedInPolish() {
    QFETCH(int, more);
    QFETCH(QString, counted);
    // The callback that would show the report does nothing, so the gate regards its first report
    // as open and folds whatever comes next, without a box on screen.
    ReportGate gate([](ReportGate&) {});
    // Runs one time more than `more`, because the first error opens the report and is not counted.
    // For more = 2 it raises "błąd 0", "błąd 1" and "błąd 2": two are folded, and the latest is
    // number 2.
    for (int i = 0; i <= more; ++i)
        gate.raise(QStringLiteral("błąd %1").arg(i));
    QCOMPARE(gate.more(), more);
    // Never shown; it just receives the text.
    QMessageBox box;
    showFoldedErrors(box, gate, QString());
    QCOMPARE(box.informativeText(),
             QStringLiteral("Od otwarcia tego okna %1 Ostatni:\nbłąd %2").arg(counted).arg(more));
}

void TestMainWindow::helpEntries_data() {
    QTest::addColumn<QString>("item");
    // The title of the window, which is not in every row the caption of the menu entry: MenuItem12
    // opens "Rodzaj czujnika".
    QTest::addColumn<QString>("title");
    // clang-format off
    QTest::newRow("MenuItem6")  << "MenuItem6"  << QStringLiteral("Adres układu");
    QTest::newRow("MenuItem7")  << "MenuItem7"  << QStringLiteral("Status połączenia");
    QTest::newRow("MenuItem8")  << "MenuItem8"  << QStringLiteral("Nastawy temperatury");
    QTest::newRow("MenuItem9")  << "MenuItem9"  << QStringLiteral("Odczyt temperatury");
    QTest::newRow("MenuItem10") << "MenuItem10" << QStringLiteral("Tryby pracy przekaźników");
    QTest::newRow("MenuItem11") << "MenuItem11" << QStringLiteral("Stan przekaźników");
    QTest::newRow("MenuItem12") << "MenuItem12" << QStringLiteral("Rodzaj czujnika");
    QTest::newRow("MenuItem3")  << "MenuItem3"  << QStringLiteral("O programie");
    // clang-format on
}

// The first choice calls the handler, the second goes through the menu entry: either way the
// one window of that topic is shown, and only that one.
void TestMainWindow::helpEntries() {
    QFETCH(QString, item);
    QFETCH(QString, title);

    using Handler = void (TForm1::*)();
    // Ties each menu entry to its handler, so that the same row can run both routes. A row added
    // to the data needs an entry here, or the lookup gives a null pointer that is then called.
    const QHash<QString, Handler> handlers{
        {QStringLiteral("MenuItem3"), &TForm1::MenuItem3Click},
        {QStringLiteral("MenuItem6"), &TForm1::MenuItem6Click},
        {QStringLiteral("MenuItem7"), &TForm1::MenuItem7Click},
        {QStringLiteral("MenuItem8"), &TForm1::MenuItem8Click},
        {QStringLiteral("MenuItem9"), &TForm1::MenuItem9Click},
        {QStringLiteral("MenuItem10"), &TForm1::MenuItem10Click},
        {QStringLiteral("MenuItem11"), &TForm1::MenuItem11Click},
        {QStringLiteral("MenuItem12"), &TForm1::MenuItem12Click},
    };
    // The window exists from the start and is hidden, so the handler has to show it and not make
    // one.
    QCOMPARE(windowsTitled(title), 1);
    QCOMPARE(visibleWindowTitled(title), nullptr);

    (form.data()->*handlers.value(item))();
    QWidget* shown = visibleWindowTitled(title);
    QVERIFY(shown);
    // Rules out that the main window itself was found under this title.
    QVERIFY(shown != form.data());
    QCOMPARE(windowsTitled(title), 1);
    // All secondary windows are checked, not just the one asked for, so a handler connected to the
    // wrong window or opening two of them fails.
    for (QWidget* window : secondary.all())
        QVERIFY2(window->isVisible() == (window == shown), qPrintable(window->windowTitle()));
    QVERIFY(form->isVisible());

    QAction* entry = action(item);
    QVERIFY(entry);
    // The window is already open at this point. The second choice must keep that same window,
    // without hiding it or making another.
    entry->trigger();
    QCOMPARE(windowsTitled(title), 1);
    QCOMPARE(visibleWindowTitled(title), shown);
    QVERIFY(shown->isVisible());
    // Help is shown in the program's own windows; no address may go to the browser.
    QCOMPARE(recorder.urls, QList<QUrl>());
}

// Creates the application object that the widgets need before initTestCase() uses qApp, and then
// runs the slots of the class. The include after it brings in the code that moc generates for a
// Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
