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

// One text field of the display. The frame code works through this on the thirty channel
// fields of a session's fields value (ChannelValues); tests use the same.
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
    std::array<Field*, ChannelCount> etg{};  // upper threshold TH
    std::array<Field*, ChannelCount> etd{};  // lower threshold TL (etdk4 for K4)
    std::array<Field*, ChannelCount> etp{};  // mode
    std::array<Field*, ChannelCount> eot{};  // measured temperature
    std::array<Field*, ChannelCount> esp{};  // relay state
    std::array<Field*, ChannelCount> ercz{}; // sensor kind

    std::array<Field*, ChannelCount>& group(Quantity quantity) {
        std::array<std::array<Field*, ChannelCount>*, QuantityCount> groups = {&etg, &etd, &etp,
                                                                               &eot, &esp, &ercz};
        return *groups[size_t(quantity)];
    }
    const std::array<Field*, ChannelCount>& group(Quantity quantity) const {
        return const_cast<ChannelFields*>(this)->group(quantity);
    }
};

// A field that is a plain value: text and colour.
class PlainField final : public Field {
  public:
    explicit PlainField(Color color = clSilver) : color_(color) {}
    QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = text; }
    Color color() const override { return color_; }
    void setColor(Color color) override { color_ = color; }
    bool operator==(const PlainField& other) const {
        return text_ == other.text_ && color_.value == other.color_.value;
    }

  private:
    QString text_;
    Color color_;
};

// The thirty fields of one controller as a value: the home of a decoded frame. Starts with
// the main window's starting colours and empty texts; copies are independent values.
class ChannelValues {
  public:
    ChannelValues();
    ChannelValues(const ChannelValues& other);
    ChannelValues& operator=(const ChannelValues& other);
    bool operator==(const ChannelValues& other) const { return fields_ == other.fields_; }

    // The frame code's view of the thirty fields.
    ChannelFields& view() { return view_; }
    const ChannelFields& view() const { return view_; }

    QString text(Quantity quantity, int channel) const { return at(quantity, channel).text(); }
    Color color(Quantity quantity, int channel) const { return at(quantity, channel).color(); }

  private:
    const PlainField& at(Quantity quantity, int channel) const {
        return fields_[size_t(int(quantity) * ChannelCount + channel)];
    }
    void bind();

    std::array<PlainField, QuantityCount * ChannelCount> fields_;
    ChannelFields view_;
};

} // namespace kpw
