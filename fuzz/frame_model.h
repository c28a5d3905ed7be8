// SPDX-License-Identifier: GPL-3.0-or-later
// A model of what the monitor shows and writes for the controller's bytes, kept apart from
// frame/ and history/ the way the simulator is kept apart from the decoder: its own reading of
// the 72-byte frame by position, its own table of the display rules in their resulting form,
// its own alarm lines and temperature record. The fuzzer runs the program and this model side
// by side and compares them; where they differ, one of them is wrong.
//
// Everything here is bytes: the controller sends single-byte characters, and the model writes
// the history lines as the UTF-8 bytes that must reach the disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace model {

using Bytes = std::string;

// Colours as the display stores them, 0x00BBGGRR.
enum Colour : std::uint32_t {
    Red = 0x0000FF,
    Lime = 0x00FF00,
    Yellow = 0x00FFFF,
    Aqua = 0xFFFF00,
    Silver = 0xC0C0C0,
    Maroon = 0x000080,
    LightBlue = 0xFF8080, // the threshold fields
};

// The six quantities of a channel, as the window groups them.
enum Quantity { Upper, Lower, Mode, Measured, Relay, Kind, QuantityCount };

struct Cell {
    Bytes text; // the field's characters, one byte each (Latin-1)
    std::uint32_t colour;
};

// [quantity][channel], channel 0 = K1.
using Display = std::array<std::array<Cell, 5>, QuantityCount>;

// The moment every clock reading of a run gives.
struct Moment {
    int year, month, day, hour, minute, second;
};

// What one receive call does besides the display.
struct Outcome {
    Bytes error;          // the error report's text (UTF-8); empty when there is none
    Bytes alarmLog;       // bytes appended to the alarm log
    Bytes temperatureLog; // bytes appended to the temperature log
};

class Receiver {
  public:
    explicit Receiver(const Moment& now);

    // A status request empties the raw-frame view.
    void request() { ramka_.clear(); }
    Outcome receive(const Bytes& data);

    const Bytes& ramka() const { return ramka_; }
    const Display& display() const { return display_; }

  private:
    Outcome handleFrame(const Bytes& frame);

    Moment now_;
    Bytes ramka_;
    Display display_;
};

// Single-byte characters as UTF-8.
Bytes utf8(const Bytes& latin1);

// One field of a temperature record as it stands in the file.
Bytes recordField(const Bytes& utf8);

} // namespace model
