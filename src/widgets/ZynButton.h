#pragma once

#include <QPushButton>

class QLabel;

// A push button that never draws a focus frame; everything else comes from the style sheet.
class ZynButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZynButton(QWidget* parent = nullptr);
    explicit ZynButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The push button of the forms.
class ZynPushButton : public ZynButton
{
    Q_OBJECT
public:
    explicit ZynPushButton(QWidget* parent = nullptr);
    explicit ZynPushButton(const QString& text, QWidget* parent = nullptr);
};

// A key of an on-screen keyboard: the pointing-hand cursor while the mouse is over it.
class KeyboardButton : public ZynButton
{
    Q_OBJECT
public:
    explicit KeyboardButton(QWidget* parent = nullptr);
    explicit KeyboardButton(const QString& text, QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A link-like button carrying a command id; a click marks it selected and announces it.
class LinkButton : public ZynButton
{
    Q_OBJECT
public:
    explicit LinkButton(const QString& commandId, QWidget* parent = nullptr);
    LinkButton(const QString& text, const QString& commandId, QWidget* parent = nullptr);

    QString commandId() const { return m_commandId; }
    void setCommandId(const QString& commandId) { m_commandId = commandId; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

signals:
    void sig_CMDIDSel(LinkButton* button);

public slots:
    void slot_clicked();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_commandId;
    bool m_selected = false;
};

// A button carrying a command id that switches between a hover and a normal style sheet.
class BoardButton : public ZynButton
{
    Q_OBJECT
public:
    explicit BoardButton(const QString& commandId, QWidget* parent = nullptr);
    BoardButton(const QString& text, const QString& commandId, QWidget* parent = nullptr);

    QString commandId() const { return m_commandId; }
    void setCommandId(const QString& commandId) { m_commandId = commandId; }
    // Applied to the button itself on mouse enter.
    void setHoverStyleSheet(const QString& sheet) { m_hoverStyleSheet = sheet; }
    // Applied on mouse leave, and at once.
    void setNormalStyleSheet(const QString& sheet);

signals:
    void sig_CMDIDSel(QString commandId);

public slots:
    void slot_clicked();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_commandId;
    QString m_hoverStyleSheet;
    QString m_normalStyleSheet;
};

// A link-like button that always has exactly the size of its text.
class ZynLinkButton : public ZynButton
{
    Q_OBJECT
public:
    explicit ZynLinkButton(const QString& commandId, QWidget* parent = nullptr);
    ZynLinkButton(const QString& text, const QString& commandId, QWidget* parent = nullptr);

    QString commandId() const { return m_commandId; }
    void setCommandId(const QString& commandId) { m_commandId = commandId; }

    // Sets the text and fits the button to it.
    virtual void setText(const QString& text);

signals:
    void sig_CMDIDSel(QString commandId);

public slots:
    void slot_clicked();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToText();

    QString m_commandId;
};

// A button showing an 18 x 18 image centred in it.
class IconButton : public ZynButton
{
    Q_OBJECT
public:
    explicit IconButton(QWidget* parent = nullptr);
    explicit IconButton(const QString& iconPath, QWidget* parent = nullptr);

    void setIcon(const QString& iconPath);
    QString iconPath() const { return m_iconPath; }
    QLabel* iconLabel() const { return m_icon; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void init();

    QLabel* m_icon = nullptr;
    QString m_iconPath;
};
