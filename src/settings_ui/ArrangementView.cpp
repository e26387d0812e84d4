/*
 * Draws the displays and the phone outline scaled into one widget, and turns drags and arrow keys
 * into a stored placement. Geometry is kept in world units; mapping() fits the world to the view,
 * and phoneFrame() and displayFrames() give the drawn rectangles that painting and drops share. A
 * press arms a drag, the first real movement freezes the world and puts the outline on an overlay,
 * and release passes its centre to setDown(), which the arrow keys call as well. setDown() must
 * record the drawn frames before it writes the settings, because the frames are computed from
 * them.
 */
#include "settings_ui/ArrangementView.hpp"

#include "model/DisplayLayout.hpp"
#include "model/PeerText.hpp"
#include "settings_ui/ArrangementAccessible.hpp"
#include "settings_ui/DragOverlay.hpp"
#include "settings_ui/SpringAnimation.hpp"
#include "settings_ui/Style.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// The world is grown on each side by this share of its larger extent.
constexpr double kWorldMargin = 0.08;
constexpr double kDisplayRadius = 4;
constexpr double kDragMinimumDistance = 1;
constexpr double kDragScale = 1.06;
// An arrow key moves the outline by this share of its longer side.
constexpr double kKeyStepShare = 0.5;
// The focus ring's rounding, as the displays'.
constexpr double kFocusRadius = 6;

// Lifting and setting down the outline.
constexpr Spring kLiftSpring{0.35, 0.8};
// The picture settling after a drop.
constexpr Spring kSettleSpring{0.5, 0.86};

constexpr ArrangementView::PhoneLook kRestingLook{1, 0.1, 3, 1};
constexpr ArrangementView::PhoneLook kLiftedLook{kDragScale, 0.25, 8, 4};

double mix(double from, double to, double t)
{
    return from + (to - from) * t;
}

// The union of rectangles, counting zero-sized ones as points.
struct Bounds {
    // Until the first rectangle arrives the zeros below mean nothing; add() then copies that
    // rectangle's edges, as otherwise the union would always reach to the origin.
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    void add(const Rect& r)
    {
        if (!any) {
            any = true;
            minX = r.minX(), minY = r.minY(), maxX = r.maxX(), maxY = r.maxY();
            return;
        }
        minX = std::min(minX, r.minX());
        minY = std::min(minY, r.minY());
        maxX = std::max(maxX, r.maxX());
        maxY = std::max(maxY, r.maxY());
    }
};

// Multiplies the alpha the colour already has, so calls stack: 0.55 followed by 0.3 gives 0.165.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// A rectangle with only its bottom corners (or only its top corners) rounded.
QPainterPath halfRounded(const QRectF& r, double radius, bool top)
{
    // Capped so that the corners fit a thin or narrow strip: one 3 high and 100 wide asked for
    // radius 4 gets 3.
    radius = std::min({radius, r.width() / 2, r.height()});
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QRectF square = top ? QRectF(r.left(), r.center().y(), r.width(), r.height() / 2)
                        : QRectF(r.left(), r.top(), r.width(), r.height() / 2);
    QPainterPath squared;
    squared.addRect(square);
    // One merged outline, so a translucent fill covers the overlap of the two shapes just once.
    return path.united(squared).simplified();
}

}  // namespace

QRectF ArrangementView::Mapping::map(const Rect& r) const
{
    return {offsetX + (r.minX() - world.minX()) * scale, offsetY + (r.minY() - world.minY()) * scale, r.width * scale,
            r.height * scale};
}

// The radius, bezel and camera follow the frame's shorter side, so the outline keeps its
// proportions as the picture is scaled. An iPhone frame of 40 by 80 gets radius 8, bezel 2.6 and a
// camera 8.96 by 2.8. The floors of 1.5 keep the bezel and camera visible in a tiny picture.
ArrangementView::PhoneMetrics ArrangementView::phoneMetrics(const QRectF& f, PhoneKind kind)
{
    PhoneMetrics m;
    double side = std::min(f.width(), f.height());
    double share = kind == PhoneKind::fold ? 0.06 : kind == PhoneKind::duo ? 0.12 : 0.2;
    m.radius = side * share;
    m.bezel = std::max(side * 0.065, 1.5);
    m.screen = f.adjusted(m.bezel, m.bezel, -m.bezel, -m.bezel);
    if (kind == PhoneKind::fold) {
        m.crease = QRectF(f.center().x() - 0.5, f.top() + m.bezel, 1, f.height() - 2 * m.bezel);
    } else if (kind == PhoneKind::flip) {
        m.crease = QRectF(f.left() + m.bezel, f.center().y() - 0.5, f.width() - 2 * m.bezel, 1);
    }
    double d = std::max(side * 0.07, 1.5);
    switch (kind) {
    case PhoneKind::iPhone: m.camera = QRectF(f.center().x() - d * 1.6, f.top() + 1.8 * m.bezel, d * 3.2, d); break;
    case PhoneKind::otherPhone:
    case PhoneKind::flip:
        m.camera = QRectF(f.center().x() - d / 2, f.top() + 1.8 * m.bezel, d, d);
        m.roundCamera = true;
        break;
    case PhoneKind::fold:
        m.camera = QRectF(f.center().x() + 0.25 * f.width() - 0.4 * d, f.top() + 1.5 * m.bezel, 0.8 * d, 0.8 * d);
        m.roundCamera = true;
        break;
    case PhoneKind::duo: break;
    }
    return m;
}

