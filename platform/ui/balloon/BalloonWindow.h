#pragma once
// The balloon: a frameless, translucent, always-on-top window that draws its own dark body
// with a white border and an arrow pointing at a point on the screen, and shows a content
// view inside. It never takes the place of an application window: no taskbar entry, not
// draggable, never the keyboard focus, and closing it never quits the application. On X it bypasses
// the window manager, so that it lands where it is put on any desktop (XWayland included).

#include "platform/ui/balloon/BalloonGeometry.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <optional>

namespace platform::ui {

class BalloonCloseButton;
class BalloonTextButton;

// An item's frame to hang a balloon from, screen coordinates: a balloon below hangs from the
// middle of its bottom edge, one flipped above (where below would leave the screen) stands
// on the middle of its top edge, so it never covers the item.
struct BalloonItemFrame {
    QRectF rect;
};

// Where a tray host that does not tell the item's place reported a click on it, screen
// coordinates: the balloon goes into the screen's corner on that panel's side, arrow towards
// the click (see placeBalloonInPanelCorner).
struct BalloonPanelClick {
    QPointF at;
};

// What a balloon points at: an item's frame, or a point a host passed with a click on the
// panel, or neither (the panel's corner, no arrow).
struct BalloonAnchor {
    std::optional<QRectF> rect;
    std::optional<QPointF> click;
};

class BalloonWindow : public QWidget {
    Q_OBJECT
  public:
    // content is shown inside (margins 2) and handed back (setParent(nullptr), hidden) when
    // the window is destroyed, so the same content view serves every balloon; throws
    // std::invalid_argument when it is null. attach: screen point (Qt coordinates, y down)
    // the arrow tip hangs below at `distance`; nullopt = unknown (no arrow, in the corner on
    // the side of the screen's reserved area, top-right when there is none; see
    // placeBalloonInPanelCorner). closable: title bar with a close button.
    //
    // The balloon is as large as the content's size when the content has been given one
    // (resize, setFixedSize), else as its size hint, as tall as a content that wraps text
    // needs at that width; it follows later changes of either.
    BalloonWindow(QWidget* content, std::optional<QPointF> attach, double distance, bool closable);
    BalloonWindow(QWidget* content, BalloonItemFrame item, double distance, bool closable);
    BalloonWindow(QWidget* content, BalloonPanelClick click, double distance, bool closable);
    BalloonWindow(QWidget* content, BalloonAnchor anchor, double distance, bool closable);
    ~BalloonWindow() override;

    // An open balloon follows the screens: when a screen comes or goes, or one's geometry or
    // the panels' room changes, it is placed again, on a screen that shows it, its content and
    // state kept. It points at what `where` says then (the item may have moved with its panel,
    // or its place be no longer known); without it, at what it pointed at, while the screen
    // that showed that is still there as it was, and else at nothing.
    void followItem(std::function<BalloonAnchor()> where) { itemNow_ = std::move(where); }

    QColor borderColor() const; // white

    // Shows the balloon in front of other windows without taking the keyboard focus (nor
    // ever later: clicks on it work all the same). To
    // assistive technology it is a notification named with its content's text, announced as
    // it appears; a closable balloon's text is also a push button that acts as a click on it
    // does (mouseDown), and its close button a push button named "Close".
    void makeKeyAndOrderFront();

    // Where it went: window frame, arrow edge and tip, content; see placeBalloon.
    const BalloonPlacement& placement() const { return placement_; }
    // The arrow's tip in screen coordinates; none when the balloon has no arrow.
    std::optional<QPointF> arrowTip() const;

  signals:
    // A left press on the balloon that no child view took; presses on the title bar and on
    // the clear parts of the window beside the arrow are not the balloon's.
    void mouseDown();
    // The close button was used (or close() called on a closable balloon); the window
    // deletes itself afterwards (deleteLater). hide() and destruction do not emit it.
    void willClose();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    using Anchor = BalloonAnchor;
    bool holdsContent() const;
    QSize contentSize() const;
    std::optional<QPointF> anchorPoint() const;
    void place();
    void watchScreens();
    void screensChanged();
    void followScreens();

    QPointer<QWidget> content_;
    bool contentSizedByOwner_;
    Anchor anchor_;
    double distance_;
    bool closable_;
    BalloonCloseButton* closeButton_ = nullptr;
    BalloonTextButton* textButton_ = nullptr;
    BalloonPlacement placement_;
    bool placing_ = false;
    std::function<BalloonAnchor()> itemNow_;
    QRectF anchorScreen_; // the geometry of the screen that showed the anchor, when placed
    bool followPending_ = false;
};

} // namespace platform::ui
