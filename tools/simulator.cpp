#include "simulator.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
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
        : QTcpServer(parent), m_onIncoming(std::move(onIncoming)) {}

  protected:
    void incomingConnection(qintptr descriptor) override { m_onIncoming(descriptor); }

  private:
    std::function<void(qintptr)> m_onIncoming;
};

} // namespace

// One accepted connection on a non-blocking socket, with its input buffer and pending output.
class SimConnection : public QObject {
  public:
    SimConnection(int fd, ControllerSimulator* simulator)
        : QObject(simulator), m_fd(fd), m_simulator(simulator) {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        m_writeNotifier->setEnabled(false);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &SimConnection::onReadable);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &SimConnection::onWritable);
        m_pieceTimer.setSingleShot(true);
        m_pieceTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_pieceTimer, &QTimer::timeout, this, &SimConnection::sendNextPiece);
    }
    ~SimConnection() override { shutDown(false); }

    bool isOpen() const { return m_fd >= 0; }
    QByteArray& input() { return m_input; }

    void send(const QByteArray& bytes) {
        if (!isOpen() || bytes.isEmpty()) return;
        m_output += bytes;
        flush();
    }

    // The first piece goes at once, each further one after a pause; answers to later requests
    // queue behind, so pieces never overtake one another.
    void sendInPieces(const QByteArray& bytes, int pieceSize, int pauseMs) {
        m_pieced += bytes;
        m_pieceSize = pieceSize;
        m_pieceTimer.setInterval(pauseMs);
        if (!m_pieceTimer.isActive()) sendNextPiece();
    }

    // Closes as soon as everything queued has gone out.
    void closeAfterFlush() {
        m_closeWhenFlushed = true;
        flush();
    }

    void closeNow() { shutDown(true); }

    // Linger 0 makes close() send a reset instead of a FIN.
    void resetNow() {
        if (!isOpen()) return;
        const linger noLinger{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
        shutDown(true);
    }

    void startFlood(const QByteArray& unit, qint64 limit) {
        if (unit.isEmpty()) return;
        m_floodUnit = unit;
        m_floodLeft = limit;
        refillFlood();
        flush();
    }

    // The simulator is going away: close without calling back into it.
    void detach() { shutDown(false); }

  private:
    void onReadable() {
        char buffer[ReadChunk];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_input.append(buffer, n);
            m_simulator->bytesArrived(this);
        } else if (n == 0) {
            // The client shut its sending side: nothing more will come from it.
            m_readNotifier->setEnabled(false);
            m_floodLeft = 0;
            m_simulator->peerHalfClosed(this);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closeNow();
        }
    }

    void sendNextPiece() {
        send(m_pieced.left(m_pieceSize));
        m_pieced.remove(0, m_pieceSize);
        if (isOpen() && !m_pieced.isEmpty()) m_pieceTimer.start();
    }

    void onWritable() {
        refillFlood();
        flush();
    }

    void refillFlood() {
        if (m_floodLeft <= 0 || !m_output.isEmpty()) return;
        QByteArray chunk = m_floodUnit.repeated(FloodFramesPerFill);
        chunk.truncate(qMin<qint64>(chunk.size(), m_floodLeft));
        m_floodLeft -= chunk.size();
        m_output = chunk;
    }

    void flush() {
        while (isOpen() && !m_output.isEmpty()) {
            const ssize_t n =
                ::send(m_fd, m_output.constData(), size_t(m_output.size()), MSG_NOSIGNAL);
            if (n > 0) {
                m_output.remove(0, n);
                refillFlood();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            closeNow();
            return;
        }
        if (!isOpen()) return;
        m_writeNotifier->setEnabled(!m_output.isEmpty());
        if (m_output.isEmpty() && m_closeWhenFlushed) closeNow();
    }

    void shutDown(bool notify) {
        if (!isOpen()) return;
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        m_pieceTimer.stop();
        ::close(m_fd);
        m_fd = -1;
        m_output.clear();
        m_floodLeft = 0;
        if (notify) {
            m_simulator->connectionClosed(this);
            deleteLater();
        }
    }

    int m_fd;
    ControllerSimulator* m_simulator;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_input;
    QByteArray m_output;
    QByteArray m_pieced;
    int m_pieceSize = 1;
    QTimer m_pieceTimer;
    QByteArray m_floodUnit;
    qint64 m_floodLeft = 0;
    bool m_closeWhenFlushed = false;
};

// The default channels show every colour of the monitor: K1 a Pt100 reading within its
// thresholds, K2 one above TH, K3 a PTC channel with its relay off, K4 copying relay B and K5
// the dew channel with its relay on.
ControllerSimulator::ControllerSimulator(QObject* parent) : QObject(parent) {
    m_channels[0] = {5, 30, 20, 25, RelayOn};
    m_channels[1] = {5, 30, 20, 31, RelayOff};
    m_channels[2] = {1, 0, 0, 0, RelayOff};
    m_channels[3] = {8, 0, 0, 0, RelayOff};
    m_channels[4] = {9, 0, 5, 12, DewOn};
}

ControllerSimulator::~ControllerSimulator() {
    const auto connections = m_connections;
    m_connections.clear();
    for (SimConnection* c : connections) {
        c->detach();
        delete c;
    }
}

