// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the KPW58 controller: listens on loopback, answers each status request with a
// 72-byte status frame and can be told to misbehave the ways a real network device does.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kpw {

// What one of the five channels K1..K5 reports. Values the mode does not use are sent as "---".
struct ChannelState {
    int mode = 5;
    int th = 30;
    int tl = 20;
    int measured = 25;
    QByteArray relay = "WL ";
};

class SimConnection;

class ControllerSimulator : public QObject {
    Q_OBJECT

  public:
    enum class Behaviour {
        Normal,           // answer each request with one status frame at once
        Pieces,           // answer in pieceSize()-byte pieces, delayMs() apart
        Slow,             // answer after delayMs()
        Garbage,          // answer garbageLength() random bytes
        Short,            // answer the first 71 bytes of the frame
        Long,             // answer the frame plus one byte (73 bytes)
        CloseAfterAnswer, // answer, then close the connection
        CloseMidFrame,    // send the first cutAt() bytes of the frame, then close
        Reset,            // abort the connection with a TCP reset instead of answering
        Silent,           // never answer
        Refuse,           // stop listening: new connections are refused, the port kept bound
        Flood,            // send frames without pause until floodLimit() bytes or the client goes
    };
    Q_ENUM(Behaviour)

    static constexpr int FrameLength = 72;
    static constexpr int ChannelCount = 5;
    static constexpr int MaxRequestLength = 255;

    explicit ControllerSimulator(QObject* parent = nullptr);
    ~ControllerSimulator() override;

    // Port 0 picks any free port; port() tells which one was taken.
    bool listen(quint16 port = 0,
                const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    // Stops listening and closes every connection.
    void close();
    bool isListening() const;
    quint16 port() const { return port_; }
    QHostAddress address() const { return address_; }
    QString errorString() const { return errorString_; }

    // Only requests carrying exactly these UTF-8 bytes between STX and ETX are answered.
    void setSerial(const QString& serial) { serial_ = serial.toUtf8(); }
    QString serial() const { return QString::fromUtf8(serial_); }

    // n is 1..5 (K1..K5); other numbers are ignored.
    void setChannel(int n, const ChannelState& state);
    ChannelState channel(int n) const;

    // Positions 1-6 and 72 are not read by the monitor; the header is cut or blank-padded to 6.
    void setHeader(const QByteArray& header) { header_ = header; }
    void setTrailer(char trailer) { trailer_ = trailer; }
    QByteArray statusFrame() const;

    // When not empty, these bytes are answered instead of the status frame.
    void setFrameOverride(const QByteArray& bytes) { frameOverride_ = bytes; }
    QByteArray frameOverride() const { return frameOverride_; }

    // With drift on, every answer moves each Pt100 channel's temperature one degree and lets its
    // relay follow the mode, so that a polling operator sees the values change.
    void setDrift(bool on) { drift_ = on; }
    bool drift() const { return drift_; }
    void driftStep();

    void setBehaviour(Behaviour behaviour);
    Behaviour behaviour() const { return behaviour_; }
    static std::optional<Behaviour> behaviourFromName(QStringView name);
    static QStringList behaviourNames();

    void setPieceSize(int bytes) { pieceSize_ = qMax(1, bytes); }
    int pieceSize() const { return pieceSize_; }
    void setDelayMs(int ms) { delayMs_ = qMax(0, ms); }
    int delayMs() const { return delayMs_; }
    void setGarbageLength(int bytes) { garbageLength_ = qMax(0, bytes); }
    int garbageLength() const { return garbageLength_; }
    void setCutAt(int bytes) { cutAt_ = qMax(0, bytes); }
    int cutAt() const { return cutAt_; }
    void setFloodLimit(qint64 bytes) { floodLimit_ = qMax<qint64>(0, bytes); }
    qint64 floodLimit() const { return floodLimit_; }

    // A real controller closes its side when the client shuts its sending side; that is what
    // completes the client's orderly disconnect. Off, the connection stays half open.
    void setCloseOnClientHalfClose(bool on) { closeOnHalfClose_ = on; }
    bool closeOnClientHalfClose() const { return closeOnHalfClose_; }

    int clientCount() const { return int(connections_.size()); }
    void closeAllClients();
    // Unsolicited bytes to every open connection (data the client did not ask for).
    void sendToAllClients(const QByteArray& bytes);

  Q_SIGNALS:
    void clientConnected();
    void requestReceived(const QByteArray& raw, bool matched);
    void answerSent(const QByteArray& bytes);
    void clientHalfClosed();
    void clientClosed();

  private:
    friend class SimConnection;

    void acceptConnection(qintptr descriptor);
    void bytesArrived(SimConnection* connection);
    void peerHalfClosed(SimConnection* connection);
    void connectionClosed(SimConnection* connection);
    void answer(SimConnection* connection);
    QByteArray answerBytes() const;
    void stopListeningButHoldPort();
    void releasePort();

    std::unique_ptr<QTcpServer> server_;
    // While refusing: the port bound without listening, so that no other socket takes it.
    std::unique_ptr<QTcpSocket> held_;
    QList<SimConnection*> connections_;
    QHostAddress address_{QHostAddress::LocalHost};
    quint16 port_ = 0;
    QString errorString_;

    QByteArray serial_ = "12345";
    std::array<ChannelState, ChannelCount> channels_;
    std::array<int, ChannelCount> driftDirection_{1, -1, 1, -1, 1};
    QByteArray header_ = "KPW58:";
    char trailer_ = '#';
    QByteArray frameOverride_;
    bool drift_ = false;

    Behaviour behaviour_ = Behaviour::Normal;
    int pieceSize_ = 40;
    int delayMs_ = 50;
    int garbageLength_ = FrameLength;
    int cutAt_ = 40;
    qint64 floodLimit_ = 4 * 1024 * 1024;
    bool closeOnHalfClose_ = true;
    QRandomGenerator random_{58};
};

} // namespace kpw
