/*
 * Builds line icons as SVG text on a 24 by 24 grid whose y axis points down. Each icon function
 * joins shape elements, written out or made by the line helper, and passes them to makeIcon, which
 * adds the root element with the shared stroke style. The result is a plain string that a caller
 * parses and may recolour through the root's stroke attribute, as GuiTheme does with the heart.
 * getCatalogue calls the icon functions and pairs their results with names.
 */
#include "gui/toolkit/Icons.h"

#include <juce_graphics/juce_graphics.h>

// Joins its arguments into the markup without escaping them, so elements must be well-formed SVG
// and extraRootAttributes complete name="value" pairs. An empty class name or empty extra
// attributes add nothing to the root element.
juce::String Icons::makeIcon (const juce::String& className, const juce::String& elements, float strokeWidth, const juce::String& extraRootAttributes)
{
    // Fill and stroke are set on the root alone and inherited by the shapes, so one attribute
    // recolours the whole icon.
    juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\""
                      " fill=\"none\" stroke=\"currentColor\" stroke-width=\"");
    svg << juce::String (strokeWidth) << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";

    if (className.isNotEmpty())
        svg << " class=\"" << className << "\"";

    if (extraRootAttributes.isNotEmpty())
        svg << " " << extraRootAttributes;

    return svg + ">" + elements + "</svg>";
}

namespace
{
const char* const circle10 = "<circle cx=\"12\" cy=\"12\" r=\"10\"/>";

// The ear of the learn icons.
const char* const learnEar = "<path d=\"M 8.4084 7.1396 C 8.8895 6.0579 9.3118 4.7903 10.3653 4.1319 C 15.3293 1.0293 20.4687 5.8821 "
                             "19.7145 11.1619 C 19.2779 14.2178 16.0646 15.8524 14.7862 18.4093 C 13.6904 20.6008 9.3712 22.6542 "
                             "9.0245 19.5327\"/>";

// Coordinates are grid units, start point first. Together with the root's round caps, a very short
// line shows as a dot as wide as the stroke, which several icons use.
juce::String line (float x1, float y1, float x2, float y2)
{
    return "<line x1=\"" + juce::String (x1) + "\" y1=\"" + juce::String (y1) + "\" x2=\"" + juce::String (x2) + "\" y2=\""
           + juce::String (y2) + "\"/>";
}
} // namespace

juce::String Icons::smallTarget()
{
    return makeIcon ("small-target", "<circle cx=\"12\" cy=\"12\" r=\"6\"/><circle cx=\"12\" cy=\"12\" r=\"2\"/>");
}

juce::String Icons::boldPlus()
{
    // Stroke width 3 makes the plus bold; its arms run from 4 to 20 and cross at the centre (12,
    // 12).
    return makeIcon ("bold-plus", line (12, 4, 12, 20) + line (4, 12, 20, 12), 3.0f);
}

juce::String Icons::learnPlus()
{
    // The empty class name leaves the class attribute out. The plus is centred on (10.5, 13), with
    // arms from 7 to 14 and from 10 to 16.
    return makeIcon ({}, juce::String (learnEar) + line (7, 13, 14, 13) + line (10.5f, 10, 10.5f, 16));
}

juce::String Icons::learnArrow()
{
    // The ear becomes a juce::String first, because two char pointers cannot be added with +.
    return makeIcon ({}, juce::String (learnEar) + "<polyline points=\"11 9 14 12 11 15\"/>" + line (4, 12, 14, 12));
}

juce::String Icons::chevronsDown()
{
    // Two equal chevrons, the second 7 units above the first.
    return makeIcon ("chevrons-down", "<polyline points=\"7 13 12 18 17 13\"/><polyline points=\"7 6 12 11 17 6\"/>");
}

juce::String Icons::chevronsUp()
{
    return makeIcon ("chevrons-up", "<polyline points=\"17 11 12 6 7 11\"/><polyline points=\"17 18 12 13 7 18\"/>");
}