// Linear in each field and not clamped: lift 0.5 gives scale 1.03, opacity 0.175, radius 5.5 and
// offset 2.5. A lift outside 0 to 1 extrapolates, which is why drawPhone() limits the shadow's
// opacity and radius.
ArrangementView::PhoneLook ArrangementView::lookAt(double lift)
{
    return {mix(kRestingLook.scale, kLiftedLook.scale, lift),
            mix(kRestingLook.shadowOpacity, kLiftedLook.shadowOpacity, lift),
            mix(kRestingLook.shadowRadius, kLiftedLook.shadowRadius, lift),
            mix(kRestingLook.shadowOffsetY, kLiftedLook.shadowOffsetY, lift)};
}

// displays_ is filled by calling the loadDisplays_ member, as the parameter has been moved from;
// the header must therefore keep loadDisplays_ declared ahead of displays_.
ArrangementView::ArrangementView(Settings& settings, int height, DisplayLoader loadDisplays, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      loadDisplays_(std::move(loadDisplays)),
      displays_(loadDisplays_()),
      lift_(new SpringAnimation(kLiftSpring, 0, this)),
      settle_(new SpringAnimation(kSettleSpring, 1, this))
{
    ArrangementAccessible::install();
    // Reached with Tab (or a click), so that the phone can be placed without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Move events are needed with no button held too, for the hand cursor over the outline.
    setMouseTracking(true);
    lift_->onChange = [this] { redraw(); };
    settle_->onChange = [this] { redraw(); };
    // Settings observers hear of a change before it is made: redraw once it is.
    observer_ =
        settings_.addObserver([this](Settings::Property) { QTimer::singleShot(0, this, [this] { update(); }); });
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        screensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { screensChanged(); });
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
}

ArrangementView::~ArrangementView()
{
    // The layer's paint callback and the settings observer both hold this view, so neither may
    // outlive it.
    delete overlay_;
    settings_.removeObserver(observer_);
}

QWidget* ArrangementView::dragLayer() const
{
    return overlay_;
}

void ArrangementView::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] { screensChanged(); });
}

void ArrangementView::screensChanged()
{
    displays_ = loadDisplays_();
    update();
}

QString ArrangementView::phoneName() const
{
    // The dongle reports what the phone calls itself: bounded as every name a peer gives.
    return QString::fromStdString(PeerText::visible(settings_.phoneModel()).value_or("iPhone"));
}

// Looks among the spaced-out displays, the same coordinates the picture is drawn in. The result
// can be empty, which placedPhoneRect() and keyPressEvent() both check.
std::optional<DisplayInfo> ArrangementView::placedDisplay() const
{
    return DisplayLayout::display(settings_.placement(), DisplayLayout::spacedOut(displays_));
}

Rect ArrangementView::placedPhoneRect() const
{
    auto display = placedDisplay();
    return display ? DisplayLayout::phoneRect(settings_.placement(), *display, settings_.phoneKind()) : Rect{};
}

// Adds a strip below each display for its stand, and the outline at its stored place, not at a
// dragged one. The margin comes from the larger extent and is the same on all sides: a union of
// 3000 by 1000 gains 240 on each side and becomes 3480 by 1480.
Rect ArrangementView::worldRect() const
{
    Bounds bounds;
    for (const DisplayInfo& d : DisplayLayout::spacedOut(displays_)) {
        bounds.add(d.bounds);
        bounds.add(
            Rect{d.bounds.minX(), d.bounds.maxY(), d.bounds.width, d.bounds.height * DisplayLayout::foot(d.form)});
    }
    bounds.add(placedPhoneRect());
    double width = bounds.maxX - bounds.minX, height = bounds.maxY - bounds.minY;
    double margin = kWorldMargin * std::max(width, height);
    return {bounds.minX - margin, bounds.minY - margin, width + 2 * margin, height + 2 * margin};
}

