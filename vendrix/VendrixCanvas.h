// The editor's drawing layer: an ARGB picture in memory that the editor
// draws into (filled and framed rectangles, lines, text in a small built-in
// pixel font, other pictures) and the window shows. Plain C++, so what the
// editor draws can be looked at without a display.
#pragma once

#include <cstdint>
#include <vector>

// 0xAARRGGBB
using VendrixColour = std::uint32_t;

constexpr VendrixColour vendrixColour (int red, int green, int blue, int alpha = 255) noexcept
{
    return ((VendrixColour) alpha << 24) | ((VendrixColour) red << 16) | ((VendrixColour) green << 8) | (VendrixColour) blue;
}

// left and top inside, right and bottom outside: a rectangle of 340 x 215
// is {0, 0, 340, 215}.
struct VendrixRect
{
    int left = 0, top = 0, right = 0, bottom = 0;

    int getWidth() const noexcept { return right - left; }
    int getHeight() const noexcept { return bottom - top; }
    bool contains (int x, int y) const noexcept { return x >= left && x < right && y >= top && y < bottom; }
    bool operator== (const VendrixRect& other) const noexcept
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

class VendrixCanvas
{
public:
    VendrixCanvas() = default;
    VendrixCanvas (int width, int height, VendrixColour fill = vendrixColour (0, 0, 0));

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    const std::uint32_t* getPixels() const noexcept { return pixels.data(); }
    VendrixColour getPixel (int x, int y) const noexcept;

    // Colours with an alpha below 255 are blended over what is there; all
    // drawing is clipped to the picture.
    void fillRect (VendrixRect r, VendrixColour colour) noexcept;
    void frameRect (VendrixRect r, VendrixColour colour) noexcept;
    void horizontalLine (int left, int right, int y, VendrixColour colour) noexcept;
    void verticalLine (int x, int top, int bottom, VendrixColour colour) noexcept;

    // Text in the built-in font, 7 pixels high (times scale) from y, letters
    // of 1 to 5 pixels with one pixel between them.
    void drawText (int x, int y, const char* text, VendrixColour colour, int scale = 1) noexcept;
    static int textWidth (const char* text, int scale = 1) noexcept;
    static constexpr int textHeight = 7;
    // Centred in the rectangle, and clipped to it.
    void drawTextCentred (VendrixRect r, const char* text, VendrixColour colour, int scale = 1) noexcept;

    // Copies the source's area to (x, y), blending by the source's alpha.
    void draw (const VendrixCanvas& source, VendrixRect sourceArea, int x, int y) noexcept;
    void draw (const VendrixCanvas& source, int x, int y) noexcept
    {
        draw (source, {0, 0, source.width, source.height}, x, y);
    }

private:
    void blend (int x, int y, VendrixColour colour) noexcept;

    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    VendrixRect clip;
};
