// The Vesk Sampler's editor: opened from the catalogue, it loads the default
// sound of the settings once its lists are filled (and not once it is
// closed); sound stepping wraps; knob and menu gestures reach the parameter
// tree; the filter, LFO and voice-mode rules follow the parameters however
// they change; a failed load shows in red, with what failed, until clicked,
// and a mended set chosen or reloaded again loads and sounds; sets added
// while the editor is open are listed when a list pops up.
#include "gui/builtins/ParameterControls.h"
#include "gui/builtins/VeskSamplerEditor.h"

#include "EditorTestSupport.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/PatchLimits.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

namespace
{
// The settings name "Lib"/"Bank"/"Beta" as the default sound; the bank holds
// three sounds.
struct SamplerFolders
{
    SamplerFolders()
    {
        juce::XmlElement root ("PROPERTIES");

        for (auto [key, value] : {std::pair{"defaultSampleLibraryName", "Lib"}, {"defaultSampleFolderName", "Bank"}, {"defaultSampleMetafileName", "Beta"}})
        {
            auto* entry = root.createNewChildElement ("VALUE");
            entry->setAttribute ("name", key);
            entry->setAttribute ("val", value);
        }

        root.writeTo (folders.getSettingsFolder().getChildFile ("Plexa.settings"));

        bank.createDirectory();

        for (auto name : {"Alpha", "Beta", "Gamma"})
            bank.getChildFile (juce::String (name) + ".sfz").replaceWithText ("<region> sample=tone.wav\n");

        writeTestWav (bank.getChildFile ("tone.wav"));
        folders.getDataFolder().getChildFile ("Libraries/Other/Samples/Empty").createDirectory();
    }

    ScopedTestFolders folders;
    juce::File bank = folders.getDataFolder().getChildFile ("Libraries/Lib/Samples/Bank");
};

struct VeskSamplerEditorFixture : ::testing::Test
{
    SamplerFolders samplerFolders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    Timeouts::ScopedValue shortDelay{Timeouts::samplerSoundSelectMs, 300};
    std::unique_ptr<VeskSamplerProcessor> sampler;
    std::unique_ptr<VeskSamplerEditor> editor;

    void SetUp() override
    {
        sampler = std::make_unique<VeskSamplerProcessor> (VeskSamplerProcessor::getDescription());
        giveEditor (*sampler);
        sampler->prepareToPlay (44100.0, 256);
    }

    void TearDown() override
    {
        editor.reset();

        if (sampler != nullptr)
            sampler->waitForSampleSetLoad();

        sampler.reset();
    }

    void open()
    {
        ASSERT_TRUE (sampler->hasEditor());
        editor.reset (dynamic_cast<VeskSamplerEditor*> (sampler->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    // Runs the message loop until the sampler has loaded the sound.
    bool loaded (const juce::String& sound)
    {
        return runMessageLoopUntil ([this, sound]
                                    {
                                        sampler->waitForSampleSetLoad (0);
                                        return sampler->getSamplerParameters().osc1SampleSet == sound && ! sampler->isLoadingSampleSet()
                                               && editor->soundMenu.getText() == sound; },
                                    5000);
    }

    float plain (const juce::String& id) { return sampler->getParameterTree().getRawParameterValue (id)->load(); }

    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = sampler->getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::Point<int> centreOf (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()).getCentre(); }

    // What key 69 at velocity 100 sounds like: its frequency and level over
    // the tenth of a second after its first 20 ms.
    struct Heard
    {
        double frequency = 0.0, rms = 0.0;
    };

    Heard playA4()
    {
        juce::AudioBuffer<float> buffer (2, 5292);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        sampler->processBlock (buffer, midi);

        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        juce::AudioBuffer<float> after (2, 8192);
        sampler->processBlock (after, off);

        const auto* heard = buffer.getReadPointer (0, 882);
        return {TestAudio::measureFrequency (heard, 4410, 44100.0), TestAudio::rms (heard, 4410)};
    }
};
} // namespace

TEST_F (VeskSamplerEditorFixture, TheDefaultSoundLoadsOnceTheDelayHasPassed)
{
    // A first editor, closed at once, pays for what the first one in a
    // process sets up (the theme and its typefaces), so the next one starts
    // its delay close to the moment it is opened.
    open();
    editor.reset();

    const auto delayMs = Timeouts::samplerSoundSelectMs.load();
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    open();

    // The lists show the default sound's place at once; the sound waits.
    EXPECT_EQ (editor->libraryMenu.getText(), "Lib");
    EXPECT_EQ (editor->libraryMenu.getItemText (0), "<Samples Folder>");
    EXPECT_EQ (editor->libraryMenu.getItemText (2), "Other");
    EXPECT_EQ (editor->bankMenu.getText(), "Bank");
    EXPECT_EQ (editor->soundMenu.getNumItems(), 3);
    EXPECT_EQ (editor->soundMenu.getSelectedItemIndex(), -1);
    EXPECT_FALSE (sampler->isLoadingSampleSet());
    EXPECT_EQ (sampler->sampleSetName, "");

    // Nothing is selected or loaded before the delay has passed: the first
    // sign of the sound comes no earlier than the delay after the editor
    // was opened. (A busy machine can only make it come later.)
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->soundMenu.getSelectedItemIndex() >= 0 || sampler->isLoadingSampleSet()
                                               || sampler->sampleSetName.isNotEmpty(); },
                                      5000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - opened, delayMs);

