// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a new operator meets it on a stock desktop: every text readable and whole at
// the designed sizes, the toolkit's own texts in Polish whatever the system locale, the
// designed colours exactly on screen, and Enter pressing a focused button.
#include "desktop_look.h"
#include "error_report.h"
#include "secondary_windows.h"
#include "simulator.h"
#include "unit1.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <vector>

using namespace kpw;

namespace {

constexpr int WaitMs = 5000;
constexpr int MenuPollMs = 10;
// The widest character of Arial, the frame view's worst case.
const QString WidestFrame(72, QLatin1Char('W'));

// The main window with its eight secondary windows and its history files in a fresh folder.
struct Program {
    QTemporaryDir dir;
    QStringList reports;
    std::unique_ptr<TForm1> form;
    SecondaryWindows secondary;

    Program() {
        form = std::make_unique<TForm1>([this](const QString& m) { reports << m; }, dir.path());
        secondary = createSecondaryWindows(form.get());
        form->setSecondaryWindows(secondary.all());
        form->show();
    }
    QWidget* window(const QString& name) const {
        if (name == form->objectName()) return form.get();
        for (QWidget* w : secondary.all())
            if (w->objectName() == name) return w;
        return nullptr;
    }
};

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Where a label's text ends, in its parent's coordinates.
int textRight(const QLabel* label) {
    const int advance = label->fontMetrics().horizontalAdvance(label->text());
    if (label->alignment() & Qt::AlignHCenter) return label->x() + (label->width() + advance) / 2;
    return label->x() + advance;
}

// Every label of the window whose text does not fit its control, reaches past its parent or
// touches a control to its right on the same row; every group box caption that runs past its box.
QStringList crowdedTexts(QWidget* window) {
    QStringList faults;
    const QString where = window->objectName() + QLatin1Char(' ');
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->window() != window) continue;
        const QString name = where + label->objectName() + QLatin1Char(' ') + quoted(label->text());
        const int advance = label->fontMetrics().horizontalAdvance(label->text());
        if (advance > label->width())
            faults << QStringLiteral("%1 is %2 px wide in a %3 px label")
                          .arg(name)
                          .arg(advance)
                          .arg(label->width());
        const QWidget* parent = label->parentWidget();
        if (label->x() + advance > parent->width())
            faults << QStringLiteral("%1 ends at %2, past the %3 px of its %4")
                          .arg(name)
                          .arg(label->x() + advance)
                          .arg(parent->width())
                          .arg(parent->objectName());
        for (QObject* object : parent->children()) {
            auto* other = qobject_cast<QWidget*>(object);
            if (!other || other == label || other->x() <= label->x()) continue;
            const bool sameRow = other->y() < label->y() + label->height() &&
                                 label->y() < other->y() + other->height();
            if (sameRow && textRight(label) >= other->x())
                faults << QStringLiteral("%1 ends at %2 and touches %3 at %4")
                              .arg(name)
                              .arg(textRight(label))
                              .arg(other->objectName())
                              .arg(other->x());
        }
    }
    for (QGroupBox* box : window->findChildren<QGroupBox*>()) {
        if (box->window() != window) continue;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, box);
        if (caption.right() >= box->width())
            faults << QStringLiteral("%1%2 caption %3 ends at %4 in a %5 px box")
                          .arg(where, box->objectName(), quoted(box->title()))
                          .arg(caption.right())
                          .arg(box->width());
    }
    return faults;
}

QStringList menuEntries(const QMenu* menu) {
    QStringList entries;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            entries << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    return entries;
}

QMenu* openMenu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) return menu;
    return nullptr;
}

bool focus(QWidget* w) {
    QApplication::setActiveWindow(w->window());
    w->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(w->window())) return false;
    w->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([w] { return w->hasFocus(); }, WaitMs);
}

} // namespace

class TestLook : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();

    void classicStyleUnlessOneIsNamed_data();
    void classicStyleUnlessOneIsNamed();

    void helpTextShowsWhole_data();
    void helpTextShowsWhole();
    void textsFitTheirControls_data();
    void textsFitTheirControls();
    void aboutCaptionsKeepDesignedWidths_data();
    void aboutCaptionsKeepDesignedWidths();
    void wholeFrameFitsRamka();

    void toolkitMenusArePolish_data();
    void toolkitMenusArePolish();

    void designedColoursOnScreen_data();
    void designedColoursOnScreen();

    void returnOnSprawdzSendsRequest_data();
    void returnOnSprawdzSendsRequest();
    void returnOnZamknijHidesHelpWindow_data();
    void returnOnZamknijHidesHelpWindow();
    void returnElsewhereChangesNothing();
};

void TestLook::initTestCase() {
    applyDesktopConventions(*qApp);
}

