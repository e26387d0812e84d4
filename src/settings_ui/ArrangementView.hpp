#pragma once

#include "base/Point.hpp"
#include "base/Rect.hpp"
#include "model/DisplayInfo.hpp"
#include "model/PhoneKind.hpp"
#include "model/Settings.hpp"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace quarn {

// The small picture of the computer's displays side by side with the phone outline beside the
// edge where the phone sits. The user drags the outline; on release it snaps to the nearest
// free display edge and the placement is stored in the settings. While dragging, the world
// (the rectangle the picture fits into the view) stays as it was when the drag began.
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

    // `loadDisplays` gives the displays, at creation and on every change of the screens.
    ArrangementView(Settings& settings, int height, DisplayLoader loadDisplays, QWidget* parent = nullptr);
    ~ArrangementView() override;

    // The world rectangle as the picture would fit it now (ignoring a drag's frozen world).
    Rect worldRect() const;
    // The mapping in use now: the frozen world while dragging.
    Mapping mapping() const;
    // Where the outline is drawn, in view coordinates (its settling position while it springs).
    QRectF phoneFrame() const;
    std::vector<QRectF> displayFrames() const;
    bool isDragging() const { return dragCenter_.has_value(); }

    // The screens changed: loads the displays again and redraws.
    void screensChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Rect currentPhoneRect() const;
    Mapping mappingFor(const Rect& world) const;
    std::optional<DisplayInfo> placedDisplay() const;
    QPainterPath phonePath(const QRectF& frame) const;
    void drawDisplay(QPainter& painter, const DisplayInfo& display, const QRectF& frame) const;
    void drawPhone(QPainter& painter, const QRectF& frame, bool dragging) const;
    void updateLabel();
    void watchScreen(class QScreen* screen);

    Settings& settings_;
    DisplayLoader loadDisplays_;
    std::vector<DisplayInfo> displays_;
    std::optional<Point> dragCenter_;
    std::optional<Rect> frozenWorld_;
    std::optional<QPointF> pressGlobal_;
    // The spring back to the resting place after a drop.
    QVariantAnimation* settle_;
    QRectF settleFrom_;
    Settings::ObserverId observer_;
};

}  // namespace quarn