juce::String Icons::stackAccordion()
{
    juce::String lines;

    // Gives six lines, at y = 2, 6, 10, 14, 18 and 22, which keeps the same 2 unit inset at top
    // and bottom.
    for (int y = 2; y <= 22; y += 4)
        lines << line (2, (float) y, 22, (float) y);

    return makeIcon ("stack-accordion", lines);
}

juce::String Icons::stackScroll()
{
    // Three boxes, each 4 high and 8 below the one before, with a full-height line at x = 22
    // beside them.
    return makeIcon ("stack-scroll",
                     "<rect x=\"2\" y=\"2\" width=\"16\" height=\"4\"/><rect x=\"2\" y=\"10\" width=\"16\" height=\"4\"/>"
                     "<rect x=\"2\" y=\"18\" width=\"16\" height=\"4\"/>"
                         + line (22, 2, 22, 22));
}

juce::String Icons::plugUp()
{
    // The prongs end at y = 9, where the top edge of the body lies: the path starts at (4, 11) and
    // its first arc climbs to (6, 9). The rest uses relative steps, so a change to one moves all
    // that follows.
    return makeIcon ("plug-up", line (8, 2, 8, 9) + line (16, 2, 16, 9) + "<path d=\"M4 11 a2 2 0 0 1 2 -2 h12 a2 2 0 0 1 2 2 v5 a3 3 0 0 1 -3 3 h-2 v2 h-6 v-2 h-2 "
                                                                          "a3 3 0 0 1 -3 -3 z\"/>");
}

juce::String Icons::list()
{
    juce::String elements;

    // Each row is a long line from x = 8 to 21 and a bullet, a line one unit long from x = 3 to 4.
    for (auto y : {6.0f, 12.0f, 18.0f})
        elements << line (8, y, 21, y) << line (3, y, 4, y);

    return makeIcon ("list", elements);
}

juce::String Icons::midiConnector()
{
    juce::String elements (circle10);

    for (auto pin : {juce::Point<float> (12, 17.5f), {18, 12}, {6, 12}, {16, 15.5f}, {8, 15.5f}})
        elements << line (pin.x, pin.y, pin.x + 0.01f, pin.y);

    // The notch at the top of the socket: two short sides at x = 11 and 13, joined at y = 4.5.
    elements << line (11, 3, 11, 4.5f) << line (13, 3, 13, 4.5f) << line (11, 4.5f, 13, 4.5f);
    return makeIcon ("midi-conn", elements);
}

juce::String Icons::knob()
{
    // The circle is centred on x = 11, not 12. The pointer starts about 2.5 units from that centre
    // and ends just past the rim, at the upper right.
    return makeIcon ("circle", "<circle cx=\"11\" cy=\"12\" r=\"10\"/>" + line (12.68f, 10.12f, 15.42f, 2.6f));
}

juce::String Icons::framedLine (int variant)
{
    // Each row holds x1, y1, x2, y2. As y points down, the first row rises from the bottom left to
    // the right edge, while the fourth falls.
    static const float lines[numFramedLines][4] = {
        {1, 22, 23, 8}, {1, 22, 22, 2}, {1, 8, 22, 8}, {1, 8, 22, 22}, {1, 2, 22, 8}};
    // A variant out of range takes the nearest end, so -1 draws the same icon as 0.
    const auto& l = lines[juce::jlimit (0, numFramedLines - 1, variant)];
    return makeIcon ({}, "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"2\" ry=\"2\"/>" + line (l[0], l[1], l[2], l[3]));
}

juce::String Icons::helpCircle()
{
    // The dot of the question mark is a line only 0.2 long, widened by the round caps.
    return makeIcon ("help-circle", juce::String (circle10) + "<path d=\"M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3\"/>" + line (12, 17, 12, 17.2f));
}

juce::String Icons::alertCircle()
{
    return makeIcon ("alert-circle", juce::String (circle10) + line (12, 8, 12, 12) + line (12, 16, 12.01f, 16));
}

juce::String Icons::slash()
{
    // The ends lie on the circle: at 45 degrees a radius of 10 reaches 7.07 along each axis, and
    // 12 - 7.07 = 4.93, 12 + 7.07 = 19.07.
    return makeIcon ("slash", juce::String (circle10) + line (4.93f, 4.93f, 19.07f, 19.07f));
}

