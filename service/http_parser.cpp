// SPDX-License-Identifier: GPL-3.0-or-later
#include "http_parser.h"

#include <QUrl>

namespace kpw {

namespace {

constexpr QByteArrayView HeadEnd = "\r\n\r\n";

// A token as HTTP defines it: a method or a header name.
bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (const char c : text) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c)) return false;
    }
    return true;
}

// The comma-separated tokens of a header such as Connection, lower case.
bool hasToken(QByteArrayView value, QByteArrayView token) {
    // Compares whole trimmed parts, so "keep-alive, Close" holds close but "closed" does not.
    for (const QByteArray& part : value.toByteArray().split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

// Failure is final: take() does not clear failed_, so each later parse() answers Failed whatever
// else is fed.
HttpRequestParser::State HttpRequestParser::fail(int status, const QString& reason) {
    failed_ = true;
    failureStatus_ = status;
    failureReason_ = reason;
    return State::Failed;
}

// Can be called again as bytes arrive: headersDone_ keeps the head from being parsed twice while
// the body is awaited, and ready_ holds further requests back in the buffer until take().
HttpRequestParser::State HttpRequestParser::parse() {
    if (failed_) return State::Failed;
    if (ready_) return State::Ready;
    if (!headersDone_) {
        // Empty lines before a request line are allowed (and sent by some clients after a body).
        qsizetype skip = 0;
        while (skip + 1 < buffer_.size() && buffer_[skip] == '\r' && buffer_[skip + 1] == '\n')
            skip += 2;
        if (skip > 0) {
            buffer_.remove(0, skip);
            scanned_ = 0;
        }
        // The four-byte end mark may be split between two feeds, so the search steps back three
        // bytes: after 100 bytes ending in CR LF CR it resumes at 97.
        const qsizetype end = buffer_.indexOf(HeadEnd, qMax<qsizetype>(0, scanned_ - 3));
        if (end < 0) {
            scanned_ = buffer_.size();
            if (buffer_.size() > limits_.maxHeaderBytes)
                return fail(431, QStringLiteral("nagłówki za długie"));
            return State::NeedMore;
        }
        scanned_ = 0;
        // A head that arrives whole in one feed skips the check above, so its size is tested here,
        // end mark included: with a limit of 16384, an end at 16380 passes and 16381 fails.
        if (end + HeadEnd.size() > limits_.maxHeaderBytes)
            return fail(431, QStringLiteral("nagłówki za długie"));
        const State head = parseHead(end);
        if (head == State::Failed) return head;
        buffer_.remove(0, end + HeadEnd.size());
        headersDone_ = true;
    }
    // Without Content-Length the length is 0 and the request is ready at once; bytes past the body
    // stay for the next one.
    if (buffer_.size() < bodyLength_) return State::NeedMore;
    request_.body = buffer_.left(bodyLength_);
    buffer_.remove(0, bodyLength_);
    ready_ = true;
    return State::Ready;
}

// Returns NeedMore on success, leaving it to parse() to see whether the body is there.
HttpRequestParser::State HttpRequestParser::parseHead(qsizetype headEnd) {
    request_ = HttpRequest();
    bodyLength_ = 0;
    expectContinue_ = false;
    const QList<QByteArray> lines =
        QByteArray::fromRawData(buffer_.constData(), headEnd).split('\n');
    QList<QByteArray> parts =
        lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0).split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty())
        return fail(400, QStringLiteral("zły wiersz żądania"));
    const QByteArray& version = parts[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // HTTP/2.0 has eight characters and gets 505, while the shorter HTTP/2 is answered with
        // 400 as malformed.
        if (version.startsWith("HTTP/") && version.size() == 8)
            return fail(505, QStringLiteral("nieobsługiwana wersja HTTP"));
        return fail(400, QStringLiteral("zły wiersz żądania"));
    }
    request_.method = parts[0];
    QByteArray target = parts[1];
    // The absolute form (a proxy's) names the same path.
    if (target.startsWith("http://") || target.startsWith("https://")) {
        // The search starts behind the scheme's two slashes, so it finds the one that ends the
        // host; a target with no path becomes "/".
        const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    if (!target.startsWith('/')) return fail(400, QStringLiteral("zła ścieżka"));
    // The query is cut off before decoding, so an encoded %3F stays part of the path.
    const qsizetype question = target.indexOf('?');
    request_.path = QUrl::fromPercentEncoding(target.left(question < 0 ? target.size() : question));
    if (question >= 0) request_.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));

    bool keepAlive = false;
    // Set here and not reset in take(), so closeAfter() still speaks of the request just taken
    // while it is answered.
    closeAfter_ = version == "HTTP/1.0";
    bool haveLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // No folded lines and no blank before the colon: both have smuggled requests.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return fail(400, QStringLiteral("zły nagłówek"));
        if (request_.headers.size() >= limits_.maxHeaders)
            return fail(431, QStringLiteral("za dużo nagłówków"));
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request_.headers.append(qMakePair(name, value));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Digits only, because toLongLong() alone would accept a sign; it still catches a
            // number too large for 64 bits.
            bool ok = !value.isEmpty();
            for (const char c : value)
                ok = ok && c >= '0' && c <= '9';
            const qint64 length = ok ? value.toLongLong(&ok) : -1;
            // A repeated length must agree: 5 and 5 pass, 5 and 6 are refused, since the body's
            // end would be in doubt.
            if (!ok || (haveLength && length != bodyLength_))
                return fail(400, QStringLiteral("zła długość treści"));
            if (length > limits_.maxBodyBytes) return fail(413, QStringLiteral("treść za duża"));
            bodyLength_ = qsizetype(length);
            haveLength = true;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Only counted bodies are read; going on would take the encoded body for the next
            // request.
            return fail(501, QStringLiteral("kodowanie treści nieobsługiwane"));
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            if (hasToken(value, "close")) closeAfter_ = true;
            if (hasToken(value, "keep-alive")) keepAlive = true;
        } else if (name.compare("Expect", Qt::CaseInsensitive) == 0) {
            expectContinue_ = value.compare("100-continue", Qt::CaseInsensitive) == 0;
        }
    }
    if (version == "HTTP/1.0" && keepAlive && !hasToken(request_.header("Connection"), "close"))
        closeAfter_ = false;
    return State::NeedMore;
}

// Clears the state of one request but not buffer_, so the next parse() begins with the bytes that
// followed it.
HttpRequest HttpRequestParser::take() {
    HttpRequest taken = std::move(request_);
    request_ = HttpRequest();
    ready_ = false;
    headersDone_ = false;
    expectContinue_ = false;
    bodyLength_ = 0;
    return taken;
}

} // namespace kpw
