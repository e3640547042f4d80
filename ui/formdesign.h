#pragma once

// The main window as it is designed, for both of its faces (the Qt window and the Windows
// one): texts, places and sizes in pixels at 96 pixels per inch.

namespace vycisti::design {

struct Rect {
    int left;
    int top;
    int width;
    int height;
};

struct Control {
    const char* name;
    const char* text;
    Rect rect;
};

inline constexpr int designPixelsPerInch = 96;
inline constexpr int clientWidth = 376;
inline constexpr int clientHeight = 112;

// Tahoma 8 pt: 11 pixels high at 96 pixels per inch.
inline constexpr const char* fontFamily = "Tahoma";
inline constexpr int fontPixelHeight = 11;

// In the order the window creates them, which is also the order of painting.  Label2 and
// Label3 are right-aligned and hidden at start; Button1 comes first in the tab order.
inline constexpr Control label1{"Label1", "Ponechat", {16, 24, 45, 13}};
inline constexpr Control label2{"Label2", "tabulka jídel OK", {143, 24, 74, 13}};
inline constexpr Control label3{"Label3", "tabulka nápojů OK", {249, 24, 88, 13}};
inline constexpr Control label4{"Label4", "dnů", {111, 24, 18, 13}};
inline constexpr Control button1{"Button1", "vycistit", {104, 64, 177, 25}};
inline constexpr Control edit1{"Edit1", "21", {72, 21, 33, 21}};

// A label's rectangle for the width its text takes in the font at hand.  Where that is wider
// than designed (another rasteriser's Tahoma, or a fallback font), the label grows rather than
// cut the text: away from its anchored edge, the left one, or the right one for right-aligned
// text.
Rect grownForText(const Rect& rect, int textWidth, bool rightAligned);

// The area a window's title bar must keep on a screen to stay reachable.
struct Area {
    int left;
    int top;
    int right; // exclusive
    int bottom;
};

// A window's outer rectangle moved, where it would leave its title bar out of reach (less than
// its whole height and half its width on one area), onto the area nearest to its centre, as
// whole as it fits.  titleHeight: the height of the strip that must be reachable.
Area pulledOntoAreas(const Area& outer, int titleHeight, const Area* areas, int count);

} // namespace vycisti::design
