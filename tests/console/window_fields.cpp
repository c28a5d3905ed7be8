// What the main window shows for one frame: the program's own window (offscreen) asks a
// simulator that answers with the channels given on the command line, and prints the thirty
// fields' texts and background colours, and the connection indicator, as JSON:
//   kpw58-console-window-fields MODES TH TL TEMP RELAY
// e.g. 55555 30,30,30,30,30 20,20,20,20,20 31,25,25,25,25 "WL ,WYL,WYL,WYL,WYL".
// Exit code 0 once the frame was shown.
#include "simulator.h"
#include "unit1.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Bounds, in milliseconds, each of the two waits below, so a connection or frame that never comes
// ends the program with code 4 or 5 instead of hanging it.
constexpr int WaitMs = 5000;
constexpr char Serial[] = "777";

// The caller names the palette role because line edits paint their background with Base, while the
// label is asked for its own background role. The colour comes out as #RRGGBB in capitals.
QJsonObject field(const QWidget* w, const QString& text, QPalette::ColorRole role) {
    return {{QStringLiteral("text"), text},
            {QStringLiteral("color"), w->palette().color(role).name().toUpper()}};
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Six arguments include the program's own name, and MODES is five characters with no commas,
    // one per channel.
    if (args.size() != 6 || args[1].size() != 5) {
        std::fputs("Użycie: kpw58-console-window-fields TRYBY TH TL TEMP PRZEKAŹNIKI\n", stderr);
        return 2;
    }
    const QStringList th = args[2].split(u','), tl = args[3].split(u','),
                      temp = args[4].split(u','), relay = args[5].split(u',');
    // The loop below indexes all four lists up to 4, so a short list has to be refused before it.
    if (th.size() != 5 || tl.size() != 5 || temp.size() != 5 || relay.size() != 5) return 2;
    kpw::ControllerSimulator sim;
    sim.setSerial(QString::fromLatin1(Serial));
    sim.setDrift(false);
    // The simulator numbers channels from 1, the argument lists from 0. Relay texts are passed on
    // untrimmed, so the trailing blank in "WL " reaches the simulator.
    for (int k = 0; k < 5; ++k)
        sim.setChannel(k + 1, {args[1][k].digitValue(), th[k].toInt(), tl[k].toInt(),
                               temp[k].toInt(), relay[k].toLatin1()});
    if (!sim.listen()) return 3;
    QTemporaryDir folder;
    // Declared before the form, whose callback holds a reference to it, so it outlives the form.
    QStringList reports;
    kpw::TForm1 form([&](const QString& m) { reports << m; }, folder.path());
    const kpw::Form1Controls& ui = form.controls();
    ui.EDIT_IP->setText(QStringLiteral("127.0.0.1"));
    ui.Edit_Port->setText(QString::number(sim.port()));
    ui.Edit_SN->setText(QString::fromLatin1(Serial));
    ui.Polacz->click();
    if (!QTest::qWaitFor([&] { return form.session().isConnected(); }, WaitMs)) return 4;
    int frames = 0;
    // Connected before the click below, so that the frame which answers it is counted.
    QObject::connect(&form.session(), &kpw::Session::frameAccepted, &form, [&frames] { ++frames; });
    ui.Sprawdz->click();
    if (!QTest::qWaitFor([&] { return frames > 0; }, WaitMs)) return 5;
    // The order must follow the quantity index of ui.channels, since names[q] labels the fields of
    // quantity q.
    const char* names[] = {"th", "tl", "mode", "measured", "relay", "kind"};
    QJsonObject fields;
    for (int q = 0; q < kpw::QuantityCount; ++q) {
        QJsonArray five;
        for (const QLineEdit* edit : ui.channels[size_t(q)])
            five.append(field(edit, edit->text(), QPalette::Base));
        fields.insert(QLatin1String(names[q]), five);
    }
    const QJsonObject out{{QStringLiteral("fields"), fields},
                          {QStringLiteral("status"),
                           field(ui.Status, ui.Status->text(), ui.Status->backgroundRole())}};
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    // Reports go to stderr so that stdout holds nothing but the JSON.
    for (const QString& r : reports)
        std::fprintf(stderr, "report: %s\n", qPrintable(r));
    return 0;
}
