// SPDX-License-Identifier: GPL-3.0-or-later
// Which section of a service configuration the report's header takes for a controller folder.
#include "controller_info.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using kpw::inspection::controllerInfo;

// Runs controllerInfo on one folder under different service configurations and checks the name,
// address and building it returns. The _data slot fills the table, and Qt Test calls
// sectionOfAFolder once per row, which builds the folder and both ini files in a new temporary
// directory.
class TestControllerInfo : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void sectionOfAFolder_data();
    void sectionOfAFolder();
};

namespace {

// The file is flushed and closed when f goes out of scope, so controllerInfo finds it complete.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

void TestControllerInfo::sectionOfAFolder_data() {
    QTest::addColumn<QString>("ini"); // %1 is the folder's own path
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedAddress");
    QTest::addColumn<QString>("expectedBuilding");

    QTest::newRow("katalog names the folder")
        << "[zamrazarka]\nadres = 10.1.1.1\nkatalog = %1\netykiety = budynek=B2\n"
        << ""
        << "zamrazarka"
        << "10.1.1.1"
        << "B2";
    // [inny] comes first but has neither katalog nor the folder's name, so it is passed over.
    QTest::newRow("no katalog, named as the folder")
        << "[inny]\nadres = 10.9.9.9\n\n[chlodnia-1]\nadres = 10.1.1.2\netykiety = budynek=B3\n"
        << ""
        << "chlodnia-1"
        << "10.1.1.2"
        << "B3";
    QTest::newRow("named as the folder, katalog elsewhere")
        << "[chlodnia-1]\nadres = 10.1.1.3\nkatalog = /srv/inny\n"
        << ""
        << "chlodnia-1"
        << "10.0.0.9"
        << "";
    // The name given picks [mroznia] although [chlodnia-1] matches the folder.
    QTest::newRow("--nazwa wins")
        << "[chlodnia-1]\nadres = 10.1.1.4\n\n[mroznia]\nadres = 10.1.1.5\n"
        << "mroznia"
        << "mroznia"
        << "10.1.1.5"
        << "";
    QTest::newRow("no section at all") << "[mroznia]\nadres = 10.1.1.6\n"
                                       << ""
                                       << "chlodnia-1"
                                       << "10.0.0.9"
                                       << "";
}

void TestControllerInfo::sectionOfAFolder() {
    QFETCH(QString, ini);
    QFETCH(QString, name);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedAddress);
    QFETCH(QString, expectedBuilding);
    QTemporaryDir dir;
    // The last path component must stay equal to the section name used in the rows above.
    const QString folder = dir.path() + QStringLiteral("/chlodnia-1");
    QVERIFY(QDir().mkpath(folder));
    // No row's section uses this address, so getting it back proves that no section was taken.
    QVERIFY(writeFile(folder + QStringLiteral("/kpw58.ini"), "adres = 10.0.0.9\n"));
    const QString config = dir.path() + QStringLiteral("/kpw58d.ini");
    QVERIFY(writeFile(config, ini.arg(folder).toUtf8()));

    const auto info = controllerInfo(folder, config, name);
    QCOMPARE(info.name, expectedName);
    QCOMPARE(info.address, expectedAddress);
    QCOMPARE(info.building, expectedBuilding);
}

QTEST_GUILESS_MAIN(TestControllerInfo)
#include "tst_inspection_controller_info.moc"
