// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulator.h"

#include "unique_fd.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace kpw {

namespace {

constexpr char Stx = 0x02;
constexpr char Etx = 0x03;
constexpr int HeaderLength = 6;
constexpr int ReadChunk = 4096;
// Frames queued at once while flooding; the write notifier asks for more as they drain.
constexpr int FloodFramesPerFill = 64;

const QByteArray RelayOn = "WL ";
const QByteArray RelayOff = "WYL";
const QByteArray DewOn = "RWL";
const QByteArray DewOff = "RWY";

// The values each mode sends, as the operator's help documents them: TL in modes 5, 6, 7 and
// 9, TH in 5, 6 and 7, the measured temperature in 5, 6, 7 and 9. Mode 0 sends none.
bool usesTh(int mode) {
    return mode >= 5 && mode <= 7;
}
bool usesTl(int mode) {
    return usesTh(mode) || mode == 9;
}
bool usesMeasured(int mode) {
    return usesTl(mode);
}

// Three characters, zero padded: "030", "-05"; "---" for a value the mode does not use.
QByteArray valueText(int value, bool used) {
    if (!used) return "---";
    value = std::clamp(value, -99, 999);
    if (value < 0) return '-' + QByteArray::number(-value).rightJustified(2, '0');
    return QByteArray::number(value).rightJustified(3, '0');
}

// Hands over the bare descriptor: the simulator must see the client's half-close (recv() == 0)
// and decide itself whether to close its side, which a QTcpSocket would do on its own.
class DescriptorServer final : public QTcpServer {
  public:
    DescriptorServer(QObject* parent, std::function<void(qintptr)> onIncoming)
        : QTcpServer(parent), onIncoming_(std::move(onIncoming)) {}

  protected:
    void incomingConnection(qintptr descriptor) override { onIncoming_(descriptor); }

  private:
    std::function<void(qintptr)> onIncoming_;
};

} // namespace

// One accepted connection on a non-blocking socket, with its input buffer and pending output.
class SimConnection : public QObject {
  public:
    SimConnection(int fd, ControllerSimulator* simulator)
        : QObject(simulator), fd_(fd), simulator_(simulator) {
        ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
        readNotifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
        writeNotifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Write, this);
        writeNotifier_->setEnabled(false);
        connect(readNotifier_, &QSocketNotifier::activated, this, &SimConnection::onReadable);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &SimConnection::onWritable);
        pieceTimer_.setSingleShot(true);
        pieceTimer_.setTimerType(Qt::PreciseTimer);
        connect(&pieceTimer_, &QTimer::timeout, this, &SimConnection::sendNextPiece);
    }
    ~SimConnection() override { shutDown(false); }

    bool isOpen() const { return fd_.valid(); }
    QByteArray& input() { return input_; }

    void send(const QByteArray& bytes) {
        if (!isOpen() || bytes.isEmpty()) return;
        output_ += bytes;
        flush();
    }

    // The first piece goes at once, each further one after a pause; answers to later requests
    // queue behind, so pieces never overtake one another.
    void sendInPieces(const QByteArray& bytes, int pieceSize, int pauseMs) {
        pieced_ += bytes;
        pieceSize_ = pieceSize;
        pieceTimer_.setInterval(pauseMs);
        if (!pieceTimer_.isActive()) sendNextPiece();
    }

    // Closes as soon as everything queued has gone out.
    void closeAfterFlush() {
        closeWhenFlushed_ = true;
        flush();
    }

    void closeNow() { shutDown(true); }

    // Linger 0 makes close() send a reset instead of a FIN.
    void resetNow() {
        if (!isOpen()) return;
        const linger noLinger{1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
        shutDown(true);
    }

    void startFlood(const QByteArray& unit, qint64 limit) {
        if (unit.isEmpty()) return;
        floodUnit_ = unit;
        floodLeft_ = limit;
        refillFlood();
        flush();
    }

    // The simulator is going away: close without calling back into it.
    void detach() { shutDown(false); }

  private:
    void onReadable() {
        char buffer[ReadChunk];
        const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            input_.append(buffer, n);
            simulator_->bytesArrived(this);
        } else if (n == 0) {
            // The client shut its sending side: nothing more will come from it.
            readNotifier_->setEnabled(false);
            floodLeft_ = 0;
            simulator_->peerHalfClosed(this);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closeNow();
        }
    }

    void sendNextPiece() {
        send(pieced_.left(pieceSize_));
        pieced_.remove(0, pieceSize_);
        if (isOpen() && !pieced_.isEmpty()) pieceTimer_.start();
    }

    void onWritable() {
        refillFlood();
        flush();
    }

    void refillFlood() {
        if (floodLeft_ <= 0 || !output_.isEmpty()) return;
        QByteArray chunk = floodUnit_.repeated(FloodFramesPerFill);
        chunk.truncate(qMin<qint64>(chunk.size(), floodLeft_));
        floodLeft_ -= chunk.size();
        output_ = chunk;
    }

    void flush() {
        while (isOpen() && !output_.isEmpty()) {
            const ssize_t n =
                ::send(fd_.get(), output_.constData(), size_t(output_.size()), MSG_NOSIGNAL);
            if (n > 0) {
                output_.remove(0, n);
                refillFlood();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            closeNow();
            return;
        }
        if (!isOpen()) return;
        writeNotifier_->setEnabled(!output_.isEmpty());
        if (output_.isEmpty() && closeWhenFlushed_) closeNow();
    }

    void shutDown(bool notify) {
        if (!isOpen()) return;
        readNotifier_->setEnabled(false);
        writeNotifier_->setEnabled(false);
        pieceTimer_.stop();
        fd_.reset();
        output_.clear();
        floodLeft_ = 0;
        if (notify) {
            simulator_->connectionClosed(this);
            deleteLater();
        }
    }

    UniqueFd fd_;
    ControllerSimulator* simulator_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray input_;
    QByteArray output_;
    QByteArray pieced_;
    int pieceSize_ = 1;
    QTimer pieceTimer_;
    QByteArray floodUnit_;
    qint64 floodLeft_ = 0;
    bool closeWhenFlushed_ = false;
};