    ASSERT_TRUE (loaded ("Beta"));
    EXPECT_EQ (sampler->getSamplerParameters().osc1LibraryName, "Lib");
    EXPECT_EQ (sampler->getSamplerParameters().osc1SampleFolder, "Bank");
    EXPECT_EQ (sampler->getNumSamples(), 1);
    EXPECT_EQ (editor->sampleMenu.getItemText (0), "All Samples");
    EXPECT_EQ (editor->sampleMenu.getNumItems(), 2); // and the sample's note name
}

TEST_F (VeskSamplerEditorFixture, AnEditorClosedBeforeTheDelayLoadsNothing)
{
    open();
    editor.reset();
    pumpMessages();
    EXPECT_FALSE (sampler->isLoadingSampleSet());
    EXPECT_EQ (sampler->sampleSetName, "");
}

TEST_F (VeskSamplerEditorFixture, SoundStepsWrapAround)
{
    open();
    ASSERT_TRUE (loaded ("Beta"));
    MouseDriver mouse (*editor);
    EXPECT_TRUE (editor->nextSoundButton.isEnabled());

    const std::pair<juce::TextButton*, const char*> steps[] = {
        {&editor->nextSoundButton, "Gamma"},
        {&editor->nextSoundButton, "Alpha"},     // from the last to the first
        {&editor->previousSoundButton, "Gamma"}, // and back
        {&editor->previousSoundButton, "Beta"},
    };

    for (const auto& [button, sound] : steps)
    {
        mouse.click (centreOf (*button));
        EXPECT_TRUE (loaded (sound)) << sound;
    }

    // The reload button loads the shown sound again.
    sampler->sampleSetName = "";
    mouse.click (centreOf (editor->reloadButton));
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return sampler->sampleSetName == "Beta"; },
                                      2000));
    ASSERT_TRUE (loaded ("Beta"));

    // A library without sounds: nothing to step through.
    editor->libraryMenu.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (editor->bankMenu.getText(), "Empty");
    EXPECT_EQ (editor->soundMenu.getNumItems(), 0);
    EXPECT_FALSE (editor->nextSoundButton.isEnabled());
    EXPECT_FALSE (editor->previousSoundButton.isEnabled());
}

TEST_F (VeskSamplerEditorFixture, KnobAndMenuGesturesSetTheParameters)
{
    open();
    MouseDriver mouse (*editor);

    struct KnobCase
    {
        const char* id;
        float defaultValue;
    };

    // Master, envelope, filter, LFO and mod-wheel knobs: a drag up raises
    // the parameter, a double-click returns it to its default.
    const KnobCase cases[] = {{"masterLevel", 100.0f}, {"ampAttack", 0.0f}, {"ampDecay", 0.0f}, {"pbLagSec", 0.01f}, {"lfoCutoffDepth", 0.0f}, {"mwCutoffDepth", 0.0f}, {"osc1Shift", 0.0f}};

    for (const auto& c : cases)
    {
        auto& k = editor->knob (c.id);
        const auto centre = centreOf (*k.knob);
        setPlain (c.id, c.defaultValue);
        const auto before = plain (c.id);
        mouse.press (centre);
        mouse.drag (centre - juce::Point<int> (0, 10));
        mouse.drag (centre - juce::Point<int> (0, 30));
        mouse.release (centre - juce::Point<int> (0, 30));

        if (c.defaultValue < k.knob->getMaximum())
            EXPECT_GT (plain (c.id), before) << c.id;

        mouse.doubleClick (centre);
        EXPECT_NEAR (plain (c.id), c.defaultValue, 1e-3) << c.id;
    }

    // A value set by the host shows on its knob.
    setPlain ("ampSustain", 25.0f);
    EXPECT_NEAR (editor->knob ("ampSustain").knob->getValue(), 25.0, 1e-3);

    // The down key on the focused voice-mode menu: Mono/Retrig, then
    // Mono/Legato, where only Glide is enabled.
    EXPECT_TRUE (editor->knob ("polyphony").labeled->isEnabled());
    EXPECT_FALSE (editor->knob ("glideSecPerOctave").labeled->isEnabled());
    stepMenu (*editor, editor->voiceModeMenu, 2);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->knob ("glideSecPerOctave").labeled->isEnabled(); },
                                      2000));
    EXPECT_EQ (plain ("osc1VoiceMode"), 2.0f);
    EXPECT_FALSE (editor->knob ("polyphony").labeled->isEnabled());

    // The "1shot" toggle.
    mouse.click (centreOf (editor->oneShotButton));
    EXPECT_EQ (plain ("lfoOneShot"), 1.0f);
}

