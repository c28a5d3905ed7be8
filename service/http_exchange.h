// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One HTTP request and its answer as plain values, so that what answers a path (the metrics,
// the alarm desk's API, the web console) never depends on how the server reads and writes the
// bytes. The server parses a request into HttpRequest, calls the handler its route names, and
// writes the HttpResponse; a handler that keeps the connection open (Server-Sent Events) gets
// an HttpEventStream instead.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

namespace kpw {

struct HttpRequest {
    QByteArray method; // "GET", "HEAD", "POST", ... as sent
    QString path;      // decoded path without the query, e.g. "/api/alarms/12/ack"
    QUrlQuery query;   // the decoded query
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent; values as sent
    QByteArray body;
    QHostAddress peer;   // the client's address
    bool secure = false; // the request came over TLS
    QString user;        // the name that the web configuration's basic auth accepted, if any

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(QByteArrayView name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        return {};
    }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("text/plain; charset=utf-8");
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Type and Content-Length

    static HttpResponse text(int status, const QString& text) {
        HttpResponse r;
        r.status = status;
        r.body = text.toUtf8();
        return r;
    }
    static HttpResponse json(int status, const QByteArray& body) {
        HttpResponse r;
        r.status = status;
        r.contentType = QByteArrayLiteral("application/json; charset=utf-8");
        r.body = body;
        return r;
    }
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A response that stays open and is written in pieces (text/event-stream). The server owns
// it; it is deleted when the client goes away, after closed() is emitted.
class HttpEventStream : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Writes one piece as it stands (e.g. "data: {...}\n\n").
    virtual void send(const QByteArray& piece) = 0;
    // Ends the response and the connection.
    virtual void close() = 0;

  Q_SIGNALS:
    void closed();
};

// Called once the stream's headers are sent; the handler keeps the pointer until closed().
using HttpStreamHandler = std::function<void(const HttpRequest&, HttpEventStream*)>;

// An answer given later (by a child process, say), while the service's loop goes on. The
// server owns it; requests that follow on the same connection wait for it. finish() sends the
// answer (once; later calls do nothing); abandoned() tells that the client went away before,
// and the reply is deleted after it.
class HttpDeferredReply : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    virtual void finish(const HttpResponse& response) = 0;

  Q_SIGNALS:
    void abandoned();
};

// May call finish() at once or later.
using HttpDeferredHandler = std::function<void(const HttpRequest&, HttpDeferredReply*)>;

} // namespace kpw
