// The live picture end to end: devsim encodes its pattern, the controller connects, opens the
// stream and its player draws the frames on the surface, for each codec and for the ways a device
// may send them (enciphered in the digest modes, in fragments, with another announced size, with
// audio frames in between).

#include "../support/NamedRows.h"
#include "PreviewFixture.h"

#include <gtest/gtest.h>

namespace zyn::test {
namespace {

struct VideoRow
{
    const char* name;
    const char* codec;
    uint8_t digestMode = 0;
    uint32_t fragmentBytes = 0;
    uint32_t announcedWidth = 0;
    uint32_t announcedHeight = 0;
    bool audio = false;
};
void PrintTo(const VideoRow& row, std::ostream* os)
{
    *os << row.name;
}

const VideoRow kVideoRows[] = {
    {"h264", "h264"},
    {"h265", "h265"},
    {"mjpeg", "mjpeg"},
    {"h264 digest mode 1", "h264", 1},
    {"h264 digest mode 2", "h264", 2},
    {"h265 digest mode 2", "h265", 2},
    {"h264 in fragments", "h264", 0, 1000},
    {"h264 announced at another size", "h264", 0, 0, 640, 480},
    {"h265 with audio between the frames", "h265", 0, 0, 0, 0, true},
};

class VideoTable : public LivePreview, public testing::WithParamInterface<VideoRow>
{};

TEST_P(VideoTable, ThePatternReachesTheSurface)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const VideoRow& row = GetParam();
    devsim::FleetOptions options = fleetOptions({.count = 1});
    options.codecs = {row.codec};
    startDevices(options);
    if (row.digestMode != 0) {
        devsim::HelloProfile profile = fleet->helloProfile(0);
        profile.digestMode = row.digestMode;
        profile.deviceValue = 1193046;
        fleet->setHelloProfile(0, profile);
    }
    if (row.fragmentBytes != 0) {
        devsim::DataKnobs knobs;
        knobs.fragmentBytes = row.fragmentBytes;
        fleet->setDataKnobs(0, knobs);
    }
    devsim::LiveVideoKnobs video;
    video.announcedWidth = row.announcedWidth;
    video.announcedHeight = row.announcedHeight;
    video.audio = row.audio;
    fleet->setLiveVideoKnobs(0, video);

    ASSERT_TRUE(controller->startAsync(mac(0)));
    EXPECT_TRUE(waitStates({3, 7, 9, 11}));
    EXPECT_TRUE(waitPicture()) << "the surface shows the pattern's quadrants";
    EXPECT_EQ(surface->picture().size(), kPreviewDisplay.size());
    controller->stopAsync();
    EXPECT_TRUE(eventually([&] { return controller->state() == 12; }));
    EXPECT_TRUE(eventually([&] { return fleet->liveSenderCount(0) == 0; })) << "0x202 stops the sender";
}

INSTANTIATE_TEST_SUITE_P(Rows, VideoTable, testing::ValuesIn(kVideoRows), RowName());

} // namespace
} // namespace zyn::test
