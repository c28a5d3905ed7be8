// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace kpw {

class ClickableLabel;

// The About window "O programie": the maker's picture and four links. Created hidden once at
// start-up; "Zamknij" and the title bar's close button only hide it.
class TForm2 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* owner = nullptr);

    // Link handlers: each hands its address to the desktop and leaves the window open.
    void Label3Click();
    void Label4Click();
    void Label5Click();
    void Label8Click();
    void Button1Click();

  protected:
    // The picture is loaded when the window is first shown, not at start-up.
    void showEvent(QShowEvent* event) override;

  private:
    ClickableLabel* addLink(const char* name, const QString& caption, int left, int top);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    ClickableLabel* Label3 = nullptr;
    ClickableLabel* Label4 = nullptr;
    ClickableLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    ClickableLabel* Label8 = nullptr;
    QPushButton* Button1 = nullptr;
};

} // namespace kpw
