#pragma once

#include <QPushButton>

#include <array>

class QLabel;

// The switch of a collapsible section: a text on the left and an indicator on the right that
// shows whether the section is open and whether the mouse is over the switch. Indicators:
// 0 closed, 1 closed under the mouse, 2 open, 3 open under the mouse (the labels "indicator1" to
// "indicator4", drawn by the style sheet). It follows its checked state when its owner makes it
// checkable.
class ButtonControl : public QPushButton
{
    Q_OBJECT
public:
    explicit ButtonControl(QWidget* parent = nullptr);
    explicit ButtonControl(const QString& text, QWidget* parent = nullptr);

    // The text label's text (hides the push button's own text, which stays empty).
    void setText(const QString& text);
    QString text() const;

    // Shows indicator label n + 1 (n = 0 to 3) and hides the other three.
    void setIndicator(int n);
    QLabel* indicatorLabel(int n) const { return m_indicators.at(n); }

public slots:
    void on_toggled(bool checked);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void init(const QString& text);

    QLabel* m_text = nullptr;
    std::array<QLabel*, 4> m_indicators{};
};
