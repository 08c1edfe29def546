#pragma once

#include "widgets/TitleBandDrag.h"

#include <QDialog>

class QFrame;
class ZynButton;
class ZynLabel;

namespace zyn {

// The frame the small dialogs share: a frameless dialog with a 46-pixel title band holding the
// centred title ("title") and the close button ("btnClose", which rejects), an empty content frame
// below the band, and moving by dragging the band with the left button. Subclasses place their own
// widgets in their resize event after calling this one. Every text is a translation key looked up
// once, at construction. GUI thread only.
class FramedDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kBandHeight = 46;

    ZynLabel* titleLabel() const { return m_title; }
    ZynButton* closeButton() const { return m_close; }

protected:
    FramedDialog(QWidget* parent, Qt::WindowFlags flags, const char* titleKey);

    // The translation of a key.
    static QString text(const char* key);

    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    ZynLabel* m_title = nullptr;
    ZynButton* m_close = nullptr;
    QFrame* m_content = nullptr; // created first, so every later widget lies above it
    TitleBandDrag m_drag;
};

} // namespace zyn
