#pragma once

// The picture a preview shows: the player hands finished pictures to the surface from its own
// threads, and the view that paints them reads the latest one on the GUI thread. The surface
// stands where a native window would be handed to a player; it holds no widget.
//
// - present(picture): keeps the picture as the latest (a null picture clears), then asks the GUI
//   thread for a repaint through zyn::MainThread::post. At most one request is pending at a time:
//   pictures that arrive while one waits replace the latest and ride on it. Nothing is requested
//   while no view is attached.
// - clear(): drops the picture and asks for a repaint the same way, so the view shows its
//   background.
// - attach(repaint) / detach(): the view installs the function that repaints it and removes it
//   before it goes away. The posted request looks the function up when it runs on the GUI thread,
//   so a picture that arrives after detach() is never shown, and no thread but the GUI thread
//   calls the function.
//
// Threading: present, clear, picture and hasPicture may be called from any thread; attach and
// detach only on the GUI thread (the thread of zyn::MainThread). The repaint function is called on
// the GUI thread, outside the surface's lock, so it may read picture(). A request still queued
// when the surface is destroyed finds nothing attached and does nothing.
//
// Never done: drawing, scaling or converting the picture; the reader paints it as it came.
// Pictures are QImage values: a copy shares the pixels, and a writer that draws into a picture it
// has presented gets its own copy of the pixels, so a reader never sees a half-drawn picture.

#include <QImage>

#include <functional>
#include <memory>

namespace zyn {

class VideoSurface final
{
public:
    using RepaintFunction = std::function<void()>;

    VideoSurface();
    ~VideoSurface();
    VideoSurface(const VideoSurface&) = delete;
    VideoSurface& operator=(const VideoSurface&) = delete;

    // Any thread. A null picture is the same as clear().
    void present(QImage picture);
    void clear();

    // Any thread: the latest picture (null when there is none) and whether there is one.
    QImage picture() const;
    bool hasPicture() const;

    // GUI thread only. attach replaces a function attached before; an empty function detaches.
    void attach(RepaintFunction repaint);
    void detach();
    bool isAttached() const;

private:
    struct State;

    // Stores the picture and posts a repaint request when one is due.
    void store(QImage picture);

    std::shared_ptr<State> m_state; // shared with the requests in flight
};

} // namespace zyn
