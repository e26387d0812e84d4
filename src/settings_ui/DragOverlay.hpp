#pragma once

#include <QWidget>

#include <functional>

namespace quarn {

// A clear layer over a whole window on which a dragged thing is drawn above everything else,
// so that it is not cut off by the bounds of the widget it is dragged from. It takes no mouse
// events: the drag stays with that widget.
//
// Main thread only.
class DragOverlay : public QWidget {
public:
    // Covers `window`; `paint` draws in the window's coordinates.
    DragOverlay(QWidget& window, std::function<void(QPainter&)> paint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QPainter&)> paint_;
};

}  // namespace quarn
