#include "desktop_look.h"

#include "error_report.h"

#include <QApplication>
#include <QDialog>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTranslator>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace kpw {

namespace {

// The windows were laid out for an 8-point font at 96 dpi: 11 pixels of Arial, for which
// Liberation Sans stands in with the same advance widths. At this size "Dokumentacja:" is
// exactly its designed 73 pixels and every help text fits its memo.
constexpr int DefaultFontPx = 11;
constexpr char DefaultFontFamily[] = "Arial";

// Debian's qt6-translations-l10n puts the toolkit's catalogues into Qt's translations folder.
constexpr char ToolkitCatalogue[] = "qtbase";
// The program's own counted texts with their Polish plural forms, compiled in.
constexpr char ProgramCatalogue[] = ":/i18n/kpw58_pl.qm";

constexpr char FallbackStyle[] = "fusion";
constexpr char ClassicStyleName[] = "windows";

// An icon of the style read from Qt's resources when it is first drawn or measured, not when it
// is made.
class DeferredStandardIcon final : public QIconEngine {
  public:
    DeferredStandardIcon(QStyle* style, QStyle::StandardPixmap which)
        : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new DeferredStandardIcon(style_, which_); }

  private:
    const QIcon& icon() {
        if (!loaded_ && style_) {
            icon_ = style_->standardIcon(which_);
            loaded_ = true;
        }
        return icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
    bool loaded_ = false;
};

// The one-pixel edges of the classic frames as solid fills. The Windows style strokes them with a
// pen, pixel by pixel through the clip (a group box's frame is clipped around its caption): a
// third of the main window's first paint went into its twelve group box frames and thirty-five
// sunken edit frames. The fills cover exactly the pixels the pen does, in the same colours.
// They stand in only where a pen's pixels are whole device pixels: no scaling, no antialiasing.
bool edgesAsFills(const QPainter* painter) {
    const QTransform& t = painter->deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == int(t.dx()) && t.dy() == int(t.dy()) &&
           !painter->testRenderHint(QPainter::Antialiasing) &&
           painter->device()->devicePixelRatio() == 1;
}

// One edge: the pixels of a horizontal or vertical line, both ends included, in one colour.
struct Edge {
    QRect pixels;
    QColor color;
};

Edge edge(int x1, int y1, int x2, int y2, const QColor& color) {
    return {QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                  QPoint(std::max(x1, x2), std::max(y1, y2))),
            color};
}

// The edges in order, inside the painter's clip. A clip of the painter's own (the group box's
// frame spares its caption) is applied here, rectangle by rectangle, so that each edge is a
// plain fill: through a clip region the raster engine fills a line pixel row by pixel row. The
// clip of the paint event itself stays with the painter.
void fillEdges(QPainter* painter, std::initializer_list<Edge> edges) {
    if (!painter->hasClipping()) {
        for (const Edge& e : edges)
            painter->fillRect(e.pixels, e.color);
        return;
    }
    const QRegion clip = painter->clipRegion();
    painter->save();
    painter->setClipping(false);
    for (const Edge& e : edges) {
        for (const QRect& part : clip) {
            const QRect visible = e.pixels & part;
            if (!visible.isEmpty()) painter->fillRect(visible, e.color);
        }
    }
    painter->restore();
}

// Frames this small are left to the Windows style: some of its edges shrink to nothing or
// turn back on themselves there, and the window has none of them.
constexpr int SmallestFilledFrame = 5;

bool fillable(const QRect& r) {
    return r.width() >= SmallestFilledFrame && r.height() >= SmallestFilledFrame;
}

// The sunken frame of a group box: a dark rectangle one pixel inside the bottom and right,
// light below and right of each of its edges (the etched line of the classic desktop).
void fillEtchedFrame(QPainter* painter, const QRect& r, const QPalette& palette) {
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const QColor dark = palette.color(QPalette::Dark);
    const QColor light = palette.color(QPalette::Light);
    fillEdges(painter,
              {edge(x1, y1, x2 - 1, y1, dark), edge(x1, y2 - 1, x2 - 1, y2 - 1, dark),
               edge(x1, y1 + 1, x1, y2 - 2, dark), edge(x2 - 1, y1 + 1, x2 - 1, y2 - 2, dark),
               edge(x1 + 1, y1 + 1, x2 - 2, y1 + 1, light),
               edge(x1 + 1, y1 + 2, x1 + 1, y2 - 2, light), edge(x1, y2, x2, y2, light),
               edge(x2, y1, x2, y2 - 1, light)});
}

// A two-pixel sunken panel: outer edge dark above and left, light below and right; inner edge
// shadow above and left, the inner colour below and right.
void fillSunkenPanel(QPainter* painter, const QRect& r, const QColor& outerTopLeft,
                     const QColor& outerBottomRight, const QColor& innerTopLeft,
                     const QColor& innerBottomRight) {
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    fillEdges(painter,
              {edge(x1, y1, x1, y2 - 1, outerTopLeft), edge(x1 + 1, y1, x2 - 1, y1, outerTopLeft),
               edge(x1, y2, x2, y2, outerBottomRight), edge(x2, y1, x2, y2 - 1, outerBottomRight),
               edge(x1 + 1, y1 + 1, x1 + 1, y2 - 2, innerTopLeft),
               edge(x1 + 2, y1 + 1, x2 - 2, y1 + 1, innerTopLeft),
               edge(x1 + 1, y2 - 1, x2 - 1, y2 - 1, innerBottomRight),
               edge(x2 - 1, y1 + 1, x2 - 1, y2 - 2, innerBottomRight)});
}

