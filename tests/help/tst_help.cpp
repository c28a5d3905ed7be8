// SPDX-License-Identifier: GPL-3.0-or-later
#include "addresses.h"
#include "desktop_look.h"
#include "secondary_windows.h"
#include "shell_open.h"
#include "url_recorder.h"
#include "working_directory.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace kpw;
using kpwtest::UrlRecorder;

namespace {

// A fresh set of the eight windows for one test, deleted at its end.
struct Windows {
    // Built together with the struct, so a QApplication must exist before a Windows object is
    // made. The struct owns the windows through its destructor; a copy would delete them a second
    // time, so keep one object per test and pass references.
    SecondaryWindows set = createSecondaryWindows();
    ~Windows() {
        for (QWidget* window : set.all())
            delete window;
    }

    // Searches by object name and returns null for an unknown one, which is why the tests verify
    // the result before they use it.
    QWidget* byName(const QString& name) const {
        for (QWidget* window : set.all())
            if (window->objectName() == name) return window;
        return nullptr;
    }
};

// Counts hidden windows as well, since Qt lists every top-level widget of the application. The
// result is 1 only if earlier tests have deleted their own sets, which the destructor of Windows
// does even after a failed check.
int topLevelCount(const QString& name) {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += widget->objectName() == name ? 1 : 0;
    return count;
}

// The focusable children of a window in the order Tab visits them.
QStringList tabChainOf(QWidget* window) {
    QStringList order;
    // The focus chain is a ring that contains the window itself, so the walk starts behind the
    // window and ends on coming back to it. It passes through nested widgets as well; those
    // without the Tab bit in their focus policy are left out.
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        if (!w->isWindow() && (w->focusPolicy() & Qt::TabFocus)) order.append(w->objectName());
    return order;
}

} // namespace

// Checks the eight secondary windows, their help texts and the links of the "about" window against
// fixed expectations. Nearly every test creates its own Windows set, finds a window by object name
// and drives it through showSecondaryWindow, clicks, keys or close(). The shared recorder collects
// the addresses that links and shell calls open; it is installed before the first test, emptied
// before each run and removed after the last. Several tests reuse the table of
// showTwiceKeepsOneWindow, so a new window has to be added there as well as in the tables with its
// own measures.
class TestHelp : public QObject {
    Q_OBJECT

  private:
    UrlRecorder recorder;

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls init before each test function and again before each data row. The tests that
    // expect exactly one recorded address depend on this.
    void init() { recorder.urls.clear(); }

    void createdHiddenInOrder();
    void windowFrame_data();
    void windowFrame();
    void helpWindowControls_data();
    void helpWindowControls();
    void controlsInsideAndApart_data();
    void controlsInsideAndApart();
    void helpText_data();
    void helpText();
    void showTwiceKeepsOneWindow_data();
    void showTwiceKeepsOneWindow();
    void closeButtonHidesOnlyItsWindow_data();
    void closeButtonHidesOnlyItsWindow();
    void titleBarCloseOnlyHides_data();
    void titleBarCloseOnlyHides();

    void openWindowsDoNotKeepProgramRunning_data();
    void openWindowsDoNotKeepProgramRunning();

    void aboutControls_data();
    void aboutControls();
    void aboutPicture();
    void aboutFocusOnlyOnButton();
    void linkLook_data();
    void linkLook();
    void linkClickOpensAddress_data();
    void linkClickOpensAddress();
    void releaseOffLinkOpensNothing();

    void shellOpenFileResolvesInWorkingDirectory();
};

// Runs once before all tests, so links clicked in any of them end up in the recorder's list.
void TestHelp::initTestCase() {
    recorder.install();
}

void TestHelp::cleanupTestCase() {
    recorder.uninstall();
}

// Creating the windows must not show them: the user sees one only after it is asked for. The order
// of the names is the order in which all() returns the windows.
void TestHelp::createdHiddenInOrder() {
    Windows windows;
    QStringList names;
    for (QWidget* window : windows.set.all()) {
        QVERIFY(window);
        QVERIFY2(window->isHidden(), qPrintable(window->objectName()));
        QVERIFY(window->isWindow());
        names.append(window->objectName());
    }
    QCOMPARE(names,
             (QStringList{"Form2", "Form3", "Form4", "Form5", "Form6", "Form7", "Form8", "Form9"}));
    // The meta-object gives the name of the nearest class with Q_OBJECT. If TForm7 had none, the
    // name of its base class would be returned here instead.
    QCOMPARE(windows.set.form7->metaObject()->className(), "kpw::TForm7");
}