bool ControllerSimulator::listen(quint16 port, const QHostAddress& address) {
    if (!m_server) {
        m_server = std::make_unique<DescriptorServer>(
            nullptr, [this](qintptr descriptor) { acceptConnection(descriptor); });
    }
    m_server->close();
    m_address = address;
    if (!m_server->listen(address, port)) {
        m_errorString = m_server->errorString();
        return false;
    }
    m_port = m_server->serverPort();
    m_errorString.clear();
    if (m_behaviour == Behaviour::Refuse) m_server->close();
    return true;
}

void ControllerSimulator::close() {
    if (m_server) m_server->close();
    closeAllClients();
}

bool ControllerSimulator::isListening() const {
    return m_server && m_server->isListening();
}

void ControllerSimulator::setChannel(int n, const ChannelState& state) {
    if (n < 1 || n > ChannelCount) return;
    m_channels[size_t(n - 1)] = state;
}

ChannelState ControllerSimulator::channel(int n) const {
    if (n < 1 || n > ChannelCount) return {};
    return m_channels[size_t(n - 1)];
}

QByteArray ControllerSimulator::statusFrame() const {
    QByteArray frame = m_header.leftJustified(HeaderLength, ' ', true);
    for (const ChannelState& c : m_channels)
        frame += valueText(c.th, usesTh(c.mode));
    for (const ChannelState& c : m_channels)
        frame += valueText(c.tl, usesTl(c.mode));
    for (const ChannelState& c : m_channels)
        frame += (c.mode >= 0 && c.mode <= 9) ? char('0' + c.mode) : '?';
    for (const ChannelState& c : m_channels)
        frame += valueText(c.measured, usesMeasured(c.mode));
    for (const ChannelState& c : m_channels)
        frame += c.relay.leftJustified(3, ' ', true);
    frame += m_trailer;
    return frame;
}

void ControllerSimulator::driftStep() {
    for (size_t i = 0; i < m_channels.size(); ++i) {
        ChannelState& c = m_channels[i];
        if (!usesMeasured(c.mode)) continue;
        // Mode 9 has no TH: its reading wanders around TL, where the dew warning switches.
        const int low = (c.mode == 9 ? c.tl : std::min(c.tl, c.th)) - 10;
        const int high = c.mode == 9 ? c.tl + 15 : std::max(c.tl, c.th) + 10;
        int& direction = m_driftDirection[i];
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
    const bool wasRefusing = m_behaviour == Behaviour::Refuse;
    m_behaviour = behaviour;
    if (!m_server || m_port == 0) return;
    if (behaviour == Behaviour::Refuse) {
        m_server->close();
    } else if (wasRefusing && !m_server->isListening()) {
        if (!m_server->listen(m_address, m_port)) m_errorString = m_server->errorString();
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
    const auto connections = m_connections;
    for (SimConnection* c : connections)
        c->closeNow();
}

void ControllerSimulator::sendToAllClients(const QByteArray& bytes) {
    const auto connections = m_connections;
    for (SimConnection* c : connections)
        c->send(bytes);
}

void ControllerSimulator::acceptConnection(qintptr descriptor) {
    m_connections.append(new SimConnection(int(descriptor), this));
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
        const bool matched = complete && raw.mid(1, raw.size() - 2) == m_serial;
        Q_EMIT requestReceived(raw, matched);
        if (matched && guard && guard->isOpen()) answer(connection);
    }
}

void ControllerSimulator::peerHalfClosed(SimConnection* connection) {
    const QPointer<SimConnection> guard(connection);
    Q_EMIT clientHalfClosed();
    if (guard && m_closeOnHalfClose) guard->closeAfterFlush();
}

void ControllerSimulator::connectionClosed(SimConnection* connection) {
    if (m_connections.removeOne(connection)) Q_EMIT clientClosed();
}

QByteArray ControllerSimulator::answerBytes() const {
    return m_frameOverride.isEmpty() ? statusFrame() : m_frameOverride;
}

void ControllerSimulator::answer(SimConnection* connection) {
    const QByteArray frame = answerBytes();
    QByteArray sent;
    switch (m_behaviour) {
    case Behaviour::Normal:
    case Behaviour::Refuse: // refusing concerns new connections; open ones are answered
        sent = frame;
        connection->send(sent);
        break;
    case Behaviour::Pieces:
        sent = frame;
        connection->sendInPieces(frame, m_pieceSize, m_delayMs);
        break;
    case Behaviour::Slow:
        sent = frame;
        QTimer::singleShot(m_delayMs, connection, [connection, frame] { connection->send(frame); });
        break;
    case Behaviour::Garbage:
        // Printable, so that the operator can read it in the raw-frame box.
        sent.resize(m_garbageLength);
        for (char& c : sent)
            c = char(m_random.bounded(0x20, 0x7F));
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
        sent = frame.left(m_cutAt);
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
        connection->startFlood(frame, m_floodLimit);
        break;
    }
    if (sent.isEmpty()) return;
    Q_EMIT answerSent(sent);
    if (m_drift) driftStep();
}

} // namespace kpw
