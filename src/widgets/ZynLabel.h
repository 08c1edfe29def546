#pragma once

#include <QLabel>

// A label whose text is painted with fixed text flags: by default a line breaks wherever it reaches
// the label's width, also inside a word. A label set to word-wrap breaks where the toolkit's
// line-break rules allow (between words, after a path's '/'), and inside a word only where a piece
// of it alone is wider than the label: a long path breaks at its separators, not inside a folder's
// name. The style sheet addresses it by its class name.
class ZynLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ZynLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit ZynLabel(const QString& text, QWidget* parent = nullptr,
                      Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void paintEvent(QPaintEvent* event) override;

    int m_textFlags = Qt::TextWrapAnywhere;
};

// A label that elides its text when it is wider than the label. The elided text replaces the full
// text: widening the label later does not bring the rest back.
class ZynElidedLabel : public ZynLabel
{
    Q_OBJECT
public:
    explicit ZynElidedLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit ZynElidedLabel(const QString& text, QWidget* parent = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags());

    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return static_cast<Qt::TextElideMode>(m_elideMode); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_elideMode = Qt::ElideRight;
};
