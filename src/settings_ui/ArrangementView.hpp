#pragma once

#include "base/Point.hpp"
#include "base/Rect.hpp"
#include "model/DisplayInfo.hpp"
#include "model/PhoneKind.hpp"
#include "model/Settings.hpp"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quarn {

class DragOverlay;
class SpringAnimation;

// The small picture of the computer's displays side by side with the phone outline beside the
// edge where the phone sits. The user drags the outline; on release it snaps to the nearest
// free display edge and the placement is stored in the settings. While dragging, the world
// (the rectangle the picture fits into the view) stays as it was when the drag began; the
// outline, drawn on a layer over the whole window while it is dragged, may leave the picture
// without being cut off. Lifting and setting down the outline, and the picture settling after a
// drop, move on springs.
//
// Main thread only.
class ArrangementView : public QWidget {
public:
    using DisplayLoader = std::function<std::vector<DisplayInfo>()>;

    // How the world maps into the view: scaled by `scale`, then moved by the offsets.
    struct Mapping {
        Rect world;
        double scale = 0;
        double offsetX = 0;
        double offsetY = 0;
        QRectF map(const Rect& r) const;
    };

    // The measures of a phone outline drawn in `frame`.
    struct PhoneMetrics {
        double radius = 0;
        double bezel = 0;
        QRectF screen;
        // Empty when the kind has no crease or no camera.
        QRectF crease;
        QRectF camera;
        bool roundCamera = false;
    };
    static PhoneMetrics phoneMetrics(const QRectF& frame, PhoneKind kind);

    // How lifted the outline looks: scaled about its centre, with a black shadow below it.
    struct PhoneLook {
        double scale;
        double shadowOpacity;
        double shadowRadius;
        double shadowOffsetY;
    };
    // At rest (0), while dragged (1), or on the way between.
    static PhoneLook lookAt(double lift);

    // `loadDisplays` gives the displays, at creation and on every change of the screens.
    ArrangementView(Settings& settings, int height, DisplayLoader loadDisplays, QWidget* parent = nullptr);
    ~ArrangementView() override;

    // The world rectangle as the picture would fit it now (ignoring a drag's frozen world).
    Rect worldRect() const;
    // The mapping in use now: the frozen world while dragging.
    Mapping mapping() const;
    // Where the outline and the displays are drawn, in view coordinates (on their way while the
    // picture settles after a drop).
    QRectF phoneFrame() const;
    std::vector<QRectF> displayFrames() const;
    bool isDragging() const { return dragCenter_.has_value(); }
    // The layer the outline is drawn on while it is dragged, none otherwise.
    QWidget* dragLayer() const;
    PhoneLook phoneLook() const;
    // The name of the phone outline for assistive technologies.
    QString phoneName() const;

    // The screens changed: loads the displays again and redraws.
    void screensChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // With the keyboard focus the arrow keys move the outline a step and set it down, as a
    // short drag would.
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Rect currentPhoneRect() const;
    Mapping mappingFor(const Rect& world) const;
    std::optional<DisplayInfo> placedDisplay() const;
    // The outline where the settings place it (in the spaced-out world); empty without a display.
    Rect placedPhoneRect() const;
    QPainterPath phonePath(const QRectF& frame) const;
    void drawDisplay(QPainter& painter, const DisplayInfo& display, const QRectF& frame) const;
    void drawPhone(QPainter& painter, const QRectF& frame, const PhoneLook& look) const;
    void watchScreen(class QScreen* screen);
    // Draws the picture again, and the dragged outline on its layer.
    void redraw();
    QRectF settling(const QRectF& from, const QRectF& to) const;
    // Snaps an outline centred at `center` (world coordinates) to the nearest free edge and keeps
    // that placement; the picture springs from what is drawn now.
    void setDown(const Point& center);

    Settings& settings_;
    DisplayLoader loadDisplays_;
    std::vector<DisplayInfo> displays_;
    std::optional<Point> dragCenter_;
    std::optional<Rect> frozenWorld_;
    std::optional<QPointF> pressGlobal_;
    // Lifting the outline while it is dragged: 0 at rest, 1 lifted.
    SpringAnimation* lift_;
    // The picture's way from where it was drawn at a drop to where it now belongs: 0 to 1.
    SpringAnimation* settle_;
    std::map<std::uint32_t, QRectF> settleFromDisplays_;
    QRectF settleFromPhone_;
    QPointer<DragOverlay> overlay_;
    // Where the outline was last drawn on the layer, in the window's coordinates.
    QRect overlayDrawn_;
    Settings::ObserverId observer_;
};

}  // namespace quarn
