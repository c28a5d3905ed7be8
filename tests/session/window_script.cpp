// SPDX-License-Identifier: GPL-3.0-or-later
// Plays the scripted conversation through the program's own main window (offscreen) and
// leaves its two history files in the folder given as the argument. Exit code 0 when every
// answer was recorded.
#include "scripted_controller.h"
#include "unit1.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    constexpr int WaitMs = 5000;
    kpw::ControllerSimulator sim;
    sim.setSerial(QString::fromLatin1(script::Serial));
    if (!sim.listen()) return 3;
    QStringList reports;
    kpw::TForm1 form([&](const QString& m) { reports << m; }, QString::fromLocal8Bit(argv[1]),
                     nullptr, [] { return script::fixedClock(); });
    const kpw::Form1Controls& ui = form.controls();
    ui.EDIT_IP->setText(QStringLiteral("127.0.0.1"));
    ui.Edit_Port->setText(QString::number(sim.port()));
    ui.Edit_SN->setText(QString::fromLatin1(script::Serial));
    ui.Polacz->click();
    if (!QTest::qWaitFor([&] { return form.session().isConnected(); }, WaitMs)) return 4;
    int frames = 0;
    QObject::connect(&form.session(), &kpw::Session::frameAccepted, &form, [&frames] { ++frames; });
    for (const auto& answer : script::answers()) {
        const int before = frames;
        script::setAnswer(sim, answer);
        ui.Sprawdz->click();
        if (!QTest::qWaitFor([&] { return frames > before; }, WaitMs)) return 5;
    }
    for (const QString& r : reports)
        std::fprintf(stderr, "report: %s\n", qPrintable(r));
    return reports.isEmpty() ? 0 : 6;
}