// One row per window with the title, the place on the screen and the size without the frame. Form8
// is the one window without a title bar, and the flag in the last column switches off the title
// bar checks for it.
void TestHelp::windowFrame_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<bool>("frameless");

    // clang-format off
    QTest::newRow("Form2") << "Form2" << QStringLiteral("O programie")              << QPoint(682, 183) << QSize(331, 282) << false;
    QTest::newRow("Form3") << "Form3" << QStringLiteral("Adres układu")             << QPoint(688, 187) << QSize(328, 302) << false;
    QTest::newRow("Form4") << "Form4" << QStringLiteral("Status połączenia")        << QPoint(686, 190) << QSize(320, 268) << false;
    QTest::newRow("Form5") << "Form5" << QStringLiteral("Nastawy temperatury")      << QPoint(685, 190) << QSize(320, 267) << false;
    QTest::newRow("Form6") << "Form6" << QStringLiteral("Odczyt temperatury")       << QPoint(685, 187) << QSize(320, 266) << false;
    QTest::newRow("Form7") << "Form7" << QStringLiteral("Tryby pracy przekaźników") << QPoint(688, 184) << QSize(320, 267) << false;
    QTest::newRow("Form8") << "Form8" << QStringLiteral("Stan przekaźników")        << QPoint(686, 184) << QSize(320, 269) << true;
    QTest::newRow("Form9") << "Form9" << QStringLiteral("Rodzaj czujnika")          << QPoint(683, 184) << QSize(320, 267) << false;
    // clang-format on
}

void TestHelp::windowFrame() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QPoint, position);
    QFETCH(QSize, clientSize);
    QFETCH(bool, frameless);

    Windows windows;
    QWidget* window = windows.byName(name);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), caption);
    // Read before the window is shown, so this is the designed place and not one chosen by a
    // window manager.
    QCOMPARE(window->pos(), position);
    // Size, minimum and maximum are all equal, which is what makes the window impossible to
    // resize. Form2, for example, has 331 by 282 in all three.
    QCOMPARE(window->size(), clientSize);
    QCOMPARE(window->minimumSize(), clientSize);
    QCOMPARE(window->maximumSize(), clientSize);

    const Qt::WindowFlags flags = window->windowFlags();
    // Holds for each window, framed or not: with a fixed size there is nothing to maximize to.
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(flags.testFlag(Qt::FramelessWindowHint), frameless);
    // The title bar buttons are checked on framed windows only; Form8 has no bar to carry them.
    if (!frameless) {
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    }

    QVERIFY(window->autoFillBackground());
    // The colour is looked up through the window's own background role, so the check holds
    // whichever palette role the window uses for its background.
    QCOMPARE(window->palette().color(window->backgroundRole()), QColor(Qt::white));
    // With this attribute a close would delete the window. It could then not be shown again, and
    // the destructor of Windows would delete it a second time.
    QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));

    // Every window, Form2 included, has its close button under the same object name, which lets
    // the close tests treat all eight alike.
    auto* button = window->findChild<QPushButton*>(QStringLiteral("Button1"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Zamknij"));
    QCOMPARE(button->size(), QSize(80, 24));
}

// Covers the seven windows with a text field; Form2 has none and is checked by the about tests.
// Form4 differs in its Tab order, which begins at the button, and Form7 in its scroll bars and in
// a text field placed 2 pixels lower.
void TestHelp::helpWindowControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("memoAt");
    QTest::addColumn<QPoint>("buttonAt");
    QTest::addColumn<QStringList>("tabOrder");
    QTest::addColumn<bool>("scrollBars");

    const QStringList memoFirst{"Memo1", "Button1"};
    const QStringList buttonFirst{"Button1", "Memo1"};
    // clang-format off
    QTest::newRow("Form3") << "Form3" << QPoint(17, 6) << QPoint(112, 232) << memoFirst   << false;
    QTest::newRow("Form4") << "Form4" << QPoint(17, 6) << QPoint(112, 232) << buttonFirst << false;
    QTest::newRow("Form5") << "Form5" << QPoint(17, 6) << QPoint(112, 232) << memoFirst   << false;
    QTest::newRow("Form6") << "Form6" << QPoint(17, 6) << QPoint(120, 232) << memoFirst   << false;
    QTest::newRow("Form7") << "Form7" << QPoint(17, 8) << QPoint(120, 232) << memoFirst   << true;
    QTest::newRow("Form8") << "Form8" << QPoint(17, 6) << QPoint(120, 232) << memoFirst   << false;
    QTest::newRow("Form9") << "Form9" << QPoint(17, 6) << QPoint(112, 232) << memoFirst   << false;
    // clang-format on
}

