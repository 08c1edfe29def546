#pragma once

// One channel's decoder front: a bounded queue of input records and the codec chosen by the
// decode type each picture record carries (2 MJPEG, 3 H.265, any other value H.264).
//
// `push` queues a private copy of a record; beyond 10 waiting records the oldest is dropped
// first, so at most 11 wait. `decodeNext` takes the oldest and turns it into a decoded record:
// - pictures open (or, on a change of decode type, reopen) the codec; until the first key frame
//   has been seen every picture is dropped, and that mark survives a reopen; a picture the codec
//   refuses, or an access unit that completes none, gives false and the next record is decoded;
//   a picture's size is the output format's, whatever size the stream really has;
// - kinds 1 and 7 are copied through, kind 6 as a 40-byte block (zero-filled when shorter);
// - any other kind gives false.
// Every false leaves `out` without a picture. Allocation failures give false, never throw.
//
// Threading: `push` runs on the receiving thread and `decodeNext` on the decode thread; the
// queue's lock serialises them. The formats are guarded by a lock of their own, so the player
// may read and set the input format from its receiving thread while the decode thread opens.
// `open`, `close`, `decodeNext` and `decodeRecord` belong to one thread at a time (the decode
// thread; close and destruction after it has been joined).

#include "common/LockedContainers.h"
#include "liveview/CDecodeBase.h"
#include "liveview/PlayerFrames.h"
#include "liveview/PictureFormat.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

class VideoDecoder
{
public:
    VideoDecoder() = default;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;
    virtual ~VideoDecoder();

    // Makes the codec for `decodeType` ready; true also when the codec fails to begin (it then
    // fails every decode).
    virtual bool open(int decodeType);
    virtual void close();
    virtual bool push(const zyn::InputFrame& record);
    virtual bool decodeNext(zyn::_decode_frameInfo& out);
    virtual void clear();
    virtual bool decodeRecord(const zyn::InputFrame& in, zyn::_decode_frameInfo& out);

    VideoDecoder& setQueueLimit(int count);
    VideoDecoder& setInputFormat(const zyn::PictureFormat& format);
    zyn::PictureFormat inputFormat() const;
    zyn::PictureFormat outputFormat() const;
    VideoDecoder& setAcceptsYuy2(bool accepts);
    bool acceptsYuy2() const { return m_acceptsYuy2; }

    int decodeType() const { return m_decodeType; }
    bool keyFrameSeen() const { return m_keyFrameSeen; }
    std::shared_ptr<CDecodeBase> codec() const { return m_codec; }
    size_t queuedCount() const { return m_queue.size(); }

private:
    using Record = std::shared_ptr<const zyn::InputFrame>;

    bool decodePicture(const zyn::InputFrame& in, zyn::_decode_frameInfo& out);
    static bool copyThrough(const zyn::InputFrame& in, zyn::_decode_frameInfo& out);
    void logOpen(int decodeType);

    zyn::LockedList<Record> m_queue;
    std::atomic<int> m_queueLimit{10};
    int m_decodeType = 0;
    std::shared_ptr<CDecodeBase> m_codec;
    int m_decodeFlag = 0;
    bool m_keyFrameSeen = false;
    mutable std::mutex m_formatLock;
    zyn::PictureFormat m_inputFormat;
    zyn::PictureFormat m_outputFormat;
    std::atomic<bool> m_acceptsYuy2{false};
};
