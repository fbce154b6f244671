/*
 * Rasterises the editor's shapes, text and pictures into a row-major array of pixels. Lines,
 * frames and letters are all broken down into filled rectangles, and these, like copied pictures,
 * reach the array through one blending step that tests each pixel against the clip rectangle. The
 * clip covers the whole picture except while centred text is drawn, when it is narrowed and then
 * put back. Reading a pixel obeys the same clip, so nothing here indexes outside the array.
 */
#include "vendrix/VendrixCanvas.h"

#include <algorithm>
#include <cstring>

namespace
{
// The pixel font: seven rows per letter, '#' for a set pixel. Upper-case
// letters, digits and the few signs the editor writes; anything else is
// drawn as a space.
struct Glyph
{
    char character;
    const char* rows[VendrixCanvas::textHeight];
};

// The space has to stay first, because the lookup falls back to entry 0. Within a letter all seven
// rows must be equally long: the width is measured on the first row alone and then used to index
// the others.
const Glyph glyphs[] = {
    {' ', {"  ", "  ", "  ", "  ", "  ", "  ", "  "}},
    {'.', {" ", " ", " ", " ", " ", " ", "#"}},
    {':', {" ", " ", "#", " ", " ", "#", " "}},
    {'-', {"   ", "   ", "   ", "###", "   ", "   ", "   "}},
    {'+', {"   ", "   ", " # ", "###", " # ", "   ", "   "}},
    {'0', {" ## ", "#  #", "#  #", "#  #", "#  #", "#  #", " ## "}},
    {'1', {" # ", "## ", " # ", " # ", " # ", " # ", "###"}},
    {'2', {" ## ", "#  #", "   #", "  # ", " #  ", "#   ", "####"}},
    {'3', {"### ", "   #", "   #", " ## ", "   #", "   #", "### "}},
    {'4', {"   #", "  ##", " # #", "#  #", "####", "   #", "   #"}},
    {'5', {"####", "#   ", "### ", "   #", "   #", "#  #", " ## "}},
    {'6', {" ## ", "#   ", "#   ", "### ", "#  #", "#  #", " ## "}},
    {'7', {"####", "   #", "  # ", "  # ", " #  ", " #  ", " #  "}},
    {'8', {" ## ", "#  #", "#  #", " ## ", "#  #", "#  #", " ## "}},
    {'9', {" ## ", "#  #", "#  #", " ###", "   #", "   #", " ## "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {"###", " # ", " # ", " # ", " # ", " # ", "###"}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "#  # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'d', {"   #", "   #", " ###", "#  #", "#  #", "#  #", " ###"}},
};

const Glyph& glyphFor (char c) noexcept
{
    for (auto& g : glyphs)
        if (g.character == c)
            return g;

    return glyphs[0];
}

int glyphWidth (const Glyph& g) noexcept
{
    return (int) std::strlen (g.rows[0]);
}

// Blends each colour channel by the upper colour's alpha. The result keeps the larger of the two
// alphas, so an opaque picture stays opaque under translucent drawing. The two early returns give
// what the sums would give, only sooner.
std::uint32_t mix (std::uint32_t under, VendrixColour over) noexcept
{
    const auto alpha = over >> 24;

    if (alpha == 255)
        return over;
    if (alpha == 0)
        return under;

    auto channel = [&] (int shift)
    {
        const auto a = (under >> shift) & 0xff;
        const auto b = (over >> shift) & 0xff;
        // Adding 127 before dividing by 255 rounds to the nearest value: 200 over 100 at alpha 128
        // is (25600 + 12700 + 127) / 255 = 150.
        return ((b * alpha + a * (255 - alpha) + 127) / 255) << shift;
    };

    const auto outAlpha = std::max (under >> 24, alpha);
    return (outAlpha << 24) | channel (16) | channel (8) | channel (0);
}
} // namespace

// Negative sizes become 0, which leaves an empty clip, so every later draw does nothing. The pixel
// count and the clip are built from the clamped members, which relies on width and height being
// declared before them.
VendrixCanvas::VendrixCanvas (int w, int h, VendrixColour fill)
    : width (std::max (0, w))
    , height (std::max (0, h))
    , pixels ((size_t) width * (size_t) height, fill)
    , clip{0, 0, width, height}
{
}

VendrixColour VendrixCanvas::getPixel (int x, int y) const noexcept
{
    // Outside the clip the answer is 0, which has zero alpha and so leaves the target untouched
    // when blended.
    return clip.contains (x, y) ? pixels[(size_t) y * (size_t) width + (size_t) x] : 0;
}

void VendrixCanvas::blend (int x, int y, VendrixColour colour) noexcept
{
    if (clip.contains (x, y))
    {
        auto& p = pixels[(size_t) y * (size_t) width + (size_t) x];
        p = mix (p, colour);
    }
}

void VendrixCanvas::fillRect (VendrixRect r, VendrixColour colour) noexcept
{
    // A rectangle given with its edges swapped covers the same area.
    if (r.right < r.left)
        std::swap (r.left, r.right);
    if (r.bottom < r.top)
        std::swap (r.top, r.bottom);

    // A rectangle wholly outside the clip ends up with left >= right or top >= bottom, and the
    // loops don't run.
    const auto left = std::max (r.left, clip.left), right = std::min (r.right, clip.right);
    const auto top = std::max (r.top, clip.top), bottom = std::min (r.bottom, clip.bottom);

    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            blend (x, y, colour);
}

void VendrixCanvas::frameRect (VendrixRect r, VendrixColour colour) noexcept
{
    horizontalLine (r.left, r.right, r.top, colour);
    horizontalLine (r.left, r.right, r.bottom - 1, colour);
    // The sides leave out the rows the top and bottom lines have covered, so a translucent colour
    // isn't blended twice at the corners. For {0, 0, 10, 5} the lines take rows 0 and 4, the sides
    // rows 1 to 3.
    verticalLine (r.left, r.top + 1, r.bottom - 1, colour);
    verticalLine (r.right - 1, r.top + 1, r.bottom - 1, colour);
}

void VendrixCanvas::horizontalLine (int left, int right, int y, VendrixColour colour) noexcept
{
    fillRect ({left, y, right, y + 1}, colour);
}

void VendrixCanvas::verticalLine (int x, int top, int bottom, VendrixColour colour) noexcept
{
    fillRect ({x, top, x + 1, bottom}, colour);
}

int VendrixCanvas::textWidth (const char* text, int scale) noexcept
{
    int w = 0;

    // The gap is counted only between letters: "10" is 3 + 1 + 4 = 8 pixels at scale 1 and 16 at
    // scale 2. An empty text is 0 wide.
    for (auto* c = text; *c != 0; ++c)
        w += (glyphWidth (glyphFor (*c)) + (c[1] != 0 ? 1 : 0)) * scale;

    return w;
}

void VendrixCanvas::drawText (int x, int y, const char* text, VendrixColour colour, int scale) noexcept
{
    for (auto* c = text; *c != 0; ++c)
    {
        const auto& g = glyphFor (*c);
        const auto w = glyphWidth (g);

        // Each set font pixel becomes a square of scale by scale pixels. The squares don't
        // overlap, so translucent text is blended evenly.
        for (int row = 0; row < textHeight; ++row)
            for (int column = 0; column < w; ++column)
                if (g.rows[row][column] == '#')
                    fillRect ({x + column * scale, y + row * scale, x + (column + 1) * scale, y + (row + 1) * scale}, colour);

        x += (w + 1) * scale;
    }
}

void VendrixCanvas::drawTextCentred (VendrixRect r, const char* text, VendrixColour colour, int scale) noexcept
{
    const auto saved = clip;
    // The clip is cut to the picture as well as to the rectangle, since blending indexes the array
    // on the strength of the clip alone.
    clip = {std::max (r.left, 0), std::max (r.top, 0), std::min (r.right, width), std::min (r.bottom, height)};

    // Text wider than the rectangle gets a negative offset and loses pixels at both ends: 16 in 10
    // starts 3 to the left. Vertically the added 1 puts an odd spare row above: 7 rows in 10 leave
    // 2 above and 1 below.
    drawText (r.left + (r.getWidth() - textWidth (text, scale)) / 2,
              r.top + (r.getHeight() - textHeight * scale + 1) / 2,
              text,
              colour,
              scale);

    clip = saved;
}

void VendrixCanvas::draw (const VendrixCanvas& source, VendrixRect area, int x, int y) noexcept
{
    // The area is cut to the source, but target positions still count from its uncut corner: with
    // area.left at -2, source column 0 lands at x + 2. The target side is clipped pixel by pixel
    // in the blend.
    for (int sy = std::max (area.top, 0); sy < std::min (area.bottom, source.height); ++sy)
        for (int sx = std::max (area.left, 0); sx < std::min (area.right, source.width); ++sx)
            blend (x + sx - area.left, y + sy - area.top, source.getPixel (sx, sy));
}