// Takes the smaller of the two ratios so the whole world fits, and centres it in the space left:
// 2000 by 1000 in a view of 400 by 300 gives scale 0.2, offsetX 0 and offsetY 50. An empty world
// leaves scale at 0, so callers must check before dividing by it.
ArrangementView::Mapping ArrangementView::mappingFor(const Rect& world) const
{
    Mapping m;
    m.world = world;
    if (world.width <= 0 || world.height <= 0) return m;
    m.scale = std::min(width() / world.width, height() / world.height);
    m.offsetX = (width() - world.width * m.scale) / 2;
    m.offsetY = (height() - world.height * m.scale) / 2;
    return m;
}

ArrangementView::Mapping ArrangementView::mapping() const
{
    return mappingFor(frozenWorld_ ? *frozenWorld_ : worldRect());
}

Rect ArrangementView::currentPhoneRect() const
{
    if (dragCenter_) {
        const PhoneKind kind = settings_.phoneKind();
        double w = DisplayLayout::phoneWidth(kind), h = DisplayLayout::phoneHeight(kind);
        return {dragCenter_->x - w / 2, dragCenter_->y - h / 2, w, h};
    }
    return placedPhoneRect();
}

QRectF ArrangementView::settling(const QRectF& from, const QRectF& to) const
{
    double t = settle_->value();
    return {mix(from.x(), to.x(), t), mix(from.y(), to.y(), t), mix(from.width(), to.width(), t),
            mix(from.height(), to.height(), t)};
}

QRectF ArrangementView::phoneFrame() const
{
    QRectF frame = mapping().map(currentPhoneRect());
    return settle_->isMoving() ? settling(settleFromPhone_, frame) : frame;
}

// Entries stand in the order of spacedOut(displays_); paintEvent() and setDown() pair the two
// lists by index. A display without a recorded start, such as one added since the drop, goes
// straight to its place.
std::vector<QRectF> ArrangementView::displayFrames() const
{
    Mapping m = mapping();
    std::vector<QRectF> frames;
    for (const DisplayInfo& d : DisplayLayout::spacedOut(displays_)) {
        QRectF frame = m.map(d.bounds);
        auto from = settleFromDisplays_.find(d.id);
        frames.push_back(settle_->isMoving() && from != settleFromDisplays_.end() ? settling(from->second, frame)
                                                                                  : frame);
    }
    return frames;
}

ArrangementView::PhoneLook ArrangementView::phoneLook() const
{
    return lookAt(lift_->value());
}

QPainterPath ArrangementView::phonePath(const QRectF& frame) const
{
    QPainterPath path;
    double radius = phoneMetrics(frame, settings_.phoneKind()).radius;
    path.addRoundedRect(frame, radius, radius);
    return path;
}

void ArrangementView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    std::vector<QRectF> frames = displayFrames();
    std::vector<DisplayInfo> spaced = DisplayLayout::spacedOut(displays_);
    for (size_t i = 0; i < spaced.size(); ++i) drawDisplay(painter, spaced[i], frames[i]);
    // While dragged, the outline is drawn on the layer over the window instead.
    if (!overlay_) drawPhone(painter, phoneFrame(), phoneLook());
    Style::drawFocusRing(painter, *this, rect(), kFocusRadius);
}

