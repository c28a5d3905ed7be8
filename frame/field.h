// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace kpw {

// Colours as the controller display stores them: 0x00BBGGRR, blue in the high byte. A type of
// its own, so that a test that compares two colours can name them; it reads and computes as
// the number.
struct Color {
    quint32 value = 0;
    constexpr Color(quint32 number = 0) : value(number) {}
    constexpr operator quint32() const { return value; }
};

inline constexpr Color clRed = 0x0000FF;
inline constexpr Color clGreen = 0x008000;
inline constexpr Color clLime = 0x00FF00;
inline constexpr Color clYellow = 0x00FFFF;
inline constexpr Color clAqua = 0xFFFF00;
inline constexpr Color clSilver = 0xC0C0C0;
inline constexpr Color clMaroon = 0x000080;
inline constexpr Color clWhite = 0xFFFFFF;
inline constexpr Color ThresholdBlue = 0xFF8080;

// The channels and their quantities: one vocabulary for the decoder, the window's layout, the
// chart and the tests. Five channels K1..K5 (index 0 = K1), each with six quantities, in the
// order of the fields of ChannelFields.
inline constexpr int ChannelCount = 5;
enum class Quantity { Th, Tl, Mode, Measured, Relay, Sensor };
inline constexpr int QuantityCount = 6;
inline constexpr std::array<Quantity, QuantityCount> Quantities = {
    Quantity::Th,       Quantity::Tl,    Quantity::Mode,
    Quantity::Measured, Quantity::Relay, Quantity::Sensor};
// The quantities' short names, as the group boxes and the temperature log's columns say them.
inline constexpr std::array<const char*, QuantityCount> QuantityNames = {
    "TH", "TL", "tryb", "temperatura", "przekaźnik", "czujnik"};
inline QString quantityName(Quantity quantity) {
    return QString::fromUtf8(QuantityNames[size_t(quantity)]);
}
// The channel's name as the window and the alarm lines write it: "K1".."K5".
inline QString channelName(int channel) {
    return QStringLiteral("K%1").arg(channel + 1);
}

// The relay texts the program knows, compared whole: relay on (the trailing blank belongs to
// the text), relay off, relay on in mode 9. Every other relay text is shown as it comes.
inline const QString RelayOn = QStringLiteral("WL ");
inline const QString RelayOff = QStringLiteral("WYL");
inline const QString RelayOnMode9 = QStringLiteral("RWL");
// The mode in which a relay that is on means dew (K5) or over-temperature (K1..K4).
inline const QString DewModeText = QStringLiteral("9");
// Whether a relay text says the relay is on; none for a text the program does not know.
inline std::optional<bool> relayIsOn(const QString& relay) {
    if (relay == RelayOn || relay == RelayOnMode9) return true;
    if (relay == RelayOff) return false;
    return std::nullopt;
}

// One channel field: the text it shows and its colour.
struct FieldValue {
    QString text;
    Color color;

    bool operator==(const FieldValue&) const = default;
};

// The five fields of one quantity, K1..K5 (index 0 = K1).
using FieldGroup = std::array<FieldValue, ChannelCount>;

inline FieldGroup fieldGroup(Color color) {
    FieldGroup group;
    for (FieldValue& field : group)
        field.color = color;
    return group;
}

// The thirty channel fields of one controller: the home of a decoded frame, a plain value.
// Starts as the main window starts: empty texts on the starting colours.
struct ChannelFields {
    FieldGroup etg = fieldGroup(ThresholdBlue); // upper threshold TH
    FieldGroup etd = fieldGroup(ThresholdBlue); // lower threshold TL (etdk4 for K4)
    FieldGroup etp = fieldGroup(clSilver);      // mode
    FieldGroup eot = fieldGroup(clLime);        // measured temperature
    FieldGroup esp = fieldGroup(clSilver);      // relay state
    FieldGroup ercz = fieldGroup(clSilver);     // sensor kind

    FieldGroup& group(Quantity quantity);
    const FieldGroup& group(Quantity quantity) const {
        return const_cast<ChannelFields*>(this)->group(quantity);
    }
    FieldValue& at(Quantity quantity, int channel) { return group(quantity)[size_t(channel)]; }
    const FieldValue& at(Quantity quantity, int channel) const {
        return group(quantity)[size_t(channel)];
    }

    bool operator==(const ChannelFields&) const = default;
};

inline FieldGroup& ChannelFields::group(Quantity quantity) {
    switch (quantity) {
    case Quantity::Th:
        return etg;
    case Quantity::Tl:
        return etd;
    case Quantity::Mode:
        return etp;
    case Quantity::Measured:
        return eot;
    case Quantity::Relay:
        return esp;
    case Quantity::Sensor:
        break;
    }
    return ercz;
}

} // namespace kpw