void TestLook::classicStyleUnlessOneIsNamed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("override");
    QTest::addColumn<bool>("named");
    QTest::newRow("nothing") << QStringList{} << QByteArray() << false;
    QTest::newRow("-style Fusion") << QStringList{"-style", "Fusion"} << QByteArray() << true;
    QTest::newRow("--style=fusion") << QStringList{"--style=fusion"} << QByteArray() << true;
    QTest::newRow("QT_STYLE_OVERRIDE") << QStringList{} << QByteArray("fusion") << true;
    QTest::newRow("-stylesheet is no style")
        << QStringList{"-stylesheet", "a.qss", "-platform", "offscreen"} << QByteArray() << false;
    QTest::newRow("after --") << QStringList{"--port", "5858", "--", "-style"} << QByteArray()
                              << false;
}

// The classic desktop's style stands in for Qt's fallback only where the operator named no
// style: on the command line (which the toolkit empties before the program sees it) or in the
// environment.
void TestLook::classicStyleUnlessOneIsNamed() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, override);
    QFETCH(bool, named);
    const QByteArray saved = qgetenv("QT_STYLE_OVERRIDE");
    if (override.isEmpty())
        qunsetenv("QT_STYLE_OVERRIDE");
    else
        qputenv("QT_STYLE_OVERRIDE", override);
    std::vector<QByteArray> bytes{QByteArrayLiteral("kpw58")};
    for (const QString& a : arguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes)
        argv.push_back(b.constData());
    const bool asks = asksForStyle(int(argv.size()), argv.data());
    if (saved.isNull())
        qunsetenv("QT_STYLE_OVERRIDE");
    else
        qputenv("QT_STYLE_OVERRIDE", saved);
    QCOMPARE(asks, named);
    // This test's own start named none.
    if (saved.isNull()) QCOMPARE(QApplication::style()->name(), QStringLiteral("windows"));
}

void TestLook::helpTextShowsWhole_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("scrolls");
    for (const char* name : {"Form3", "Form4", "Form5", "Form6", "Form8", "Form9"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    // Too long for its memo by design: it has scroll bars, and only its lines must not wrap.
    QTest::newRow("Form7") << QStringLiteral("Form7") << true;
}

// Each line of the text is one line in the memo, and without scroll bars every line with text
// ends inside the memo's visible height. An empty last line shows nothing and needs no room:
// the connection help ends with one, which lay below the memo's edge in the design as well.
void TestLook::helpTextShowsWhole() {
    QFETCH(QString, name);
    QFETCH(bool, scrolls);

    Program program;
    QWidget* window = program.window(name);
    QVERIFY(window);
    showSecondaryWindow(window);
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QVERIFY(memo);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QTextDocument* document = memo->document();
    QTextBlock lastWithText = document->lastBlock();
    while (lastWithText.isValid() && lastWithText.text().isEmpty())
        lastWithText = lastWithText.previous();
    const qreal margin = document->documentMargin();
    const qreal visibleBottom = memo->viewport()->height() - margin;
    qreal bottom = margin;
    int number = 1;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++number) {
        const QString line =
            QStringLiteral("%1 line %2 %3").arg(name).arg(number).arg(quoted(block.text()));
        // Lines below the visible part are laid out only when asked for.
        document->documentLayout()->blockBoundingRect(block);
        QVERIFY2(block.layout()->lineCount() == 1,
                 qPrintable(QStringLiteral("%1 wraps into %2 lines in a %3 px wide memo")
                                .arg(line)
                                .arg(block.layout()->lineCount())
                                .arg(memo->viewport()->width())));
        bottom += block.layout()->lineAt(0).height();
        if (!scrolls && block.blockNumber() <= lastWithText.blockNumber())
            QVERIFY2(bottom <= visibleBottom,
                     qPrintable(QStringLiteral("%1 ends at %2 px, below the %3 px the memo shows")
                                    .arg(line)
                                    .arg(bottom)
                                    .arg(visibleBottom)));
    }
}

void TestLook::textsFitTheirControls_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Form1 main window") << QStringLiteral("Form1");
    QTest::newRow("Form2 About") << QStringLiteral("Form2");
}

void TestLook::textsFitTheirControls() {
    QFETCH(QString, name);

    Program program;
    QWidget* window = program.window(name);
    QVERIFY(window);
    showSecondaryWindow(window);
    if (name == QLatin1String("Form1")) program.form->PokazramkeClick();
    const QStringList faults = crowdedTexts(window);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestLook::aboutCaptionsKeepDesignedWidths_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("designedWidth");
    QTest::newRow("Label7 Kontakt") << "Label7" << 42;
    QTest::newRow("Label1 Strona") << "Label1" << 37;
    QTest::newRow("Label2 Dokumentacja") << "Label2" << 73;
    QTest::newRow("Label6 Uwagi") << "Label6" << 34;
}

