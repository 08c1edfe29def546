#pragma once

#include <QLabel>

// Two labels that act as buttons: an icon and a text, placed side by side (TextBesideIconButton)
// or one above the other (TextUnderIconButton). Their state looks are applied as style sheets.

class TextBesideIconButton : public QLabel
{
    Q_OBJECT
public:
    explicit TextBesideIconButton(QWidget* parent = nullptr);
    explicit TextBesideIconButton(const QString& text, QWidget* parent = nullptr);
    TextBesideIconButton(const QString& iconPath, const QString& text, QWidget* parent = nullptr);

    // The icon is the first 32-pixel frame of a four-frame strip, shown at 32 x 32.
    void setIcon(const QString& iconPath);
    void setText(const QString& text);
    QString iconPath() const { return m_iconPath; }
    QString text() const { return m_text; }
    QLabel* iconLabel() const { return m_icon; }
    QLabel* textLabel() const { return m_textLabel; }

    enum Look { Normal, Hover, Pressed, Disabled };

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void init();
    void applyLook(Look look);

    QLabel* m_icon = nullptr;
    QLabel* m_textLabel = nullptr;
    QString m_iconPath;
    QString m_text;
};

class TextUnderIconButton : public QLabel
{
    Q_OBJECT
public:
    explicit TextUnderIconButton(QWidget* parent = nullptr);
    explicit TextUnderIconButton(const QString& text, QWidget* parent = nullptr);
    TextUnderIconButton(const QString& iconPath, const QString& text, QWidget* parent = nullptr);

    // The whole image, shown at 22 x 22.
    void setIcon(const QString& iconPath);
    void setText(const QString& text);
    QString iconPath() const { return m_iconPath; }
    QString text() const { return m_text; }
    QLabel* iconLabel() const { return m_icon; }
    QLabel* textLabel() const { return m_textLabel; }

    enum Look { Normal, Hover, Pressed, Disabled };

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void init();
    void applyLook(Look look);

    QLabel* m_icon = nullptr;
    QLabel* m_textLabel = nullptr;
    QString m_iconPath;
    QString m_text;
};
