#pragma once

#include "field.h"

#include <QString>

namespace kpw {

// What the link logic needs of the main window. The window adapts its widgets to it; tests
// use a plain implementation.
class MonitorView {
  public:
    virtual ~MonitorView() = default;

    virtual QString ipText() const = 0;     // EDIT_IP
    virtual QString portText() const = 0;   // Edit_Port
    virtual QString serialText() const = 0; // Edit_SN
    virtual QString czasText() const = 0;   // czas, the polling period in minutes

    // CheckBox1. Changing the tick runs CheckBox1Change, as an operator's click does.
    virtual bool pollingTicked() const = 0;
    virtual void setPollingTicked(bool ticked) = 0;

    virtual void setConnectCaption(const QString& caption) = 0; // Polacz
    virtual void setStatusColor(Color color) = 0;               // Status
    virtual void setStatusCaption(const QString& caption) = 0;

    // Ramka collects what the controller sends.
    virtual void clearRamka() = 0;
    virtual void insertIntoRamka(const QString& text) = 0; // at the end, whatever the caret
    virtual QString ramkaText() const = 0;

    virtual void setLampVisible(bool visible) = 0;  // Dioda
    virtual void setAlarmVisible(bool visible) = 0; // Alarm

    // A modal box with the caption "Błąd", an error icon and OK.
    virtual void showErrorBox(const QString& text) = 0;

    virtual ChannelFields& channels() = 0;
    // A handler has finished with the channel fields: a view that holds their writes back
    // shows them now. Called once at the end of each handler that changes them.
    virtual void channelsShown() {}
};

} // namespace kpw