// The About window's captions size themselves to their text; at the designed font that is no
// wider than the design, so "Dokumentacja:" keeps its colon clear of its link.
void TestLook::aboutCaptionsKeepDesignedWidths() {
    QFETCH(QString, control);
    QFETCH(int, designedWidth);

    Program program;
    auto* label = program.secondary.form2->findChild<QLabel*>(control);
    QVERIFY(label);
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= designedWidth,
             qPrintable(QStringLiteral("%1 is %2 px, designed %3 px")
                            .arg(quoted(label->text()))
                            .arg(label->fontMetrics().horizontalAdvance(label->text()))
                            .arg(designedWidth)));
}

// After the last piece of an answer is inserted the caret stands behind it; the first
// character must still be in view.
void TestLook::wholeFrameFitsRamka() {
    Program program;
    program.form->PokazramkeClick();
    auto* ramka = program.form->findChild<QLineEdit*>(QStringLiteral("Ramka"));
    QVERIFY(ramka);
    QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));

    program.form->showReceived(QString());
    program.form->showReceived(WidestFrame.left(40));
    program.form->showReceived(WidestFrame);
    QCOMPARE(program.form->ramkaText(), WidestFrame);
    QCOMPARE(ramka->cursorPosition(), 72);

    const QRect inside = ramka->contentsRect();
    const int middle = inside.center().y();
    QCOMPARE(ramka->cursorPositionAt(QPoint(inside.left() + 3, middle)), 0);
    QCOMPARE(ramka->cursorPositionAt(QPoint(inside.right() - 3, middle)), 72);
    QVERIFY2(ramka->fontMetrics().horizontalAdvance(WidestFrame) < inside.width(),
             qPrintable(QStringLiteral("72 W are %1 px in a %2 px edit")
                            .arg(ramka->fontMetrics().horizontalAdvance(WidestFrame))
                            .arg(inside.width())));
}

void TestLook::toolkitMenusArePolish_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("expected");

    const QString selectAll = QStringLiteral("Zaznacz wszystko");
    const QString copy = QStringLiteral("Skopiuj");
    // clang-format off
    QTest::newRow("EDIT_IP")  << "Form1" << "EDIT_IP" << QStringList{QStringLiteral("Cofnij"), copy, QStringLiteral("Wklej"), selectAll};
    QTest::newRow("etgK1")    << "Form1" << "etgK1"   << QStringList{copy, selectAll};
    QTest::newRow("Ramka")    << "Form1" << "Ramka"   << QStringList{copy, selectAll};
    QTest::newRow("czas")     << "Form1" << "czas"    << QStringList{QStringLiteral("Krok do góry"), QStringLiteral("Krok w dół"), selectAll};
    QTest::newRow("Memo1")    << "Form3" << "Memo1"   << QStringList{copy, selectAll};
    QTest::newRow("Form7 scroll bar") << "Form7" << "scroll bar" << QStringList{QStringLiteral("Przewiń tutaj"), QStringLiteral("Do góry")};
    // clang-format on
}

// The process runs under an English locale (see main): the toolkit's own texts are Polish
// all the same.
void TestLook::toolkitMenusArePolish() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QStringList, expected);
    QVERIFY(QLocale::system().language() != QLocale::Polish);
    const QString catalogue =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_pl.qm");
    QVERIFY2(QFile::exists(catalogue),
             qPrintable(catalogue + QStringLiteral(" is missing: install qt6-translations-l10n")));

    Program program;
    QWidget* w = program.window(window);
    QVERIFY(w);
    showSecondaryWindow(w);
    program.form->PokazramkeClick();
    QWidget* target = nullptr;
    if (control == QLatin1String("scroll bar"))
        target = w->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->verticalScrollBar();
    else
        target = w->findChild<QWidget*>(control);
    QVERIFY(target);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(target))
        target = spin->findChild<QLineEdit*>();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) target = memo->viewport();
    QVERIFY(QTest::qWaitForWindowExposed(w));

    // Some controls run their menu in a loop of its own: read and close it from a timer.
    QStringList entries;
    bool seen = false;
    QTimer reader;
    reader.setInterval(MenuPollMs);
    QObject::connect(&reader, &QTimer::timeout, &reader, [&] {
        if (QMenu* menu = openMenu()) {
            entries = menuEntries(menu);
            seen = true;
            menu->close();
            reader.stop();
        }
    });
    reader.start();
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QVERIFY(QTest::qWaitFor([&seen] { return seen; }, WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(openMenu() == nullptr, WaitMs);
    for (const QString& entry : expected)
        QVERIFY2(entries.contains(entry),
                 qPrintable(QStringLiteral("%1 has no \"%2\": %3")
                                .arg(control, entry, entries.join(QStringLiteral(" | ")))));
}

void TestLook::designedColoursOnScreen_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QColor>("face");

    // clang-format off
    QTest::newRow("LogT green")        << "LogT"         << QColor(0x00, 0x80, 0x00);
    QTest::newRow("Status red")        << "Status"       << QColor(0xFF, 0x00, 0x00);
    QTest::newRow("EDIT_IP silver")    << "EDIT_IP"      << QColor(0xC0, 0xC0, 0xC0);
    QTest::newRow("etgK1 light blue")  << "etgK1"        << QColor(0x80, 0x80, 0xFF);
    QTest::newRow("eotK1 lime")        << "eotK1"        << QColor(0x00, 0xFF, 0x00);
    QTest::newRow("espK1 silver")      << "espK1"        << QColor(0xC0, 0xC0, 0xC0);
    // clang-format on
}

