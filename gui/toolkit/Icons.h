#pragma once

#include <juce_core/juce_core.h>

// The program's icons as SVG text, all in one style: 24 x 24 with the view
// box 0 0 24 24, no fill, stroke "currentColor" of width 2 (1.5 where noted),
// round caps and joins. Buttons recolour them by setting the root's "stroke"
// attribute. The shapes named after the open-source Feather icon set follow
// it; the others are the program's own.
namespace Icons
{
// Wraps SVG elements into an icon of the common style.
juce::String makeIcon (const juce::String& className, const juce::String& elements, float strokeWidth = 2.0f, const juce::String& extraRootAttributes = {});

// The program's own shapes.
juce::String smallTarget();
// A bold plus without a ring: the insert boxes' add button, which sits
// beside the slots' ringed operations icons and must not look like them.
juce::String boldPlus();
juce::String learnPlus();
juce::String learnArrow();
juce::String chevronsDown();
juce::String chevronsUp();
juce::String stackAccordion();
juce::String stackScroll();
juce::String plugUp();
juce::String list();
juce::String midiConnector();
juce::String knob();
// The five framed-line icons of the link editor, variant 0 to 4.
juce::String framedLine (int variant);
constexpr int numFramedLines = 5;

// Feather shapes.
juce::String helpCircle();
juce::String alertCircle();
juce::String slash();
juce::String settings();
juce::String skipForward();
juce::String play();
juce::String pause();
juce::String square();
juce::String rewind();
juce::String plusCircle();
juce::String chevronDown();
juce::String chevronUp();
juce::String package();
juce::String x();
juce::String xCircle();
juce::String shuffle();
juce::String heart();
juce::String zap();
juce::String playCircle();
juce::String minusCircle();
juce::String lock();

// Every icon above with a name to show it by: the program's own shapes,
// then the Feather shapes, then the framed lines as "framed-line-1" to
// "framed-line-5".
struct NamedIcon
{
    const char* name;
    juce::String svg;
};
juce::Array<NamedIcon> getCatalogue();
} // namespace Icons