juce::String Icons::settings()
{
    // The gear's outline is one path, largely of relative commands, so an edit to one number also
    // shifts the points after it.
    return makeIcon ("settings",
                     "<circle cx=\"12\" cy=\"12\" r=\"3\"/>"
                     "<path d=\"M19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 0 1 0 2.83 2 2 0 0 1-2.83 0l-.06-.06a1.65 1.65 0 0 "
                     "0-1.82-.33 1.65 1.65 0 0 0-1 1.51V21a2 2 0 0 1-2 2 2 2 0 0 1-2-2v-.09A1.65 1.65 0 0 0 9 19.4a1.65 1.65 0 0 "
                     "0-1.82.33l-.06.06a2 2 0 0 1-2.83 0 2 2 0 0 1 0-2.83l.06-.06a1.65 1.65 0 0 0 .33-1.82 1.65 1.65 0 0 0-1.51-1H3a2 "
                     "2 0 0 1-2-2 2 2 0 0 1 2-2h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-.33-1.82l-.06-.06a2 2 0 0 1 0-2.83 2 2 0 0 1 "
                     "2.83 0l.06.06a1.65 1.65 0 0 0 1.82.33H9a1.65 1.65 0 0 0 1-1.51V3a2 2 0 0 1 2-2 2 2 0 0 1 2 2v.09a1.65 1.65 0 0 0 "
                     "1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 0 1 2.83 0 2 2 0 0 1 0 2.83l-.06.06a1.65 1.65 0 0 0-.33 "
                     "1.82V9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 0 1 2 2 2 2 0 0 1-2 2h-.09a1.65 1.65 0 0 0-1.51 1z\"/>");
}

juce::String Icons::skipForward()
{
    return makeIcon ("skip-forward", "<polygon points=\"5 4 15 12 5 20 5 4\"/>" + line (19, 5, 19, 19));
}

juce::String Icons::play()
{
    return makeIcon ("play", "<polygon points=\"5 3 19 12 5 21 5 3\"/>");
}

juce::String Icons::pause()
{
    return makeIcon ("pause", "<rect x=\"6\" y=\"4\" width=\"4\" height=\"16\"/><rect x=\"14\" y=\"4\" width=\"4\" height=\"16\"/>");
}

juce::String Icons::square()
{
    return makeIcon ("square", "<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"2\" ry=\"2\"/>");
}

juce::String Icons::rewind()
{
    return makeIcon ("rewind", "<polygon points=\"11 19 2 12 11 5 11 19\"/><polygon points=\"22 19 13 12 22 5 22 19\"/>");
}

juce::String Icons::plusCircle()
{
    return makeIcon ("plus-circle", juce::String (circle10) + line (12, 8, 12, 16) + line (8, 12, 16, 12));
}

juce::String Icons::chevronDown()
{
    return makeIcon ("chevron-down", "<polyline points=\"6 9 12 15 18 9\"/>");
}

juce::String Icons::chevronUp()
{
    return makeIcon ("chevron-up", "<polyline points=\"18 15 12 9 6 15\"/>");
}

juce::String Icons::package()
{
    juce::String dots;

    // Three dots on each side face of the box.
    for (auto dot : {juce::Point<float> (6, 13), {6, 15.5f}, {6, 18}, {18, 13}, {18, 15.5f}, {18, 18}})
        dots << line (dot.x, dot.y, dot.x + 0.01f, dot.y);

    return makeIcon ("package", line (16.5f, 9.4f, 7.5f, 4.21f) + "<path d=\"M21 16V8a2 2 0 0 0-1-1.73l-7-4a2 2 0 0 0-2 0l-7 4A2 2 0 0 0 3 8v8a2 2 0 0 0 1 1.73l7 "
                                                                  "4a2 2 0 0 0 2 0l7-4A2 2 0 0 0 21 16z\"/><polyline points=\"3.27 6.96 12 12.01 20.73 6.96\"/>"
                                    + line (12, 22.08f, 12, 12) + dots);
}

juce::String Icons::x()
{
    return makeIcon ("x", line (18, 6, 6, 18) + line (6, 6, 18, 18));
}

