#pragma once

// Which handler answers a request: exact paths, path prefixes (the longest wins) and event
// streams, each for one method. The metrics server asks it for every path but /metrics.

#include "http_exchange.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <utility>

namespace kpw {

class HttpRouter {
  public:
    void route(const QByteArray& method, const QString& path, HttpHandler handler);
    void routePrefix(const QByteArray& method, const QString& prefix, HttpHandler handler);
    void routeStream(const QString& path, HttpStreamHandler handler);

    // The handler for the method and path (HEAD finds the GET handler), or null.
    const HttpHandler* find(const QByteArray& method, const QString& path) const;
    const HttpStreamHandler* findStream(const QString& path) const;
    // Whether any method answers the path (for 405 against 404).
    bool knowsPath(const QString& path) const;

  private:
    using Key = std::pair<QByteArray, QString>;
    std::map<Key, HttpHandler> exact_;
    std::map<Key, HttpHandler> prefixes_;
    std::map<QString, HttpStreamHandler> streams_;
};

} // namespace kpw