void TestHelp::helpWindowControls() {
    QFETCH(QString, name);
    QFETCH(QPoint, memoAt);
    QFETCH(QPoint, buttonAt);
    QFETCH(QStringList, tabOrder);
    QFETCH(bool, scrollBars);

    Windows windows;
    QWidget* window = windows.byName(name);
    QVERIFY(window);
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    auto* button = window->findChild<QPushButton*>(QStringLiteral("Button1"));
    QVERIFY(memo);
    QVERIFY(button);

    // The size is the same in each window, so only the corner is in the table. At (17, 6) the
    // field spans 287 by 218 and ends at y 224, which leaves 8 pixels to the button at 232; in
    // Form7 it starts at 8 and leaves 6.
    QCOMPARE(memo->geometry(), QRect(memoAt, QSize(287, 218)));
    QCOMPARE(button->geometry(), QRect(buttonAt, QSize(80, 24)));
    // Compares the order as well as the members, unlike controlsInsideAndApart, which sorts both
    // lists first.
    QCOMPARE(tabChainOf(window), tabOrder);

    // Read-only, but the operator can still select and copy.
    QVERIFY(memo->isReadOnly());
    QVERIFY(memo->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QVERIFY(memo->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    QVERIFY(!memo->textInteractionFlags().testFlag(Qt::TextEditable));
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // The text field must follow the application's font and not bring its own.
    QCOMPARE(memo->font(), QApplication::font());

    // One flag covers both bars: they are either both always on or both always off, and do not
    // depend on how long the text is.
    const Qt::ScrollBarPolicy expected =
        scrollBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    QCOMPARE(memo->verticalScrollBarPolicy(), expected);
    QCOMPARE(memo->horizontalScrollBarPolicy(), expected);
    // A child counts as visible only when its window is shown, so the bars can be checked only
    // after this call. Before it, even Form7 would report a hidden bar.
    showSecondaryWindow(window);
    QCOMPARE(memo->verticalScrollBar()->isVisible(), scrollBars);
}

void TestHelp::controlsInsideAndApart_data() {
    // Uses the same list of the eight window names, so the rows are kept in one place.
    showTwiceKeepsOneWindow_data();
}

// Shown in the program's designed default font, every control of a window lies inside its
// client area, no two cover each other, and Tab goes round all the controls that take the
// focus, each once.
void TestHelp::controlsInsideAndApart() {
    QFETCH(QString, name);

    const QFont previous = QApplication::font();
    // Set before the windows are created, so whatever they size to their text during creation is
    // measured in this font.
    QApplication::setFont(designedDefaultFont());
    // Restores the font on every way out, including a failed check that returns early. As the
    // windows are declared after the guard, they are destroyed before the font changes back.
    const auto restore = qScopeGuard([&] { QApplication::setFont(previous); });
    Windows windows;
    QWidget* window = windows.byName(name);
    QVERIFY(window);
    showSecondaryWindow(window);
    QList<QWidget*> controls;
    QStringList focusable;
    // Looks at direct children only. Objects that are not widgets fail the cast, and child windows
    // and hidden widgets take no room in the client area, so they are all skipped.
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || w->isHidden()) continue;
        QVERIFY2(window->rect().contains(w->geometry()), qPrintable(w->objectName()));
        // Each control is tested against those already collected, so every pair is tested once.
        // Rectangles that merely touch do not intersect: a label at y 176 and 16 pixels high ends
        // on row 191, and one starting at 192 lies clear of it.
        for (const QWidget* other : controls)
            QVERIFY2(
                !w->geometry().intersects(other->geometry()),
                qPrintable(w->objectName() + QStringLiteral(" covers ") + other->objectName()));
        controls << w;
        if (w->focusPolicy() & Qt::TabFocus) focusable << w->objectName();
    }
    // Keeps the test from passing on a window whose loop found nothing to check.
    QVERIFY(controls.size() >= 2);
    QStringList chain = tabChainOf(window);
    // The chain also holds nested widgets, while the other list has direct children only. A
    // control inside another one that takes Tab would make the counts differ.
    QCOMPARE(chain.size(), focusable.size());
    // Sorted because the order of creation and the Tab order may differ; this test asks only
    // whether both lists hold the same controls.
    chain.sort();
    focusable.sort();
    QCOMPARE(chain, focusable);
}

