#include "monitor.h"

#include "convert.h"
#include "decode.h"
#include "process.h"

namespace kpw {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr int MaxRequestBytes = 255;

const QString LostLinkTimeout = QStringLiteral("Utracono połączenie #1#");
const QString LostLinkError = QStringLiteral("Utracono połączenie #2#");

} // namespace

Monitor::Monitor(MonitorView& view, History& history, ErrorReport report, QObject* parent)
    : QObject(parent), view_(view), history_(history), report_(std::move(report)) {
    LTCPComponent1.setObjectName(QStringLiteral("LTCPComponent1"));
    IdIcmpClient1.setObjectName(QStringLiteral("IdIcmpClient1"));
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer3.setObjectName(QStringLiteral("Timer3"));
    Timer1.setInterval(int(MillisecondsPerMinute));
    Timer2.setInterval(WatchdogPeriodMs);
    Timer3.setInterval(LampLitMs);

    connectGuarded(&LTCPComponent1, &TcpClientComponent::connected, this, report_,
                   [this] { LTCPComponent1Connect(); });
    connectGuarded(&LTCPComponent1, &TcpClientComponent::disconnected, this, report_,
                   [this] { LTCPComponent1Disconnect(); });
    connectGuarded(&LTCPComponent1, &TcpClientComponent::error, this, report_,
                   [this](const QString& message) { LTCPComponent1Error(message); });
    connectGuarded(&LTCPComponent1, &TcpClientComponent::received, this, report_,
                   [this] { LTCPComponent1Receive(); });
    connectGuarded(&Timer1, &QTimer::timeout, this, report_, [this] { Timer1Timer(); });
    connectGuarded(&Timer2, &QTimer::timeout, this, report_, [this] { Timer2Timer(); });
    connectGuarded(&IdIcmpClient1, &IcmpEchoClient::echoFinished, this, report_,
                   [this](EchoOutcome outcome) { IdIcmpClient1Reply(outcome); });
    connectGuarded(&Timer3, &QTimer::timeout, this, report_, [this] { Timer3Timer(); });

    // Wired after the handlers, so each comes once its handler has run.
    connect(&LTCPComponent1, &TcpClientComponent::connected, this, &Monitor::linkConnected);
    connect(&LTCPComponent1, &TcpClientComponent::error, this, &Monitor::linkError);
    connect(&LTCPComponent1, &TcpClientComponent::disconnected, this, &Monitor::linkDisconnected);
    connect(&LTCPComponent1, &TcpClientComponent::received, this, &Monitor::dataReceived);
}

void Monitor::setPeriodsForTesting(double msPerMinute, int watchdogMs, int lampMs) {
    msPerMinute_ = msPerMinute;
    Timer2.setInterval(watchdogMs);
    Timer3.setInterval(lampMs);
}

void Monitor::setTimeLimitsForTest(int connectMs, int closeMs) {
    LTCPComponent1.setTimeLimitsForTest(connectMs, closeMs);
}

void Monitor::setEchoTimeoutForTest(int ms) {
    IdIcmpClient1.setReceiveTimeoutForTest(ms);
}

void Monitor::ShowConnectedLook() {
    view_.setConnectCaption(QStringLiteral("Rozłącz"));
    view_.setStatusColor(clGreen);
    view_.setStatusCaption(QStringLiteral("Połączono"));
}

void Monitor::ShowDisconnectedLook() {
    view_.setConnectCaption(QStringLiteral("Połącz"));
    view_.setStatusColor(clRed);
    view_.setStatusCaption(QStringLiteral("Rozłączono"));
}

void Monitor::ConnectToController() {
    LTCPComponent1.Host = view_.ipText();
    const QString portText = view_.portText();
    const int port = StrToInt(portText);
    // A port outside 0..65535 is refused rather than wrapped to some other port.
    if (port < 0 || port > 65535)
        throw ConversionError(
            QStringLiteral("\"%1\" is not a valid port number (0 to 65535)").arg(portText));
    LTCPComponent1.Port = quint16(port);
    // A new connection learns afresh whether the echo gets through on its path.
    echoAnswered_ = false;
    LTCPComponent1.Connect();
}

void Monitor::PolaczClick() {
    if (LTCPComponent1.Connected()) {
        LTCPComponent1.Disconnect(false);
        view_.setPollingTicked(false);
        Timer1.stop();
        // The operator closed the link on purpose: no later "lost link" line for it.
        Timer2.stop();
        watchdogStoppedByLoss_ = false;
        return;
    }
    ConnectToController();
}

QByteArray Monitor::statusRequest(const QString& serial) {
    QByteArray request;
    request.reserve(MaxRequestBytes + 1);
    request.append(STX);
    request.append(serial.toUtf8().left(MaxRequestBytes));
    request.append(ETX);
    return request.left(MaxRequestBytes);
}

void Monitor::SendStatusRequest() {
    view_.clearRamka();
    LTCPComponent1.SendMessage(statusRequest(view_.serialText()));
}

void Monitor::SprawdzClick() {
    if (LTCPComponent1.Connected())
        SendStatusRequest();
    else
        view_.showErrorBox(QStringLiteral("Błąd! Nie można nawiązać połączenia!"));
}