TEST_F (VeskSamplerEditorFixture, FilterOffGreysOutTheFilterControls)
{
    open();
    MouseDriver mouse (*editor);
    const char* const filterIds[] = {"filterGain", "filterCutoff", "filterVelCutoff", "filterRes", "filterKeyTrk", "filterEnvAmt", "fltAttack", "fltDecay", "fltSustain", "fltRelease", "filterVelSens"};

    auto expectEnabled = [&] (bool enabled)
    {
        EXPECT_EQ (editor->filterSlopeMenu.isEnabled(), enabled);

        for (auto* id : filterIds)
            EXPECT_EQ (editor->knob (id).labeled->isEnabled(), enabled) << id;

        EXPECT_TRUE (editor->knob ("ampAttack").labeled->isEnabled());
    };

    EXPECT_EQ (editor->filterTypeMenu.getText(), "OFF");
    expectEnabled (false);

    // "LowPass" by the key on the focused menu.
    stepMenu (*editor, editor->filterTypeMenu, 1);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->filterSlopeMenu.isEnabled(); },
                                      2000));
    EXPECT_EQ (plain ("filterType"), 1.0f);
    expectEnabled (true);

    // Off again from the host.
    setPlain ("filterType", 0.0f);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! editor->filterSlopeMenu.isEnabled(); },
                                      2000));
    expectEnabled (false);
}

TEST_F (VeskSamplerEditorFixture, TheLfoControlsFollowWaveformAndSyncMode)
{
    open();
    MouseDriver mouse (*editor);

    struct WaveformCase
    {
        float waveform;
        bool plot;
        const char* text;
    };

    const WaveformCase cases[] = {{5.0f, false, "S/Hold"}, {6.0f, false, "Random"}, {7.0f, true, nullptr}, {1.0f, true, nullptr}};

    for (const auto& c : cases)
    {
        setPlain ("lfoWaveform", c.waveform);
        ASSERT_TRUE (runMessageLoopUntil ([this, c]
                                          { return editor->lfoPlot.isVisible() == c.plot && (c.text == nullptr || editor->lfoWaveformText.getText() == c.text); },
                                          2000))
            << c.waveform;
        EXPECT_EQ (editor->lfoWaveformText.isVisible(), ! c.plot);

        if (c.text != nullptr)
            EXPECT_EQ (editor->lfoWaveformText.getText(), juce::String (c.text));
    }

    // The plot opens the curve's popup only for the custom waveform.
    setPlain ("lfoWaveform", 2.0f);
    pumpMessages();
    mouse.click (centreOf (editor->lfoPlot));
    pumpMessages();
    EXPECT_EQ (editor->getCurveEditor(), nullptr);
    EXPECT_EQ (findOpenEditor<PopupCurveEditor>(), nullptr);
    setPlain ("lfoWaveform", 7.0f);
    pumpMessages();
    mouse.click (centreOf (editor->lfoPlot));
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return findOpenEditor<PopupCurveEditor>() != nullptr; },
                                      2000));
    EXPECT_EQ (findOpenEditor<PopupCurveEditor>(), editor->getCurveEditor());
    EXPECT_TRUE (closeAllCallOutBoxes());

    // Free running: the rate in Hz, no phase, no sync button.
    EXPECT_TRUE (editor->knob ("lfoRate").labeled->isVisible());
    EXPECT_FALSE (editor->knob ("lfoSyncRate").labeled->isVisible());
    EXPECT_FALSE (editor->knob ("lfoPhase").labeled->isEnabled());
    EXPECT_FALSE (editor->songSyncButton.isVisible());

    // Synced to dotted notes.
    setPlain ("lfoSyncMode", 2.0f);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->songSyncButton.isVisible(); },
                                      2000));
    EXPECT_FALSE (editor->knob ("lfoRate").labeled->isVisible());
    EXPECT_TRUE (editor->knob ("lfoSyncRate").labeled->isVisible());
    EXPECT_TRUE (editor->knob ("lfoPhase").labeled->isEnabled());
    EXPECT_TRUE (editor->syncLabel.isVisible());
    EXPECT_EQ (editor->syncedRateKnob->syncMode, 2);

    // The sync button: the song-sync flag and the phase's top text.
    EXPECT_EQ (editor->phaseKnob->getTextFromValue (1.0), "Random");
    mouse.click (centreOf (editor->songSyncButton));
    EXPECT_TRUE (sampler->getEngine().lfoSongSync.load());
    EXPECT_EQ (editor->phaseKnob->getTextFromValue (1.0), "Free");
    EXPECT_EQ (editor->phaseKnob->getTextFromValue (0.5), "0.50");

    // Closing the editor closes an open popup with it.
    mouse.click (centreOf (editor->lfoPlot));
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return findOpenEditor<PopupCurveEditor>() != nullptr; },
                                      2000));
    editor.reset();
    EXPECT_TRUE (runMessageLoopUntil ([]
                                      { return findOpenEditor<PopupCurveEditor>() == nullptr; },
                                      2000));
}

