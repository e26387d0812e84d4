#include "app/AdmissionDialog.hpp"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace quarn {

namespace {

// The code, large in monospaced digits, is what the user compares with the phone.
QLabel* codeLabel()
{
    auto* code = new QLabel;
    code->setTextFormat(Qt::PlainText);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(AdmissionDialog::kCodePointSize);
    font.setWeight(QFont::DemiBold);
    code->setFont(font);
    code->setAlignment(Qt::AlignCenter);
    return code;
}

bool answersTheQuestion(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

}  // namespace

AdmissionDialog::AdmissionDialog(const Clock& clock) : AdmissionDialog(clock, codeLabel())
{}

AdmissionDialog::AdmissionDialog(const Clock& clock, QLabel* code) : AlertDialog(code), code_(code), keys_(clock)
{
    // Mapped without activation (a user time of 0): the window manager leaves the keyboard where
    // the user types. Not modal: the toolkit activates a modal window as it shows it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    installEventFilter(this);
}

void AdmissionDialog::setAdmission(const Alerts::Admission& alert)
{
    const bool replacing = isVisible();
    setTexts(alert.title, alert.body, alert.confirm, alert.cancel);
    // Keys reach the focused button first, then the dialog (which presses the default button).
    // Installing again changes nothing; the cancel button may be new.
    for (QPushButton* button : buttons()->findChildren<QPushButton*>()) button->installEventFilter(this);
    code_->setText(QString::fromStdString(alert.code));
    QString spoken = QString::fromStdString(alert.code);
    spoken.remove(QLatin1Char(' '));
    code_->setAccessibleName(spoken);
    code_->setFixedWidth(std::max(code_->sizeHint().width(), kCodeMinimumWidth));
    // Fitted to this question: a long name asked about before leaves no empty space behind.
    adjustSize();
    keys_.questionChanged();
    if (replacing) keys_.questionReplaced();
}

bool AdmissionDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A key held since before the wait repeats: a repeat is never a deliberate answer.
        if (answersTheQuestion(key->key()) && (key->isAutoRepeat() || !keys_.keyMayAnswer())) return true;
    }
    const bool click = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                       event->type() == QEvent::MouseButtonDblClick;
    if (click && watched != this && !keys_.clickMayAnswer()) return true;
    return AlertDialog::eventFilter(watched, event);
}

void AdmissionDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) keys_.focusChanged(isActiveWindow());
    AlertDialog::changeEvent(event);
}

void AdmissionDialog::hideEvent(QHideEvent* event)
{
    keys_.focusChanged(false);
    AlertDialog::hideEvent(event);
}

}  // namespace quarn
