// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58-sim: a KPW58 controller on loopback, for trying the monitor without hardware.
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <array>
#include <cstdlib>

namespace {

// A slow answer the operator can notice, unless --delay says otherwise.
constexpr int SlowAnswerDelayMs = 2000;

using kpw::ControllerSimulator;

// One stream serves the startup line and the activity handlers, so their lines stay in order. It
// is built on first use, and callers end each line with Qt::endl, which flushes it, so a program
// reading through a pipe sees the line at once.
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// Since it never returns, callers can use a value right after the check that guards it. std::exit
// skips the destructors of main's locals, so nothing that must be cleaned up there may rely on
// them.
[[noreturn]] void fail(const QString& message) {
    QTextStream(stderr) << "kpw58-sim: " << message << Qt::endl;
    std::exit(2);
}

// Surrounding spaces are dropped, so "1, 2" works in a list. Empty text, fractions and numbers too
// large for an int all end the program; option is the name without its dashes, used only in the
// message.
int toInt(const QString& text, const QString& option) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) fail(QStringLiteral("--%1: \"%2\" is not a whole number").arg(option, text));
    return value;
}

// "a,b,c,d,e": one value for each channel K1..K5.
QStringList fiveValues(const QCommandLineParser& parser, const QString& option) {
    // Empty parts are kept by split(), so "1,,3,4,5" still counts as five values; the empty second
    // one is then refused by toInt() for the numeric options.
    const QStringList values = parser.value(option).split(u',');
    if (values.size() != ControllerSimulator::ChannelCount)
        fail(QStringLiteral("--%1 needs five comma-separated values, K1 to K5").arg(option));
    return values;
}

// Reads all five states first, changes only the fields whose options were given, and writes them
// back, so a field without an option keeps the value the simulator already had. Channels are
// numbered from 1 in the simulator and from 0 in the array.
void applyChannelOptions(const QCommandLineParser& parser, ControllerSimulator& simulator) {
    std::array<kpw::ChannelState, ControllerSimulator::ChannelCount> channels;
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i] = simulator.channel(int(i) + 1);

    if (parser.isSet(QStringLiteral("mode"))) {
        const QString digits = parser.value(QStringLiteral("mode"));
        if (digits.size() != ControllerSimulator::ChannelCount)
            fail(QStringLiteral("--mode needs five digits, K1 to K5"));
        // Digits go to the channels by position: "55189" gives K1 and K2 mode 5, K3 mode 1, K4
        // mode 8 and K5 mode 9.
        for (size_t i = 0; i < channels.size(); ++i) {
            const QChar digit = digits[qsizetype(i)];
            if (digit < u'0' || digit > u'9') fail(QStringLiteral("--mode needs digits 0 to 9"));
            channels[i].mode = digit.unicode() - u'0';
        }
    }
    // The member pointer lets the same parsing fill th, tl or measured; an option that was not
    // given leaves its field untouched.
    const auto setNumbers = [&](const QString& option, int kpw::ChannelState::*member) {
        if (!parser.isSet(option)) return;
        const QStringList values = fiveValues(parser, option);
        for (size_t i = 0; i < channels.size(); ++i)
            channels[i].*member = toInt(values[qsizetype(i)], option);
    };
    setNumbers(QStringLiteral("th"), &kpw::ChannelState::th);
    setNumbers(QStringLiteral("tl"), &kpw::ChannelState::tl);
    setNumbers(QStringLiteral("temp"), &kpw::ChannelState::measured);
    if (parser.isSet(QStringLiteral("relay"))) {
        const QStringList values = fiveValues(parser, QStringLiteral("relay"));
        // Taken without trimming, because the trailing space in a text such as "WL " is part of
        // the relay state.
        for (size_t i = 0; i < channels.size(); ++i)
            channels[i].relay = values[qsizetype(i)].toLatin1();
    }
    for (size_t i = 0; i < channels.size(); ++i)
        simulator.setChannel(int(i) + 1, channels[i]);
}

// The connections last until the simulator or context is destroyed, whichever comes first. The
// handlers capture nothing and write only to out(), so they hold no reference that could go stale.
void logActivity(ControllerSimulator& simulator, QObject* context) {
    QObject::connect(&simulator, &ControllerSimulator::clientConnected, context,
                     [] { out() << "client connected" << Qt::endl; });
    QObject::connect(&simulator, &ControllerSimulator::clientHalfClosed, context,
                     [] { out() << "client shut its sending side" << Qt::endl; });
    QObject::connect(&simulator, &ControllerSimulator::clientClosed, context,
                     [] { out() << "connection closed" << Qt::endl; });
    // Shown in hex because a request is framed by STX and ETX, control characters that would not
    // be visible as text.
    QObject::connect(&simulator, &ControllerSimulator::requestReceived, context,
                     [](const QByteArray& raw, bool matched) {
                         out() << "request " << raw.toHex(' ')
                               << (matched ? " (serial matches)" : " (not answered)") << Qt::endl;
                     });
    QObject::connect(&simulator, &ControllerSimulator::answerSent, context,
                     [](const QByteArray& bytes) {
                         out() << "answer " << bytes.size()
                               << " bytes: " << QString::fromLatin1(bytes) << Qt::endl;
                     });
}

} // namespace

