// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace kpw {

// The seven help topics, in the order of their windows Form3 to Form9.
enum class HelpTopic {
    ControllerAddress,   // Form3 "Adres układu"
    ConnectionStatus,    // Form4 "Status połączenia"
    TemperatureSettings, // Form5 "Nastawy temperatury"
    TemperatureReading,  // Form6 "Odczyt temperatury"
    RelayModes,          // Form7 "Tryby pracy przekaźników"
    RelayStates,         // Form8 "Stan przekaźników"
    SensorKind,          // Form9 "Rodzaj czujnika"
};

inline constexpr int HelpTopicCount = 7;

// The lines of a help text exactly as the operator reads them, trailing blanks included.
QStringList helpTextLines(HelpTopic topic);

// The whole text of a help window: its lines joined by line feeds. A text whose last line is
// empty therefore ends with a line feed.
QString helpText(HelpTopic topic);

} // namespace kpw