// Expected text of the seven help windows, one list entry per line. The comparison is exact, so
// the blank at the end of many lines belongs to the expected text and must not be trimmed.
void TestHelp::helpText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");

    // clang-format off
    QTest::newRow("Form3") << QStringLiteral("Form3") << QStringList{
            QStringLiteral("\"Adres IP\""),
            QStringLiteral("W tym polu należy wpisać adres sieciowy układu KPW58"),
            QStringLiteral(""),
            QStringLiteral("\"Port\""),
            QStringLiteral("W tym polu należy podać port układu KPW58"),
            QStringLiteral(""),
            QStringLiteral("\"Nr seryjny\""),
            QStringLiteral("W tym polu należy wpisać nr seryjny układu KPW58 z "),
            QStringLiteral("którym chcemy się połączyć"),
            QStringLiteral(""),
            QStringLiteral("\"Sprawdź\""),
            QStringLiteral("Przycisk powoduje jednorazowe odczytanie danych z "),
            QStringLiteral("układu KPW58"),
    };
    // The last entry is empty on purpose: the shown text ends with a line break, and splitting it
    // yields one more, empty line.
    QTest::newRow("Form4") << QStringLiteral("Form4") << QStringList{
            QStringLiteral("Po naciśnięciu przycisku \"Połącz\" program próbuje "),
            QStringLiteral("nawiązać połączenie z układem. "),
            QStringLiteral("Nawiązanie połączenia powoduje zmianę koloru kontrolki "),
            QStringLiteral("z czerwonego na zielony."),
            QStringLiteral(""),
            QStringLiteral("Jeżeli podczas działania programu kontrolka zmieni kolor "),
            QStringLiteral("oznacza to, że utracono połączenie."),
            QStringLiteral(""),
            QStringLiteral("Wciśnięcie przycisku \"Rozłącz\" powoduje zerwanie "),
            QStringLiteral("połączenia z układem oraz zmianę koloru kontrolki na "),
            QStringLiteral("czerwony."),
            QStringLiteral(""),
            QStringLiteral("Opcja \"Sprawdzaj co\" powoduje automatyczne "),
            QStringLiteral("pobieranie danych z układu KPW58 co ustawioną ilość "),
            QStringLiteral("minut. Przy tej opcji w przypadku utraty połączenia "),
            QStringLiteral("program będzie się starać nawiązać je ponownie."),
            QStringLiteral(""),
    };
    QTest::newRow("Form5") << QStringLiteral("Form5") << QStringList{
            QStringLiteral("Dolna (TL):"),
            QStringLiteral("Nastawa temperatury przełączania (dolna) <0-220>"),
            QStringLiteral("(gdy jest wybrany Tryb 1, 2, 3, 4, 8 zostaje wysłana "),
            QStringLiteral("wiadomość w postaci \"---\")"),
            QStringLiteral(""),
            QStringLiteral("Górna (TH):"),
            QStringLiteral("Nastawa temperatury przełączania (górna) <0-220>"),
            QStringLiteral("(gdy jest wybrany Tryb 1, 2, 3, 4, 8, 9 zostaje wysłana "),
            QStringLiteral("wiadomość w postaci \"---\")"),
    };
    QTest::newRow("Form6") << QStringLiteral("Form6") << QStringList{
            QStringLiteral("Temperatura zmierzona <-20-220>"),
            QStringLiteral("(gdy jest wybrany Tryb 1, 2, 3, 4, 8 zostaje wysłana "),
            QStringLiteral("wiadomość w postaci \"---\")"),
    };
    // Before "Tryb 4" stands a line with a single blank, not an empty one, and "Tryb 4 :" has a
    // blank before its colon. Both are part of the comparison.
    QTest::newRow("Form7") << QStringLiteral("Form7") << QStringList{
            QStringLiteral("Tryb 1: "),
            QStringLiteral("Do wejścia podpięty jest czujnik PTC. Stan "),
            QStringLiteral("przekaźnika jest zależny od wejścia Kn(n=1,2,3,4,5) "),
            QStringLiteral("(odpowiednio dla przekaźnika "),
            QStringLiteral("A wejście A itd.). Przekaźnik wyłącza się po "),
            QStringLiteral("przekroczeniu temperatury. "),
            QStringLiteral(""),
            QStringLiteral("Tryb 2: "),
            QStringLiteral("Załączenie przekaźnika następuje po czasie "),
            QStringLiteral("Tn(n=1,2,3,4,5) od podania zasilania. "),
            QStringLiteral(""),
            QStringLiteral("Tryb 3: "),
            QStringLiteral("Do wejścia podpięty jest czujnik PTC. Załączanie "),
            QStringLiteral("przekaźnika następuje po przekroczeniu temperatury "),
            QStringLiteral("w odpowiadającym mu torze pomiarowym "),
            QStringLiteral("Kn(n=1,2,3,4,5) , (odpowiednio dla przekaźnika A "),
            QStringLiteral("czujnika A itd.) wyłączenie po czasie Tn(n=1,2,3,4,5) "),
            QStringLiteral("od opadnięcia temperatury na odpowiadającym mu "),
            QStringLiteral("czujniku."),
            QStringLiteral(" "),
            QStringLiteral("Tryb 4 :"),
            QStringLiteral("Dla czujników PTC w torach A, B i C. Załączenie "),
            QStringLiteral("przekaźnika następuje po przekroczeniu temperatury "),
            QStringLiteral("czujników A, B lub C, a wyłączenie gdy wszystkie "),
            QStringLiteral("temperatury czujników A, B, C opadną. "),
            QStringLiteral(""),
            QStringLiteral("Tryb 5: "),
            QStringLiteral("Układ współpracuje z czujnikiem Pt-100. Wyłączenie "),
            QStringLiteral("przekaźnika następuje po przekroczeniu "),
            QStringLiteral("THn(n=1,2,3,4,5), załączenie po opadnięciu poniżej "),
            QStringLiteral("TLn(n=1,2,3,4,5) (każdy z przekaźników kontroluje "),
            QStringLiteral("temperaturę odpowiadającego mu czujnika) "),
            QStringLiteral(""),
            QStringLiteral("Tryb 6: "),
            QStringLiteral("W torach A, B i C muszą być czujniki Pt-100, "),
            QStringLiteral("załączenie przekaźnika następuje po przekroczeniu "),
            QStringLiteral("temperatury THn(n=1,2,3) w torze A, B lub C, "),
            QStringLiteral("wyłączenie gdy wszystkie temperatury (A, B, C) "),
            QStringLiteral("opadną poniżej TLn(n=1,2,3). "),
            QStringLiteral(""),
            QStringLiteral("Tryb 7: "),
            QStringLiteral("W torach A, B i C muszą być czujniki Pt-100. "),
            QStringLiteral("Wyłączenie przekaźnika następuje po przekroczeniu "),
            QStringLiteral("temperatury w torze A, B lub C, ponowne załączenie "),
            QStringLiteral("gdy wszystkie temperatury opadną poniżej "),
            QStringLiteral("TLn(n=1,2,3) oraz minie czas Tn(n=4,5). "),
            QStringLiteral(""),
            QStringLiteral("Tryb 8: "),
            QStringLiteral("Przekaźnik kopiuje pracę przekaźnika B. "),
            QStringLiteral(""),
            QStringLiteral("Tryb 9: "),
            QStringLiteral("W torach D i E muszą być czujniki Pt100. Czujnik E "),
            QStringLiteral("powinien być umieszczony na zewnątrz komory "),
            QStringLiteral("transformatora, a czujnik D w komorze "),
            QStringLiteral("transformatora. Układ na podstawie różnicy "),
            QStringLiteral("temperatur wykrywa możliwość tworzenia się rosy na "),
            QStringLiteral("transformatorze i sygnalizuje to załączeniem "),
            QStringLiteral("przekaźnika. Różnica temperatury między czujnikami "),
            QStringLiteral("może być zmieniana w zakresie 0°C-15°C. "),
            QStringLiteral(""),
            QStringLiteral("Uwaga: "),
            QStringLiteral("Tryb pracy 8 dotyczy kanałów A, C, D i E "),
            QStringLiteral("Tryb pracy 9 dotyczy kanalu E "),
            QStringLiteral("Pozostałe tryby można ustawić na każdym kanale"),
    };
    QTest::newRow("Form8") << QStringLiteral("Form8") << QStringList{
            QStringLiteral("Skrócona forma informacji o aktualnym stanie "),
            QStringLiteral("przekaźnika wyjściowego: "),
            QStringLiteral(""),
            QStringLiteral("WŁ - włączony przekaźnik (RWŁ - dla trybu 9) "),
            QStringLiteral(""),
            QStringLiteral("WYŁ - wyłączony przekaźnik (RWY - dla trybu 9) "),
            QStringLiteral(""),
            QStringLiteral("oraz przy uszkodzeniu czujników bądź ich okablowania: "),
            QStringLiteral(""),
            QStringLiteral("ZWA - zwarcie w obwodzie czujnika "),
            QStringLiteral(""),
            QStringLiteral("ZER - przerwa w obwodzie czujnika"),
    };
    // The line that begins with "Czas" has two blanks after its dash, and the test expects both.
    QTest::newRow("Form9") << QStringLiteral("Form9") << QStringList{
            QStringLiteral("Informacja o rodzaju podłączonego czujnika:"),
            QStringLiteral(""),
            QStringLiteral("PT100 - czujnik temperatury typu PT100"),
            QStringLiteral(""),
            QStringLiteral("PTC - czujnik temperatury typu PTC"),
            QStringLiteral(""),
            QStringLiteral("Copy B - przekaźnik kopiuje pracę przekaźnika B (K2)"),
            QStringLiteral(""),
            QStringLiteral("Czas -  przekaźnik pracuje w Trybie 2"),
            QStringLiteral(""),
            QStringLiteral("Dla czujników PTC przewidziano tryby 1,3 i 4 natomiast "),
            QStringLiteral("dla czujników Pt100 tryby 5,6,7 i 9."),
    };
    // clang-format on
}