TEST_F (VeskSamplerEditorFixture, AFailedLoadShowsInRedUntilClicked)
{
    // A map too large to be one: found, but not loadable.
    samplerFolders.bank.getChildFile ("Huge.sfz").replaceWithText (juce::String::repeatedString ("// padding\n", (int) (PatchLimits::maxSampleMapBytes / 11) + 10));
    open();
    ASSERT_TRUE (loaded ("Beta"));
    ASSERT_EQ (editor->soundMenu.getItemText (3), "Huge");
    editor->soundMenu.setSelectedItemIndex (3, juce::sendNotificationSync);
    ASSERT_TRUE (sampler->waitForSampleSetLoad (5000));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->errorButton.isVisible(); },
                                      2000));
    EXPECT_FALSE (editor->soundMenu.isVisible());
    EXPECT_EQ (editor->errorButton.getButtonText(), "Huge");

    MouseDriver mouse (*editor);
    mouse.click (centreOf (editor->errorButton));
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "warning");
    EXPECT_EQ (ui.shown[0].title, "Sample load error");
    EXPECT_EQ (ui.shown[0].text, "VeskSamplerProcessor::loadSampleSet: Huge.sfz found but can't load");
    EXPECT_EQ (sampler->lastError, "");
    EXPECT_TRUE (editor->soundMenu.isVisible());
    EXPECT_FALSE (editor->errorButton.isVisible());

    // Choosing the same sound again loads it anew: once mended it plays,
    // while still broken it says so again.
    for (auto mended : {false, true})
    {
        SCOPED_TRACE (mended ? "mended" : "still broken");

        if (mended)
            samplerFolders.bank.getChildFile ("Huge.sfz").replaceWithText ("<region> sample=tone.wav\n");

        editor->soundMenu.setSelectedItemIndex (3, juce::sendNotificationSync);
        ASSERT_TRUE (sampler->waitForSampleSetLoad (5000));

        if (mended)
        {
            EXPECT_TRUE (loaded ("Huge"));
            EXPECT_EQ (sampler->lastError, "");
        }
        else
        {
            ASSERT_TRUE (runMessageLoopUntil ([this]
                                              { return editor->errorButton.isVisible(); },
                                              2000));
            mouse.click (centreOf (editor->errorButton));
            EXPECT_EQ (ui.shown.size(), 2u);
        }
    }
}

