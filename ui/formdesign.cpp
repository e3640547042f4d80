/*
 * Adapts designed geometry to the machine at hand: one function widens a label's rectangle for its
 * text, the other shifts a window to bring its title bar within reach. Both work on plain
 * integers, share no state and return their input unchanged when it already fits.
 */
#include "ui/formdesign.h"

#include <algorithm>
#include <cstdint>

namespace vycisti::design {

Rect grownForText(const Rect& rect, int textWidth, bool rightAligned) {
    if (textWidth <= rect.width)
        return rect;
    Rect grown = rect;
    if (rightAligned)
        grown.left = rect.left + rect.width - textWidth;
    // For right-aligned text the right edge holds: left 143, width 74 and text 80 give left 137,
    // still ending at 217.
    grown.width = textWidth;
    return grown;
}

Area pulledOntoAreas(const Area& outer, int titleHeight, const Area* areas, int count) {
    if (count <= 0)
        return outer;
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    const int strip = std::max(titleHeight, 1);
    for (int i = 0; i < count; ++i) {
        const Area& a = areas[i];
        const int shownWidth = std::min(outer.right, a.right) - std::max(outer.left, a.left);
        const int shownHeight = std::min(outer.top + strip, a.bottom) - std::max(outer.top, a.top);
        // Areas are judged singly, never summed: at width 376, 188 shown columns pass and 187 do
        // not.
        if (shownHeight == strip && shownWidth > 0 && shownWidth * 2 >= width)
            return outer;
    }
    // Centres and distances to the last pixel inside, as the window systems count them.
    const int cx = static_cast<int>((std::int64_t{outer.left} + outer.right - 1) / 2);
    const int cy = static_cast<int>((std::int64_t{outer.top} + outer.bottom - 1) / 2);
    const auto distance = [&](const Area& a) {
        // 64 bits, since squaring a distance above 46340 overflows a 32-bit int.
        const std::int64_t dx = std::max({a.left - cx, 0, cx - (a.right - 1)});
        const std::int64_t dy = std::max({a.top - cy, 0, cy - (a.bottom - 1)});
        return dx * dx + dy * dy;
    };
    const Area* nearest = std::min_element(
        areas, areas + count, [&](const Area& a, const Area& b) { return distance(a) < distance(b); });
    Area moved = outer;
    // The left edge is applied last, so it wins when the window is wider than the area.
    moved.left = std::max(nearest->left, std::min(outer.left, nearest->right - width));
    moved.top = std::max(nearest->top, std::min(outer.top, nearest->bottom - height));
    moved.right = moved.left + width;
    moved.bottom = moved.top + height;
    return moved;
}

} // namespace vycisti::design