void Monitor::LTCPComponent1Connect() {
    ShowConnectedLook();
    watchdogStoppedByLoss_ = false;
    echoAnswered_ = false;
    if (!Timer2.isActive()) Timer2.start();
}

void Monitor::LTCPComponent1Disconnect() {
    ShowDisconnectedLook();
    ResetChannelDisplay(view_.channels());
    view_.channelsShown();
}

void Monitor::LTCPComponent1Error(const QString&) {
    if (view_.pollingTicked()) {
        history_.AppendAlarmLog(QStringLiteral("Nie można nawiązać połączenia #1#"));
        LTCPComponent1.Disconnect(false);
        return;
    }
    view_.showErrorBox(QStringLiteral("Nie można nawiązać połączenia #2#"));
}

void Monitor::LTCPComponent1Receive() {
    handleReceived(LTCPComponent1.GetMessage());
}

void Monitor::handleReceived(const QByteArray& data) {
    history_.takeClockReading();
    startTimer3();
    // The controller speaks single-byte characters: one byte is one character.
    view_.insertIntoRamka(QString::fromLatin1(data));
    const QString frame = frameText(view_.ramkaText());
    ShowConnectedLook();
    // The connected look is back after a link loss. Where an echo has been answered on this
    // connection the echo works on this path and the loss was real: watch the link again, so
    // that the next loss is reported like the first. Where none has been (a path that drops
    // ICMP but carries TCP), the watchdog stays off until the next connect callback, or every
    // answer would bring another lost-link line and empty fields 15 s later.
    if (watchdogStoppedByLoss_ && echoAnswered_) {
        watchdogStoppedByLoss_ = false;
        Timer2.start();
    }
    // The call that announces the controller's close brings nothing new: the frame in Ramka
    // has been handled already and is not decoded a second time.
    if (data.isEmpty() || !isStatusFrame(frame)) return;
    ChannelFields& fields = view_.channels();
    // Shown however the frame ends: a frame that raises leaves the fields as far as it got.
    const struct Shown {
        MonitorView& view;
        ~Shown() { view.channelsShown(); }
    } shown{view_};
    processStatusFrame(
        frame, fields, [this](const QString& message) { history_.AppendAlarmLog(message); },
        [this, &fields] { history_.AppendTemperatureRecord(fields); });
}

void Monitor::CheckBox1Change() {
    // The tick always shows whether polling runs: clearing it stops polling, ticking it
    // starts polling while connected and is undone while not.
    if (!view_.pollingTicked()) {
        Timer1.stop();
        return;
    }
    if (!LTCPComponent1.Connected()) {
        view_.setPollingTicked(false);
        return;
    }
    if (Timer1.isActive()) return;
    int interval = 0;
    try {
        interval = StrToInt(FloatToStr(StrToFloat(view_.czasText()) * msPerMinute_));
        if (interval <= 0)
            throw ConversionError(QStringLiteral("\"%1\" is an invalid integer").arg(interval));
    } catch (const ConversionError&) {
        view_.setPollingTicked(false);
        throw;
    }
    Timer1.setInterval(interval);
    Timer1.start();
}

void Monitor::Timer1Timer() {
    if (LTCPComponent1.Connected()) {
        SendStatusRequest();
        return;
    }
    // An attempt still pending fails with its own line before the new one replaces it.
    LTCPComponent1.failPendingAttempt();
    ConnectToController();
}

void Monitor::linkLoss(const QString& text) {
    Timer2.stop();
    watchdogStoppedByLoss_ = true;
    ShowDisconnectedLook();
    ResetChannelDisplay(view_.channels());
    view_.channelsShown();
    history_.AppendAlarmLog(text);
}

// Starts the echo and returns: its outcome comes later as IdIcmpClient1Reply, so the window
// keeps working while it waits. A tick while an echo still waits starts none.
void Monitor::Timer2Timer() {
    if (IdIcmpClient1.pending()) return;
    IdIcmpClient1.setHost(view_.ipText());
    IdIcmpClient1.startEcho();
}

void Monitor::IdIcmpClient1Reply(EchoOutcome outcome) {
    if (outcome == EchoOutcome::Reply) echoAnswered_ = true;
    // A watchdog stopped while its echo waited ("Rozłącz") reports nothing for that echo.
    if (!Timer2.isActive()) return;
    switch (outcome) {
    case EchoOutcome::Reply:
    case EchoOutcome::OtherIcmp:
        return;
    case EchoOutcome::Timeout:
        try {
            linkLoss(LostLinkTimeout);
        } catch (const std::exception&) {
            linkLoss(LostLinkError);
        }
        return;
    case EchoOutcome::Error:
        linkLoss(LostLinkError);
        return;
    }
}

void Monitor::startTimer3() {
    if (Timer3.isActive()) return;
    Timer3.start();
    Timer3StartTimer();
}

void Monitor::Timer3StartTimer() {
    view_.setLampVisible(true);
}

void Monitor::Timer3Timer() {
    view_.setLampVisible(false);
    Timer3.stop();
}

} // namespace kpw