void ArrangementView::drawDisplay(QPainter& painter, const DisplayInfo& display, const QRectF& f) const
{
    const QColor secondary = withOpacity(palette().color(QPalette::WindowText), 0.55);
    QPainterPath screen;
    screen.addRoundedRect(f, kDisplayRadius, kDisplayRadius);
    painter.fillPath(screen, palette().color(QPalette::Window));
    painter.fillPath(screen, withOpacity(secondary, 0.16));
    if (display.isMain) {
        QRectF strip(f.left(), f.top(), f.width(), std::max(0.06 * f.height(), 3.0));
        painter.fillPath(halfRounded(strip, kDisplayRadius, true), withOpacity(secondary, 0.32));
    }
    painter.setPen(QPen(withOpacity(secondary, 0.35), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(f.adjusted(0.5, 0.5, -0.5, -0.5), kDisplayRadius - 0.5, kDisplayRadius - 0.5);

    // The stand, hanging from the screen's bottom edge, its parts centred and stacked.
    enum class Shape { bottomRounded, plain, capsule };
    struct Part {
        Shape shape;
        double width, height, opacity;
    };
    // Widths are shares of the display's width and heights of its height: an external display
    // drawn 100 by 60 gets a neck 10 by 6 and below it a capsule 26 by 1.8.
    std::vector<Part> parts;
    switch (display.form) {
    case DisplayForm::laptop: parts = {{Shape::bottomRounded, 1.1, 0.05, 0.3}}; break;
    case DisplayForm::allInOne:
        parts = {
            {Shape::bottomRounded, 1.0, 0.07, 0.3}, {Shape::plain, 0.2, 0.11, 0.22}, {Shape::capsule, 0.3, 0.03, 0.3}};
        break;
    case DisplayForm::external: parts = {{Shape::plain, 0.1, 0.1, 0.22}, {Shape::capsule, 0.26, 0.03, 0.3}}; break;
    }
    painter.setPen(Qt::NoPen);
    double y = f.bottom();
    for (const Part& part : parts) {
        QRectF r(f.center().x() - part.width * f.width() / 2, y, part.width * f.width(), part.height * f.height());
        QColor color = withOpacity(secondary, part.opacity);
        if (part.shape == Shape::bottomRounded) {
            painter.fillPath(halfRounded(r, kDisplayRadius, false), color);
        } else if (part.shape == Shape::capsule) {
            painter.setBrush(color);
            painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        } else {
            painter.fillRect(r, color);
        }
        y += r.height();
    }
}

void ArrangementView::drawPhone(QPainter& painter, const QRectF& f, const PhoneLook& look) const
{
    PhoneKind kind = settings_.phoneKind();
    painter.save();
    // Moving the centre to the origin and back makes the scaling work about the outline's centre;
    // without it the outline would shift as it grows.
    painter.translate(f.center());
    painter.scale(look.scale, look.scale);
    painter.translate(-f.center());
    const PhoneMetrics m = phoneMetrics(f, kind);
    const QColor primary = palette().color(QPalette::WindowText);
    // A soft shadow: a few widening layers below the body.
    const double shadowOpacity = std::clamp(look.shadowOpacity, 0.0, 1.0),
                 shadowRadius = std::max(look.shadowRadius, 0.0);
    // The layers overlap at a third of the opacity each, so the shadow is darkest near the body
    // and fades outwards. Fully lifted, radius 8 makes them reach 4, 2.67 and 1.33 beyond the body
    // before offset and scaling, each with alpha 21.
    for (int layer = 3; layer >= 1; --layer) {
        double grow = shadowRadius * layer / 3;
        QPainterPath shadow;
        shadow.addRoundedRect(f.translated(0, look.shadowOffsetY).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                              m.radius + grow / 2, m.radius + grow / 2);
        painter.fillPath(shadow, QColor(0, 0, 0, static_cast<int>(255 * shadowOpacity / 3)));
    }
    QPainterPath body;
    body.addRoundedRect(f, m.radius, m.radius);
    painter.fillPath(body, withOpacity(primary, 0.85));
    QPainterPath screen;
    double screenRadius = std::max(1.0, m.radius - m.bezel);
    screen.addRoundedRect(m.screen, screenRadius, screenRadius);
    painter.fillPath(screen, withOpacity(palette().color(QPalette::Window), 0.9));
    if (!m.crease.isEmpty()) painter.fillRect(m.crease, withOpacity(primary, 0.22));
    if (!m.camera.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primary, 0.85));
        double r = m.camera.height() / 2;
        painter.drawRoundedRect(m.camera, r, r);
    }
    painter.restore();
}

void ArrangementView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && phonePath(phoneFrame()).contains(event->position())) {
        pressGlobal_ = event->globalPosition();
    }
}

void ArrangementView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressGlobal_) {
        if (phonePath(phoneFrame()).contains(event->position())) {
            setCursor(Qt::OpenHandCursor);
        } else {
            unsetCursor();
        }
        return;
    }
    QPointF translation = event->globalPosition() - *pressGlobal_;
    // The threshold counts only before the drag starts, so the outline can be brought back to
    // exactly where it was picked up.
    if (!isDragging() && std::hypot(translation.x(), translation.y()) < kDragMinimumDistance) return;
    // Fixed before the first drag position exists, so one world converts pointer travel for the
    // whole drag, even if the displays or settings change meanwhile.
    if (!frozenWorld_) frozenWorld_ = worldRect();
    if (!isDragging()) {
        lift_->animateTo(1);
        overlayDrawn_ = QRect();
        overlay_ = new DragOverlay(*window(), [this](QPainter& painter) {
            painter.translate(mapTo(window(), QPoint()));
            drawPhone(painter, phoneFrame(), phoneLook());
        });
    }
    double scale = mapping().scale;
    if (scale <= 0) return;
    // Measured from the placed centre with the whole travel since the press, not step by step, so
    // rounding does not build up: at scale 0.2, 30 pixels to the right move the outline 150 world
    // units.
    Point rest = placedPhoneRect().center();
    dragCenter_ = Point{rest.x + translation.x() / scale, rest.y + translation.y() / scale};
    // Ends a settling still under way; at 1 settling() gives the target, so the outline follows
    // the pointer at once.
    settle_->jumpTo(1);
    redraw();
}

