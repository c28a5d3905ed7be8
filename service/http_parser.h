// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads HTTP/1.1 requests out of the bytes of one connection as they arrive: the request line,
// the headers and a body of Content-Length bytes, within limits. Pipelined requests come out one
// after another, in the order they were sent.

#include "http_exchange.h"

#include <QByteArray>

namespace kpw {

struct HttpParseLimits {
    qsizetype maxHeaderBytes = 16 * 1024; // request line and headers together
    qsizetype maxBodyBytes = 256 * 1024;
    int maxHeaders = 100;
};

class HttpRequestParser {
  public:
    enum class State {
        NeedMore, // no whole request yet
        Ready,    // take() gives the next request
        Failed,   // the bytes are no request: answer failureStatus() and close
    };

    explicit HttpRequestParser(HttpParseLimits limits = {}) : limits_(limits) {}

    // Appends bytes as they came from the client.
    void feed(const QByteArray& bytes) { buffer_ += bytes; }
    // Looks at the buffered bytes; Ready when a whole request is there.
    State parse();
    // The request parse() found; the buffer keeps whatever followed it.
    HttpRequest take();

    // 400, 413, 431, 501 or 505 with a short reason once parse() says Failed.
    int failureStatus() const { return failureStatus_; }
    QString failureReason() const { return failureReason_; }
    // True while any byte of a request that is not yet whole is buffered.
    bool hasPartialRequest() const { return !buffer_.isEmpty() && !ready_; }
    // True when the headers are in and the client waits for "100 Continue" before the body.
    bool wantsContinue() const { return headersDone_ && expectContinue_ && !ready_; }
    // True between the end of a request's headers and the end of its body.
    bool headersDone() const { return headersDone_; }
    // The request asks for the connection to end after the answer (Connection: close, or
    // HTTP/1.0 without keep-alive).
    bool closeAfter() const { return closeAfter_; }

  private:
    State fail(int status, const QString& reason);
    State parseHead(qsizetype headEnd);

    HttpParseLimits limits_;
    QByteArray buffer_;
    HttpRequest request_;
    qsizetype bodyLength_ = 0;
    qsizetype scanned_ = 0; // bytes already searched for the end of the headers
    bool headersDone_ = false;
    bool expectContinue_ = false;
    bool closeAfter_ = false;
    bool ready_ = false;
    bool failed_ = false;
    int failureStatus_ = 0;
    QString failureReason_;
};

} // namespace kpw
