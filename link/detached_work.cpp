/*
 * Runs the blocking getaddrinfo on the DetachedWork thread and keeps the first IPv4 result in a
 * HostLookup, whose saved codes errorText() later turns into a message.
 */
#include "detached_work.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace kpw {

QString HostLookup::errorText() const {
    if (code == EAI_SYSTEM) return QString::fromLocal8Bit(std::strerror(systemError));
    if (code != 0) return QString::fromLocal8Bit(::gai_strerror(code));
    // Reached when getaddrinfo succeeded but length stayed 0.
    return QStringLiteral("no IPv4 address");
}

bool lookUpHost(DetachedWork& work, QObject* receiver, const QByteArray& name,
                const QByteArray& service, int socketType,
                std::function<void(const HostLookup&)> done) {
    // The lambda copies name and service, as the caller's references may be gone when the thread
    // runs.
    return work.start(
        receiver,
        [name, service, socketType] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = socketType;
            // With this flag "80" is accepted, while "http" fails instead of being looked up.
            if (!service.isEmpty()) hints.ai_flags = AI_NUMERICSERV;
            addrinfo* found = nullptr;
            HostLookup result;
            result.code =
                ::getaddrinfo(name.constData(), service.isEmpty() ? nullptr : service.constData(),
                              &hints, &found);
            // Saved at once, before freeaddrinfo can change errno; meaningful only with
            // EAI_SYSTEM.
            result.systemError = errno;
            if (result.code == 0 && found && found->ai_addrlen <= sizeof result.address) {
                result.length = unsigned(found->ai_addrlen);
                std::memcpy(&result.address, found->ai_addr, result.length);
            }
            if (found) ::freeaddrinfo(found);
            return result;
        },
        std::move(done));
}

} // namespace kpw