void ArrangementView::redraw()
{
    update();
    if (!overlay_) return;
    // Only where the outline was and is now: the layer is clear, so whatever it covers is
    // painted again beneath it.
    const PhoneLook look = phoneLook();
    QRectF drawn = phoneFrame();
    // setSize() keeps the top left corner, so the centre is put back afterwards to match
    // drawPhone()'s scaling.
    drawn.setSize(drawn.size() * look.scale);
    drawn.moveCenter(phoneFrame().center());
    const double shadow = look.shadowRadius + look.shadowOffsetY + 2;
    QRect now = drawn.adjusted(-shadow, -shadow, shadow, shadow).toAlignedRect().translated(mapTo(window(), QPoint()));
    overlay_->update(now.united(overlayDrawn_));
    overlayDrawn_ = now;
}

void ArrangementView::mouseReleaseEvent(QMouseEvent*)
{
    pressGlobal_.reset();
    // A press released without a drag ends here and leaves the placement alone.
    if (!dragCenter_) return;
    // Set down, the outline is drawn in the picture again, springing to its place.
    delete overlay_;
    // dragCenter_ and frozenWorld_ must still be set here: setDown() reads the drawn frames
    // through them, and its argument refers into dragCenter_. Were they cleared earlier, the
    // outline would spring from its old placement.
    setDown(*dragCenter_);
    dragCenter_.reset();
    frozenWorld_.reset();
    lift_->animateTo(0);
}

void ArrangementView::setDown(const Point& center)
{
    // The picture springs from where it is drawn to where the new state puts it: the outline to
    // its place, and the displays too when the world changes with it.
    std::vector<QRectF> drawn = displayFrames();
    std::vector<DisplayInfo> spaced = DisplayLayout::spacedOut(displays_);
    settleFromDisplays_.clear();
    for (size_t i = 0; i < spaced.size(); ++i) settleFromDisplays_[spaced[i].id] = drawn[i];
    // Taken through phoneFrame(), so a drop or key press during an earlier settling starts from
    // the half-way position without a jump.
    settleFromPhone_ = phoneFrame();
    // With no edge to snap to, the settings stay as they are and the outline springs back to its
    // stored place.
    if (auto placement = DisplayLayout::snap(center, displays_, settings_.phoneKind())) {
        settings_.setEdgeDisplay(placement->display);
        settings_.setEdge(placement->edge);
        settings_.setEdgeAlong(placement->along);
    }
    // Back to 0 first, so that the movement starts at the recorded frames; they have to be taken
    // before this.
    settle_->jumpTo(0);
    settle_->animateTo(1);
    update();
}

void ArrangementView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down) {
        QWidget::keyPressEvent(event);
        return;
    }
    const std::optional<DisplayInfo> display = placedDisplay();
    if (!display || isDragging()) return;
    const Rect beside = display->bounds;
    const Rect phone = placedPhoneRect();
    const double step = kKeyStepShare * std::max(phone.width, phone.height);
    Point center = phone.center();
    // Along its edge the outline moves a step; towards the display it goes to the opposite edge,
    // at the same place along it.
    switch (key) {
    case Qt::Key_Left:
        // Mirrors the centre about the display's middle: with the display from 0 to 1000 and the
        // outline centred at 1100, Left gives -100, just as far beyond the left edge. Otherwise it
        // takes one step, and the snapping in setDown() decides which edge that ends up at.
        center.x = center.x > beside.maxX() ? beside.minX() + beside.maxX() - center.x : center.x - step;
        break;
    case Qt::Key_Right:
        center.x = center.x < beside.minX() ? beside.minX() + beside.maxX() - center.x : center.x + step;
        break;
    case Qt::Key_Up:
        center.y = center.y > beside.maxY() ? beside.minY() + beside.maxY() - center.y : center.y - step;
        break;
    default: center.y = center.y < beside.minY() ? beside.minY() + beside.maxY() - center.y : center.y + step; break;
    }
    setDown(center);
}

void ArrangementView::leaveEvent(QEvent*)
{
    // A drag goes on outside the view and keeps its cursor.
    if (!pressGlobal_) unsetCursor();
}

}  // namespace quarn
