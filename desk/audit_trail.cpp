// SPDX-License-Identifier: GPL-3.0-or-later
#include "audit_trail.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>

namespace kpw {

namespace {

// Writes audit rows as a SHA-256 chain, reads them back, verifies the chain and exports it as CSV.
// append() links a new row to the last stored one, and check() walks the table from the first row,
// recomputing each hash with the same contentHash(). Both rely on ids that start at 1 and rise
// without gaps, and on this constant as the hash before the first row. Changing it, the field
// order or the field encoding would make existing trails fail the check.
const QString GenesisHash = QString(64, u'0');

// Each field with its length before it, so that no two different rows give the same bytes.
void appendField(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The length is in UTF-8 bytes, not characters. "ab" and "c" give "2:ab;1:c;", while "a" and
    // "bc" give "1:a;2:bc;". Null and empty text both give "0:;", so a null field stored as an
    // empty string still hashes the same when read back.
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
    out += ';';
}

// Reads columns by position, so it must follow the order in SelectRows.
AuditEntry entryFrom(const QSqlQuery& q) {
    AuditEntry e;
    e.id = q.value(0).toLongLong();
    e.time = q.value(1).toString();
    e.user = q.value(2).toString();
    e.action = q.value(3).toString();
    e.subject = q.value(4).toString();
    e.oldState = q.value(5).toString();
    e.newState = q.value(6).toString();
    e.comment = q.value(7).toString();
    e.previousHash = q.value(8).toString();
    e.hash = q.value(9).toString();
    return e;
}

// Quotes only fields that need it and doubles inner quotes before adding the outer ones: a"b
// becomes "a""b".
QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

constexpr const char* SelectRows = "SELECT id, time, user, action, subject, old_state, "
                                   "new_state, comment, prev_hash, hash FROM audit";

} // namespace

QString utcText(const QDateTime& time) {
    // Converting to UTC first makes the text end in "Z", whatever zone the time came in.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Covers every field but the hash itself. previousHash is included, which ties each row to the one
// before it.
QString AuditTrail::contentHash(const AuditEntry& e) {
    QByteArray content;
    appendField(content, QString::number(e.id));
    for (const QString* field : {&e.time, &e.user, &e.action, &e.subject, &e.oldState, &e.newState,
                                 &e.comment, &e.previousHash})
        appendField(content, *field);
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// The last row is read inside the same transaction as the insert, so the id and the previous hash
// belong to the row this one follows. AlarmDesk::store() calls this within its own transaction.
// Any id, time or hashes the caller set are overwritten.
bool AuditTrail::append(AuditEntry entry) {
    return db_.transaction([&] {
        QSqlQuery last(db_.handle());
        if (!runQuery(last, QStringLiteral("SELECT id, hash FROM audit ORDER BY id DESC LIMIT 1"),
                      {})) {
            db_.setError(last.lastError().text());
            return false;
        }
        entry.id = 1;
        entry.previousHash = GenesisHash;
        if (last.next()) {
            entry.id = last.value(0).toLongLong() + 1;
            entry.previousHash = last.value(1).toString();
        }
        entry.time = utcText(clock_());
        // Has to come after id, previousHash and time are set, since all three go into the hash.
        entry.hash = contentHash(entry);
        return db_.exec(QStringLiteral("INSERT INTO audit (id, time, user, action, subject, "
                                       "old_state, new_state, comment, prev_hash, hash) "
                                       "VALUES (?, ?, COALESCE(?, ''), ?, COALESCE(?, ''), "
                                       "COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''), ?, ?)"),
                        {entry.id, entry.time, entry.user, entry.action, entry.subject,
                         entry.oldState, entry.newState, entry.comment, entry.previousHash,
                         entry.hash});
    });
}

// The default limit of -1 means no limit in SQLite. A failed query gives an empty list, the same
// as no rows.
QList<AuditEntry> AuditTrail::rows(qint64 fromId, int limit) const {
    QList<AuditEntry> out;
    QSqlQuery q(db_.handle());
    runQuery(q,
             QString::fromLatin1(SelectRows) + QStringLiteral(" WHERE id >= ? ORDER BY id LIMIT ?"),
             {fromId, limit});
    while (q.next())
        out.append(entryFrom(q));
    return out;
}

// Stops at the first bad row; result.rows then holds the number of good rows before it. An empty
// table passes with 0 rows.
AuditCheck AuditTrail::check() const {
    AuditCheck result;
    QSqlQuery q(db_.handle());
    // The rows are read once in order, so the query need not keep earlier ones in memory.
    q.setForwardOnly(true);
    if (!runQuery(q, QString::fromLatin1(SelectRows) + QStringLiteral(" ORDER BY id"), {})) {
        result.reason =
            QStringLiteral("nie można odczytać dziennika: %1").arg(q.lastError().text());
        return result;
    }
    QString previous = GenesisHash;
    qint64 expectedId = 1;
    auto bad = [&](qint64 row, const QString& reason) {
        result.badRow = row;
        result.reason = reason;
        return result;
    };
    while (q.next()) {
        const AuditEntry e = entryFrom(q);
        // Checked first, so that a gap is reported as a missing row and not as a wrong hash. With
        // rows 1 and 3 only, expectedId is 2 at row 3, and badRow becomes 2.
        if (e.id != expectedId)
            return bad(
                expectedId,
                e.id > expectedId
                    ? QStringLiteral("brak wiersza %1 (następny to %2)").arg(expectedId).arg(e.id)
                    : QStringLiteral("wiersz o numerze %1 nie na swoim miejscu").arg(e.id));
        if (e.previousHash != previous)
            return bad(e.id, QStringLiteral("wiersz %1 nie wskazuje wiersza przed nim (skrót "
                                            "poprzedniego wiersza się nie zgadza)")
                                 .arg(e.id));
        // Hashes the stored texts as they are, the time included, so no parsing or reformatting
        // can alter the result.
        if (contentHash(e) != e.hash)
            return bad(e.id,
                       QStringLiteral("treść wiersza %1 nie zgadza się z jego skrótem").arg(e.id));
        previous = e.hash;
        ++expectedId;
        ++result.rows;
    }
    result.ok = true;
    return result;
}

// The header names and the field list below must keep the same order. Lines end in CRLF, the last
// one too.
QString AuditTrail::toCsv(const QList<AuditEntry>& rows) {
    QString out = QStringLiteral(
        "id,time,user,action,subject,old_state,new_state,comment,prev_hash,hash\r\n");
    for (const AuditEntry& e : rows) {
        const QStringList fields = {QString::number(e.id),
                                    e.time,
                                    e.user,
                                    e.action,
                                    e.subject,
                                    e.oldState,
                                    e.newState,
                                    e.comment,
                                    e.previousHash,
                                    e.hash};
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csvField(f);
        out += quoted.join(u',') + QStringLiteral("\r\n");
    }
    return out;
}

// error must not be null. If the file can't be opened, the text goes to *error and the result has
// ok false with an empty reason; a broken chain leaves *error untouched and is described in the
// result.
AuditCheck checkAuditFile(const QString& path, QString* error) {
    DeskDatabase db;
    if (!db.openExisting(path)) {
        *error = db.errorText();
        return {};
    }
    // The constructor needs a clock, but check() never reads it.
    return AuditTrail(db, &QDateTime::currentDateTimeUtc).check();
}

} // namespace kpw
