#include "platform/ui/balloon/BalloonWindow.h"

#include "platform/ui/balloon/BalloonAccessibility.h"
#include "platform/ui/balloon/BalloonCloseButton.h"
#include "platform/ui/balloon/BalloonTextButton.h"
#include "platform/ui/balloon/Compositing.h"
#include "platform/ui/screens/PanelAreas.h"
#include "platform/ui/screens/QtScreens.h"
#include "platform/ui/screens/WorkAreaWatch.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QtMath>
#include <stdexcept>

namespace platform::ui {

namespace {

const QColor bodyColor = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.75f);

// After the screens change, a panel moves itself to where it now belongs and an XEmbed tray
// docks its icons again a moment later: the balloon follows at once and once more after
// each of these pauses (milliseconds).
constexpr int settlePauses[] = {1000, 3000};

} // namespace

BalloonWindow::BalloonWindow(QWidget* content, std::optional<QPointF> attach, double distance,
                             bool closable)
    : BalloonWindow(content,
                    Anchor{attach ? std::optional(QRectF(*attach, QSizeF(0, 0))) : std::nullopt,
                           std::nullopt},
                    distance, closable) {}

BalloonWindow::BalloonWindow(QWidget* content, BalloonItemFrame item, double distance,
                             bool closable)
    : BalloonWindow(content, Anchor{item.rect, std::nullopt}, distance, closable) {}

BalloonWindow::BalloonWindow(QWidget* content, BalloonPanelClick click, double distance,
                             bool closable)
    : BalloonWindow(content, Anchor{std::nullopt, click.at}, distance, closable) {}

BalloonWindow::BalloonWindow(QWidget* content, BalloonAnchor anchor, double distance, bool closable)
    // Placed by itself, not by a window manager: a tiling one (or XWayland's) would put it
    // in the middle of the screen or tile it. It never takes the keyboard from the window the
    // user types in: no focus on showing, none on a click, and WM_HINTS saying so to any
    // window manager that looks.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
      content_(content), contentSizedByOwner_(content && content->testAttribute(Qt::WA_Resized)),
      anchor_(anchor), distance_(distance), closable_(closable) {
    if (!content)
        throw std::invalid_argument("a balloon needs a content view");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A balloon is never the window whose closing ends a tray application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setObjectName(QStringLiteral("balloon"));
    installBalloonAccessibility(staticMetaObject);

    content->setParent(this);
    content->installEventFilter(this);
    content->show();
    if (closable_) {
        closeButton_ = new BalloonCloseButton(this);
        connect(closeButton_, &QAbstractButton::clicked, this, &QWidget::close);
        // A balloon that stays until answered: its text is something to act on.
        textButton_ = new BalloonTextButton(this);
        connect(textButton_, &QAbstractButton::clicked, this, &BalloonWindow::mouseDown);
    }
    place();
    watchScreens();
}

BalloonWindow::~BalloonWindow() {
    if (!content_)
        return;
    content_->removeEventFilter(this);
    // A later balloon may already show it (this one was closed and deleted later).
    if (!holdsContent())
        return;
    content_->hide();
    content_->setParent(nullptr);
    content_->setAttribute(Qt::WA_Resized, contentSizedByOwner_);
}

QColor BalloonWindow::borderColor() const {
    return Qt::white;
}

void BalloonWindow::makeKeyAndOrderFront() {
    const bool appearing = !isVisible();
    show();
    raise();
    // Not activated: the focus stays where the user has it, and assistive technology hears
    // of the balloon once, as it shows, not a second time as a window becoming active.
    if (appearing)
        announceBalloon(*this);
}

std::optional<QPointF> BalloonWindow::arrowTip() const {
    if (placement_.arrowEdge == ArrowEdge::None)
        return std::nullopt;
    return placement_.frame.topLeft() + placement_.arrowTip;
}

bool BalloonWindow::holdsContent() const {
    return content_ && content_->parentWidget() == this;
}

QSize BalloonWindow::contentSize() const {
    if (contentSizedByOwner_)
        return content_->size();
    const QSize hint = content_->sizeHint();
    if (!hint.isValid())
        return content_->size();
    QSize size = hint.expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize());
    // Wrapped text: the hint's height is for a width of the layout's choosing, not this one.
    if (content_->hasHeightForWidth())
        size.setHeight(qBound(content_->minimumHeight(), content_->heightForWidth(size.width()),
                              content_->maximumHeight()));
    return size;
}

std::optional<QPointF> BalloonWindow::anchorPoint() const {
    // The item's last row of pixels, or the point itself: what the screen must show.
    if (anchor_.rect)
        return QPointF(qFloor(anchor_.rect->center().x()), qCeil(anchor_.rect->bottom()) - 1);
    return anchor_.click;
}

