// Where a stored window place lands when the screens have changed since it was stored.

#include <gtest/gtest.h>

#include <QList>
#include <QRect>

#include "ui/qtformplacement.h"

namespace vycisti {
namespace {

// A screen of 1024 x 768 with a 30 pixel panel at its bottom, and one to its right.
const QRect leftArea(0, 0, 1024, 738);
const QRect rightArea(1024, 0, 1280, 1024);

struct PullRow {
    const char* name;
    QRect stored;
    QList<QRect> areas;
    QRect shown;
};

void PrintTo(const PullRow& row, std::ostream* out) {
    *out << row.name;
}

class PulledOntoScreens : public testing::TestWithParam<PullRow> {};

// The title bar (24 pixels here) must be reachable whole in its height and half its width.
TEST_P(PulledOntoScreens, KeepsTheTitleBarReachable) {
    EXPECT_EQ(pulledOntoScreens(GetParam().stored, 24, GetParam().areas), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PulledOntoScreens,
    testing::Values(
        PullRow{"OnScreen", {323, 308, 378, 133}, {leftArea}, {323, 308, 378, 133}},
        PullRow{"TouchingTheCorner", {0, 0, 378, 133}, {leftArea}, {0, 0, 378, 133}},
        PullRow{"FarOff", {3000, 2000, 378, 133}, {leftArea}, {646, 605, 378, 133}},
        PullRow{"TitleBarAboveTheTop", {323, -10, 378, 133}, {leftArea}, {323, 0, 378, 133}},
        PullRow{"TitleBarUnderThePanel", {323, 720, 378, 133}, {leftArea}, {323, 605, 378, 133}},
        PullRow{"HalfTheTitleBarShown", {-189, 308, 378, 133}, {leftArea}, {-189, 308, 378, 133}},
        PullRow{"LessThanHalfShown", {-190, 308, 378, 133}, {leftArea}, {0, 308, 378, 133}},
        PullRow{"OnTheSecondScreen", {1500, 500, 378, 133}, {leftArea, rightArea}, {1500, 500, 378, 133}},
        PullRow{"SecondScreenUnplugged", {1500, 500, 378, 133}, {leftArea}, {646, 500, 378, 133}},
        PullRow{"NearestOfTwo", {1500, 1100, 378, 133}, {leftArea, rightArea}, {1500, 891, 378, 133}},
        PullRow{"LargerThanTheScreen", {3000, 2000, 1100, 800}, {leftArea}, {0, 0, 1100, 800}},
        PullRow{"NoScreenKnown", {3000, 2000, 378, 133}, {}, {3000, 2000, 378, 133}}),
    [](const testing::TestParamInfo<PullRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
