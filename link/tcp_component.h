#pragma once

#include "detached_work.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include "unique_fd.h"

#include <memory>

class QSocketNotifier;
struct sockaddr;

namespace kpw {

// An attempt (name look-up included) that has not connected by then fails like a refused one;
// shorter than the shortest polling period, so a polling tick never meets an attempt pending.
inline constexpr int ConnectTimeoutMs = 15000;
// An orderly close that the controller has not completed by then is ended by dropping the socket.
inline constexpr int CloseTimeoutMs = 3000;

// The TCP client of the controller link: one connection at a time on a non-blocking socket,
// with its callbacks delivered on the GUI thread through the event loop.
//
// - Connect() first drops a held socket without any callback, then starts an attempt; the
//   outcome arrives later as connected() or error(), at the latest after ConnectTimeoutMs.
// - Connected() is true only while a connection is fully established: not while an attempt
//   is under way and not once an orderly close has begun.
// - Disconnect() shuts only the sending side; the close completes, with disconnected(), when
//   the controller closes its side, or after CloseTimeoutMs by dropping the socket. An attempt
//   under way is dropped at once.
// - When the controller closes, received() comes once more with no data waiting, then
//   disconnected().
// - An error on an established connection (a failed send, a reset) is reported through
//   error() and then ends the connection with disconnected(), so nobody is left believing
//   in a dead link.
class TcpClientComponent : public QObject {
    Q_OBJECT
  public:
    enum class State { Idle, Resolving, Connecting, Connected, Closing };

    explicit TcpClientComponent(QObject* parent = nullptr);
    ~TcpClientComponent() override;

    QString Host;
    quint16 Port = 0;

    void Connect();
    bool Connected() const { return state_ == State::Connected; }
    void Disconnect(bool forced = false);
    // Ends an attempt still under way as failed, reported through error() before it returns,
    // so that a new attempt never replaces one unreported. Any other state is left alone.
    void failPendingAttempt();
    // Sends the whole text with one send operation; returns the bytes sent, or -1.
    qint64 SendMessage(const QByteArray& data);
    // Takes all data waiting as one text.
    QByteArray GetMessage();

    State state() const { return state_; }
    QString errorString() const { return errorString_; }

    // The time limit of each attempt, in place of ConnectTimeoutMs.
    void setConnectTimeLimit(int ms) { connectTimeoutMs_ = ms; }
    // Shorter time limits for tests; the program never calls this.
    void setTimeLimitsForTest(int connectMs, int closeMs);

  Q_SIGNALS:
    void connected();
    void received();
    void disconnected();
    void error(const QString& message);

  private:
    void dropSocket();
    void lookUp(const QByteArray& name, const QByteArray& service);
    void onTimeLimit();
    void startAttempt(const ::sockaddr* address, unsigned addressLength);
    void onWritable();
    void onReadable();
    void fail(const QString& message, bool endsConnection);
    void failLater(const QString& message, bool endsConnection);

    UniqueFd fd_;
    State state_ = State::Idle;
    quint64 generation_ = 0; // guards queued callbacks of a dropped socket
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    DetachedWork lookup_; // the name look-up this component waits for, if any
    QTimer timeLimit_;    // of the attempt under way or of the orderly close
    int connectTimeoutMs_ = ConnectTimeoutMs;
    int closeTimeoutMs_ = CloseTimeoutMs;
    QByteArray waiting_;
    QString errorString_;
};

} // namespace kpw
