#pragma once

#include <QLabel>

// A label whose text is painted with fixed text flags: by default a line breaks wherever it reaches
// the label's width, also inside a word. A label set to word-wrap breaks where the toolkit's
// line-break rules allow (between words, after a path's '/'), then after the '_', '-' and '.' of a
// name wider than the label, and inside a word only where a piece of it alone is wider than the
// label: a long path breaks at its separators, not inside a folder's name. Its height for a width
// and its size hint are those of the lines it paints. The style sheet addresses it by its class
// name.
class ZynLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ZynLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit ZynLabel(const QString& text, QWidget* parent = nullptr,
                      Qt::WindowFlags flags = Qt::WindowFlags());

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

    int m_textFlags = Qt::TextWrapAnywhere;

private:
    // The text as painted at `width`, with its flags: a word-wrapped label's lines joined by '\n'.
    struct PaintedText
    {
        QString text;
        int flags = 0;
    };
    PaintedText paintedText(int width) const;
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