TEST_F (VeskSamplerEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    open();
    EXPECT_EQ (editor->getWidth(), VeskSamplerEditor::defaultWidth);
    EXPECT_EQ (editor->getHeight(), VeskSamplerEditor::defaultHeight);

    struct Case
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };

    // Rows of 104, 40, 24, 104 and 104 pixels inside 8-pixel margins, the
    // filter row 10 and the bottom row 12 pixels lower.
    const Case cases[] = {
        {"Master", &editor->masterGroup, {8, 8, 460, 104}},
        {"Amplitude Envelope", &editor->ampEnvelopeGroup, {478, 8, 340, 104}},
        {"sound +", &editor->nextSoundButton, {794, 120, 24, 24}},
        {"sound -", &editor->previousSoundButton, {770, 120, 24, 24}},
        {"lock", &editor->lockButton, {798, 152, 20, 24}},
        {"samples without names", &editor->sampleMenu, {640, 152, 110, 24}},
        {"direction", &editor->directionMenu, {8, 152, 60, 24}},
        {"Filter", &editor->filterGroup, {8, 186, 330, 104}},
        {"Filter Envelope", &editor->filterEnvelopeGroup, {418, 186, 400, 104}},
        {"1shot", &editor->oneShotButton, {344, 272, 68, 18}},
        {"Pitch Bend", &editor->pitchBendGroup, {8, 302, 182, 104}},
        {"Mod Wheel", &editor->modWheelGroup, {518, 302, 300, 104}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.name;

    // The sound row's three menus share its width; the error button takes the
    // sound menu's place.
    EXPECT_EQ (editor->libraryMenu.getWidth(), editor->bankMenu.getWidth());
    EXPECT_NEAR (editor->soundMenu.getWidth(), editor->libraryMenu.getWidth(), 2);
    EXPECT_EQ (editor->errorButton.getBounds(), editor->soundMenu.getBounds());

    // The curve plot is square, between the two filter groups, under its label.
    EXPECT_EQ (editor->lfoPlot.getWidth(), editor->lfoPlot.getHeight());
    EXPECT_GE (editor->lfoPlot.getX(), editor->filterGroup.getRight());
    EXPECT_LE (editor->lfoPlot.getRight(), editor->filterEnvelopeGroup.getX());
    EXPECT_GE (editor->lfoPlot.getY(), editor->lfoCurveLabel.getBottom());
    EXPECT_EQ (editor->lfoWaveformText.getBounds(), editor->lfoPlot.getBounds());

    // Knob widths: at most 60 in the top and filter rows, 50 in Pitch Bend
    // and the LFO; the Master knobs start 24 pixels into the window; the
    // amplitude envelope's end at its group's right edge.
    const juce::StringArray narrowKnobs{"pbUpSemi", "pbDnSemi", "pbLagSec", "lfoRate", "lfoSyncRate", "lfoPhase", "lfoPitchDepth", "lfoCutoffDepth", "lfoAmpDepth"};

    for (const auto& k : editor->knobs)
    {
        EXPECT_GT (k.labeled->getWidth(), 30) << k.parameterId;
        EXPECT_LE (k.labeled->getWidth(), narrowKnobs.contains (k.parameterId) ? 50 : 60) << k.parameterId;
    }

    EXPECT_EQ (editor->knob ("polyphony").labeled->getX(), 24);
    EXPECT_EQ (editor->knob ("ampVelSens").labeled->getRight(), editor->ampEnvelopeGroup.getRight() - 8);
    EXPECT_EQ (editor->knob ("lfoSyncRate").labeled->getBounds(), editor->knob ("lfoRate").labeled->getBounds());
}

TEST_F (VeskSamplerEditorFixture, ASetsNameFileWidensTheSampleMenuAndStepsThroughItsNames)
{
    // "Kit": two samples on two keys, named by "Kit.txt".
    samplerFolders.bank.getChildFile ("Kit.sfz").replaceWithText ("<region> key=36 sample=tone.wav\n<region> key=38 sample=tone.wav\n");
    samplerFolders.bank.getChildFile ("Kit.txt").replaceWithText ("Kick\n\nSnare\n");
    open();
    ASSERT_TRUE (loaded ("Beta"));
    MouseDriver mouse (*editor);

    // Without a name file: note names, a narrow menu and no stepping.
    EXPECT_EQ (editor->sampleMenu.getNumItems(), 2);
    EXPECT_FALSE (editor->nextSampleButton.isEnabled());
    EXPECT_FALSE (editor->previousSampleButton.isEnabled());
    EXPECT_EQ (editor->sampleStartLabel.getText(), "Start");
    EXPECT_EQ (editor->sampleStartVarLabel.getText(), "Random");

    editor->soundMenu.setSelectedItemIndex (3, juce::sendNotificationSync); // Alpha, Beta, Gamma, Kit
    ASSERT_EQ (editor->soundMenu.getText(), "Kit");
    ASSERT_TRUE (loaded ("Kit"));
    ASSERT_EQ (sampler->getNumSamples(), 2);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->sampleMenu.getNumItems() == 3; },
                                      2000));
    pumpMessages(); // the load's change message

    EXPECT_EQ (editor->sampleMenu.getItemText (0), "All Samples");
    EXPECT_EQ (editor->sampleMenu.getItemText (1), "Kick");
    EXPECT_EQ (editor->sampleMenu.getItemText (2), "Snare");
    EXPECT_EQ (editor->sampleMenu.getWidth(), 320);
    EXPECT_EQ (editor->sampleStartLabel.getText(), "S");
    EXPECT_EQ (editor->sampleStartVarLabel.getText(), "R");
    EXPECT_EQ (editor->lockButton.getRight(), 818);
    ASSERT_TRUE (editor->nextSampleButton.isEnabled());

    // "+" and "-" wrap around; each choice reaches the parameter and the
    // sample map (the item's position less one, -1 meaning all samples).
    struct Step
    {
        juce::TextButton* button;
        const char* shown;
        int mapIndex;
    };

    const Step steps[] = {
        {&editor->nextSampleButton, "Kick", 0},
        {&editor->nextSampleButton, "Snare", 1},
        {&editor->nextSampleButton, "All Samples", -1},
        {&editor->previousSampleButton, "Snare", 1},
    };

    for (const auto& step : steps)
    {
        mouse.click (centreOf (*step.button));
        EXPECT_TRUE (runMessageLoopUntil ([this, step]
                                          { return sampler->getSamplerParameters().osc1SampleMapIndex.load() == step.mapIndex; },
                                          2000))
            << step.shown;
        EXPECT_EQ (editor->sampleMenu.getText(), step.shown);
        // The parameter holds the position as a fraction of the list.
        EXPECT_FLOAT_EQ (plain ("osc1SampleSelect"), (float) (step.mapIndex + 1) / 2.0f) << step.shown;
    }
}

