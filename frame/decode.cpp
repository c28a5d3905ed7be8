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

void copyFrameFields(const QString& frame, ChannelFields& fields) {
    Q_ASSERT(frame.size() == StatusFrameLength);
    for (int n = 0; n < 5; ++n)
        fields.etg[n]->setText(frame.mid(ThFirst - 1 + n * ValueWidth, 3));
    for (int n = 0; n < 5; ++n)
        fields.etd[n]->setText(frame.mid(TlFirst - 1 + n * ValueWidth, 3));
    for (int n = 0; n < 5; ++n)
        fields.etp[n]->setText(frame.mid(ModeFirst - 1 + n, 1));
    for (int n = 0; n < 5; ++n)
        fields.eot[n]->setText(frame.mid(MeasuredFirst - 1 + n * ValueWidth, 3));
    for (int n = 0; n < 5; ++n)
        fields.esp[n]->setText(frame.mid(RelayFirst - 1 + n * ValueWidth, 3));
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

PlainChannels::PlainChannels() {
    int i = 0;
    auto take = [&](std::array<Field*, 5>& group, Color color) {
        for (Field*& f : group) {
            fields_[i].setColor(color);
            f = &fields_[i++];
        }
    };
    take(view_.etg, ThresholdBlue);
    take(view_.etd, ThresholdBlue);
    take(view_.etp, clSilver);
    take(view_.eot, clLime);
    take(view_.esp, clSilver);
    take(view_.ercz, clSilver);
}

} // namespace kpw