void TestHelp::helpText() {
    QFETCH(QString, name);
    QFETCH(QStringList, lines);

    Windows windows;
    QWidget* window = windows.byName(name);
    QVERIFY(window);
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QVERIFY(memo);

    // toPlainText gives line breaks only where the text has them. Wrapping at the edge of the
    // field adds none, so the result does not depend on font or width. Empty lines are kept by the
    // split.
    const QStringList shown = memo->toPlainText().split(QLatin1Char('\n'));
    // Goes only as far as the shorter list, so no index runs past the end. Comparing line by line
    // before the count makes the first differing line show up in the message instead of just two
    // numbers.
    for (int i = 0; i < qMin(shown.size(), lines.size()); ++i) {
        // The two texts are passed to arg together, which fills both places in one pass; a percent
        // sign with a digit inside a shown line is then not taken for a place to fill.
        QVERIFY2(shown.at(i) == lines.at(i),
                 qPrintable(QStringLiteral("%1 line %2: shown \"%3\", expected \"%4\"")
                                .arg(name)
                                .arg(i + 1)
                                .arg(shown.at(i), lines.at(i))));
    }
    // Catches lines that are missing or added at the end, which the loop above cannot see.
    QVERIFY2(shown.size() == lines.size(),
             qPrintable(QStringLiteral("%1: %2 lines shown, %3 expected")
                            .arg(name)
                            .arg(shown.size())
                            .arg(lines.size())));
}

