// The editors of Zozedarada, VoraVA, ZavoroDuz and Rezuvada on the screen:
// their controls where the layouts put them, and gestures reaching the
// effects' parameters.
#include "gui/builtins/RezuvadaEditor.h"
#include "gui/builtins/VoraVAEditor.h"
#include "gui/builtins/ZavoroDuzEditor.h"
#include "gui/builtins/ZozedaradaEditor.h"

#include "EffectEditorTestSupport.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace EffectEditorTestSupport;

namespace
{
using Rows = std::vector<std::pair<juce::Component*, juce::Rectangle<int>>>;

// Checks each control's bounds, which JUCE measures from its parent's top left corner, not from
// the screen. EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the
// failure names the editor and the row, counted from 0 in the order of the caller's list.
void expectBounds (const Rows& rows, const char* editor)
{
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i].first->getBounds(), rows[i].second) << editor << " row " << i;
}
} // namespace

TEST (FilterAndCompressorEditors, ControlsWhereTheLayoutsPutThem)
{
    // Each effect is declared before its editor, here and below. Locals are destroyed in reverse
    // order, so the editor goes first and never outlives the processor it was built on.
    auto bandEQ = createEffect<ZozedaradaProcessor> ("Zozedarada");
    ZozedaradaEditor bandEditor (*bandEQ);
    EXPECT_EQ (bandEditor.getBounds(), juce::Rectangle<int> (0, 0, 668, 180));
    expectBounds ({{&bandEditor.highPassGroup, {20, 20, 240, 140}},
                   {&bandEditor.knobFor (ZozedaradaParameters::highPassFreqId), {30, 50, 80, 100}},
                   {&bandEditor.highPassMenu, {120, 78, 120, 24}},
                   {&bandEditor.lowPassGroup, {270, 20, 240, 140}},
                   {&bandEditor.knobFor (ZozedaradaParameters::lowPassFreqId), {280, 50, 80, 100}},
                   {&bandEditor.lowPassMenu, {370, 78, 120, 24}},
                   {&bandEditor.mixGroup, {520, 20, 128, 140}},
                   {&bandEditor.bypassButton, {544, 40, 80, 20}},
                   {&bandEditor.knobFor (ZozedaradaParameters::dryWetMixId), {534, 70, 100, 80}}},
                  "Zozedarada");
    EXPECT_EQ (bandEditor.highPassGroup.getText(), "High Pass");
    // One item more than the largest stage count: item 0 is no stage at all, item 4 is four
    // stages, which at 48 dB/oct makes 12 dB/oct for each.
    EXPECT_EQ (bandEditor.lowPassMenu.getNumItems(), 5);
    EXPECT_EQ (bandEditor.lowPassMenu.getItemText (0), "disable");
    EXPECT_EQ (bandEditor.lowPassMenu.getItemText (4), "48 dB/oct");

    auto eq = createEffect<VoraVAProcessor> ("VoraVA");
    VoraVAEditor eqEditor (*eq);
    EXPECT_EQ (eqEditor.getBounds(), juce::Rectangle<int> (0, 0, 248, 510));
    // Each title serves twice: as the text expected on the band's group and as the name printed
    // when one of that band's rows fails.
    const char* const titles[] = {"Low Shelf", "Peak 1", "Peak 2", "High Shelf"};

    for (int band = 0; band < 4; ++band)
    {
        // Bands repeat every 120 pixels: 110 of group and a gap of 10. Band 3 starts at 20 + 360 =
        // 380 and ends at 490, which leaves 20 pixels below it in the editor's height of 510.
        const auto top = 20 + 120 * band;
        expectBounds ({{&eqEditor.getBandGroup (band), {20, top, 208, 110}},
                       {&eqEditor.getBandKnob (band, 0), {30, top + 18, 60, 82}},
                       {&eqEditor.getBandKnob (band, 1), {94, top + 18, 60, 82}},
                       {&eqEditor.getBandKnob (band, 2), {158, top + 18, 60, 82}}},
                      titles[band]);
        EXPECT_EQ (eqEditor.getBandGroup (band).getText(), titles[band]);
    }

    auto flex = createEffect<ZavoroDuzProcessor> ("ZavoroDuz");
    ZavoroDuzEditor flexEditor (*flex);
    EXPECT_EQ (flexEditor.getBounds(), juce::Rectangle<int> (0, 0, 320, 180));
    // The menus on the group's top edge start after its title (the text
    // walk checks that they leave it whole) and end inside the group.
    EXPECT_EQ (flexEditor.sectionsMenu.getBounds(), juce::Rectangle<int> (222, 18, 70, 18));
    EXPECT_EQ (flexEditor.typeMenu.getY(), 18);
    EXPECT_EQ (flexEditor.typeMenu.getHeight(), 18);
    // The menu's right edge is fixed, 6 pixels before the sections menu at 222, but its left edge
    // isn't, as that depends on how wide the title is drawn. With a width of at least 80 it can
    // start no further right than 136.
    EXPECT_EQ (flexEditor.typeMenu.getRight(), 216);
    EXPECT_GE (flexEditor.typeMenu.getWidth(), 80);
    // Measured rather than written as a number, because the text's width varies with the fonts
    // installed on the machine.
    const auto titleEnd = 20 + 9 + juce::Font (15.0f, juce::Font::bold).getStringWidthFloat ("ZavoroDuz") + 4;
    EXPECT_GE ((float) flexEditor.typeMenu.getX(), titleEnd) << "the menu lies over the group's title";
    expectBounds ({{&flexEditor.knobFor (ZavoroDuzParameters::filterFreqId), {40, 40, 80, 110}},
                   {&flexEditor.knobFor (ZavoroDuzParameters::filterQId), {120, 40, 80, 110}},
                   {&flexEditor.knobFor (ZavoroDuzParameters::filterGainId), {200, 40, 80, 110}}},
                  "ZavoroDuz");
    EXPECT_EQ (flexEditor.typeMenu.getItemText (5), "EQ: Peak");
    EXPECT_EQ (flexEditor.sectionsMenu.getItemText (3), "48 dB");

    auto compressor = createEffect<RezuvadaProcessor> ("Rezuvada");
    RezuvadaEditor compressorEditor (*compressor);
    EXPECT_EQ (compressorEditor.getBounds(), juce::Rectangle<int> (0, 0, 600, 200));
    // The knobs are 100 wide and 110 apart, so the last ends at 570 and leaves the same 30 pixels
    // as on the left. The meter ends at 50 + 500 = 550, which puts the pixel read below, at x =
    // 540, in its last tenth.
    expectBounds ({{&compressorEditor.meter, {50, 50, 500, 8}},
                   {&compressorEditor.knobFor (RezuvadaParameters::ratioId), {30, 70, 100, 100}},
                   {&compressorEditor.knobFor (RezuvadaParameters::attackId), {140, 70, 100, 100}},
                   {&compressorEditor.knobFor (RezuvadaParameters::releaseId), {250, 70, 100, 100}},
                   {&compressorEditor.knobFor (RezuvadaParameters::thresholdId), {360, 70, 100, 100}},
                   {&compressorEditor.knobFor (RezuvadaParameters::gainId), {470, 70, 100, 100}}},
                  "Rezuvada");

    // A full bar (steel blue) before anything was compressed.
    EXPECT_EQ (pixelAt (compressorEditor, 540, 54), juce::Colour (0xff4682b4));

    // The theme's background around the groups.
    for (juce::Component* editor : {(juce::Component*) &bandEditor, (juce::Component*) &eqEditor, (juce::Component*) &flexEditor, (juce::Component*) &compressorEditor})
        EXPECT_EQ (pixelAt (*editor, 3, 3), juce::Colour (0xff141414));
}

