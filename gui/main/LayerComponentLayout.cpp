// LayerComponent: the shades of the layer's colour, which controls show in
// each layout and their places (LayerStripLayout), and how the strip draws
// its key and velocity ranges. Message thread.
#include "LayerComponent.h"
#include "LayerStripLayout.h"

#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/render/MidiInputStage.h"
#include "gui/toolkit/Icons.h"

#include <cmath>

// Colours, arranges and paints the strip. Setting the layer's colour derives the darker and
// lighter shades, hands them to the controls and keeps those that painting needs. On a resize the
// height gives the layout mode, the mode and the strip's kind decide which controls show, and only
// then are the bounds computed and applied. Painting reads the layer's key, fade and velocity
// settings afresh, together with the edit mode and drop position that the mouse and drag handlers
// leave behind.
juce::Colour LayerComponent::towardsWhite (juce::Colour c, int numerator, int denominator)
{
    // Shortens the distance to white: with 10 / 11, a channel of 145 is 110 away, which becomes
    // 100, giving 155. Multiplying before dividing keeps the integer arithmetic from dropping the
    // fraction to 0.
    auto channel = [=] (juce::uint8 x)
    { return (juce::uint8) (255 - (255 - x) * numerator / denominator); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::Colour LayerComponent::timesFraction (juce::Colour c, int numerator, int denominator)
{
    return juce::Colour ((juce::uint8) (c.getRed() * numerator / denominator),
                         (juce::uint8) (c.getGreen() * numerator / denominator),
                         (juce::uint8) (c.getBlue() * numerator / denominator),
                         c.getAlpha());
}

int LayerComponent::roundHalfUp (float x)
{
    // floor keeps halves going up below zero too, where a plain cast would cut towards zero: -2.5
    // gives -2 and -2.7 gives -3. Negative positions do occur, as the double click measures from
    // one key below the low key.
    return (int) std::floor (x + 0.5f);
}

LayerComponent::ShadingOverlay::ShadingOverlay()
{
    // The overlay only darkens; clicks pass through to the controls beneath it.
    setInterceptsMouseClicks (false, false);
}

void LayerComponent::ShadingOverlay::paint (juce::Graphics& g)
{
    // Black at 0x66 of 0xff, that is 40 percent opaque.
    g.fillAll (juce::Colour (0x66000000));
}

//==============================================================================
void LayerComponent::setLayerColour (juce::Colour c)
{
    layerColour = c;
    darkShade = timesFraction (c, 2, 3);
    lightShade = towardsWhite (c, 10, 11);
    // Four times the brightness, capped at full: 0.2 becomes 0.8, while anything from 0.25 up
    // becomes 1.
    brightShade = c.withBrightness (juce::jmin (1.0f, c.getBrightness() * 4.0f));

    const auto knobColour = timesFraction (brightShade, 10, 13);

    // The controls held by pointer may be null, so each is checked before it is coloured.
    for (auto* knob : {panKnob.get(), sendKnobs[0].get(), sendKnobs[1].get(), sendKnobs[2].get(), sendKnobs[3].get(), sendKnobs[4].get()})
        if (knob != nullptr)
            knob->setColours (knobColour, juce::Colours::white);

    if (levelSlider != nullptr)
        levelSlider->setBarColour (knobColour);

    for (auto* button : {&muteButton, &soloButton, &latchButton, &bypassButton})
    {
        button->backgroundColour = layerColour;
        button->backgroundOnColour = button == &soloButton ? juce::Colour (0xffb7a807) : juce::Colour (0xff217c84);
        button->textColour = brightShade;
    }

    // Replaces the on colour the loop above has just given the latch button, so it has to come
    // after the loop.
    latchButton.backgroundOnColour = theme->brightGreenColour;
    layerMenuButton.setIcon (Icons::smallTarget(), brightShade, theme->aquaColour);

    // The MIDI chain takes the standard MIDI colour's shades, whatever the
    // layer's colour.
    const auto standard = juce::Colour (engine.commands.getStandardLayerColour (LayerCommands::midiStandard));
    const auto paleShade = towardsWhite (c, 20, 21);
    const auto paleStandard = towardsWhite (standard, 20, 21);
    const auto brightStandard = standard.withBrightness (juce::jmin (1.0f, standard.getBrightness() * 3.5f));

    instrumentSlot.setColours (layerColour, theme->dimTextColour, brightShade);
    updateInstrumentSlot();

    if (audioEffectsBox != nullptr)
        audioEffectsBox->setColours (layerColour, paleShade, brightShade);
    if (midiEffectsBox != nullptr)
        midiEffectsBox->setColours (layerColour, paleStandard, brightStandard);
    if (midiInput != nullptr)
        midiInput->setColours (layerColour, theme->slateGreyColour, brightShade);
    if (curveButton != nullptr)
        curveButton->plot.setColours (layerColour, brightShade, brightShade);

    repaint();
}

//==============================================================================
int LayerComponent::getLayoutMode() const noexcept
{
    // Worked out from the current height at each call and not stored, so there is no mode to keep
    // in step with the strip's size.
    return LayerStripLayout::modeOf (getHeight(), theme->compactStripHeight, theme->mediumStripHeight);
}

void LayerComponent::updateControlVisibility()
{
    const auto mode = getLayoutMode();
    const auto hasMidi = kind == midiKind || kind == instrumentKind;
    const auto hasAudio = kind != midiKind;

    midiLamp.setVisible (hasMidi && mode >= 1);
    instrumentSlot.setVisible (kind == instrumentKind && mode >= 1);

    // No test of the kind here: a control the strip was made without is a null pointer and is
    // passed over.
    for (auto* c : std::initializer_list<juce::Component*>{midiInput.get(), midiEffectsBox.get(), curveButton.get()})
        if (c != nullptr)
            c->setVisible (mode >= 1);

    if (audioEffectsBox != nullptr)
        audioEffectsBox->setVisible (mode >= 1);
    meter.setVisible (hasAudio && mode >= 1);
    muteButton.setVisible ((kind == instrumentKind || kind == auxKind) && mode >= 1);
    // isVisible gives the button's own flag, even while a parent is hidden, so solo follows the
    // decision just made for mute.
    soloButton.setVisible (muteButton.isVisible());

    if (levelSlider != nullptr)
        levelSlider->setVisible (mode == 2);
    if (panKnob != nullptr)
        panKnob->setVisible (mode == 2);

    // Knobs from sendCount on stay hidden even in the full layout.
    for (int i = 0; i < (int) sendKnobs.size(); ++i)
        if (sendKnobs[(size_t) i] != nullptr)
            sendKnobs[(size_t) i]->setVisible (mode == 2 && i < sendCount);

    // Depends on the latch mode and not on the layout mode, so the button can show in the compact
    // strip too.
    latchButton.setVisible (hasMidi && layer->getMidiSettings().latchMode() != 0);
}

void LayerComponent::resized()
{
    // Must come first, because the layout below asks whether the latch button is visible.
    updateControlVisibility();

    LayerStripLayout::Strip strip;
    strip.width = getWidth();
    strip.height = getHeight();
    strip.kind = kind;
    strip.sendCount = sendCount;
    // The layout depends on this count, so a change in the number of MIDI inserts takes effect on
    // the bounds only when this runs again.
    strip.numMidiInserts = layer->getNumInserts (true);
    strip.latchShown = latchButton.isVisible();
    strip.compactHeight = theme->compactStripHeight;
    strip.mediumHeight = theme->mediumStripHeight;
    const auto layout = LayerStripLayout::of (strip);

    shading.setBounds (layout.shading);
    catcher.setBounds (layout.mouseCatcher);
    layerMenuButton.setBounds (layout.menuButton);
    valueReadout.setBounds (layout.valueReadout);
    sendReadout.setBounds (layout.sendReadout);
    title.setBounds (layout.title);
    cpuMeter.setBounds (layout.cpuMeter);
    silencedWarning.setBounds (layout.silencedWarning);

    const auto place = [] (juce::Component* c, const LayerStripLayout::Place& bounds)
    {
        // A control without a place in this layout keeps its old bounds.
        if (c != nullptr && bounds.has_value())
            c->setBounds (*bounds);
    };

    place (&meter, layout.meter);
    place (levelSlider.get(), layout.levelSlider);
    place (panKnob.get(), layout.panKnob);
    place (&muteButton, layout.muteButton);
    place (&soloButton, layout.soloButton);
    place (&bypassButton, layout.bypassButton);
    place (&latchButton, layout.latchButton);
    place (&midiLamp, layout.midiLamp);
    place (midiInput.get(), layout.midiInput);
    place (curveButton.get(), layout.curveButton);
    place (midiEffectsBox.get(), layout.midiEffects);
    place (&instrumentSlot, layout.instrumentSlot);
    place (audioEffectsBox.get(), layout.audioEffects);

    for (size_t i = 0; i < sendKnobs.size(); ++i)
        place (sendKnobs[i].get(), layout.sendKnobs[i]);
}

//==============================================================================
float LayerComponent::getKeyWidth() const noexcept
{
    // The width of all 128 keys together, not of one; callers divide by 128. A strip 536 wide and
    // 60 high gives 512, so 4 pixels a key.
    return (float) (getWidth() - (juce::jmin (getHeight(), 20) + 4));
}

void LayerComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto rowHeight = juce::jmin (h, 20);

    g.fillAll (darkShade);
    g.setColour (layerColour);
    g.fillRect (0, 0, w, rowHeight);

    if (kind == midiKind || kind == instrumentKind)
    {
        const auto keyWidth = getKeyWidth();
        const auto lo = layer->getMidiSettings().lokey, hi = layer->getMidiSettings().hikey;
        const auto loFade = layer->getMidiSettings().loFadeKey, hiFade = layer->getMidiSettings().hiFadeKey;
        g.setColour (lightShade);

        // With a fade at either end the range is drawn as the outline of the fade curve, otherwise
        // as a plain rectangle.
        if (lo < loFade || hiFade < hi)
        {
            juce::Path path;
            path.startNewSubPath (lo * keyWidth / 128.0f, (float) rowHeight);
            // One point at each key's left edge. The y axis points down, so a table value of 1
            // reaches the top of the row and 0 its bottom.
            for (int k = lo; k <= hi; ++k)
                path.lineTo (k * keyWidth / 128.0f, (1.0f - layer->keyFadeCurve.table.get (k)) * (float) rowHeight);
            // Holds the last key's value across that key's own width, so the shape ends at hi + 1
            // like the rectangle below.
            path.lineTo ((hi + 1) * keyWidth / 128.0f, (1.0f - layer->keyFadeCurve.table.get (hi)) * (float) rowHeight);
            path.lineTo ((hi + 1) * keyWidth / 128.0f, (float) rowHeight);
            path.closeSubPath();
            g.fillPath (path);
        }
        else
        {
            // The high key is included, hence the + 1: keys 36 to 95 at 4 pixels a key start at
            // 144 and are 240 wide.
            g.fillRect (roundHalfUp (lo * keyWidth / 128.0f), 0, roundHalfUp ((hi - lo + 1) * keyWidth / 128.0f), rowHeight);
        }

        // The text appears only while a gesture sets the edit mode, and not for the full range,
        // even when its fades are being edited.
        if (lo >= 1 || hi < 127)
        {
            juce::String text;
            auto note = [this] (int key)
            { return engine.input.getMidiNoteName (key); };

            switch (editMode)
            {
                case editLowFadeKey:
                    text = note (loFade);
                    break;
                case editHighFadeKey:
                    text = note (hiFade);
                    break;
                case editLowCurvature:
                    text = juce::String (layer->getMidiSettings().loFadeCurvature, 2);
                    break;
                case editHighCurvature:
                    text = juce::String (layer->getMidiSettings().hiFadeCurvature, 2);
                    break;
                case editRange:
                    // Fade keys are named only where there is a fade: low key, ">", low fade key,
                    // a gap, high fade key, "<", high key.
                    text = note (lo);
                    if (lo < loFade)
                        text << ">" << note (loFade);
                    text << "       ";
                    if (hiFade < hi)
                        text << note (hiFade) << "<";
                    text << note (hi);
                    break;
                default:
                    break;
            }

            if (text.isNotEmpty())
            {
                g.setColour (theme->textColour);
                g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, keyWidth, (float) rowHeight), juce::Justification::centred, false);
            }
        }

        const auto loVel = layer->getMidiSettings().lovel, hiVel = layer->getMidiSettings().hivel;

        if (loVel >= 1 || hiVel < 127)
        {
            // Velocity 127 is at the top. With 254 pixels below the title row a step is 2, so
            // velocities 20 to 100 start 54 pixels down and take 162. In a strip no taller than
            // the row the step is 0 and the bar vanishes.
            const auto step = (float) (h - rowHeight) / 127.0f;
            g.setColour (timesFraction (brightShade, 10, 13));
            g.fillRect (0, rowHeight + roundHalfUp ((127 - hiVel) * step), 6, roundHalfUp ((hiVel - loVel + 1) * step));
        }
    }

    // Drawn last, over the ranges: a red bracket along the top edge for position 1, along the
    // bottom edge for any other value but 0.
    if (dropPosition != 0)
    {
        const auto bar = juce::jmin (4, rowHeight), side = juce::jmin (4, w);
        g.setColour (juce::Colour (0xffff0000));

        if (dropPosition == 1)
        {
            g.fillRect (0, 0, w, bar);
            g.fillRect (0, 0, side, rowHeight);
            g.fillRect (w - side, 0, side, rowHeight);
        }
        else
        {
            g.fillRect (0, h - bar, w, bar);
            // The sides stop where the bar begins: in a strip 60 high they run from 40 to 56 and
            // the bar from 56 to 60.
            g.fillRect (0, h - rowHeight, side, rowHeight - bar);
            g.fillRect (w - side, h - rowHeight, side, rowHeight - bar);
        }
    }
}
