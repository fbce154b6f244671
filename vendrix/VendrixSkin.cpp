/*
 * Draws the editor's fixed artwork once, in the constructor: the background with its meter wells,
 * scales and faders, the about page, the fader handle and the two buttons. The meter scales take
 * their positions from VendrixMeter's own length functions, so marks and moving bars agree without
 * a second copy of the formula. scaleLabels() works out the text positions separately from drawing
 * them, and the constructor then draws what it returns. Within an image later drawing covers
 * earlier, so wells come before their frames and text.
 */
#include "vendrix/VendrixSkin.h"

#include "vendrix/VendrixMeter.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr auto panel = vendrixColour (46, 47, 52);
constexpr auto well = vendrixColour (22, 22, 25);
constexpr auto edge = vendrixColour (92, 94, 102);
constexpr auto label = vendrixColour (170, 172, 180);
constexpr auto scaleText = vendrixColour (120, 122, 130);
constexpr auto accent = vendrixColour (222, 134, 2);

// Where a level meter's bar ends for a level in dB, and where the reduction
// bar ends for a reduction in dB: the meter's own rules.
int levelX (double decibels)
{
    // The 34 is the offset horizontalBar() adds in the meter: -30 dB ends at 2 + 34 = 36, 0 dB at
    // 222 + 34 = 256.
    return VendrixMeter::levelBarLength (decibels * 10.0 + 300.0) + 34;
}

int reductionY (double decibels)
{
    // The 29 matches the bar's bottom edge in VendrixMeter::update(); 3 dB gives 40 + 29 = 69.
    return VendrixMeter::reductionBarLength (decibels * 10.0) + 29;
}

// The same tops as the upper bar of each pair in VendrixMeter::update(); move them together, or
// the bars leave their wells.
constexpr int levelMeterTops[] = {29, 167};
constexpr int levelMarks[] = {-30, -24, -18, -12, -9, -6, -3, 0};
constexpr int reductionMarks[] = {0, 1, 2, 3, 6, 10, 20, 30};

VendrixSkin::ScaleLabel scaleLabel (int x, int y, int decibels)
{
    VendrixSkin::ScaleLabel l{};
    std::snprintf (l.text, sizeof (l.text), "%d", decibels);
    // Measured from the text just written, so the area fits one digit as well as a sign and two.
    l.area = {x, y, x + VendrixCanvas::textWidth (l.text), y + VendrixCanvas::textHeight};
    return l;
}

void levelMeter (VendrixCanvas& c, int top, const char* name)
{
    c.fillRect ({33, top - 1, 258, top + 16}, well);
    c.frameRect ({32, top - 2, 259, top + 17}, edge);
    c.drawText (10, top + 4, name, label);

    for (auto db : levelMarks)
        c.verticalLine (levelX (db), top - 6, top - 3, scaleText);
}

void fader (VendrixCanvas& c, int top, const char* name)
{
    c.drawText (28, top - 10, name, label);
    // The handle's centre travels from 35 to 255.
    c.fillRect ({33, top + 7, 258, top + 10}, well);
    c.frameRect ({32, top + 6, 259, top + 11}, edge);

    for (int db = -30; db <= 0; db += 5)
    {
        // Linear over the handle's travel and independent of the meter's scale: -25 dB is 36.67
        // pixels along, rounded to 37, so x = 72.
        const auto x = 35 + (int) std::lround ((db + 30) / 30.0 * 220.0);
        c.verticalLine (x, top + 13, top + 17, scaleText);
    }
}

// Both states of a button are stacked in one image, dim in rows 0 to 13 and lit in rows 14 to 27,
// hence the height of 28 for both button images.
void button (VendrixCanvas& c, const char* text)
{
    const auto w = c.getWidth();
    c.fillRect ({0, 0, w, 14}, vendrixColour (36, 37, 41));
    c.frameRect ({0, 0, w, 14}, edge);
    c.drawTextCentred ({0, 0, w, 14}, text, scaleText);

    c.fillRect ({0, 14, w, 28}, accent);
    c.frameRect ({0, 14, w, 28}, vendrixColour (255, 190, 90));
    c.drawTextCentred ({0, 14, w, 28}, text, vendrixColour (30, 20, 10));
}
} // namespace

