// SPDX-License-Identifier: GPL-3.0-or-later
#include "desk_glue.h"

#include "convert.h"
#include "session.h"

namespace kpw {

namespace {

// The frame's colours are stored blue-green-red.
quint32 rgbOf(Color color) {
    // The lowest byte moves to the top of the 24 bits and the third to the bottom, while green
    // stays: 0x0000FF comes out as 0xFF0000. Bits above those 24 are dropped.
    const quint32 v = color.value;
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// Where fieldNumber() gives nothing the result is empty too, so a missing number stays distinct
// from 0.
std::optional<double> number(const QString& text) {
    const std::optional<int> n = fieldNumber(text);
    return n ? std::optional<double>(*n) : std::nullopt;
}

} // namespace

DeskReading deskReading(const AcceptedFrame& frame) {
    DeskReading r;
    const ChannelFields& f = frame.fields;
    for (int i = 0; i < DeskChannelCount; ++i) {
        DeskChannel& c = r.channels[size_t(i)];
        c.measuredText = f.eot[size_t(i)].text;
        c.measuredRgb = rgbOf(f.eot[size_t(i)].color);
        c.lowText = f.etd[size_t(i)].text;
        c.highText = f.etg[size_t(i)].text;
        c.modeText = f.etp[size_t(i)].text;
        c.relayText = f.esp[size_t(i)].text;
        // Parsed from the texts copied above, so these lines must come after them; the text is
        // kept even where it yields no number.
        c.measured = number(c.measuredText);
        c.low = number(c.lowText);
        c.high = number(c.highText);
        c.overTemperature = frame.verdict.overTemperature[size_t(i)];
    }
    r.dew = frame.verdict.dew;
    r.time = frame.clock.dateTime;
    return r;
}

QList<DeskControllerConfig> deskControllers(const ServiceConfig& config, int periodMs) {
    QList<DeskControllerConfig> out;
    for (const ControllerConfig& c : config.controllers) {
        DeskControllerConfig d;
        d.name = c.name;
        // Milliseconds round up to whole seconds, so 1500 becomes 2 and 1 becomes 1, not 0;
        // without an override, 5 minutes give 300.
        d.pollSeconds = periodMs > 0 ? (periodMs + 999) / 1000 : c.pollMinutes * 60;
        d.delayMinutes = c.alarmDelayMinutes;
        d.hysteresisC = c.hysteresisC;
        d.channelDelayMinutes = c.channelAlarmDelayMinutes;
        d.channelHysteresisC = c.channelHysteresisC;
        for (const ControllerLabel& l : c.labels)
            d.labels.append({l.name, l.value});
        out.append(d);
    }
    return out;
}

} // namespace kpw
