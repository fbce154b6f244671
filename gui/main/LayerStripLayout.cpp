// Where a layer strip's controls lie. Message thread or any: no state.
#include "LayerStripLayout.h"

#include "LayerComponent.h"

// Both limits are exclusive: with limits of 40 and 80, a height of 39 is compact, 40 is medium and
// 80 is full. If mediumHeight is not above compactHeight, medium is never returned.
int LayerStripLayout::modeOf (int height, int compactHeight, int mediumHeight) noexcept
{
    if (height < compactHeight)
        return compact;
    return height < mediumHeight ? medium : full;
}

// The mode is set first because placeRightGroup reads it, and the right group is placed before the
// left one because it moves edge to where the left group has to stop. The numbers in the comments
// below follow an instrument strip 800 wide and 100 high, with 2 sends, in full mode.
LayerStripLayout LayerStripLayout::of (const Strip& strip)
{
    LayerStripLayout layout;
    layout.mode = modeOf (strip.height, strip.compactHeight, strip.mediumHeight);

    const auto w = strip.width, h = strip.height;
    const auto rowHeight = juce::jmin (h, 20);

    layout.shading = {0, 0, w, h};
    layout.mouseCatcher = {0, 0, w, rowHeight};

    // right is the x up to which the row is still free: 778 after the button and its gap of 2,
    // then 643 once the read-out has taken 135. Widths are cut to what is left, so a narrow strip
    // yields zero widths, not negative ones.
    auto right = juce::jmax (0, w - rowHeight - 2);
    layout.menuButton = {right, 0, rowHeight, rowHeight};

    const auto readoutWidth = juce::jmin (right, strip.kind == LayerComponent::masterKind ? 175 : 135);
    right -= readoutWidth;
    layout.valueReadout = {right, 0, readoutWidth, rowHeight};
    right = juce::jmax (0, right - 50);
    // Knobs of 28 with gaps of 10 between them span 38 * n - 10: 66 for 2 sends. No sends would
    // give -10, hence the floor at 0.
    const auto sendsWidth = juce::jmax (0, juce::jmin (right, 38 * strip.sendCount - 10));
    // Centred on the sends' span, which it may overhang: 593 - 66 + (66 - 150) / 2 puts it at 485.
    layout.sendReadout = {right - sendsWidth + (sendsWidth - 150) / 2, 0, 150, rowHeight};
    right -= sendsWidth;

    const auto titleX = rowHeight + 12;
    layout.title = {titleX, juce::jmin (rowHeight, 1), juce::jmax (0, right - 20 - titleX), rowHeight - juce::jmin (rowHeight, 1)};
    layout.cpuMeter = {titleX, 0, 240, juce::jmin (rowHeight, 1)};
    // Over the right half of the title, whose text starts on the left.
    layout.silencedWarning = layout.title.withTrimmedLeft (layout.title.getWidth() / 2);

    if (layout.mode == compact)
        return layout;

    // With room to spare the row is about 30 high and centred under the title row: height 100
    // gives margin 25, top 45 and rowsHeight 30. Below 54 the margin stays at 2 and the row
    // shrinks instead, so height 40 leaves 16.
    const auto margin = juce::jmax ((h - rowHeight - 30) / 2, 2);
    const auto top = rowHeight + margin;
    const auto rowsHeight = juce::jmax (h - rowHeight - 2 * margin, 0);
    const auto boxHeight = h - rowHeight - 2 * margin <= 3 ? 0 : rowsHeight - 4;

    // The right-hand group, from the right.
    auto edge = juce::jmax (w - juce::jmin (w, 4) - 32, 0) + 16;
    // edge goes in as 780 and comes back as 527. A MIDI strip matches neither branch, so its edge
    // stays put and its effects get the whole width.
    layout.placeRightGroup (strip, edge, top, rowsHeight, boxHeight);
    layout.placeLeftGroup (strip, edge, top, rowsHeight, boxHeight);
    return layout;
}