// The names of all eight windows. Three other tests call this function to fill their own tables.
void TestHelp::showTwiceKeepsOneWindow_data() {
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"Form2", "Form3", "Form4", "Form5", "Form6", "Form7", "Form8", "Form9"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestHelp::showTwiceKeepsOneWindow() {
    QFETCH(QString, name);

    Windows windows;
    QWidget* window = windows.byName(name);
    QVERIFY(window);
    // Taken before the first show, so the later comparison tells whether showing the window, once
    // or twice, moved it.
    const QPoint designed = window->pos();

    showSecondaryWindow(window);
    QVERIFY(window->isVisible());
    showSecondaryWindow(window);
    QVERIFY(window->isVisible());
    // A second call must bring up the existing window and not create another one under the same
    // name.
    QCOMPARE(topLevelCount(name), 1);
    QCOMPARE(window->pos(), designed);

    // The other windows stay as they were.
    for (QWidget* other : windows.set.all())
        if (other != window) QVERIFY2(other->isHidden(), qPrintable(other->objectName()));
}

// Two rows for each window, one per way of closing it, which makes 16.
void TestHelp::closeButtonHidesOnlyItsWindow_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("escape");
    for (const char* name :
         {"Form2", "Form3", "Form4", "Form5", "Form6", "Form7", "Form8", "Form9"}) {
        QTest::addRow("%s Zamknij", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s Escape", name) << QString::fromLatin1(name) << true;
    }
}

// "Zamknij", or Escape pressed in the window wherever its focus is, hides that window alone
// and never ends the program.
void TestHelp::closeButtonHidesOnlyItsWindow() {
    QFETCH(QString, name);
    QFETCH(bool, escape);

    Windows windows;
    // All eight are opened first, so the later check that the other seven are still visible has
    // something to find.
    for (QWidget* window : windows.set.all())
        showSecondaryWindow(window);
    QWidget* window = windows.byName(name);
    QVERIFY(window);
    // Becomes null by itself when the window is deleted, so deletion can be told from hiding
    // without touching a dangling pointer.
    QPointer<QWidget> guard(window);

    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    if (escape) {
        window->activateWindow();
        // Key input goes to the active window, and activation can arrive late, so the test waits
        // for it before it sends the key.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The key is sent to the control that has the focus, which can be the read-only text
        // field, and must still reach the window from there. A window with no focused control gets
        // the key itself.
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(focus, Qt::Key_Escape);
    } else {
        auto* button = window->findChild<QPushButton*>(QStringLiteral("Button1"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Carries out deletions requested with deleteLater. No event loop runs here, so without this
    // call a window that deletes itself would still exist at the next check and the test would
    // miss it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(guard);
    QVERIFY(window->isHidden());
    for (QWidget* other : windows.set.all())
        if (other != window) QVERIFY2(other->isVisible(), qPrintable(other->objectName()));
    QCOMPARE(lastClosed.count(), 0);
}

void TestHelp::titleBarCloseOnlyHides_data() {
    // One row per window; Form8 is included although it has no title bar, since close() works the
    // same without one.
    showTwiceKeepsOneWindow_data();
}

// Closing by the title bar hides the window; shown again, it is the same window at the same
// place with the same text, and it never makes the program end.
void TestHelp::titleBarCloseOnlyHides() {
    QFETCH(QString, name);

    Windows windows;
    QWidget* window = windows.byName(name);
    QVERIFY(window);
    QPointer<QWidget> guard(window);
    // Null for Form2, which has no text field. The text comparison at the end is then left out.
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    const QString text = memo ? memo->toPlainText() : QString();
    showSecondaryWindow(window);
    const QPoint shownAt = window->pos();

    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // close() returns true only if the window accepts the close event, so a window that refuses to
    // close fails here.
    QVERIFY(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard);
    QVERIFY(window->isHidden());
    QCOMPARE(lastClosed.count(), 0);

    showSecondaryWindow(window);
    QVERIFY(window->isVisible());
    // Compared with the place it had while shown, so hiding and showing again must not shift the
    // window.
    QCOMPARE(window->pos(), shownAt);
    QCOMPARE(topLevelCount(name), 1);
    if (memo) QCOMPARE(memo->toPlainText(), text);
}

void TestHelp::openWindowsDoNotKeepProgramRunning_data() {
    // One row per window again, so each of the eight must be left out of the decision to end the
    // program.
    showTwiceKeepsOneWindow_data();
}

// Closing the main window ends the program even while a help window is open, and closing a
// help window never ends it. Runs the real event loop, where the toolkit makes that decision.
void TestHelp::openWindowsDoNotKeepProgramRunning() {
    QFETCH(QString, name);

    Windows windows;
    QWidget* window = windows.byName(name);
    QVERIFY(window);
    // A plain widget plays the main window; it keeps Qt's default behaviour, by which closing the
    // last such window ends the program. It is declared after the set and is therefore destroyed
    // before it.
    QWidget mainWindow;
    mainWindow.show();
    showSecondaryWindow(window);

    // Set up once for both steps, so its count adds up: 0 after the help window is closed, 1 after
    // the main window.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QObject context;
    // The toolkit decides about the last window only inside its event loop.
    auto closeInEventLoop = [&](QWidget* toClose) {
        QTimer::singleShot(0, &context, [toClose] {
            toClose->close();
            QCoreApplication::exit(0);
        });
        // Blocks until the timer has closed the window. Only then is the signal count read.
        QApplication::exec();
        // Drop the quit request that follows the last window's closing; the test goes on.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    };

    // First half: the main window is still open, so closing the help window must not count as
    // closing the last one.
    closeInEventLoop(window);
    QCOMPARE(lastClosed.count(), 0);
    QVERIFY(mainWindow.isVisible());

    // Second half, the other way round: the help window is open again while the main window
    // closes. The signal must come exactly once, although a window can still be seen.
    showSecondaryWindow(window);
    closeInEventLoop(&mainWindow);
    QCOMPARE(lastClosed.count(), 1);
    QVERIFY(window->isVisible());
}

// Four rows of a caption and its value. Captions start at x 24 and values at x 106, and both share
// their y, which grows by 16 from 176 to 224. The numbers in the object names do not follow this
// order, so match them by the table.
void TestHelp::aboutControls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QPoint>("position");

    // clang-format off
    QTest::newRow("Label7") << "Label7" << QStringLiteral("Kontakt:")                       << QPoint(24, 176);
    // The addresses come from the program's constants, not from copies, so a changed address needs
    // no change here.
    QTest::newRow("Label8") << "Label8" << QString::fromUtf8(ContactMailAddress)            << QPoint(106, 176);
    QTest::newRow("Label1") << "Label1" << QStringLiteral("Strona:")                        << QPoint(24, 192);
    QTest::newRow("Label3") << "Label3" << QString::fromUtf8(HomePageAddress)               << QPoint(106, 192);
    QTest::newRow("Label2") << "Label2" << QStringLiteral("Dokumentacja:")                  << QPoint(24, 208);
    QTest::newRow("Label4") << "Label4" << QString::fromUtf8(DocumentationPageAddress)      << QPoint(106, 208);
    QTest::newRow("Label6") << "Label6" << QStringLiteral("Uwagi:")                         << QPoint(24, 224);
    QTest::newRow("Label5") << "Label5" << QString::fromUtf8(RemarksMailAddress)            << QPoint(106, 224);
    // clang-format on
}

void TestHelp::aboutControls() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QFETCH(QPoint, position);

    Windows windows;
    auto* label = windows.set.form2->findChild<QLabel*>(control);
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->pos(), position);
    // Sized to its text: the whole caption fits.
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(caption));

    auto* button = windows.set.form2->findChild<QPushButton*>(QStringLiteral("Button1"));
    QVERIFY(button);
    // The last row of labels starts at 224 and the rows are 16 apart, so the button at 248 stands
    // 8 pixels below them.
    QCOMPARE(button->geometry(), QRect(128, 248, 80, 24));
}

void TestHelp::aboutPicture() {
    Windows windows;
    auto* image = windows.set.form2->findChild<QLabel*>(QStringLiteral("Image1"));
    QVERIFY(image);
    showSecondaryWindow(windows.set.form2);
    // The label is smaller than the picture: 312 by 153 against 334 by 195. Without scaling and
    // aligned to the top left, the right 22 columns and the bottom 42 rows of the picture do not
    // show.
    QCOMPARE(image->geometry(), QRect(8, 8, 312, 153));
    QCOMPARE(image->pixmap().size(), QSize(334, 195));
    QVERIFY(!image->hasScaledContents());
    QCOMPARE(image->alignment(), Qt::AlignLeft | Qt::AlignTop);

    // It is the committed PNG, with the maker's blue band on white.
    const QImage picture = image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Both images are brought to the same pixel format first, because QImage also compares formats
    // and the pixmap may hold the picture in another one. A file that cannot be read gives a null
    // image and fails here.
    QCOMPARE(picture, QImage(QStringLiteral(KPW58_SOURCE_DIR "/app/resources/about.png"))
                          .convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(picture.pixelColor(4, 4), QColor(0x1f, 0x4e, 0x8c));
    QCOMPARE(picture.pixelColor(4, 100), QColor(Qt::white));

    // The part that shows is not blank.
    const QImage shown = picture.copy(0, 0, 312, 153);
    bool drawn = false;
    // Stops at the first pixel that is not white; both loop conditions test the flag, so the outer
    // loop ends as well.
    for (int y = 0; y < shown.height() && !drawn; ++y)
        for (int x = 0; x < shown.width() && !drawn; ++x)
            drawn = shown.pixelColor(x, y) != QColor(Qt::white);
    QVERIFY(drawn);
}

void TestHelp::aboutFocusOnlyOnButton() {
    Windows windows;
    QStringList focusable;
    // Stricter than a test for Tab alone: a control that takes the focus by a click counts too.
    // The links are labels and must not take it in either way, so they can be used with the mouse
    // but not reached by Tab.
    for (QWidget* child : windows.set.form2->findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus) focusable.append(child->objectName());
    QCOMPARE(focusable, QStringList{"Button1"});
}

// The four labels that act as links, the same ones that linkClickOpensAddress clicks.
void TestHelp::linkLook_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("Label3") << "Label3";
    QTest::newRow("Label4") << "Label4";
    QTest::newRow("Label5") << "Label5";
    QTest::newRow("Label8") << "Label8";
}

void TestHelp::linkLook() {
    QFETCH(QString, control);

    Windows windows;
    auto* label = windows.set.form2->findChild<QLabel*>(control);
    QVERIFY(label);
    QVERIFY(label->font().underline());
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    // Compared with the link colour of the application's palette, not with a fixed blue, so the
    // check holds under any colour scheme.
    QCOMPARE(label->palette().color(label->foregroundRole()),
             QApplication::palette().color(QPalette::Link));

    // The captions beside them look ordinary.
    auto* caption = windows.set.form2->findChild<QLabel*>(QStringLiteral("Label7"));
    QVERIFY(caption);
    QVERIFY(!caption->font().underline());
    QCOMPARE(caption->cursor().shape(), Qt::ArrowCursor);
}

// The two web links take their expected scheme from the address itself, while the two mail links
// must have "mailto", which is not part of the text on the label.
void TestHelp::linkClickOpensAddress_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QUrl>("url");

    const QString mailto = QStringLiteral("mailto:");
    QTest::newRow("Label3 home page")
        << "Label3" << QUrl(QString::fromUtf8(HomePageAddress)).scheme()
        << QUrl(QString::fromUtf8(HomePageAddress));
    QTest::newRow("Label4 documentation")
        << "Label4" << QUrl(QString::fromUtf8(DocumentationPageAddress)).scheme()
        << QUrl(QString::fromUtf8(DocumentationPageAddress));
    QTest::newRow("Label5 remarks mail")
        << "Label5"
        << "mailto" << QUrl(mailto + QString::fromUtf8(RemarksMailAddress));
    QTest::newRow("Label8 contact mail")
        << "Label8"
        << "mailto" << QUrl(mailto + QString::fromUtf8(ContactMailAddress));
}

