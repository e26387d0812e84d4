/*
 * Draws the current option's title with a chevron circle and opens a menu of the options on a
 * click. A chosen entry goes through choose() to `onChoose` and leaves the current index alone;
 * the owner answers with setCurrent(), which updates the title, size and picture. Set the options
 * before the current index, since the index is checked against the titles.
 */
#include "settings_ui/PopUpMenu.hpp"

#include "settings_ui/Style.hpp"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace quarn {

namespace {
constexpr int kSpacing = 8;
constexpr int kChevronBox = 20;
}  // namespace

PopUpMenu::PopUpMenu(QWidget* parent) : QAbstractButton(parent), menu_(new QMenu(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

void PopUpMenu::setOptions(const QStringList& titles)
{
    // Owners set the same titles again on each refresh; equal ones cost no new layout or repaint.
    if (titles == titles_) return;
    titles_ = titles;
    updateGeometry();
    update();
}

void PopUpMenu::setCurrent(int index)
{
    // An index outside the titles means no choice: with two titles, 2 and -5 both become -1.
    current_ = index >= 0 && index < titles_.size() ? index : -1;
    setText(currentTitle());
    // The width follows the title and the size policy is fixed, so the layout has to ask for the
    // size again.
    updateGeometry();
    update();
}

QString PopUpMenu::currentTitle() const
{
    return current_ >= 0 ? titles_[current_] : QString();
}

void PopUpMenu::choose(int index)
{
    if (index >= 0 && index < titles_.size() && onChoose) onChoose(index);
}

void PopUpMenu::open()
{
    // The entries are built anew at each opening, which brings in the latest titles and check
    // mark. Clearing deletes the old actions and their connections with them.
    menu_->clear();
    for (int i = 0; i < titles_.size(); ++i) {
        QAction* action = menu_->addAction(titles_[i]);
        action->setCheckable(true);
        action->setChecked(i == current_);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    // The menu's top left corner goes to the button's bottom left. popup() returns at once; the
    // choice arrives later through the actions.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

QSize PopUpMenu::sizeHint() const
{
    int textWidth = fontMetrics().horizontalAdvance(currentTitle());
    // A title 50 wide gives 50 + 8 + 20 = 78; paintEvent() divides the width the same way, with
    // the circle from 58 to 78.
    return {textWidth + kSpacing + kChevronBox, std::max(kChevronBox, fontMetrics().height())};
}

void PopUpMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Style::primary(*this));
    QRect textArea(0, 0, width() - kSpacing - kChevronBox, height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, currentTitle());

    QRectF circle(width() - kChevronBox, (height() - kChevronBox) / 2.0, kChevronBox, kChevronBox);
    // With the keyboard focus the circle takes the palette's highlight: Space opens the menu.
    painter.setPen(Qt::NoPen);
    painter.setBrush(hasFocus() ? palette().color(QPalette::Highlight) : Style::quaternary(*this));
    painter.drawEllipse(circle);
    // Two small chevrons, one up and one down.
    QPointF c = circle.center();
    QPen pen(hasFocus() ? palette().color(QPalette::HighlightedText) : Style::primary(*this), 1.6, Qt::SolidLine,
             Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double w = 3, h = 2.2, gap = 1.6;
    // The upper chevron runs from 1.6 above the centre to its tip at 1.6 + 2.2 = 3.8; the lower
    // one mirrors it.
    painter.drawPolyline(
        QPolygonF({QPointF(c.x() - w, c.y() - gap), QPointF(c.x(), c.y() - gap - h), QPointF(c.x() + w, c.y() - gap)}));
    painter.drawPolyline(
        QPolygonF({QPointF(c.x() - w, c.y() + gap), QPointF(c.x(), c.y() + gap + h), QPointF(c.x() + w, c.y() + gap)}));
}

}  // namespace quarn