std::vector<VendrixSkin::ScaleLabel> VendrixSkin::scaleLabels()
{
    std::vector<ScaleLabel> labels;

    for (auto top : levelMeterTops)
        for (auto db : levelMarks)
        {
            auto l = scaleLabel (0, top - 15, db);
            // The label was measured at x = 0; shifting it by this centres it on its mark.
            const auto x = levelX (db) - l.area.getWidth() / 2;
            l.area.left += x;
            l.area.right += x;
            labels.push_back (l);
        }

    auto lowestBottom = 0;

    for (auto db : reductionMarks)
    {
        const auto l = scaleLabel (319, reductionY (db) - 3, db);

        // The first marks crowd together (2 dB at row 61, 3 dB at row 69), so a label too close to
        // the last one kept is left out. A skipped label does not move lowestBottom, so the next
        // is measured against text that is really there.
        if (l.area.top >= lowestBottom + minimumLabelGap)
        {
            labels.push_back (l);
            lowestBottom = l.area.bottom;
        }
    }

    return labels;
}

VendrixSkin::VendrixSkin()
    : background (width, height, panel)
    , about (width, height, vendrixColour (18, 18, 21))
    , handle (19, 18, vendrixColour (196, 198, 206))
    , linkButton (30, 28)
    , ispButton (25, 28)
{
    auto& b = background;
    b.frameRect ({0, 0, width, height}, edge);

    levelMeter (b, levelMeterTops[0], "IN");
    levelMeter (b, levelMeterTops[1], "OUT");

    // Gain reduction, rows 30 down to 181.
    b.fillRect ({300, 29, 312, 182}, well);
    b.frameRect ({299, 28, 313, 183}, edge);
    b.drawText (296, 16, "GR", label);

    // Each mark gets its tick here, even where scaleLabels() drops the number.
    for (auto db : reductionMarks)
        b.horizontalLine (314, 317, reductionY (db), scaleText);

    for (const auto& l : scaleLabels())
        b.drawText (l.area.left, l.area.top, l.text, scaleText);

    fader (b, 71, "THRESH");
    fader (b, 128, "OUTPUT");

    // The read-outs with their labels, and the two buttons between them.
    b.drawText (38, 103, "THR", label);
    b.fillRect ({69, 99, 99, 113}, well);
    b.drawText (101, 103, "dB", label);
    b.drawText (200, 103, "OUT", label);
    b.fillRect ({219, 99, 249, 113}, well);
    b.drawText (251, 103, "dB", label);

    b.drawTextCentred ({130, 185, 210, 205}, "VENDRIX", accent, 2);

    auto& a = about;
    a.frameRect ({0, 0, width, height}, edge);
    a.drawTextCentred ({0, 30, width, 60}, "VENDRIX", accent, 3);
    a.drawTextCentred ({0, 70, width, 80}, "LOUDNESS MAXIMIZER", label);
    a.drawTextCentred ({0, 95, width, 105}, "VERSION 1.42", label);
    a.drawTextCentred ({0, 110, width, 120}, "VST PLUGIN 64BIT", label);
    a.drawTextCentred ({0, 135, width, 145}, "CORVANTIS", label);
    a.drawTextCentred ({0, 185, width, 195}, "CLICK TO CLOSE", scaleText);

    handle.frameRect ({0, 0, 19, 18}, vendrixColour (86, 88, 96));
    // Column 9 is the middle of the 19, with nine columns on either side.
    handle.verticalLine (9, 3, 15, vendrixColour (40, 40, 44));
    button (linkButton, "LINK");
    button (ispButton, "ISP");
}