void LayerStripLayout::placeRightGroup (const Strip& strip, int& edge, int t, int u, int boxHeight)
{
    // Stacks the meter over the slider with a gap of about 4: a boxHeight of 26 gives 11 each. It
    // reads edge by reference, so it has to run before edge is moved past the column.
    const auto meterAndLevel = [&] (int g)
    {
        const auto meterHeight = juce::jmax (0, juce::jmin (boxHeight, boxHeight / 2 - 2));
        const auto sliderHeight = juce::jmax (0, juce::jmin (boxHeight - meterHeight, boxHeight / 2 - 2));
        meter = juce::Rectangle<int> (edge - g, t + 2, g, meterHeight);
        levelSlider = juce::Rectangle<int> (edge - g, t + boxHeight + 2 - sliderHeight, g, sliderHeight);
    };

    if (strip.kind == LayerComponent::instrumentKind || strip.kind == LayerComponent::auxKind)
    {
        const auto g = juce::jmin (edge, 99);

        if (mode == medium)
        {
            meter = juce::Rectangle<int> (edge - g, t + 1, g, juce::jmax (0, u - 2));
            edge -= g + 10;
            // Side by side, each 19 wide with 4 between them; 52 is their 42 plus a gap of 10.
            muteButton = juce::Rectangle<int> (edge - 42, t, 19, u);
            soloButton = juce::Rectangle<int> (edge - 19, t, 19, u);
            edge -= 52;
            return;
        }

        meterAndLevel (g);
        edge -= g + 10;
        panKnob = juce::Rectangle<int> (edge - 28, t, 28, u);
        edge -= 38;
        const auto muteHeight = juce::jmax (0, juce::jmin (u, u / 2 - 2));
        muteButton = juce::Rectangle<int> (edge - 20, t, 20, muteHeight);
        const auto soloHeight = juce::jmax (0, juce::jmin (u - muteHeight, u / 2 - 2));
        soloButton = juce::Rectangle<int> (edge - 20, t + u - soloHeight, 20, soloHeight);
        edge -= 30;

        // Runs from the last send to the first, so send 0 ends up leftmost. Sends beyond the
        // array's size get no place.
        for (int i = juce::jmin (strip.sendCount, (int) sendKnobs.size()) - 1; i >= 0; --i)
        {
            sendKnobs[(size_t) i] = juce::Rectangle<int> (edge - 28, t, 28, u);
            edge -= 38;
        }
    }
    else if (strip.kind == LayerComponent::masterKind)
    {
        bypassButton = juce::Rectangle<int> (6, t, 20, u);
        const auto g = juce::jmin (edge, 139);

        if (mode == medium)
            meter = juce::Rectangle<int> (edge - g, t + 1, g, juce::jmax (0, u - 2));
        else
            meterAndLevel (g);

        edge = juce::jmax (0, edge - g - 10);
    }
}

void LayerStripLayout::placeLeftGroup (const Strip& strip, int edge, int t, int u, int boxHeight)
{
    if (strip.kind != LayerComponent::midiKind && strip.kind != LayerComponent::instrumentKind)
    {
        // The master's effects start further right to clear its bypass button, which ends at 26.
        const auto x = strip.kind == LayerComponent::masterKind ? 40 : 30;
        audioEffects = juce::Rectangle<int> (x, t + 2, juce::jmax (0, edge - x), boxHeight);
        return;
    }

    if (strip.latchShown)
    {
        const auto latchHeight = juce::jmin (u, 16);
        const auto latchY = t + u - latchHeight;
        latchButton = juce::Rectangle<int> (6, latchY, 20, latchHeight);
        midiLamp = juce::Rectangle<int> (16, latchY - 16, 10, juce::jmin (u, 16));
    }
    else
    {
        midiLamp = juce::Rectangle<int> (16, t, 10, u);
    }

    midiInput = juce::Rectangle<int> (30, t, 112, u);
    curveButton = juce::Rectangle<int> (146, t, u, u);
    auto x = 146 + u + 6;

    if (strip.kind != LayerComponent::instrumentKind)
    {
        midiEffects = juce::Rectangle<int> (x, t + 2, juce::jmax (0, edge - x), boxHeight);
        return;
    }

    const auto n = strip.numMidiInserts;
    // Without inserts the box is a square; otherwise it takes 80 for each insert plus three box
    // heights: 2 inserts at boxHeight 26 want 238, so x goes from 182 to 426.
    const auto midiWidth = juce::jmax (0, juce::jmin (edge - x, n == 0 ? boxHeight : 80 * n + 3 * boxHeight));
    midiEffects = juce::Rectangle<int> (x, t + 2, midiWidth, boxHeight);
    x += midiWidth + 6;
    // What comes last gives way first: with edge at 527 the slot gets 101 of its 136, x reaches
    // 537 and the audio effects get width 0.
    const auto slotWidth = juce::jmax (0, juce::jmin (edge - x, 136));
    instrumentSlot = juce::Rectangle<int> (x, t + 2, slotWidth, boxHeight);
    x += slotWidth + 10;
    audioEffects = juce::Rectangle<int> (x, t + 2, juce::jmax (0, edge - x), boxHeight);
}
