// The window's design rules that both faces follow: where a stored place lands when the screens
// have changed, and how a label grows for a text set wider than designed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/formdesign.h"

namespace vycisti::design {

// Runs two tables of cases against pulledOntoAreas and grownForText and compares each result
// whole. Window places are Area values, which hold edges, while labels are Rect values, which hold
// a corner and a size. The comparisons and printers stand in the namespace of these types, outside
// the unnamed one, because GoogleTest finds them by argument-dependent lookup.
bool operator==(const Area& a, const Area& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

void PrintTo(const Area& a, std::ostream* out) {
    *out << "(" << a.left << ", " << a.top << ") - (" << a.right << ", " << a.bottom << ")";
}

void PrintTo(const Rect& r, std::ostream* out) {
    *out << r.width << "x" << r.height << " at (" << r.left << ", " << r.top << ")";
}

namespace {

// A screen of 1024 x 768 with a 30 pixel panel at its bottom, and one to its right.
const Area leftArea{0, 0, 1024, 738};
// Edges, not sizes: 1280 pixels wide, from 1024 to 2304, sharing the edge at 1024 with leftArea.
const Area rightArea{1024, 0, 2304, 1024};

Area at(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

struct PullRow {
    const char* name;
    Area stored;
    std::vector<Area> areas;
    Area shown;
};

void PrintTo(const PullRow& row, std::ostream* out) {
    *out << row.name;
}

class PulledOntoAreas : public testing::TestWithParam<PullRow> {};

// The title bar (24 pixels here) must be reachable whole in its height and half its width.
TEST_P(PulledOntoAreas, KeepsTheTitleBarReachable) {
    const PullRow& row = GetParam();
    // An empty list gives a count of 0 and a data pointer that may be null; NoScreenKnown expects
    // the stored place back unchanged.
    EXPECT_EQ(pulledOntoAreas(row.stored, 24, row.areas.data(), static_cast<int>(row.areas.size())),
              row.shown);
}

// FarOff lands flush with the area's far corner: 1024 - 378 = 646 and 738 - 133 = 605. Half the
// width of 378 is 189, so a left of -189 leaves just enough in view and stays, while -190 leaves
// 188 and moves to 0. At top 720 the title bar would end at 744, past 738. A window larger than
// the area goes to its top left corner, its size kept.
INSTANTIATE_TEST_SUITE_P(
    Places, PulledOntoAreas,
    testing::Values(
        PullRow{"OnScreen", at(323, 308, 378, 133), {leftArea}, at(323, 308, 378, 133)},
        PullRow{"TouchingTheCorner", at(0, 0, 378, 133), {leftArea}, at(0, 0, 378, 133)},
        PullRow{"FarOff", at(3000, 2000, 378, 133), {leftArea}, at(646, 605, 378, 133)},
        PullRow{"TitleBarAboveTheTop", at(323, -10, 378, 133), {leftArea}, at(323, 0, 378, 133)},
        PullRow{"TitleBarUnderThePanel", at(323, 720, 378, 133), {leftArea}, at(323, 605, 378, 133)},
        PullRow{"HalfTheTitleBarShown", at(-189, 308, 378, 133), {leftArea}, at(-189, 308, 378, 133)},
        PullRow{"LessThanHalfShown", at(-190, 308, 378, 133), {leftArea}, at(0, 308, 378, 133)},
        PullRow{"OnTheSecondScreen", at(1500, 500, 378, 133), {leftArea, rightArea}, at(1500, 500, 378, 133)},
        PullRow{"SecondScreenUnplugged", at(1500, 500, 378, 133), {leftArea}, at(646, 500, 378, 133)},
        PullRow{"NearestOfTwo", at(1500, 1100, 378, 133), {leftArea, rightArea}, at(1500, 891, 378, 133)},
        PullRow{"LargerThanTheScreen", at(3000, 2000, 1100, 800), {leftArea}, at(0, 0, 1100, 800)},
        PullRow{"NoScreenKnown", at(3000, 2000, 378, 133), {}, at(3000, 2000, 378, 133)}),
    [](const testing::TestParamInfo<PullRow>& info) { return std::string(info.param.name); });

struct GrowRow {
    const char* name;
    Rect designed;
    int textWidth;
    bool rightAligned;
    Rect placed;
};

void PrintTo(const GrowRow& row, std::ostream* out) {
    *out << row.name;
}

class GrownForText : public testing::TestWithParam<GrowRow> {};

TEST_P(GrownForText, GrowsAwayFromTheAnchoredEdge) {
    const GrowRow& row = GetParam();
    EXPECT_EQ(grownForText(row.designed, row.textWidth, row.rightAligned), row.placed);
}

// Only a text wider than the label changes it. Left-aligned, the left edge 16 stays and the right
// one moves to 66; right-aligned, a width of 80 starts at 137 and ends at 217.
INSTANTIATE_TEST_SUITE_P(
    Labels, GrownForText,
    testing::Values(GrowRow{"Narrower", label1.rect, 40, false, label1.rect},
                    GrowRow{"AsDesigned", label2.rect, 74, true, label2.rect},
                    GrowRow{"WiderLeftAligned", label1.rect, 50, false, {16, 24, 50, 13}},
                    GrowRow{"WiderRightAligned", label2.rect, 80, true, {137, 24, 80, 13}},
                    GrowRow{"RightAlignedNarrower", label3.rect, 60, true, label3.rect}),
    [](const testing::TestParamInfo<GrowRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti::design