// The default channels show every colour of the monitor: K1 a Pt100 reading within its
// thresholds, K2 one above TH, K3 a PTC channel with its relay off, K4 copying relay B and K5
// the dew channel with its relay on.
ControllerSimulator::ControllerSimulator(QObject* parent) : QObject(parent) {
    channels_[0] = {5, 30, 20, 25, RelayOn};
    channels_[1] = {5, 30, 20, 31, RelayOff};
    channels_[2] = {1, 0, 0, 0, RelayOff};
    channels_[3] = {8, 0, 0, 0, RelayOff};
    channels_[4] = {9, 0, 5, 12, DewOn};
}

ControllerSimulator::~ControllerSimulator() {
    const auto connections = connections_;
    connections_.clear();
    for (SimConnection* c : connections) {
        c->detach();
        delete c;
    }
}

bool ControllerSimulator::listen(quint16 port, const QHostAddress& address) {
    if (!server_) {
        server_ = std::make_unique<DescriptorServer>(
            nullptr, [this](qintptr descriptor) { acceptConnection(descriptor); });
    }
    server_->close();
    address_ = address;
    // A held port is let go only now: listening on it again leaves no gap for another socket.
    const bool listening = server_->listen(address, port);
    releasePort();
    if (!listening) {
        errorString_ = server_->errorString();
        return false;
    }
    port_ = server_->serverPort();
    errorString_.clear();
    if (behaviour_ == Behaviour::Refuse) stopListeningButHoldPort();
    return true;
}

void ControllerSimulator::close() {
    if (server_) server_->close();
    releasePort();
    closeAllClients();
}

