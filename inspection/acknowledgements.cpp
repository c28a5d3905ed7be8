// SPDX-License-Identifier: GPL-3.0-or-later
#include "acknowledgements.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace kpw::inspection {
namespace {

// Looks up which alarm acknowledgement belongs to an excursion, in an SQLite file opened
// read-only. The constructor registers a connection under a name of its own and probes the table;
// on failure it leaves a text in error_, and find() then returns nothing without a query. The
// destructor closes and unregisters the connection by that name. This counter is shared by the
// instances, so that two of them do not get the same connection name.
QAtomicInteger<int> connections;

} // namespace

AcknowledgementSource::AcknowledgementSource(const QString& path)
    : connection_(QStringLiteral("kpw58-raport-%1").arg(connections.fetchAndAddRelaxed(1))) {
    // SQLite would make a missing file; a report never writes.
    if (!QFileInfo(path).isFile()) {
        error_ = QStringLiteral("nie ma pliku bazy %1").arg(path);
        return;
    }
    // From here on the name is registered, even if opening fails; the early return above leaves
    // nothing for the destructor to remove.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        error_ = QStringLiteral("nie można otworzyć bazy %1: %2").arg(path, db.lastError().text());
        return;
    }
    // LIMIT 0 fetches no row, yet the statement fails if the table or a named column is missing.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT controller, channel, raised_at, acknowledged_at, "
                                   "user_name, comment FROM acknowledgements LIMIT 0")))
        error_ = QStringLiteral("baza %1 nie ma tabeli potwierdzeń (acknowledgements): %2")
                     .arg(path, probe.lastError().text());
}

AcknowledgementSource::~AcknowledgementSource() {
    if (QSqlDatabase::contains(connection_)) {
        // The temporary handle is gone by the end of this line; removeDatabase() wants no handle
        // left in use. The false keeps the lookup from opening the connection.
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

std::optional<Acknowledgement> AcknowledgementSource::find(const QString& controller, int channel,
                                                           double start, double end,
                                                           double slack) const {
    if (!error_.isEmpty()) return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral(
        "SELECT user_name, acknowledged_at, comment FROM acknowledgements WHERE controller = ? "
        "AND channel = ? AND raised_at >= ? AND raised_at < ? ORDER BY acknowledged_at LIMIT 1"));
    q.addBindValue(controller);
    // Channels count from 0 here and from 1 in the table: channel 0 asks for 'K1'.
    q.addBindValue(QStringLiteral("K%1").arg(channel + 1));
    q.addBindValue(qint64(start - slack));
    q.addBindValue(qint64(end));
    if (!q.exec() || !q.next()) return std::nullopt;
    return Acknowledgement{q.value(0).toString(), q.value(1).toDouble(), q.value(2).toString()};
}

} // namespace kpw::inspection
