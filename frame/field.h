#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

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

// One text field of the display: the thirty channel fields are the only store of a decoded
// frame, so everything after decoding reads its values back through this.
class Field {
  public:
    virtual ~Field() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual Color color() const = 0;
    virtual void setColor(Color color) = 0;
};

// The thirty channel fields, five channels (index 0 = K1) of six quantities.
struct ChannelFields {
    std::array<Field*, 5> etg{};  // upper threshold TH
    std::array<Field*, 5> etd{};  // lower threshold TL (etdk4 for K4)
    std::array<Field*, 5> etp{};  // mode
    std::array<Field*, 5> eot{};  // measured temperature
    std::array<Field*, 5> esp{};  // relay state
    std::array<Field*, 5> ercz{}; // sensor kind
};

// A field without a widget behind it: for tests, benchmarks and the fuzzer.
class PlainField final : public Field {
  public:
    explicit PlainField(Color color = clSilver) : color_(color) {}
    QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = text; }
    Color color() const override { return color_; }
    void setColor(Color color) override { color_ = color; }

  private:
    QString text_;
    Color color_;
};

// Thirty plain fields with the starting colours of the main window.
class PlainChannels {
  public:
    PlainChannels();
    PlainChannels(const PlainChannels&) = delete;
    PlainChannels& operator=(const PlainChannels&) = delete;

    ChannelFields& view() { return view_; }

  private:
    std::array<PlainField, 30> fields_;
    ChannelFields view_;
};

} // namespace kpw
