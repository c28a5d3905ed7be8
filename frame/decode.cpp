/*
 * Cuts a status frame into its 25 values and keeps them in channel fields. Positions are fixed, so
 * the text must already have passed the length test. The values are listed quantity by quantity,
 * and copyFrameFields() relies on that order to find each field by index alone. ChannelValues owns
 * thirty fields in the same order and hands out a view of pointers, which must point into its own
 * array.
 */
#include "decode.h"

namespace kpw {

namespace {

// 1-based start positions of the values in the frame, per channel.
constexpr int ThFirst = 7;
constexpr int TlFirst = 22;
constexpr int ModeFirst = 37;
constexpr int MeasuredFirst = 42;
constexpr int RelayFirst = 57;
constexpr int ValueWidth = 3;

} // namespace

QStringList frameValues(const QString& frame) {
    Q_ASSERT(frame.size() == StatusFrameLength);
    QStringList values;
    values.reserve(FrameValueCount);
    for (int n = 0; n < ChannelCount; ++n)
        values << frame.mid(ThFirst - 1 + n * ValueWidth, ValueWidth);
    for (int n = 0; n < ChannelCount; ++n)
        values << frame.mid(TlFirst - 1 + n * ValueWidth, ValueWidth);
    for (int n = 0; n < ChannelCount; ++n)
        values << frame.mid(ModeFirst - 1 + n, 1);
    for (int n = 0; n < ChannelCount; ++n)
        values << frame.mid(MeasuredFirst - 1 + n * ValueWidth, ValueWidth);
    for (int n = 0; n < ChannelCount; ++n)
        values << frame.mid(RelayFirst - 1 + n * ValueWidth, ValueWidth);
    return values;
}

void copyFrameFields(const QString& frame, ChannelFields& fields) {
    const QStringList values = frameValues(frame);
    // Value 17 belongs to group 17 / 5 = 3, the measured temperature, and channel 17 % 5 = 2, K3.
    // The frame holds no sensor kind, so the last index, 24, is the relay of K5.
    for (int i = 0; i < FrameValueCount; ++i)
        fields.group(Quantities[size_t(i / ChannelCount)])[size_t(i % ChannelCount)]->setText(
            values[i]);
}

void ResetChannelDisplay(ChannelFields& fields) {
    for (Field* f : fields.eot)
        f->setColor(clLime);
    for (Field* f : fields.esp)
        f->setColor(clSilver);
    for (Field* f : fields.etg)
        f->setColor(ThresholdBlue);
    for (Field* f : fields.etd)
        f->setColor(ThresholdBlue);
    for (auto* group :
         {&fields.etg, &fields.etd, &fields.eot, &fields.etp, &fields.esp, &fields.ercz})
        for (Field* f : *group)
            f->setText(QString());
}

ChannelValues::ChannelValues() {
    const auto start = [](Quantity q) {
        switch (q) {
        case Quantity::Th:
        case Quantity::Tl:
            return ThresholdBlue;
        case Quantity::Measured:
            return clLime;
        default:
            return clSilver;
        }
    };
    for (Quantity q : Quantities)
        for (int n = 0; n < ChannelCount; ++n)
            fields_[size_t(int(q) * ChannelCount + n)].setColor(start(q));
    bind();
}

// Copying view_ as well would leave the new object's pointers aimed at the other object's fields.
ChannelValues::ChannelValues(const ChannelValues& other) : fields_(other.fields_) {
    bind();
}

ChannelValues& ChannelValues::operator=(const ChannelValues& other) {
    // view_ stays as it is: its pointers already lead to this object's fields.
    fields_ = other.fields_;
    return *this;
}

void ChannelValues::bind() {
    for (Quantity q : Quantities)
        for (int n = 0; n < ChannelCount; ++n)
            view_.group(q)[size_t(n)] = &fields_[size_t(int(q) * ChannelCount + n)];
}

} // namespace kpw