void BalloonWindow::place() {
    if (placing_ || !holdsContent())
        return;
    placing_ = true;
    const std::vector<ScreenArea> screens = currentScreens();
    const std::optional<QPointF> point = anchorPoint();
    const auto at = balloonScreen(screens, point);
    const QRectF whole = at ? screens[*at].geometry : QRectF(0, 0, 1e6, 1e6);
    const QRectF available = at ? screens[*at].available : whole;
    // A point no screen shows (the screens changed since it was taken): the panel's corner.
    if (point && at && !whole.contains(*point))
        anchor_ = {};
    anchorScreen_ = anchor_.rect || anchor_.click ? whole : QRectF();
    placement_ = anchor_.rect
                     ? placeBalloon(contentSize(), closable_, *anchor_.rect, distance_, available)
                     : placeBalloonInPanelCorner(contentSize(), closable_, anchor_.click, distance_,
                                                 whole, available);
    const QRect frame = placement_.frame.toRect();
    setFixedSize(frame.size());
    move(frame.topLeft());
    const QRect content = placement_.content.toRect();
    if (contentSizedByOwner_)
        content_->move(content.topLeft());
    else
        content_->setGeometry(content);
    if (closeButton_) {
        const QRect bar = placement_.titleBar.toRect();
        QRect button(QPoint(), closeButton_->sizeHint());
        button.moveCenter(QPoint(bar.right() - bar.height() / 2, bar.center().y()));
        closeButton_->setGeometry(button);
    }
    if (textButton_)
        textButton_->setGeometry(content);
    // Without a compositor the clear corners and the room beside the arrow would show
    // black: clip the window to the drawn shape, border included.
    if (translucentWindowsShowThrough()) {
        clearMask();
    } else {
        const QPainterPath outline = balloonOutline(placement_);
        QPainterPathStroker border;
        border.setWidth(BalloonLook::borderWidth);
        const QPainterPath shape = outline.united(border.createStroke(outline));
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    update();
    placing_ = false;
}

void BalloonWindow::watchScreens() {
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &BalloonWindow::screensChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, &BalloonWindow::screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &BalloonWindow::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &BalloonWindow::screensChanged);
    if (WorkAreaWatch* workAreas = WorkAreaWatch::instance())
        connect(workAreas, &WorkAreaWatch::changed, this, &BalloonWindow::screensChanged);
}

void BalloonWindow::screensChanged() {
    // Changes come in bursts (a screen goes, the others' geometry follows): once they are
    // all in, and after everyone else has heard of them (the item forgets a click).
    if (followPending_)
        return;
    followPending_ = true;
    QTimer::singleShot(0, this, [this] {
        followPending_ = false;
        followScreens();
    });
    for (int pause : settlePauses)
        QTimer::singleShot(pause, this, &BalloonWindow::followScreens);
}

void BalloonWindow::followScreens() {
    if (itemNow_) {
        anchor_ = itemNow_();
    } else if (anchor_.rect || anchor_.click) {
        const std::vector<ScreenArea> screens = currentScreens(ScreenPanels::Skip);
        const auto at = screenAt(*anchorPoint(), screens);
        if (!at || screens[*at].geometry != anchorScreen_)
            anchor_ = {};
    }
    place();
}

bool BalloonWindow::event(QEvent* event) {
    // A content sized by its hint asks for a new layout when the hint changes.
    if (event->type() == QEvent::LayoutRequest && !contentSizedByOwner_)
        place();
    return QWidget::event(event);
}

bool BalloonWindow::eventFilter(QObject* watched, QEvent* event) {
    // A size other than the one given here is the owner's: from now on it wins over the hint.
    if (watched == content_.data() && event->type() == QEvent::Resize && !placing_ &&
        static_cast<QResizeEvent*>(event)->size() != placement_.content.size().toSize()) {
        contentSizedByOwner_ = true;
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void BalloonWindow::showEvent(QShowEvent* event) {
    place();
    // Named before Qt tells assistive technology that the window shows.
    if (holdsContent()) {
        const QString said = balloonSpokenText(*content_);
        setAccessibleName(said);
        if (textButton_)
            textButton_->setAccessibleName(said);
    }
    QWidget::showEvent(event);
}

void BalloonWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = balloonOutline(placement_);
    painter.fillPath(outline, bodyColor);
    painter.strokePath(outline, QPen(borderColor(), BalloonLook::borderWidth, Qt::SolidLine,
                                     Qt::RoundCap, Qt::RoundJoin));
}

void BalloonWindow::mousePressEvent(QMouseEvent* event) {
    // Presses go no further than the balloon, whatever they hit.
    event->accept();
    const QPointF at = event->position();
    if (event->button() != Qt::LeftButton || placement_.titleBar.contains(at) ||
        !balloonOutline(placement_).contains(at))
        return;
    emit mouseDown(); // last: the receiver may delete the balloon
}

void BalloonWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // A borderless balloon has no close control: closing it only hides it, like hide().
    if (!closable_)
        return;
    QPointer<BalloonWindow> self(this);
    emit willClose();
    if (self)
        deleteLater();
}

} // namespace platform::ui
