#pragma once

#include <QAbstractButton>
#include <QStringList>

#include <functional>

class QMenu;

namespace quarn {

// A pop-up menu: the chosen option's title beside an up-down chevron on a faint circle; a click
// opens the list of options with the current one checked. Options are indices into the titles;
// the owner maps them to its values. With no current option the title is empty.
class PopUpMenu : public QAbstractButton {
public:
    explicit PopUpMenu(QWidget* parent = nullptr);

    void setOptions(const QStringList& titles);
    QStringList options() const { return titles_; }
    // -1 for none.
    void setCurrent(int index);
    int current() const { return current_; }
    QString currentTitle() const;

    // What choosing an entry does, as the menu would: tells `onChoose`.
    void choose(int index);

    std::function<void(int)> onChoose;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open();

    QStringList titles_;
    int current_ = -1;
    QMenu* menu_;
};

}  // namespace quarn