// A bound socket that never listens: connections are refused, and the port is not free for
// another program's port 0 meanwhile. It shares the address, so listening again needs no gap.
void ControllerSimulator::stopListeningButHoldPort() {
    server_->close();
    held_ = std::make_unique<QTcpSocket>();
    held_->bind(address_, port_, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

void ControllerSimulator::releasePort() {
    held_.reset();
}

bool ControllerSimulator::isListening() const {
    return server_ && server_->isListening();
}

void ControllerSimulator::setChannel(int n, const ChannelState& state) {
    if (n < 1 || n > ChannelCount) return;
    channels_[size_t(n - 1)] = state;
}

ChannelState ControllerSimulator::channel(int n) const {
    if (n < 1 || n > ChannelCount) return {};
    return channels_[size_t(n - 1)];
}

QByteArray ControllerSimulator::statusFrame() const {
    QByteArray frame = header_.leftJustified(HeaderLength, ' ', true);
    for (const ChannelState& c : channels_)
        frame += valueText(c.th, usesTh(c.mode));
    for (const ChannelState& c : channels_)
        frame += valueText(c.tl, usesTl(c.mode));
    for (const ChannelState& c : channels_)
        frame += (c.mode >= 0 && c.mode <= 9) ? char('0' + c.mode) : '?';
    for (const ChannelState& c : channels_)
        frame += valueText(c.measured, usesMeasured(c.mode));
    for (const ChannelState& c : channels_)
        frame += c.relay.leftJustified(3, ' ', true);
    frame += trailer_;
    return frame;
}

void ControllerSimulator::driftStep() {
    for (size_t i = 0; i < channels_.size(); ++i) {
        ChannelState& c = channels_[i];
        if (!usesMeasured(c.mode)) continue;
        // Mode 9 has no TH: its reading wanders around TL, where the dew warning switches.
        const int low = (c.mode == 9 ? c.tl : std::min(c.tl, c.th)) - 10;
        const int high = c.mode == 9 ? c.tl + 15 : std::max(c.tl, c.th) + 10;
        int& direction = driftDirection_[i];
        if (c.measured + direction > high || c.measured + direction < low) direction = -direction;
        c.measured = std::clamp(c.measured + direction, low, high);

        const bool above = c.measured > c.th;
        const bool below = c.measured < c.tl;
        switch (c.mode) {
        case 5: // off above TH, on again below TL
        case 7:
            if (above)
                c.relay = RelayOff;
            else if (below)
                c.relay = RelayOn;
            break;
        case 6: // on above TH, off below TL
            if (above)
                c.relay = RelayOn;
            else if (below)
                c.relay = RelayOff;
            break;
        case 9:
            c.relay = c.measured < c.tl + 10 ? DewOn : DewOff;
            break;
        default:
            break;
        }
    }
}

void ControllerSimulator::setBehaviour(Behaviour behaviour) {
    const bool wasRefusing = behaviour_ == Behaviour::Refuse;
    behaviour_ = behaviour;
    if (!server_ || port_ == 0) return;
    if (behaviour == Behaviour::Refuse) {
        if (server_->isListening()) stopListeningButHoldPort();
    } else if (wasRefusing && !server_->isListening()) {
        if (!server_->listen(address_, port_)) errorString_ = server_->errorString();
        releasePort();
    }
}

namespace {
using B = ControllerSimulator::Behaviour;
struct BehaviourName {
    B behaviour;
    const char* name;
};
constexpr BehaviourName BehaviourNames[] = {
    {B::Normal, "normal"},
    {B::Pieces, "pieces"},
    {B::Slow, "slow"},
    {B::Garbage, "garbage"},
    {B::Short, "short"},
    {B::Long, "long"},
    {B::CloseAfterAnswer, "close-after"},
    {B::CloseMidFrame, "close-mid"},
    {B::Reset, "reset"},
    {B::Silent, "silent"},
    {B::Refuse, "refuse"},
    {B::Flood, "flood"},
};
} // namespace

std::optional<ControllerSimulator::Behaviour>
ControllerSimulator::behaviourFromName(QStringView name) {
    for (const BehaviourName& b : BehaviourNames)
        if (name == QLatin1StringView(b.name)) return b.behaviour;
    return std::nullopt;
}

QStringList ControllerSimulator::behaviourNames() {
    QStringList names;
    for (const BehaviourName& b : BehaviourNames)
        names << QString::fromLatin1(b.name);
    return names;
}

void ControllerSimulator::closeAllClients() {
    const auto connections = connections_;
    for (SimConnection* c : connections)
        c->closeNow();
}

void ControllerSimulator::sendToAllClients(const QByteArray& bytes) {
    const auto connections = connections_;
    for (SimConnection* c : connections)
        c->send(bytes);
}

void ControllerSimulator::acceptConnection(qintptr descriptor) {
    connections_.append(new SimConnection(int(descriptor), this));
    Q_EMIT clientConnected();
}

// Splits the input into requests: STX, serial number, ETX. Bytes that do not start with STX,
// and a request cut at 255 bytes without its ETX, are reported as unmatched and dropped.
void ControllerSimulator::bytesArrived(SimConnection* connection) {
    const QPointer<SimConnection> guard(connection);
    while (guard && guard->isOpen() && !guard->input().isEmpty()) {
        QByteArray& input = guard->input();
        QByteArray raw;
        bool complete = false;
        if (input.front() != Stx) {
            const qsizetype stx = input.indexOf(Stx);
            raw = stx < 0 ? input : input.left(stx);
        } else if (const qsizetype etx = input.indexOf(Etx); etx >= 0 && etx < MaxRequestLength) {
            raw = input.left(etx + 1);
            complete = true;
        } else if (input.size() >= MaxRequestLength) {
            raw = input.left(MaxRequestLength);
        } else {
            break; // the rest of the request is still on its way
        }
        input.remove(0, raw.size());
        const bool matched = complete && raw.mid(1, raw.size() - 2) == serial_;
        Q_EMIT requestReceived(raw, matched);
        if (matched && guard && guard->isOpen()) answer(connection);
    }
}

void ControllerSimulator::peerHalfClosed(SimConnection* connection) {
    const QPointer<SimConnection> guard(connection);
    Q_EMIT clientHalfClosed();
    if (guard && closeOnHalfClose_) guard->closeAfterFlush();
}

void ControllerSimulator::connectionClosed(SimConnection* connection) {
    if (connections_.removeOne(connection)) Q_EMIT clientClosed();
}

QByteArray ControllerSimulator::answerBytes() const {
    return frameOverride_.isEmpty() ? statusFrame() : frameOverride_;
}

void ControllerSimulator::answer(SimConnection* connection) {
    const QByteArray frame = answerBytes();
    QByteArray sent;
    switch (behaviour_) {
    case Behaviour::Normal:
    case Behaviour::Refuse: // refusing concerns new connections; open ones are answered
        sent = frame;
        connection->send(sent);
        break;
    case Behaviour::Pieces:
        sent = frame;
        connection->sendInPieces(frame, pieceSize_, delayMs_);
        break;
    case Behaviour::Slow:
        sent = frame;
        QTimer::singleShot(delayMs_, connection, [connection, frame] { connection->send(frame); });
        break;
    case Behaviour::Garbage:
        // Printable, so that the operator can read it in the raw-frame box.
        sent.resize(garbageLength_);
        for (char& c : sent)
            c = char(random_.bounded(0x20, 0x7F));
        connection->send(sent);
        break;
    case Behaviour::Short:
        sent = frame.left(FrameLength - 1);
        connection->send(sent);
        break;
    case Behaviour::Long:
        sent = frame + frame.right(1);
        connection->send(sent);
        break;
    case Behaviour::CloseAfterAnswer:
        sent = frame;
        connection->send(sent);
        connection->closeAfterFlush();
        break;
    case Behaviour::CloseMidFrame:
        sent = frame.left(cutAt_);
        connection->send(sent);
        connection->closeAfterFlush();
        break;
    case Behaviour::Reset:
        connection->resetNow();
        break;
    case Behaviour::Silent:
        break;
    case Behaviour::Flood:
        sent = frame;
        connection->startFlood(frame, floodLimit_);
        break;
    }
    if (sent.isEmpty()) return;
    Q_EMIT answerSent(sent);
    if (drift_) driftStep();
}

} // namespace kpw