TEST_F (VeskSamplerEditorFixture, ThePadlockKeepsTheSoundWhenAStateIsRestored)
{
    // A state that names "Alpha".
    juce::MemoryBlock alphaState;
    {
        VeskSamplerProcessor other (VeskSamplerProcessor::getDescription());
        other.loadSampleSet (samplerFolders.bank.getFullPathName(), "Lib", "Alpha");
        ASSERT_TRUE (other.waitForSampleSetLoad (5000));
        other.getStateInformation (alphaState);
    }

    open();
    ASSERT_TRUE (loaded ("Beta"));
    MouseDriver mouse (*editor);
    mouse.click (centreOf (editor->lockButton));
    EXPECT_TRUE (sampler->sampleSetLocked);
    EXPECT_TRUE (editor->lockButton.getToggleState());

    sampler->setStateInformation (alphaState.getData(), (int) alphaState.getSize());
    ASSERT_TRUE (loaded ("Beta"));
    pumpMessages();
    EXPECT_EQ (sampler->getSamplerParameters().osc1SampleSet, "Beta");
    EXPECT_EQ (editor->soundMenu.getText(), "Beta");

    // Unlocked, the state's sound comes in and the editor follows.
    mouse.click (centreOf (editor->lockButton));
    EXPECT_FALSE (sampler->sampleSetLocked);
    sampler->setStateInformation (alphaState.getData(), (int) alphaState.getSize());
    EXPECT_TRUE (loaded ("Alpha"));
}

TEST_F (VeskSamplerEditorFixture, DraggingTheCustomCurveReshapesTheEnginesLfo)
{
    open();
    setPlain ("lfoWaveform", 7.0f);
    pumpMessages();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto renderBlock = [&]
    {
        buffer.clear();
        sampler->processBlock (buffer, midi);
    };

    renderBlock();
    const auto& lfo = sampler->getEngine().getLfo (0);
    const auto start = lfo.get (0);
    const auto end = lfo.get (lfo.getSize() - 1);
    ASSERT_GT (start, end + 0.5f); // the falling line

    MouseDriver mouse (*editor);
    mouse.click (centreOf (editor->lfoPlot));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->getCurveEditor() != nullptr; },
                                      2000));

    // The box settles (shown, laid out) before the person reaches into it.
    auto& curveEditor = editor->getCurveEditor()->curveEditor;
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return curveEditor.isShowing() && curveEditor.getHeight() > 0; },
                                      2000));
    pumpMessages();

    // The first point, dragged from the top to the bottom, flattens the curve.
    MouseDriver curveMouse (curveEditor);
    const auto from = curveEditor.getPointPosition (0).roundToInt();
    const auto to = juce::Point<int> (from.x, curveEditor.getHeight() + 20);
    curveMouse.press (from);
    curveMouse.drag ({from.x, (from.y + to.y) / 2});
    curveMouse.drag (to);
    curveMouse.release (to);
    EXPECT_NEAR (sampler->getEngine().customLfoCurve.getValue (0.0f), 0.0f, 1.0e-3f);
    ASSERT_NE (editor->getCurveEditor(), nullptr);
    EXPECT_TRUE (editor->getCurveEditor()->isShowing()) << "the box stays open while its curve is edited";

    renderBlock();
    EXPECT_NEAR (lfo.get (0), end, 1.0e-3f);
    EXPECT_NEAR (lfo.get (lfo.getSize() / 2), end, 1.0e-3f);
    EXPECT_TRUE (closeAllCallOutBoxes());
}

