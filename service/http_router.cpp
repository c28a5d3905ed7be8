/*
 * Keeps handlers in tables and looks them up per request: an exact method and path first, then the
 * longest matching prefix for that method. Event streams have a table of their own, which find()
 * does not consult. Registering a key again replaces its handler.
 */
#include "http_router.h"

namespace kpw {

void HttpRouter::route(const QByteArray& method, const QString& path, HttpHandler handler) {
    exact_[{method, path}] = std::move(handler);
}

void HttpRouter::routePrefix(const QByteArray& method, const QString& prefix, HttpHandler handler) {
    prefixes_[{method, prefix}] = std::move(handler);
}

void HttpRouter::routeStream(const QString& path, HttpStreamHandler handler) {
    streams_[path] = std::move(handler);
}

const HttpHandler* HttpRouter::find(const QByteArray& asked, const QString& path) const {
    const QByteArray method = asked == "HEAD" ? QByteArrayLiteral("GET") : asked;
    if (const auto it = exact_.find({method, path}); it != exact_.end()) return &it->second;
    const HttpHandler* best = nullptr;
    // Starting at -1 lets even an empty prefix match; with /api/ and /api/controllers/ registered,
    // /api/controllers/x goes to the latter.
    qsizetype bestLength = -1;
    for (const auto& [key, handler] : prefixes_)
        if (key.first == method && path.startsWith(key.second) && key.second.size() > bestLength) {
            best = &handler;
            bestLength = key.second.size();
        }
    return best;
}

const HttpStreamHandler* HttpRouter::findStream(const QString& path) const {
    const auto it = streams_.find(path);
    return it == streams_.end() ? nullptr : &it->second;
}

// The method is ignored, so a path routed for GET alone still counts as known to a POST.
bool HttpRouter::knowsPath(const QString& path) const {
    for (const auto& [key, handler] : exact_)
        if (key.second == path) return true;
    for (const auto& [key, handler] : prefixes_)
        if (path.startsWith(key.second)) return true;
    return streams_.count(path) != 0;
}

} // namespace kpw
