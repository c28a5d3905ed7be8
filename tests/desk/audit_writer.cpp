// SPDX-License-Identifier: GPL-3.0-or-later
// Appends audit rows to a desk database as fast as it can, for the test that kills it while it
// writes. Usage: kpw58_audit_writer FILE COUNT
#include "audit_trail.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) return 2;
    kpw::DeskDatabase db;
    if (!db.open(args[1])) {
        std::fprintf(stderr, "%s\n", qPrintable(db.errorText()));
        return 1;
    }
    kpw::AuditTrail trail(db, &QDateTime::currentDateTimeUtc);
    const int count = args[2].toInt();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int i = 0; i < count; ++i) {
        kpw::AuditEntry e;
        e.action = QStringLiteral("test");
        e.subject = QStringLiteral("wiersz %1").arg(i);
        e.comment = QString(200, u'x');
        if (!trail.append(e)) return 1;
    }
    return 0;
}