// Qt's Windows style, except that the menu bar's overflow arrows (shown only when a menu bar is
// too narrow for its menus, which the designed one never is) are read when first drawn: read
// when the menu bar is made, the first picture loaded looks through every image format plugin
// installed, at every start (bench/RESULTS.md). The frames of group boxes and edits are filled
// instead of stroked (edgesAsFills).
class ClassicStyle final : public QProxyStyle {
  public:
    ClassicStyle() : QProxyStyle(QString::fromLatin1(ClassicStyleName)) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton ||
            which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new DeferredStandardIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }

    // The places of a group box's caption and check box come from measuring the caption's text,
    // a text layout each time they are asked for: twice for each box in every paint of it, the
    // box's whole first paint and its part under an edit whose text changes. They are kept for
    // the options they were measured for. Without a check box both places are the same one,
    // the caption's.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box ||
            (part != SC_GroupBoxLabel && part != SC_GroupBoxCheckBox))
            return QProxyStyle::subControlRect(control, option, part, widget);
        const SubControl measured =
            (box->subControls & SC_GroupBoxCheckBox) ? part : SC_GroupBoxLabel;
        for (const CaptionPlace& known : captionPlaces_)
            if (known.matches(*box, measured)) return known.place;
        const QRect place = QProxyStyle::subControlRect(control, option, measured, widget);
        if (captionPlaces_.size() >= MaxCaptionPlaces) captionPlaces_.clear();
        captionPlaces_.push_back({*box, measured, place});
        return place;
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && edgesAsFills(painter)) {
            // The Windows style's group box frame: sunken, one pixel, not flat.
            if (element == PE_FrameGroupBox && !(frame->features & QStyleOptionFrame::Flat) &&
                frame->lineWidth == 1 && frame->midLineWidth == 0 && fillable(frame->rect)) {
                fillEtchedFrame(painter, frame->rect, frame->palette);
                return;
            }
            // An edit's frame, drawn by the Windows style as a sunken panel whose inner lower
            // edge takes the window colour.
            if (element == PE_FrameLineEdit && frame->lineWidth == 2 &&
                (frame->state & State_Sunken) && !(frame->state & State_Raised) &&
                fillable(frame->rect)) {
                const QPalette& p = frame->palette;
                fillSunkenPanel(painter, frame->rect, p.color(QPalette::Dark),
                                p.color(QPalette::Light), p.color(QPalette::Shadow),
                                p.color(QPalette::Window));
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

  private:
    // What a caption's place is measured from: the whole option, with its font metrics, whose
    // font is kept alive here, so that a font compared against is never another one at the
    // same address.
    struct CaptionPlace {
        QStyleOptionGroupBox option;
        SubControl part;
        QRect place;

        bool matches(const QStyleOptionGroupBox& o, SubControl p) const {
            return p == part && o.rect == option.rect && o.text == option.text &&
                   o.fontMetrics == option.fontMetrics && o.textAlignment == option.textAlignment &&
                   o.features == option.features && o.subControls == option.subControls &&
                   o.direction == option.direction && o.state == option.state &&
                   o.lineWidth == option.lineWidth && o.midLineWidth == option.midLineWidth;
        }
    };
    // The window has thirteen group boxes; the places of older sizes and texts are dropped.
    static constexpr size_t MaxCaptionPlaces = 64;
    mutable std::vector<CaptionPlace> captionPlaces_;
};

// A push button outside a dialog ignores Enter and Return; on the desktop the windows were
// drawn for, both press the focused button. Dialogs (message boxes) keep Qt's own handling.
class EnterPressesButton final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled()) return false;
        if (qobject_cast<QDialog*>(button->window())) return false;
        // A held key presses once, as Space does.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

void loadPolishToolkitTexts(QApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(QLocale::Polish, QLocale::Poland),
                         QString::fromLatin1(ToolkitCatalogue), QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(translator);
        return;
    }
    delete translator;
    // The program works without it; only the toolkit's own menus stay English.
    qWarning("KPW58: no Polish toolkit translation (%s_pl.qm) in %s; install "
             "qt6-translations-l10n",
             ToolkitCatalogue, qPrintable(folder));
}

// The windows were drawn for the classic desktop: sunken fields, raised buttons and each box's
// caption on its frame, which is what Qt's Windows style draws (and it draws the first frame of
// the main window faster than Fusion: bench/RESULTS.md). It stands in only for Fusion, Qt's
// fallback where the desktop names no style of its own, and only when the operator named none.
void useClassicStyle(QApplication& app) {
    const auto* ours = dynamic_cast<const Application*>(&app);
    if (ours ? ours->styleRequested() : !qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) return;
    if (QApplication::style()->name() != QLatin1String(FallbackStyle)) return;
    QApplication::setStyle(new ClassicStyle);
}

} // namespace

bool loadProgramTexts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QString::fromLatin1(ProgramCatalogue))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    qWarning("KPW58: the program's catalogue %s is missing", ProgramCatalogue);
    return false;
}

QFont designedDefaultFont() {
    QFont font(QString::fromLatin1(DefaultFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(DefaultFontPx);
    return font;
}

void applyDesktopConventions(QApplication& app) {
    useClassicStyle(app);
    QApplication::setFont(designedDefaultFont());
    loadPolishToolkitTexts(app);
    loadProgramTexts(app);
    app.installEventFilter(new EnterPressesButton(&app));
}

} // namespace kpw
