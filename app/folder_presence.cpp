#include "folder_presence.h"

#include "folder_lock.h"
#include "retry.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kpw {

// The socket is a plain Unix-domain stream socket, not the toolkit's local socket classes: those
// come with the toolkit's network library and its Kerberos and proxy libraries, which every start
// of the program would load for this one short exchange.

namespace {

// How long the running program waits for a caller's request line before it drops the caller.
constexpr int RequestReadMs = 2000;
// How long a second start waits between tries while the running program's queue is full.
constexpr int ConnectRetryMs = 10;
constexpr int ListenBacklog = 8;
// A request and an answer are one short line each; a longer one is no caller of ours.
constexpr qsizetype MaxLineBytes = 64;

const QByteArray ShowRequest = QByteArrayLiteral("pokaz\n");
const QByteArray AnswerPrefix = QByteArrayLiteral("ok ");

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket's address; false when the path does not fit in one.
bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

// Waits until the socket is ready for the events or the deadline passes.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    pollfd polled{fd, events, 0};
    const int ready =
        retryOnInterrupt([&] { return ::poll(&polled, 1, int(deadline.remainingTime())); });
    return ready > 0 && (polled.revents & (events | POLLHUP | POLLERR)) != 0;
}

struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() { ::close(fd); }
};

// One caller of the running program: its socket, closed when the caller is dropped.
class Caller final : public QObject {
  public:
    Caller(int fd, QObject* parent)
        : QObject(parent), fd_(fd), readable_(fd, QSocketNotifier::Read, this) {}
    ~Caller() override {
        readable_.setEnabled(false);
        ::close(fd_);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    int fd() const { return fd_; }
    QSocketNotifier& readable() { return readable_; }
    QByteArray received;

  private:
    int fd_;
    QSocketNotifier readable_;
};

} // namespace

FolderPresence::FolderPresence(QObject* parent) : QObject(parent) {}

FolderPresence::~FolderPresence() {
    if (listening_ < 0) return;
    delete callers_;
    ::close(listening_);
    // The socket was made while this program held the folder's lock: it is ours to remove.
    QFile::remove(path_);
}

QString FolderPresence::socketPath(const QString& canonicalFolder) {
    const QString dir = userRuntimeFolder();
    if (dir.isEmpty()) return {};
    return QDir(dir).filePath(QStringLiteral("kpw58-%1.sock").arg(folderKey(canonicalFolder)));
}

bool FolderPresence::listen(const QString& canonicalFolder) {
    const QString path = socketPath(canonicalFolder);
    if (path.isEmpty()) {
        error_ = QStringLiteral("brak katalogu na gniazdo lokalne");
        return false;
    }
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        error_ = QStringLiteral("za długa ścieżka gniazda lokalnego");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = systemError(errno);
        return false;
    }
    // A socket left by an earlier holder that ended without removing it.
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error_ = systemError(errno);
        ::close(fd);
        return false;
    }
    // Only this user may ask; nobody can connect before listen() below.
    if (::chmod(address.sun_path, S_IRWXU) != 0 || ::listen(fd, ListenBacklog) != 0) {
        error_ = systemError(errno);
        ::close(fd);
        ::unlink(address.sun_path);
        return false;
    }
    listening_ = fd;
    path_ = path;
    callers_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(callers_, &QSocketNotifier::activated, this, &FolderPresence::answer);
    return true;
}

QString FolderPresence::errorText() const {
    return error_;
}

void FolderPresence::answer() {
    for (;;) {
        const int caller = retryOnInterrupt([this] {
            return ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        });
        if (caller < 0) return; // nobody else waiting
        serve(caller);
    }
}

void FolderPresence::serve(int fd) {
    auto* caller = new Caller(fd, this);
    auto readRequest = [this, caller] {
        char buffer[MaxLineBytes];
        const ssize_t got =
            retryOnInterrupt([&] { return ::read(caller->fd(), buffer, sizeof buffer); });
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got > 0) {
            caller->received.append(buffer, got);
            if (!caller->received.contains('\n') && caller->received.size() < MaxLineBytes) return;
        }
        // A whole line, or the caller hung up or sent no line of ours: answer and drop it.
        caller->readable().setEnabled(false);
        const QByteArray line = caller->received.left(caller->received.indexOf('\n') + 1);
        if (line == ShowRequest) {
            const QByteArray answer =
                AnswerPrefix + QByteArray::number(QCoreApplication::applicationPid()) + '\n';
            (void)retryOnInterrupt([&] {
                return ::send(caller->fd(), answer.constData(), size_t(answer.size()),
                              MSG_NOSIGNAL);
            });
            Q_EMIT showRequested();
        }
        caller->deleteLater();
    };
    connect(&caller->readable(), &QSocketNotifier::activated, caller, readRequest);
    QTimer::singleShot(RequestReadMs, caller, [caller] { caller->deleteLater(); });
    readRequest();
}

FolderPresence::Answer FolderPresence::askToShow(const QString& canonicalFolder, int timeoutMs) {
    Answer result;
    const QString path = socketPath(canonicalFolder);
    sockaddr_un address{};
    if (path.isEmpty() || !socketAddress(path, address)) return result;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return result;
    const ClosedAtEnd closer{fd};
    const QDeadlineTimer deadline(timeoutMs);

    // A full queue refuses with EAGAIN for now: try again until the deadline.
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
            errno == EISCONN)
            break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || deadline.hasExpired()) return result;
        ::poll(nullptr, 0, ConnectRetryMs);
    }

    qsizetype sent = 0;
    while (sent < ShowRequest.size()) {
        const ssize_t n = retryOnInterrupt([&] {
            return ::send(fd, ShowRequest.constData() + sent, size_t(ShowRequest.size() - sent),
                          MSG_NOSIGNAL);
        });
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return result;
        if (!waitFor(fd, POLLOUT, deadline)) return result;
    }

    QByteArray received;
    while (!received.contains('\n')) {
        if (received.size() >= MaxLineBytes || !waitFor(fd, POLLIN, deadline)) return result;
        char buffer[MaxLineBytes];
        const ssize_t n = retryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n == 0) return result; // hung up without a whole line
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return result;
        }
        received.append(buffer, n);
    }
    const QByteArray line = received.left(received.indexOf('\n')).trimmed();
    if (!line.startsWith(AnswerPrefix.trimmed())) return result;
    result.reached = true;
    result.pid = line.mid(AnswerPrefix.size()).toLongLong();
    return result;
}

void bringToFront(QWidget& window) {
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
    if (!window.isActiveWindow()) QApplication::alert(&window);
}

} // namespace kpw