TEST_F (VeskSamplerEditorFixture, ControlsOfEveryParameterAttachAndDetach)
{
    auto& p = sampler->getSamplerParameters();
    ParameterControls bound;
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::array<juce::Component*, VeskSamplerParameters::numParameters> controls{};

    for (size_t i = 0; i < controls.size(); ++i)
    {
        switch (VeskSamplerParameters::getInfos()[i].control)
        {
            case VeskSamplerParameters::ControlKind::slider:
                owned.push_back (std::make_unique<juce::Slider>());
                break;
            case VeskSamplerParameters::ControlKind::comboBox:
                owned.push_back (std::make_unique<juce::ComboBox>());
                break;
            case VeskSamplerParameters::ControlKind::button:
                owned.push_back (std::make_unique<juce::ToggleButton>());
                break;
        }

        controls[i] = owned.back().get();
    }

    // A control of the wrong kind leaves its parameter unbound.
    juce::Label wrongKind;
    controls[1] = &wrongKind;

    for (size_t i = 0; i < controls.size(); ++i)
        bound.add (sampler->getParameterTree(), {*controls[i], VeskSamplerParameters::getInfos()[i].id});

    EXPECT_EQ (bound.size(), VeskSamplerParameters::numParameters - 1);

    auto& attack = dynamic_cast<juce::Slider&> (*controls[20]); // "ampAttack"
    attack.setValue (2.5, juce::sendNotificationSync);
    EXPECT_NEAR (p.ampEgAttackTimeSeconds.load(), 2.5f, 1.0e-4f);

    dynamic_cast<juce::ToggleButton&> (*controls[38]).setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (p.lfo1OneShot.load());

    bound.detach();
    bound.detach();
    EXPECT_EQ (bound.size(), 0);

    attack.setValue (5.0, juce::sendNotificationSync);
    EXPECT_NEAR (p.ampEgAttackTimeSeconds.load(), 2.5f, 1.0e-4f) << "no longer bound";
}

TEST_F (VeskSamplerEditorFixture, SetsAddedWhileTheEditorIsOpenAreListedWhenAListPopsUp)
{
    open();
    ASSERT_TRUE (loaded ("Beta"));
    MouseDriver mouse (*editor);

    // Added while the editor is open: a set in the shown bank, a bank in
    // the shown library, and a bank with a set in the data folder's samples
    // folder, a sine on A4.
    samplerFolders.bank.getChildFile ("Delta.sfz").replaceWithText ("<region> sample=tone.wav\n");
    const auto library = samplerFolders.folders.getDataFolder().getChildFile ("Libraries/Lib/Samples");
    library.getChildFile ("Fresh").createDirectory();
    library.getChildFile ("Fresh/New.sfz").replaceWithText ("<region> sample=../Bank/tone.wav\n");
    const auto mine = samplerFolders.folders.getDataFolder().getChildFile ("Samples/Mine");
    ASSERT_TRUE (writeSineWav (mine.getChildFile ("sine.wav"), 440.0));
    mine.getChildFile ("Sine.sfz").replaceWithText ("<region> pitch_keycenter=69 sample=sine.wav\n");
    EXPECT_EQ (editor->soundMenu.getNumItems(), 3) << "read when the list pops up, not before";

    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->soundMenu, "Delta"));
    ASSERT_TRUE (loaded ("Delta"));

    // The sound steps see the bank as it is now too: Epsilon comes after
    // Delta.
    samplerFolders.bank.getChildFile ("Epsilon.sfz").replaceWithText ("<region> sample=tone.wav\n");
    mouse.click (centreOf (editor->nextSoundButton));
    ASSERT_TRUE (loaded ("Epsilon"));

    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->bankMenu, "Fresh"));
    EXPECT_EQ (editor->soundMenu.getNumItems(), 1);
    EXPECT_EQ (editor->soundMenu.getItemText (0), "New");

    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->libraryMenu, "<Samples Folder>"));
    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->bankMenu, "Mine"));
    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->soundMenu, "Sine"));
    ASSERT_TRUE (loaded ("Sine"));
    EXPECT_EQ (sampler->getSamplerParameters().osc1LibraryName, "");
    EXPECT_EQ (sampler->getSamplerParameters().osc1SampleFolder, "Mine");

    // The sample list is the new set's, and the set sounds: A4 at 440 Hz.
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->sampleMenu.getItemText (1) == "A3 (69)"; },
                                      2000))
        << editor->sampleMenu.getItemText (1);
    EXPECT_EQ (editor->sampleMenu.getNumItems(), 2);
    const auto heard = playA4();
    EXPECT_NEAR (heard.frequency, 440.0, 0.5);
    EXPECT_GT (heard.rms, 0.1);

    // Another change of the instrument (the filter type, by its menu's key)
    // leaves the lists showing what they show.
    stepMenu (*editor, editor->filterTypeMenu, 1);
    pumpMessages();
    EXPECT_EQ (editor->bankMenu.getText(), "Mine");
    EXPECT_EQ (editor->soundMenu.getText(), "Sine");
}