juce::String Icons::xCircle()
{
    return makeIcon ("x-circle", juce::String (circle10) + line (15, 9, 9, 15) + line (9, 9, 15, 15));
}

juce::String Icons::shuffle()
{
    return makeIcon ("shuffle", "<polyline points=\"16 3 21 3 21 8\"/>" + line (4, 20, 21, 3) + "<polyline points=\"21 16 21 21 16 21\"/>" + line (15, 15, 21, 21) + line (4, 4, 9, 9));
}

juce::String Icons::heart()
{
    return makeIcon ("heart", "<path d=\"M20.84 4.61a5.5 5.5 0 0 0-7.78 0L12 5.67l-1.06-1.06a5.5 5.5 0 0 0-7.78 7.78l1.06 1.06L12 "
                              "21.23l7.78-7.78 1.06-1.06a5.5 5.5 0 0 0 0-7.78z\"/>");
}

juce::String Icons::zap()
{
    // The width is spelled out only to reach the parameter after it, which turns the bolt 10
    // degrees about the centre.
    return makeIcon ("zap", "<polygon points=\"13 2 3 14 12 14 11 22 21 10 12 10 13 2\"/>", 2.0f, "transform=\"rotate(10 12 12)\"");
}

juce::String Icons::playCircle()
{
    return makeIcon ("play-circle", juce::String (circle10) + "<polygon points=\"10 8 16 12 10 16 10 8\"/>");
}

juce::String Icons::minusCircle()
{
    return makeIcon ("minus-circle", juce::String (circle10) + line (8, 12, 16, 12));
}

juce::String Icons::lock()
{
    // The shackle rises from the top edge of the body at y = 11, bends in a half circle of radius
    // 5 from x = 7 to 17, and comes back down to the same edge.
    return makeIcon ("lock", "<rect x=\"3\" y=\"11\" width=\"18\" height=\"11\" rx=\"2\" ry=\"2\"/><path d=\"M7 11V7a5 5 0 0 1 10 0v4\"/>");
}

// Makes every string anew on each call. The list is kept by hand, so a new icon shows up here only
// once it has a row. The learn icons and the framed lines carry no class, so their names exist
// only here.
juce::Array<Icons::NamedIcon> Icons::getCatalogue()
{
    const std::pair<const char*, juce::String> icons[] = {
        {"small-target", smallTarget()},
        {"bold-plus", boldPlus()},
        {"learn-plus", learnPlus()},
        {"learn-arrow", learnArrow()},
        {"chevrons-down", chevronsDown()},
        {"chevrons-up", chevronsUp()},
        {"stack-accordion", stackAccordion()},
        {"stack-scroll", stackScroll()},
        {"plug-up", plugUp()},
        {"list", list()},
        {"midi-conn", midiConnector()},
        {"circle", knob()},
        {"help-circle", helpCircle()},
        {"alert-circle", alertCircle()},
        {"slash", slash()},
        {"settings", settings()},
        {"skip-forward", skipForward()},
        {"play", play()},
        {"pause", pause()},
        {"square", square()},
        {"rewind", rewind()},
        {"plus-circle", plusCircle()},
        {"chevron-down", chevronDown()},
        {"chevron-up", chevronUp()},
        {"package", package()},
        {"x", x()},
        {"x-circle", xCircle()},
        {"shuffle", shuffle()},
        {"heart", heart()},
        {"zap", zap()},
        {"play-circle", playCircle()},
        {"minus-circle", minusCircle()},
        {"lock", lock()},
    };

    juce::Array<NamedIcon> catalogue;

    for (const auto& icon : icons)
        catalogue.add ({icon.first, icon.second});

    static const char* const framedNames[numFramedLines] = {"framed-line-1", "framed-line-2", "framed-line-3", "framed-line-4", "framed-line-5"};

    // Names count from 1 but variants from 0: framed-line-1 is variant 0. A higher numFramedLines
    // needs another name above and another row in framedLine, or the added entries would be a null
    // name and a line of zeros.
    for (int i = 0; i < numFramedLines; ++i)
        catalogue.add ({framedNames[i], framedLine (i)});

    return catalogue;
}
