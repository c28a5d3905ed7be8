#pragma once

#include "field.h"
#include "monitor_view.h"

#include <QStringList>

#include <functional>

// The window as the link logic sees it, without widgets: texts typed, looks shown, boxes and
// error reports recorded.
class FakeView : public kpw::MonitorView {
  public:
    QString ip, port, serial, czas = QStringLiteral("1");
    bool ticked = false;
    QString connectCaption = QStringLiteral("Połącz");
    kpw::Color statusColor = kpw::clRed;
    QString statusCaption = QStringLiteral("Rozłączono");
    QString ramka;
    bool lampVisible = false;
    bool alarmVisible = false;
    int lampLit = 0;
    QStringList errorBoxes;
    kpw::PlainChannels fields;
    std::function<void()> onTickChanged; // runs CheckBox1Change, like the real box

    QString ipText() const override { return ip; }
    QString portText() const override { return port; }
    QString serialText() const override { return serial; }
    QString czasText() const override { return czas; }
    bool pollingTicked() const override { return ticked; }
    void setPollingTicked(bool t) override {
        if (t == ticked) return;
        ticked = t;
        if (onTickChanged) onTickChanged();
    }
    void setConnectCaption(const QString& c) override { connectCaption = c; }
    void setStatusColor(kpw::Color c) override { statusColor = c; }
    void setStatusCaption(const QString& c) override { statusCaption = c; }
    void clearRamka() override { ramka.clear(); }
    void insertIntoRamka(const QString& text) override { ramka += text; }
    QString ramkaText() const override { return ramka; }
    void setLampVisible(bool v) override {
        if (v && !lampVisible) ++lampLit;
        lampVisible = v;
    }
    void setAlarmVisible(bool v) override { alarmVisible = v; }
    void showErrorBox(const QString& text) override { errorBoxes << text; }
    kpw::ChannelFields& channels() override { return fields.view(); }

    bool connectedLook() const {
        return connectCaption == QStringLiteral("Rozłącz") && statusColor == kpw::clGreen &&
               statusCaption == QStringLiteral("Połączono");
    }
    bool disconnectedLook() const {
        return connectCaption == QStringLiteral("Połącz") && statusColor == kpw::clRed &&
               statusCaption == QStringLiteral("Rozłączono");
    }
    bool channelsEmpty() {
        auto& v = fields.view();
        for (auto* group : {&v.etg, &v.etd, &v.etp, &v.eot, &v.esp, &v.ercz})
            for (kpw::Field* f : *group)
                if (!f->text().isEmpty()) return false;
        return true;
    }
};
