// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_model.h"

#include <cstdio>

namespace model {

namespace {

// The frame: 72 single-byte characters; the collected text is looked at up to 255 of them.
constexpr std::size_t FrameLength = 72;
constexpr std::size_t FrameTextLimit = 255;

// 0-based offsets of the values of K1; the next channel's value follows directly.
constexpr std::size_t UpperAt = 6;
constexpr std::size_t LowerAt = 21;
constexpr std::size_t ModeAt = 36;
constexpr std::size_t MeasuredAt = 41;
constexpr std::size_t RelayAt = 56;

constexpr int K2 = 1;
constexpr int K5 = 4;

const Bytes NoValue = "---";
const Bytes RelayOff = "WYL";
const Bytes RelayOn = "WL ";
const Bytes RelayOnDew = "RWL";
const Bytes CopyB = "Copy B";

bool hasNoValue(const Bytes& text) {
    return text.find(NoValue) != Bytes::npos;
}

// Blanks and tabs, one sign, then decimal digits up to the end; anything else is 0.
int whole(const Bytes& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

bool isDigit(const Bytes& mode) {
    return mode.size() == 1 && mode[0] >= '0' && mode[0] <= '9';
}

// The sensor kind a mode digit names; mode 8 copies channel B and is handled by the caller.
Bytes kindOf(char mode) {
    switch (mode) {
    case '0':
        return NoValue;
    case '1':
    case '3':
    case '4':
        return "PTC";
    case '2':
        return "czas";
    default:
        return "Pt100"; // 5, 6, 7 and 9
    }
}

Bytes dateText(const Moment& m) {
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d/%02d", m.month, m.day, m.year % 100);
    return text;
}

Bytes timeText(const Moment& m) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", m.hour, m.minute, m.second);
    return text;
}

} // namespace

Bytes utf8(const Bytes& latin1) {
    Bytes out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Bytes recordField(const Bytes& utf8) {
    if (utf8.find_first_of(";\"\r\n") == Bytes::npos) return utf8;
    Bytes quoted = "\"";
    for (char c : utf8) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

Receiver::Receiver(const Moment& now) : now_(now) {
    // The window's colours at start; every field empty.
    for (int n = 0; n < 5; ++n) {
        display_[Upper][n].colour = LightBlue;
        display_[Lower][n].colour = LightBlue;
        display_[Mode][n].colour = Silver;
        display_[Measured][n].colour = Lime;
        display_[Relay][n].colour = Silver;
        display_[Kind][n].colour = Silver;
    }
}

Outcome Receiver::receive(const Bytes& data) {
    ramka_ += data;
    // The call that comes when the controller closes brings no data and decodes nothing.
    if (data.empty()) return {};
    const Bytes text = ramka_.substr(0, FrameTextLimit);
    if (text.size() != FrameLength) return {};
    return handleFrame(text);
}

Outcome Receiver::handleFrame(const Bytes& frame) {
    Display& d = display_;
    Outcome out;

    // The display is cleared: every text empty, the measured values lime, the relays silver,
    // the thresholds back to their light blue; modes and kinds keep their colour.
    for (int n = 0; n < 5; ++n) {
        for (auto& quantity : d)
            quantity[n].text.clear();
        d[Measured][n].colour = Lime;
        d[Relay][n].colour = Silver;
        d[Upper][n].colour = LightBlue;
        d[Lower][n].colour = LightBlue;
    }

    std::array<Bytes, 5> upper, mode, measured, relay;
    for (int n = 0; n < 5; ++n) {
        upper[n] = d[Upper][n].text = frame.substr(UpperAt + 3 * n, 3);
        d[Lower][n].text = frame.substr(LowerAt + 3 * n, 3);
        mode[n] = d[Mode][n].text = frame.substr(ModeAt + n, 1);
        measured[n] = d[Measured][n].text = frame.substr(MeasuredAt + 3 * n, 3);
        relay[n] = d[Relay][n].text = frame.substr(RelayAt + 3 * n, 3);
    }

    // The threshold mark comes first; what follows may overwrite it.
    std::array<bool, 5> noValue{}, over{};
    for (int n = 0; n < 5; ++n) {
        noValue[n] = hasNoValue(measured[n]) || hasNoValue(upper[n]);
        over[n] = !noValue[n] && whole(measured[n]) > whole(upper[n]);
        d[Measured][n].colour = noValue[n] ? Yellow : over[n] ? Red : Lime;
        d[Relay][n].colour = over[n] ? Red : Silver;
    }

    // The sensor kinds, K1 to K5. Mode 8 copies K2's kind as it stands at that moment: still
    // empty for K1 and for K2 itself. A mode that is not a digit ends the frame here.
    for (int n = 0; n < 5; ++n) {
        if (!isDigit(mode[n])) {
            out.error = "\"" + utf8(mode[n]) + "\" is an invalid integer";
            return out;
        }
        d[Kind][n].text =
            mode[n] == "8" ? (n <= K2 ? Bytes() : d[Kind][K2].text) : kindOf(mode[n][0]);
    }

    // The relay rules in their resulting form. K2's relay as it stands before the mode-8 copy.
    const auto alarmPosition = [&](int n) {
        return (mode[n] == "1" && relay[n] == RelayOff) ||
               ((mode[n] == "3" || mode[n] == "4") && relay[n] == RelayOn);
    };
    const std::uint32_t relayBColour = over[K2] || alarmPosition(K2) ? Red : Silver;
    for (int n = 0; n < 5; ++n) {
        const bool copiesB = mode[n] == "8" && n != K2;
        const Bytes shownRelay = copiesB ? relay[K2] : relay[n];
        const bool mode9On =
            n != K5 && ((mode[n] == "9" && shownRelay == RelayOn) || shownRelay == RelayOnDew);
        if (copiesB) {
            d[Kind][n].text = CopyB;
            d[Relay][n].text = shownRelay;
            d[Upper][n] = {NoValue, Aqua};
            d[Lower][n] = {NoValue, Aqua};
            d[Measured][n].text = NoValue;
        }
        if (mode9On) {
            d[Measured][n].colour = Red;
            d[Relay][n].colour = Red;
        } else if (copiesB) {
            d[Measured][n].colour = Lime;
            d[Relay][n].colour = relayBColour;
        } else if (over[n] || alarmPosition(n)) {
            d[Measured][n].colour = Red;
            d[Relay][n].colour = Red;
        }
    }

    // The alarms: dew on K5 first (its maroon hides a red K5), then one line per red reading.
    const Bytes stamp = "(" + dateText(now_) + ")(" + timeText(now_) + ")";
    const Bytes& relay5 = d[Relay][K5].text;
    if ((mode[K5] == "9" && relay5 == RelayOn) || relay5 == RelayOnDew) {
        d[Measured][K5].colour = Maroon;
        d[Relay][K5].colour = Maroon;
        out.alarmLog += stamp + "Możliwe powstawanie rosy\r\n";
    }
    for (int n = 0; n < 5; ++n) {
        if (d[Measured][n].colour == Red)
            out.alarmLog += stamp + "Przekroczona Temperatura - K" + char('1' + n) + "\r\n";
    }

    // The record: date, time, then TL, TH, reading, mode, kind and relay of K1 to K5.
    Bytes record = recordField(dateText(now_)) + ";" + recordField(timeText(now_));
    for (Quantity q : {Lower, Upper, Measured, Mode, Kind, Relay})
        for (int n = 0; n < 5; ++n)
            record += ";" + recordField(utf8(d[q][n].text));
    out.temperatureLog = record + "\r\n";
    return out;
}

} // namespace model
