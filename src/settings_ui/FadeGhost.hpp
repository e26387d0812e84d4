#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace quarn {

struct Animation;

// A picture of a removed element that fades out in the element's place and then deletes
// itself. The element itself is hidden (or deleted) at once, so nothing of the model reaches
// what is fading.
//
// Main thread only.
class FadeGhost : public QWidget {
    Q_OBJECT
public:
    // A picture of `source` as it looks now, from `opacity` down to 0 along `animation`.
    FadeGhost(QWidget& source, double opacity, const Animation& animation);

    // The element this is a picture of (none once that is deleted).
    QWidget* source() const { return source_; }
    double opacity() const { return opacity_; }

    // The ghost of `widget` still fading in `parent`, if any.
    static FadeGhost* of(const QWidget& widget, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> source_;
    QPixmap picture_;
    double opacity_;
    QVariantAnimation* fade_;
};

}  // namespace quarn