void TestHelp::linkClickOpensAddress() {
    QFETCH(QString, control);
    QFETCH(QString, scheme);
    QFETCH(QUrl, url);

    Windows windows;
    TForm2* about = windows.set.form2;
    showSecondaryWindow(about);
    auto* label = about->findChild<QLabel*>(control);
    QVERIFY(label);

    QTest::mouseClick(label, Qt::LeftButton);
    // Exactly one address per click: a handler connected twice would record two.
    QCOMPARE(recorder.urls.size(), 1);
    QCOMPARE(recorder.urls.at(0), url);
    QCOMPARE(recorder.urls.at(0).scheme(), scheme);
    // A web link opens the address exactly as shown; a mail link the shown address with a
    // "mailto:" prefix.
    const QString expectedText = scheme == QLatin1String("mailto")
                                     ? QStringLiteral("mailto:") + label->text()
                                     : label->text();
    // Compares the recorded text with the label, so what the user reads and what is opened cannot
    // drift apart.
    QCOMPARE(recorder.urls.at(0).toString(), expectedText);
    QVERIFY(about->isVisible());

    // The handler called directly does the same.
    recorder.urls.clear();
    if (control == QLatin1String("Label3"))
        about->Label3Click();
    else if (control == QLatin1String("Label4"))
        about->Label4Click();
    else if (control == QLatin1String("Label5"))
        about->Label5Click();
    else
        about->Label8Click();
    // Calling the handler must give the same single address as the click did, and the window has
    // to stay open both times.
    QCOMPARE(recorder.urls, QList<QUrl>{url});
    QVERIFY(about->isVisible());
}

