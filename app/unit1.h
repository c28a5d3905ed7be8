// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "guard.h"
#include "history.h"
#include "layout.h"
#include "session.h"

#include <QMainWindow>

#include <array>
#include <memory>

namespace kpw {

// The main window: a view of one controller session. It renders the session's state into the
// designed controls (captions, colours, the thirty fields, Ramka, lamp, Alarm icon, boxes) and
// turns the operator's clicks and typing into calls on the session; the commands that do not
// talk to the controller (menu, frame view, history files) are its own.
class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int ClientWidth = 823;
    static constexpr int ClientHeight = 480;
    static constexpr int MenuHeight = 20;

    // historyDirectory: the folder of the two history files, applied before the window makes
    // them. Empty (the program's case): the current working directory at each open. clock:
    // the history's clock, for tests that compare files written at fixed times.
    explicit TForm1(ErrorReport report, const QString& historyDirectory = {},
                    QWidget* parent = nullptr, History::Clock clock = &QDateTime::currentDateTime);
    ~TForm1() override;

    // The About window and the seven help windows, Form2..Form9. Each is made when its menu
    // entry first shows it; a window given here is used instead (tests).
    void setSecondaryWindows(const std::array<QWidget*, 8>& windows);

    // Runs once while the window is created: the history files.
    void FormCreate();

    // Commands of the main window.
    void PokazramkeClick();
    void SchowajramkeClick();
    void ZamknijClick();
    void MenuzamknijClick();
    void LogTClick();
    void SpeedButton1Click();
    void MenuItem3Click();
    void MenuItem6Click();
    void MenuItem7Click();
    void MenuItem8Click();
    void MenuItem9Click();
    void MenuItem10Click();
    void MenuItem11Click();
    void MenuItem12Click();

    Session& session() { return *session_; }
    // The designed controls, by their names.
    const Form1Controls& controls() const { return ui_; }
    History& history() { return session_->history(); }

    // Rendering the session's state.
    void showLook(const LinkLook& look);
    void showReceived(const QString& text);
    QString ramkaText() const;
    void showFields(const ChannelFields& fields);
    void setLampVisible(bool visible);
    void setAlarmVisible(bool visible);
    // A modal box with the caption "Błąd", an error icon and OK.
    void showErrorBox(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenu();
    void wireControls();
    void wireSession();
    void showSecondary(int index);
    void showNoViewer(const char* fileName);
    void execErrorBox(ReportGate& gate);
    template <typename Handler> void guarded(Handler&& handler) {
        runGuarded(report_, std::forward<Handler>(handler));
    }

    ErrorReport report_;
    std::unique_ptr<Session> session_;
    Form1Controls ui_;
    std::array<QWidget*, 8> secondary_{};
    // The "Błąd" boxes: one at a time, a second message is folded into the open box.
    ReportGate errorBoxes_;
};

} // namespace kpw