// Covers both directions: menus, drags and clicks must change the effect, and a parameter set from
// outside must show in its control.
TEST (FilterAndCompressorEditors, ZozedaradaMenusKnobsAndBypass)
{
    auto effect = createEffect<ZozedaradaProcessor> ("Zozedarada");
    ZozedaradaEditor editor (*effect);
    MouseDriver mouse (editor);

    // A menu's item is the stage count.
    editor.highPassMenu.setSelectedItemIndex (3, juce::sendNotificationSync);
    // The synchronous notification runs the menu's listeners before the setter returns, so the
    // count can be read here without pumping messages.
    EXPECT_EQ (effect->getEffectParameters().highPassStages.load(), 3);
    setPlain (*effect, "lowPassStages", 0.0f);
    EXPECT_EQ (editor.lowPassMenu.getSelectedItemIndex(), 0);

    // A positive distance drags down and lowers the value, a negative one drags up.
    dragVertically (mouse, editor, *editor.knobFor (ZozedaradaParameters::lowPassFreqId).knob, 40);
    EXPECT_LT (plain (*effect, "lowPassFreq"), 20000.0f);
    mouse.doubleClick (centreOf (editor, *editor.knobFor (ZozedaradaParameters::lowPassFreqId).knob));
    EXPECT_EQ (plain (*effect, "lowPassFreq"), 20000.0f);

    // Bypass: the flag, and the other controls disabled until it is off.
    mouse.click (centreOf (editor, editor.bypassButton));
    EXPECT_TRUE (effect->isBypassed());
    EXPECT_FALSE (editor.knobFor (ZozedaradaParameters::dryWetMixId).knob->isEnabled());
    EXPECT_FALSE (editor.highPassMenu.isEnabled());
    // The bypass button has to stay enabled while the others are disabled, or this second click
    // could not switch the effect back on.
    mouse.click (centreOf (editor, editor.bypassButton));
    EXPECT_FALSE (effect->isBypassed());
    EXPECT_TRUE (editor.knobFor (ZozedaradaParameters::lowPassFreqId).knob->isEnabled());
}

