// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>

namespace kpw {

// A framed box whose children are placed in its client area: inside the frame and below the
// caption. With anchorBottom, the children keep their distance to the bottom edge when the
// box's height changes.
class GroupBox : public QGroupBox {
    Q_OBJECT
  public:
    static constexpr int FrameLeft = 2;
    static constexpr int FrameTop = 16;
    static constexpr int FrameRight = 2;
    static constexpr int FrameBottom = 2;

    GroupBox(const QString& caption, QWidget* parent, bool anchorBottom);

    QWidget* client() const { return client_; }
    // Sets the height and moves anchored children at once (a hidden box gets its resize
    // event only when shown).
    void setHeight(int height);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitClient();

    QWidget* client_;
    bool anchorBottom_;
    int clientHeight_ = -1;
};

} // namespace kpw