TEST_F (VeskSamplerEditorFixture, ALoadErrorShowsInTheEditorWithItsMapAndLineAndTheMendedSetLoads)
{
    // A first set written as other SFZ players take it: an opcode after
    // "sample=", which here takes the rest of its line.
    const auto mine = samplerFolders.folders.getDataFolder().getChildFile ("Samples/Mine");
    ASSERT_TRUE (writeSineWav (mine.getChildFile ("sine.wav"), 440.0));
    const auto map = mine.getChildFile ("First.sfz");
    const juce::String broken ("// my first set\n<region> sample=sine.wav pitch_keycenter=69\n");
    const juce::String mended ("// my first set\n<region> pitch_keycenter=69 sample=sine.wav\n");
    map.replaceWithText (broken);

    open();
    ASSERT_TRUE (loaded ("Beta"));
    MouseDriver mouse (*editor);
    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->libraryMenu, "<Samples Folder>"));
    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->bankMenu, "Mine"));

    const auto expectedError = "No such file: " + mine.getChildFile ("sine.wav pitch_keycenter=69").getFullPathName()
                               + " (First.sfz, line 2): \"sample=\" takes the rest of its line, so it comes last on the region's line";

    // Shown in the editor, in the sound's place, until it is read; the
    // layer is silent meanwhile, as the error says.
    auto expectErrorShown = [&]
    {
        ASSERT_TRUE (runMessageLoopUntil ([this]
                                          { return editor->errorButton.isVisible() && ! sampler->isLoadingSampleSet(); },
                                          5000));
        EXPECT_FALSE (editor->soundMenu.isVisible());
        EXPECT_EQ (editor->errorButton.getButtonText(), "First");
        EXPECT_EQ (editor->errorButton.getTooltip(), expectedError);
        EXPECT_TRUE (ui.shown.empty()) << "no window of its own: " << ui.shown.front().title;
        EXPECT_LT (playA4().rms, 1.0e-6);
    };

    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->soundMenu, "First"));
    expectErrorShown();

    mouse.click (centreOf (editor->errorButton));
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "warning");
    EXPECT_EQ (ui.shown[0].title, "Sample load error");
    EXPECT_EQ (ui.shown[0].text.trimEnd(), expectedError);
    EXPECT_TRUE (editor->soundMenu.isVisible());
    EXPECT_FALSE (editor->errorButton.isVisible());

    // Mended and chosen again: it loads and sounds.
    map.replaceWithText (mended);
    ui.shown.clear();
    ASSERT_TRUE (chooseFromList (mouse, *editor, editor->soundMenu, "First"));
    ASSERT_TRUE (loaded ("First"));
    EXPECT_EQ (sampler->lastError, "");
    EXPECT_FALSE (editor->errorButton.isVisible());
    EXPECT_NEAR (playA4().frequency, 440.0, 0.5);

    // Broken and mended again, each time loaded with the reload button.
    map.replaceWithText (broken);
    mouse.click (centreOf (editor->reloadButton));
    expectErrorShown();

    map.replaceWithText (mended);
    mouse.click (centreOf (editor->reloadButton));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->soundMenu.isVisible() && ! sampler->isLoadingSampleSet() && sampler->lastError.isEmpty()
                                               && sampler->getNumSamples() == 1; },
                                      5000));
    const auto heard = playA4();
    EXPECT_NEAR (heard.frequency, 440.0, 0.5);
    EXPECT_GT (heard.rms, 0.1);
    EXPECT_TRUE (ui.shown.empty());
}