// The face of a coloured control, as drawn, is the designed colour from top to bottom: a
// gradient or a tint would change it along the way.
void TestLook::designedColoursOnScreen() {
    QFETCH(QString, control);
    QFETCH(QColor, face);

    Program program;
    QWidget* w = program.form->findChild<QWidget*>(control);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
    const QImage image = w->grab().toImage();
    const int x = image.width() - 5;
    for (int y = 4; y < image.height() - 4; ++y)
        QVERIFY2(image.pixelColor(x, y) == face,
                 qPrintable(QStringLiteral("%1 at %2,%3 is %4, not %5")
                                .arg(control)
                                .arg(x)
                                .arg(y)
                                .arg(image.pixelColor(x, y).name(), face.name())));
}

void TestLook::returnOnSprawdzSendsRequest_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

// The operator who works by keyboard: Tab to "Połącz", Return; Tab to "Sprawdź", Return; the
// status request goes out.
void TestLook::returnOnSprawdzSendsRequest() {
    QFETCH(int, key);
    QFETCH(int, modifiers);

    ControllerSimulator sim;
    sim.setSerial(QStringLiteral("12345"));
    QVERIFY(sim.listen());
    QSignalSpy requests(&sim, &ControllerSimulator::requestReceived);
    Program program;
    program.form->findChild<QLineEdit*>(QStringLiteral("EDIT_IP"))
        ->setText(QStringLiteral("127.0.0.1"));
    program.form->findChild<QLineEdit*>(QStringLiteral("Edit_Port"))
        ->setText(QString::number(sim.port()));
    program.form->findChild<QLineEdit*>(QStringLiteral("Edit_SN"))
        ->setText(QStringLiteral("12345"));

    auto* polacz = program.form->findChild<QPushButton*>(QStringLiteral("Polacz"));
    auto* sprawdz = program.form->findChild<QPushButton*>(QStringLiteral("Sprawdz"));
    QVERIFY(polacz && sprawdz);
    QVERIFY(focus(polacz));
    QTest::keyClick(polacz, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(QTest::qWaitFor([&] { return program.form->session().isConnected(); }, WaitMs));

    QVERIFY(focus(sprawdz));
    QTest::keyClick(sprawdz, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(requests.wait(WaitMs));
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(0).toByteArray(), QByteArray("\x02"
                                                            "12345"
                                                            "\x03"));
    QVERIFY(sprawdz->hasFocus());
    QCOMPARE(program.reports, QStringList());
}

void TestLook::returnOnZamknijHidesHelpWindow_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"Form2", "Form3", "Form4", "Form8"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLook::returnOnZamknijHidesHelpWindow() {
    QFETCH(QString, name);

    Program program;
    QWidget* window = program.window(name);
    QVERIFY(window);
    showSecondaryWindow(window);
    auto* button = window->findChild<QPushButton*>(QStringLiteral("Button1"));
    QVERIFY(button);
    QVERIFY(focus(button));
    QTest::keyClick(button, Qt::Key_Return);
    QVERIFY(window->isHidden());
    QVERIFY(program.form->isVisible());
}

// Return on a control that is not a button, a held Return, and Return with a modifier press
// nothing.
void TestLook::returnElsewhereChangesNothing() {
    Program program;
    QWidget* form4 = program.window(QStringLiteral("Form4"));
    showSecondaryWindow(form4);
    auto* button = form4->findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* memo = form4->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QVERIFY(focus(memo));
    QTest::keyClick(memo, Qt::Key_Return);
    QVERIFY(form4->isVisible());
    QVERIFY(memo->hasFocus());

    QVERIFY(focus(button));
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(button, &held);
    QCOMPARE(clicks.count(), 0);
    QVERIFY(form4->isVisible());
}

// The toolkit's texts must turn Polish under any system locale: run under an English one.
int main(int argc, char** argv) {
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LANGUAGE", "en_US:en");
    QApplication app(argc, argv);
    TestLook test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_look.moc"
