#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QMovie;

namespace zyn {
class PlayController;
class VideoSurface;
} // namespace zyn

// The preview of the side panel: paints the pictures of its surface (zyn::VideoSurface) over the
// style sheet's background, with a message label over the whole view and the skin's animated wait
// image shown centred over it while a preview starts. The wait image is a child of the view, no
// window of its own: showing or hiding it moves no activation or keyboard focus and blocks no
// input, so keys and clicks go on reaching the window while a preview starts.
//
// The view makes its surface and shares it with the play controller: every resize hands the
// controller the surface and the region (0, 0, width, height), and the player presents its
// pictures to the surface from its own threads. The view attaches itself to the surface when it is
// built and detaches when it goes, both on the GUI thread; a picture that arrives later is not
// shown. The view never asks for a native window, so widgets can be painted over it.
//
// GUI thread only.
class VideoView : public QWidget
{
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // The controller that receives the display at every resize; may be empty.
    void setPlayController(std::shared_ptr<zyn::PlayController> controller);
    std::shared_ptr<zyn::PlayController> playController() const { return m_controller; }

    // The surface the player presents to.
    std::shared_ptr<zyn::VideoSurface> surface() const { return m_surface; }

    // On: the wait image is centred over the view, shown and animated, and the message label
    // hides. Off: the wait image is hidden and still.
    void setWaiting(bool on);
    bool isWaiting() const;
    // The wait image (56 x 56).
    QLabel* waitIndicator() const { return m_wait; }

    // The label takes the text and shows when it is not empty, hides when it is; a text that is
    // not empty also ends waiting.
    void showMessage(const QString& text);
    void hideMessage();
    QLabel* messageLabel() const { return m_message; }

    // Whether the view paints its own background under the picture (on at first). Off, only the
    // surface's picture is drawn, so nothing of the view covers the frames of a running preview;
    // the pictures themselves are painted either way.
    void setPainting(bool on);
    bool isPainting() const { return m_painting; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeWaitIndicator();

    QLabel* m_message = nullptr;
    QLabel* m_wait = nullptr;
    QMovie* m_waitMovie = nullptr; // runs only while the wait image shows
    std::shared_ptr<zyn::PlayController> m_controller;
    std::shared_ptr<zyn::VideoSurface> m_surface;
    bool m_painting = true;
};