TEST (FilterAndCompressorEditors, VoraVAAndZavoroDuzKnobsDriveTheirParameters)
{
    auto eq = createEffect<VoraVAProcessor> ("VoraVA");
    VoraVAEditor eqEditor (*eq);
    MouseDriver eqMouse (eqEditor);

    // Arguments are the band, then the knob's place in it, both from 0: (2, 2) is the gain of
    // "Peak 2", and (3, 0) below is the high shelf's frequency.
    dragVertically (eqMouse, eqEditor, *eqEditor.getBandKnob (2, 2).knob, -40);
    EXPECT_GT (plain (*eq, "highPeakGain"), 1.0f);
    // The neighbouring band must not move, which would show a knob attached to the wrong band's
    // parameter.
    EXPECT_EQ (plain (*eq, "lowPeakGain"), 0.0f);
    eqMouse.doubleClick (centreOf (eqEditor, *eqEditor.getBandKnob (2, 2).knob));
    EXPECT_EQ (plain (*eq, "highPeakGain"), 0.0f);

    setPlain (*eq, "highShelfFreq", 2500.0f);
    EXPECT_NEAR (eqEditor.getBandKnob (3, 0).knob->getValue(), 2500.0, 0.01);

    // The menus start at the effect's values and set them.
    auto flex = createEffect<ZavoroDuzProcessor> ("ZavoroDuz");
    // Set before the editor exists, so the menus can only be right if the editor reads the current
    // values as it opens. Set afterwards, they would only show that changes are followed.
    setPlain (*flex, "filterType", (float) ZavoroDuzParameters::highShelf);
    setPlain (*flex, "filterStages", 2.0f);
    ZavoroDuzEditor flexEditor (*flex);
    MouseDriver flexMouse (flexEditor);
    // The type menu lists its items in the enum's order, so high shelf is item 7, and choosing
    // item 3 below must give band pass.
    EXPECT_EQ (flexEditor.typeMenu.getSelectedItemIndex(), 7);
    EXPECT_EQ (flexEditor.sectionsMenu.getSelectedItemIndex(), 2);

    flexEditor.typeMenu.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (flex->getEffectParameters().filterType.load(), ZavoroDuzParameters::bandPass);

    dragVertically (flexMouse, flexEditor, *flexEditor.knobFor (ZavoroDuzParameters::filterQId).knob, -30);
    EXPECT_GT (plain (*flex, "filterQ"), 0.8f);
}

TEST (FilterAndCompressorEditors, RezuvadaBarFollowsTheReduction)
{
    auto effect = createEffect<RezuvadaProcessor> ("Rezuvada");
    RezuvadaEditor editor (*effect);
    MouseDriver mouse (editor);
    // The bar shows the gain left after compression: 1 is no reduction, and lower values mean more
    // of it.
    EXPECT_EQ (editor.meter.getValue(), 1.0f);

    dragVertically (mouse, editor, *editor.knobFor (RezuvadaParameters::thresholdId).knob, 40);
    EXPECT_LT (plain (*effect, "threshold"), -5.0f);
    // Replaces whatever value the drag reached, so that the reduction worked out below rests on
    // exact settings.
    setPlain (*effect, "threshold", -20.0f);
    setPlain (*effect, "ratio", 2.0f);

    // 6 dB of reduction: the bar at about half.
    effect->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // 100 blocks of 512 samples are 51200 samples, a little over a second at 48 kHz, which gives
    // the compressor time to settle on the constant level.
    for (int b = 0; b < 100; ++b)
    {
        // Refilled for every block, since processBlock writes its output over the input. The level
        // is -8 dB, 12 dB above the threshold of -20. At ratio 2 half of that excess remains, so
        // the reduction is 6 dB.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), (float) std::pow (10.0, -8.0 / 20.0), 512);

        effect->processBlock (buffer, midi);
    }

    // The blocks alone are not relied on to move the bar: the pending change is delivered and the
    // queued messages are run before it is read.
    effect->deliverPendingChange();
    pumpMessages();
    // 6 dB of reduction is a gain of 10^(-6/20) = 0.501. The tolerance of 0.002 is about 0.03 dB.
    EXPECT_NEAR (editor.meter.getValue(), 0.501f, 0.002f);

    // One attachment per knob while the editor is open.
    EXPECT_EQ (editor.getNumBoundControls(), 5);
}