// A press on a link that ends off the link is no click.
void TestHelp::releaseOffLinkOpensNothing() {
    Windows windows;
    showSecondaryWindow(windows.set.form2);
    auto* label = windows.set.form2->findChild<QLabel*>(QStringLiteral("Label3"));
    QVERIFY(label);
    // Pressed inside the label at (2, 2) and released 20 pixels beyond its right edge. The release
    // is still sent to the label, as Qt does while a button is held, so the label itself has to
    // notice that it lies outside.
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 20, 2));
    // A full click with the right button, inside the label, must not open anything either.
    QTest::mouseClick(label, Qt::RightButton);
    QVERIFY(recorder.urls.isEmpty());
}

void TestHelp::shellOpenFileResolvesInWorkingDirectory() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The subject is the working directory itself: the program's files are found there.
        WorkingDirectoryGuard inDir(dir.path());
        QVERIFY(inDir.entered());
        // No such file is created in the directory, so the call is tested for the address it
        // builds and not for finding the file.
        shellOpenFile(QStringLiteral("KPW58_Temperatury.csv"));
    }

    QCOMPARE(recorder.urls.size(), 1);
    QVERIFY(recorder.urls.at(0).isLocalFile());
    const QString folder = QFileInfo(recorder.urls.at(0).toLocalFile()).absolutePath();
    // Canonical paths are compared because a temporary directory can be reached through a symbolic
    // link and then has two spellings. The folder is used instead of the file, since the canonical
    // path of a file that does not exist is empty.
    QCOMPARE(QFileInfo(folder).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
    QCOMPARE(recorder.urls.at(0).fileName(), QStringLiteral("KPW58_Temperatury.csv"));

    // shellOpen takes an address, not a file name: it has to pass the mail address on unchanged
    // and must not turn it into a path in the working directory.
    recorder.urls.clear();
    shellOpen(QStringLiteral("mailto:someone@example.org"));
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(QStringLiteral("mailto:someone@example.org"))});
}

// Creates a full QApplication, which the widgets need, unlike the guiless main of the rule tests.
// The moc include has to follow the class because its Q_OBJECT code is generated from this source.
QTEST_MAIN(TestHelp)
#include "tst_help.moc"
