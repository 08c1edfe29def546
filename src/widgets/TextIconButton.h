#pragma once

#include <QLabel>

// Two labels that act as buttons: an icon and a text, placed side by side (TextBesideIconButton)
// or one above the other (TextUnderIconButton). Their state looks are applied as style sheets.

// What both share: the icon and text labels, the looks on hover, press, focus loss and while
// disabled, and the clicked signal. A subclass sets the icon, the looks and the placement.
class TextIconButtonBase : public QLabel
{
    Q_OBJECT
public:
    void setText(const QString& text);
    QString iconPath() const { return m_iconPath; }
    QString text() const { return m_text; }
    QLabel* iconLabel() const { return m_icon; }
    QLabel* textLabel() const { return m_textLabel; }

    enum Look { Normal, Hover, Pressed, Disabled };

signals:
    void clicked();

protected:
    TextIconButtonBase(const QString& iconPath, const QString& text, QWidget* parent);

    // Builds the two labels; called by each subclass's constructor, when its overrides exist.
    void init();
    virtual void applyLook(Look look) = 0;
    virtual void applyIcon(const QString& iconPath) = 0;
    // Places the icon and the text label, whose text measures tw x th.
    virtual void placeParts(int tw, int th) = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    QLabel* m_icon = nullptr;
    QLabel* m_textLabel = nullptr;
    QString m_iconPath;
    QString m_text;
};

class TextBesideIconButton : public TextIconButtonBase
{
    Q_OBJECT
public:
    explicit TextBesideIconButton(QWidget* parent = nullptr);
    explicit TextBesideIconButton(const QString& text, QWidget* parent = nullptr);
    TextBesideIconButton(const QString& iconPath, const QString& text, QWidget* parent = nullptr);

    // The icon is the first 32-pixel frame of a four-frame strip, shown at 32 x 32.
    void setIcon(const QString& iconPath) { applyIcon(iconPath); }

protected:
    void applyLook(Look look) override;
    void applyIcon(const QString& iconPath) override;
    void placeParts(int tw, int th) override;
};

class TextUnderIconButton : public TextIconButtonBase
{
    Q_OBJECT
public:
    explicit TextUnderIconButton(QWidget* parent = nullptr);
    explicit TextUnderIconButton(const QString& text, QWidget* parent = nullptr);
    TextUnderIconButton(const QString& iconPath, const QString& text, QWidget* parent = nullptr);

    // The whole image, shown at 22 x 22.
    void setIcon(const QString& iconPath) { applyIcon(iconPath); }

protected:
    void applyLook(Look look) override;
    void applyIcon(const QString& iconPath) override;
    void placeParts(int tw, int th) override;
};
