// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QToolButton>

namespace kpw {

// A tool button drawn by the window itself with a flat face of exactly its palette's button
// colour and a thin raised edge (sunken while pressed); glyph and caption as the style draws
// them. The style's own tool button paints a gradient, which turns the designed green of
// "Alarmy" into a lighter shade that looks disabled.
class FlatToolButton : public QToolButton {
    Q_OBJECT
  public:
    explicit FlatToolButton(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kpw
