// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "help_texts.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace kpw {

struct HelpWindowLayout;

// One help window: a read-only text Memo1 with the topic's text and a "Zamknij" button
// Button1. Caption, place, size, frame, scroll bars and tab order come from the topic's row in
// the table of help windows. Created hidden once at start-up; closing only hides it.
class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    explicit HelpWindow(HelpTopic topic, QWidget* owner = nullptr);

    HelpTopic topic() const { return topic_; }

    void Button1Click();

  private:
    void createMemo(const HelpWindowLayout& layout);
    void createButton(const HelpWindowLayout& layout);

    HelpTopic topic_;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
};

// The seven help windows by their own names, one topic each.

class TForm3 : public HelpWindow {
    Q_OBJECT
  public:
    explicit TForm3(QWidget* owner = nullptr) : HelpWindow(HelpTopic::ControllerAddress, owner) {}
};

class TForm4 : public HelpWindow {
    Q_OBJECT
  public:
    explicit TForm4(QWidget* owner = nullptr) : HelpWindow(HelpTopic::ConnectionStatus, owner) {}
};

class TForm5 : public HelpWindow {
    Q_OBJECT
  public:
    explicit TForm5(QWidget* owner = nullptr) : HelpWindow(HelpTopic::TemperatureSettings, owner) {}
};

class TForm6 : public HelpWindow {
    Q_OBJECT
  public:
    explicit TForm6(QWidget* owner = nullptr) : HelpWindow(HelpTopic::TemperatureReading, owner) {}
};

class TForm7 : public HelpWindow {
    Q_OBJECT
  public:
    explicit TForm7(QWidget* owner = nullptr) : HelpWindow(HelpTopic::RelayModes, owner) {}
};

class TForm8 : public HelpWindow {
    Q_OBJECT
  public:
    explicit TForm8(QWidget* owner = nullptr) : HelpWindow(HelpTopic::RelayStates, owner) {}
};

class TForm9 : public HelpWindow {
    Q_OBJECT
  public:
    explicit TForm9(QWidget* owner = nullptr) : HelpWindow(HelpTopic::SensorKind, owner) {}
};

} // namespace kpw
