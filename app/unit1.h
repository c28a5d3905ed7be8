#pragma once

#include "guard.h"
#include "history.h"
#include "layout.h"
#include "monitor.h"
#include "monitor_view.h"

#include <QMainWindow>

#include <array>
#include <memory>
#include <vector>

namespace kpw {

class LineEditField;

// The main window: the designed controls, the menu, and the commands that do not talk to
// the controller. The link logic lives in Monitor; this window adapts its widgets to it.
class TForm1 : public QMainWindow, public MonitorView {
    Q_OBJECT
  public:
    static constexpr int ClientWidth = 823;
    static constexpr int ClientHeight = 480;
    static constexpr int MenuHeight = 20;

    // historyDirectory: the folder of the two history files, applied before the window makes
    // them. Empty (the program's case): the current working directory at each open.
    explicit TForm1(ErrorReport report, const QString& historyDirectory = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // The About window and the seven help windows, Form2..Form9, created after this one.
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

    Monitor& monitor() { return *monitor_; }
    // The designed controls, by their names.
    const Form1Controls& controls() const { return ui_; }
    History& history() { return history_; }

    // MonitorView
    QString ipText() const override;
    QString portText() const override;
    QString serialText() const override;
    QString czasText() const override;
    bool pollingTicked() const override;
    void setPollingTicked(bool ticked) override;
    void setConnectCaption(const QString& caption) override;
    void setStatusColor(Color color) override;
    void setStatusCaption(const QString& caption) override;
    void clearRamka() override;
    void insertIntoRamka(const QString& text) override;
    QString ramkaText() const override;
    void setLampVisible(bool visible) override;
    void setAlarmVisible(bool visible) override;
    void showErrorBox(const QString& text) override;
    ChannelFields& channels() override { return channels_; }
    void channelsShown() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenu();
    void wireControls();
    void showSecondary(int index);
    void showNoViewer(const char* fileName);
    void execErrorBox(ReportGate& gate);
    template <typename Handler> void guarded(Handler&& handler) {
        runGuarded(report_, std::forward<Handler>(handler));
    }

    ErrorReport report_;
    History history_;
    std::unique_ptr<Monitor> monitor_;
    Form1Controls ui_;
    std::vector<std::unique_ptr<LineEditField>> fieldAdapters_;
    ChannelFields channels_;
    std::array<QWidget*, 8> secondary_{};
    // The "Błąd" boxes: one at a time, a second message is folded into the open box.
    ReportGate errorBoxes_;
};

} // namespace kpw