// Options are parsed and checked before the port is opened, so a bad value ends the program
// without a listening line ever appearing. Once that line is out, the event loop does the rest.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kpw58-sim"));

    // The same list feeds the --behaviour help text and the error for an unknown name, so the two
    // cannot differ.
    const QString behaviours = ControllerSimulator::behaviourNames().join(u'|');
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates a KPW58 temperature relay controller: answers each status "
                       "request (STX, serial number, ETX) with a 72-byte status frame."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"),
         QStringLiteral("TCP port to listen on; 0 (the default) picks a free one."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("serial"),
         QStringLiteral("Serial number that is answered (default 12345)."), QStringLiteral("S"),
         QStringLiteral("12345")},
        {QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
         QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("mode"), QStringLiteral("Mode digits of K1..K5, e.g. 55189."),
         QStringLiteral("DIGITS")},
        {QStringLiteral("th"), QStringLiteral("Upper thresholds TH of K1..K5."),
         QStringLiteral("a,b,c,d,e")},
        {QStringLiteral("tl"), QStringLiteral("Lower thresholds TL of K1..K5."),
         QStringLiteral("a,b,c,d,e")},
        {QStringLiteral("temp"), QStringLiteral("Measured temperatures of K1..K5."),
         QStringLiteral("a,b,c,d,e")},
        {QStringLiteral("relay"),
         QStringLiteral("Relay states of K1..K5, three characters each, "
                        "e.g. \"WL ,WYL,WYL,WYL,RWL\"."),
         QStringLiteral("a,b,c,d,e")},
        {QStringLiteral("drift"),
         QStringLiteral("Move the Pt100 temperatures after each answer (the default).")},
        {QStringLiteral("no-drift"), QStringLiteral("Keep the temperatures as they are.")},
        {QStringLiteral("behaviour"), QStringLiteral("How to answer: %1.").arg(behaviours),
         QStringLiteral("NAME"), QStringLiteral("normal")},
        {QStringLiteral("piece"),
         QStringLiteral("Piece size for pieces, bytes sent before closing for close-mid, "
                        "length of the garbage answer."),
         QStringLiteral("N")},
        {QStringLiteral("delay"),
         QStringLiteral("Milliseconds between pieces, or before a slow answer."),
         QStringLiteral("MS")},
        {QStringLiteral("flood-limit"), QStringLiteral("Bytes that flood sends before it stops."),
         QStringLiteral("BYTES")},
    });
    // Handles --help and unknown options by itself, ending the program there, so it has to follow
    // the last added option.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        fail(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    // Drift is on unless --no-drift is given, so --drift changes nothing by itself and matters
    // only for this conflict.
    if (parser.isSet(QStringLiteral("drift")) && parser.isSet(QStringLiteral("no-drift")))
        fail(QStringLiteral("--drift and --no-drift exclude each other"));

    ControllerSimulator simulator;
    simulator.setSerial(parser.value(QStringLiteral("serial")));
    simulator.setDrift(!parser.isSet(QStringLiteral("no-drift")));
    applyChannelOptions(parser, simulator);

    const auto behaviour =
        ControllerSimulator::behaviourFromName(parser.value(QStringLiteral("behaviour")));
    // This check must stay ahead of the places below that dereference behaviour.
    if (!behaviour) fail(QStringLiteral("unknown behaviour; one of ") + behaviours);
    if (parser.isSet(QStringLiteral("piece"))) {
        // One number sets all three lengths, whichever behaviour was chosen.
        const int n = toInt(parser.value(QStringLiteral("piece")), QStringLiteral("piece"));
        simulator.setPieceSize(n);
        simulator.setCutAt(n);
        simulator.setGarbageLength(n);
    }
    // Has to come before --delay is read, so that an explicit value wins: slow alone waits 2000
    // ms, slow with --delay 500 waits 500.
    if (*behaviour == ControllerSimulator::Behaviour::Slow) simulator.setDelayMs(SlowAnswerDelayMs);
    if (parser.isSet(QStringLiteral("delay")))
        simulator.setDelayMs(toInt(parser.value(QStringLiteral("delay")), QStringLiteral("delay")));
    if (parser.isSet(QStringLiteral("flood-limit"))) {
        simulator.setFloodLimit(
            toInt(parser.value(QStringLiteral("flood-limit")), QStringLiteral("flood-limit")));
    }

    // Only a literal IP address is parsed; no name is looked up, so "localhost" ends up null and
    // is refused.
    const QHostAddress address(parser.value(QStringLiteral("listen")));
    if (address.isNull()) fail(QStringLiteral("--listen: not an IP address"));
    const int port = toInt(parser.value(QStringLiteral("port")), QStringLiteral("port"));
    // Checked before the cast to quint16, which would turn 65536 into 0 and so quietly ask for a
    // free port.
    if (port < 0 || port > 65535) fail(QStringLiteral("--port must be 0 to 65535"));
    if (!simulator.listen(quint16(port), address)) {
        fail(QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(address.toString())
                 .arg(port)
                 .arg(simulator.errorString()));
    }
    simulator.setBehaviour(*behaviour);
    logActivity(simulator, &app);

    // Prints the port actually taken, not the one asked for, which is what makes --port 0 usable.
    // The tests' SimulatorSays pattern reads the digits after the address, so a change to this
    // wording must be matched there.
    out() << "KPW58 simulator listening on " << address.toString() << ':' << simulator.port()
          << ", serial " << simulator.serial() << Qt::endl;
    return app.exec();
}
