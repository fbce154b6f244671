/*
 * Builds and runs a sampler's window, with knobs made from a table and three menus that narrow a
 * sound down from library to bank to sound. A choice in one menu fills the next, and choosing a
 * sound asks the processor to load it. In the other direction, changeListenerCallback takes the
 * names held in the processor's parameters, selects them in the same top-down order, and leaves
 * the sound to a short timer that may also load it. A null source means reload, a real one means
 * just show. Fills and restores are silent, so the menus' handlers run for a user's choice or a
 * step button and not for a refresh.
 */
#include "gui/builtins/VeskSamplerEditor.h"

#include "core/UserSettings.h"
#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "platform/Timeouts.h"
#include "platform/UiServices.h"

#include <algorithm>
#include <cmath>

namespace
{
// Tags a row of the knob table with the box it belongs to; resized collects the knobs of a box by
// this value.
enum Group
{
    master,
    ampEnvelope,
    filter,
    filterEnvelope,
    pitchBend,
    lfo,
    modWheel
};

// The caption, range and unit come from the parameter's row, and its
// binding makes a double-click return the knob to the parameter's default.
struct KnobLayout
{
    Group group;
    // Must be a known parameter ID: the constructor uses it to look up the caption and unit and to
    // bind the knob, and knob finds the finished control by it.
    const char* id;
    // Handed to the plain knobs as it is. The rows for lfoSyncRate and lfoPhase do not use it,
    // because those two get knob types of their own.
    int decimals;
};

// In the order the groups show them.
const KnobLayout knobLayouts[] = {
    {master, "polyphony", 0},
    {master, "masterLevel", 1},
    {master, "osc1Shift", 0},
    {master, "osc1Pitch", 0},
    {master, "osc1Coarse", 0},
    {master, "osc1Detune", 1},
    {master, "glideSecPerOctave", 2},
    {ampEnvelope, "ampAttack", 3},
    {ampEnvelope, "ampDecay", 3},
    {ampEnvelope, "ampSustain", 1},
    {ampEnvelope, "ampRelease", 3},
    {ampEnvelope, "ampVelSens", 1},
    {filter, "filterCutoff", -1},
    {filter, "filterRes", 1},
    {filter, "filterGain", 1},
    {filter, "filterVelCutoff", 1},
    {filter, "filterKeyTrk", -1},
    {filterEnvelope, "filterEnvAmt", -1},
    {filterEnvelope, "fltAttack", 3},
    {filterEnvelope, "fltDecay", 3},
    {filterEnvelope, "fltSustain", 1},
    {filterEnvelope, "fltRelease", 3},
    {filterEnvelope, "filterVelSens", 1},
    {pitchBend, "pbDnSemi", 0},
    {pitchBend, "pbUpSemi", 0},
    {pitchBend, "pbLagSec", 2},
    {lfo, "lfoRate", 2},
    {lfo, "lfoSyncRate", 0},
    {lfo, "lfoPhase", 2},
    {lfo, "lfoPitchDepth", 2},
    {lfo, "lfoCutoffDepth", 1},
    {lfo, "lfoAmpDepth", 0},
    {modWheel, "mwPitchDepth", 2},
    {modWheel, "mwCutoffDepth", 1},
    {modWheel, "mwLfoPitchDepth", 2},
    {modWheel, "mwLfoCutoffDepth", 1},
    {modWheel, "mwLagSec", 2},
};

// The controls greyed out while the filter is off.
const char* const filterKnobIds[] = {"filterGain", "filterCutoff", "filterVelCutoff", "filterRes", "filterKeyTrk", "filterEnvAmt", "fltAttack", "fltDecay", "fltSustain", "fltRelease", "filterVelSens"};

// 24 x 24 stroke icons.
const char* const boltIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M13 2 3 14h9l-1 8 10-12h-9l1-8z"/></svg>)";
const char* const padlockIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/></svg>)";
const char* const skipForwardIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M5 4l10 8-10 8V4z"/><path d="M19 5v14"/></svg>)";

// An empty string stands for no selection, which lets callers compare or test the text without
// checking the index first.
juce::String textOf (juce::ComboBox& menu)
{
    return menu.getSelectedItemIndex() >= 0 ? menu.getItemText (menu.getSelectedItemIndex()) : juce::String();
}

// Exact, case-sensitive search that gives -1 when nothing matches. Library searches start at 1 to
// step over the fixed first entry, so a folder with the same text as that entry would still be
// found as a folder.
int indexOfText (juce::ComboBox& menu, const juce::String& text, int from = 0)
{
    for (int i = from; i < menu.getNumItems(); ++i)
        if (menu.getItemText (i) == text)
            return i;

    return -1;
}

juce::StringArray sortedFolderNames (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false))
        names.add (child.getFileName());

    // The argument turns off case-insensitive sorting, so capitals come before small letters.
    names.sort (false);
    return names;
}
} // namespace

VeskSamplerEditor::PhaseKnob::PhaseKnob()
    : BasicKnob ({}, 2)
{
}

// The top of the range is shown as a word, which the song sync button switches between "Free" and
// "Random"; values below 1 keep the usual number with two decimals.
juce::String VeskSamplerEditor::PhaseKnob::getTextFromValue (double value)
{
    return value >= 1.0 ? topText : BasicKnob::getTextFromValue (value);
}

VeskSamplerEditor::VeskSamplerEditor (VeskSamplerProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , reloadButton (boltIcon, theme->lightGreyColour)
    , lockButton (padlockIcon, theme->lightGreyColour)
    , songSyncButton (skipForwardIcon, theme->lightGreyColour)
    , lfoPlot (const_cast<FunctionTableLFO*> (&p.getEngine().getLfo (0)), 4)
{
    setLookAndFeel (theme->lookAndFeel.get());

    const std::pair<juce::GroupComponent*, const char*> groups[] = {
        {&masterGroup, "Master"}, {&ampEnvelopeGroup, "Amplitude Envelope"}, {&filterGroup, "Filter"}, {&filterEnvelopeGroup, "Filter Envelope"}, {&pitchBendGroup, "Pitch Bend"}, {&lfoGroup, "LFO"}, {&modWheelGroup, "Mod Wheel"}};
    // Matched by position with the array above, so a new group needs an entry at the same place in
    // both.
    const char* const groupIds[] = {"grpMaster", "grpAmpEnvelope", "grpFilter", "grpFltEnvelope", "grpPitchBend", "grpLFO", "grpModWheel"};

    for (size_t i = 0; i < std::size (groups); ++i)
    {
        groups[i].first->setText (groups[i].second);
        groups[i].first->setComponentID (groupIds[i]);
        // Added before the knobs and menus, which puts the frames behind them; later children lie
        // in front and receive the mouse.
        addAndMakeVisible (groups[i].first);
    }

    // Makes one entry in knobs for each table row, in the same order. resized depends on that,
    // taking the group from knobLayouts[i] and the control from knobs[i].
    for (const auto& layout : knobLayouts)
    {
        const auto& info = VeskSamplerParameters::getInfos()[(size_t) VeskSamplerParameters::indexOf (layout.id)];
        Knob k;
        k.parameterId = layout.id;

        if (k.parameterId == "lfoSyncRate")
        {
            auto synced = std::make_unique<SyncedLfoRateKnob> (100.0);
            // A plain pointer of the concrete type is kept before ownership moves into the list,
            // because updateControlStates later sets the sync mode, which the base knob type does
            // not offer here.
            syncedRateKnob = synced.get();
            k.knob = std::move (synced);
        }
        else if (k.parameterId == "lfoPhase")
        {
            auto phase = std::make_unique<PhaseKnob>();
            // Kept for the same reason: topText belongs to this knob type.
            phaseKnob = phase.get();
            k.knob = std::move (phase);
        }
        else
        {
            k.knob = std::make_unique<BasicKnob> (info.unit, layout.decimals);
        }

        // The labelled wrapper holds the address of the knob. Moving the entry into the vector
        // moves only the owning pointers, so that address stays valid even when the vector grows.
        k.labeled = std::make_unique<LabeledKnob> (info.caption, k.knob.get(), 0);
        addAndMakeVisible (*k.labeled);
        knobs.push_back (std::move (k));
    }

    // IDs are index + 1, since a combo box reserves 0 for no selection; the item index is
    // therefore the position in the parameter's list of choices.
    auto fillChoices = [] (juce::ComboBox& menu, const juce::String& id)
    {
        const auto texts = VeskSamplerParameters::getChoiceTexts (id);

        for (int i = 0; i < texts.size(); ++i)
            menu.addItem (texts[i], i + 1);
    };

    fillChoices (voiceModeMenu, "osc1VoiceMode");
    fillChoices (pitchModeMenu, "osc1PitchAlgo");
    fillChoices (directionMenu, "osc1PlayDirection");
    fillChoices (filterTypeMenu, "filterType");
    fillChoices (filterSlopeMenu, "filterStages");
    fillChoices (lfoSyncModeMenu, "lfoSyncMode");
    fillChoices (lfoWaveformMenu, "lfoWaveform");
    fillChoices (lfoVariationMenu, "lfoVariation");
    directionMenu.setTooltip ("Sample playback direction");
    sampleMenu.setTooltip ("Map individual samples or All");

    libraryMenu.setTextWhenNothingSelected ("Select Library");
    bankMenu.setTextWhenNothingSelected ("Select Bank");
    soundMenu.setTextWhenNothingSelected ("Select Sound");

    // The disk is read again just before a menu opens, so folders and sounds added while the
    // window is open appear in it.
    for (auto* menu : {&libraryMenu, &bankMenu, &soundMenu})
        menu->onBeforePopup = [this]
        { refreshSoundLists(); };

    libraryMenu.onChange = [this]
    { fillBankSelector(); };
    bankMenu.onChange = [this]
    { fillSoundSelector(); };
    soundMenu.onChange = [this]
    { loadSelectedSound(); };
    // Refreshed before stepping, so the step moves through the sounds that exist now. The new
    // selection then runs soundMenu's handler, which loads the sound.
    previousSoundButton.onClick = [this]
    {
        refreshSoundLists();
        stepSelection (soundMenu, -1);
    };
    nextSoundButton.onClick = [this]
    {
        refreshSoundLists();
        stepSelection (soundMenu, 1);
    };

    errorButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
    errorButton.onClick = [this]
    {
        EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "Sample load error", processor.lastError);
        // Cleared after the alert has used it; showLoadError then finds no error and puts the
        // sound menu back in place of the red button.
        processor.lastError.clear();
        // Nothing stays chosen, so choosing the failed sound again (once its
        // files are mended) is a change that loads it.
        soundMenu.setSelectedId (0, juce::dontSendNotification);
        showLoadError();
    };

    // The first item is "All Samples", which becomes -1; the fourth item, index 3, selects sample
    // 2.
    sampleMenu.onChange = [this]
    { processor.selectSample (sampleMenu.getSelectedItemIndex() - 1); };
    previousSampleButton.onClick = [this]
    { stepSelection (sampleMenu, -1); };
    nextSampleButton.onClick = [this]
    { stepSelection (sampleMenu, 1); };

    for (auto* slider : {&sampleStartSlider, &sampleStartVarSlider})
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setDoubleClickReturnValue (true, 0.0);
    }

    sampleStartSlider.setTooltip ("Sample-start position (relative)");
    sampleStartVarSlider.setTooltip ("Sample-start position randomization");
    // Attached to the left of its slider, the label follows whenever the slider moves, so resized
    // places only the slider and leaves a gap for the label.
    sampleStartLabel.attachToComponent (&sampleStartSlider, true);
    sampleStartVarLabel.attachToComponent (&sampleStartVarSlider, true);

    lfoPlot.onClick = [this]
    { openCurveEditor(); };

    // The null source is the signal for a reload: the lists are read again and the current sound
    // is loaded again.
    reloadButton.onClick = [this]
    { changeListenerCallback (nullptr); };

    lockButton.setClickingTogglesState (true);
    // The lock is kept in the processor, so a window opened later shows the same state.
    lockButton.setToggleState (processor.sampleSetLocked, juce::dontSendNotification);
    lockButton.onClick = [this]
    { processor.sampleSetLocked = lockButton.getToggleState(); };

    songSyncButton.setTooltip ("Sync to Transport");
    songSyncButton.setClickingTogglesState (true);
    songSyncButton.onClick = [this]
    {
        // Stored directly in the engine and not through a bound parameter, which is why
        // updateControlStates reads it back from there.
        processor.getEngine().lfoSongSync.store (songSyncButton.getToggleState());
        phaseKnob->topText = songSyncButton.getToggleState() ? "Free" : "Random";
    };

    syncLabel.setFont (juce::Font (10.0f));
    syncLabel.setJustificationType (juce::Justification::centred);

    for (auto* child : std::initializer_list<juce::Component*>{&voiceModeMenu, &pitchModeMenu, &libraryMenu, &bankMenu, &soundMenu, &errorButton, &previousSoundButton, &nextSoundButton, &directionMenu, &sampleStartSlider, &sampleStartVarSlider, &reloadButton, &sampleMenu, &previousSampleButton, &nextSampleButton, &lockButton, &filterTypeMenu, &filterSlopeMenu, &oneShotButton, &lfoCurveLabel, &lfoPlot, &lfoWaveformText, &lfoSyncModeMenu, &lfoWaveformMenu, &lfoVariationMenu, &songSyncButton, &syncLabel})
        addAndMakeVisible (child);

    auto& tree = processor.getParameterTree();

    // Bound after the choice menus have their items, so a parameter's value has an item to select.
    for (auto& k : knobs)
        parameterControls.add (tree, {*k.knob, k.parameterId.toRawUTF8()});

    const std::pair<const char*, juce::Component*> others[] = {
        {"osc1VoiceMode", &voiceModeMenu}, {"osc1PitchAlgo", &pitchModeMenu}, {"osc1PlayDirection", &directionMenu}, {"osc1SampleSelect", &sampleMenu}, {"filterType", &filterTypeMenu}, {"filterStages", &filterSlopeMenu}, {"lfoSyncMode", &lfoSyncModeMenu}, {"lfoWaveform", &lfoWaveformMenu}, {"lfoVariation", &lfoVariationMenu}, {"lfoOneShot", &oneShotButton}, {"sampleStart", &sampleStartSlider}, {"sampleStartVar", &sampleStartVarSlider}};

    for (const auto& [id, control] : others)
        parameterControls.add (tree, {*control, id});

    processor.addChangeListener (this);

    // The library names must be in the menu before the callback below searches it for the stored
    // one.
    fillLibrarySelector();

    auto& parameters = processor.getSamplerParameters();

    // With no sound set stored, the user's default names are put into the parameters. loadPending
    // makes the timer load that set; without it the sound would only be selected in the menu.
    if (parameters.osc1SampleSet.isEmpty())
    {
        const auto& settings = processor.getUserSettings();
        loadPending = true;
        parameters.osc1LibraryName = settings.getDefaultSampleLibraryName();
        parameters.osc1SampleFolder = settings.getDefaultSampleFolderName();
        parameters.osc1SampleSet = settings.getDefaultSampleMetafileName();
    }

    // Passing the processor as source shows a stored sound without loading it again, so opening
    // the window does not by itself reload a set.
    changeListenerCallback (&processor);
    fillSampleSelector();
    // fillSampleSelector ends on "All Samples", so the mapped sample is selected afterwards. A
    // stored -1 becomes item 0, sample 2 becomes item 3.
    sampleMenu.setSelectedItemIndex (parameters.osc1SampleMapIndex.load() + 1, juce::dontSendNotification);
    showLoadError();
    // Comes last, since it triggers resized, which looks up knobs and menus that must exist by
    // then.
    setSize (defaultWidth, defaultHeight);
}

VeskSamplerEditor::~VeskSamplerEditor()
{
    // A sound selection may still be waiting; after this it cannot touch menus that are being
    // destroyed.
    stopTimer();

    // The popup points at the plot: it goes with the editor.
    PopupCurveEditor::closeForOwner (curveEditor.getComponent());

    processor.removeChangeListener (this);
    // The bindings refer to the controls, so they are dropped while the knobs and menus are still
    // there.
    parameterControls.detach();
    setLookAndFeel (nullptr);
}

// Linear search over a short list. An unknown ID stops a debug build; otherwise the first knob is
// returned, so the caller still gets a valid reference.
VeskSamplerEditor::Knob& VeskSamplerEditor::knob (const juce::String& parameterId)
{
    for (auto& k : knobs)
        if (k.parameterId == parameterId)
            return k;

    jassertfalse;
    return knobs.front();
}

int VeskSamplerEditor::choiceOf (const juce::String& parameterId) const
{
    // The raw value is a float, so it is rounded instead of cut off: 4.9999 reads as 5. The ID
    // must name an existing parameter, since the result of the lookup is used without a null
    // check.
    return juce::roundToInt (processor.getParameterTree().getRawParameterValue (parameterId)->load());
}

// Steps round the menu in a circle. With 5 items, +1 from index 4 gives 10 % 5... that is, it
// lands on 0, and -1 from index 0 gives 4.
void VeskSamplerEditor::stepSelection (juce::ComboBox& menu, int delta)
{
    const auto count = menu.getNumItems();

    // Leaves early because the remainder below cannot be taken with a count of zero.
    if (count == 0)
        return;

    const auto current = menu.getSelectedItemIndex();
    // Adding the count before the remainder keeps the sum from going negative for a step of -1.
    // With nothing selected, either direction starts at the first item.
    const auto next = current < 0 ? 0 : (current + delta + count) % count;
    menu.setSelectedItemIndex (next, juce::sendNotificationAsync);
}

void VeskSamplerEditor::fillLibrarySelector()
{
    // Clearing also drops the selection, so callers choose an item again. The fixed entry has
    // index 0, and folder i has ID i + 2 and index i + 1.
    libraryMenu.clear (juce::dontSendNotification);
    libraryMenu.addItem ("<Samples Folder>", 1);
    const auto names = sortedFolderNames (processor.getUserSettings().getLibrariesFolder());

    for (int i = 0; i < names.size(); ++i)
        libraryMenu.addItem (names[i], i + 2);
}

// Lists the banks of the plain samples folder or of the chosen library's "Samples" subfolder. An
// index of -1 is treated like the samples folder. In that branch no bank is selected; in a library
// the first bank is taken at once.
void VeskSamplerEditor::fillBankSelector()
{
    const auto& settings = processor.getUserSettings();
    bankMenu.clear (juce::dontSendNotification);

    if (libraryMenu.getSelectedItemIndex() <= 0)
    {
        const auto names = sortedFolderNames (settings.getSamplesFolder());

        for (int i = 0; i < names.size(); ++i)
            bankMenu.addItem (names[i], i + 1);

        return;
    }

    const auto names = sortedFolderNames (settings.getLibrariesFolder().getChildFile (textOf (libraryMenu)).getChildFile ("Samples"));

    for (int i = 0; i < names.size(); ++i)
        bankMenu.addItem (names[i], i + 1);

    if (! names.isEmpty())
    {
        // Selected silently, so bankMenu's handler does not run and the sounds have to be filled
        // by the direct call that follows.
        bankMenu.setSelectedItemIndex (0, juce::dontSendNotification);
        fillSoundSelector();
    }
}

// Works out the folder of the chosen bank and keeps its path in soundFolder, which
// loadSelectedSound uses later. It must therefore run whenever the bank changes, also when the
// change was silent.
void VeskSamplerEditor::fillSoundSelector()
{
    const auto& settings = processor.getUserSettings();
    const auto bank = textOf (bankMenu);

    if (libraryMenu.getSelectedItemIndex() <= 0)
        soundFolder = settings.getSamplesFolder().getChildFile (bank).getFullPathName();
    else
        soundFolder = settings.getLibrariesFolder().getChildFile (textOf (libraryMenu)).getChildFile ("Samples").getChildFile (bank).getFullPathName();

    const auto names = processor.getSoundNames (soundFolder);
    const auto count = names.size();
    soundMenu.clear (juce::dontSendNotification);

    // Blank names are left out, so an item's index can be lower than its place in names. Sounds
    // are for that reason found and loaded by their text.
    for (int i = 0; i < count; ++i)
        if (names[i].isNotEmpty())
            soundMenu.addItem (names[i], i + 1);

    // With a single sound there is nothing to step to.
    previousSoundButton.setEnabled (count > 1);
    nextSoundButton.setEnabled (count > 1);
}

// Reads the lists from disk again and restores the three selections. It does so by text, because a
// folder added or removed shifts the indexes. Nothing is loaded, as the restores are silent.
void VeskSamplerEditor::refreshSoundLists()
{
    const auto libraryIndex = libraryMenu.getSelectedItemIndex();
    const auto library = textOf (libraryMenu), bank = textOf (bankMenu), sound = textOf (soundMenu);

    fillLibrarySelector();
    // Index 0 is the fixed entry and is kept by position. Other entries are searched from 1, and a
    // library that has vanished gives -1, which clears the selection.
    libraryMenu.setSelectedItemIndex (libraryIndex == 0 ? 0 : indexOfText (libraryMenu, library, 1), juce::dontSendNotification);

    // Without a library there is no folder to list, so the bank and sound menus stay as they were.
    if (libraryMenu.getSelectedItemIndex() < 0)
        return;

    fillBankSelector();

    // Filling a library's banks has just chosen the first one, so the remembered bank is put back
    // and its sounds are listed in place of the first bank's.
    if (const auto i = indexOfText (bankMenu, bank); i >= 0 && bank.isNotEmpty())
    {
        bankMenu.setSelectedItemIndex (i, juce::dontSendNotification);
        fillSoundSelector();
    }

    // A sound that no longer exists leaves the menu without a selection.
    if (const auto i = indexOfText (soundMenu, sound); i >= 0 && sound.isNotEmpty())
        soundMenu.setSelectedItemIndex (i, juce::dontSendNotification);
}

void VeskSamplerEditor::loadSelectedSound()
{
    // Clearing or refilling can leave nothing selected, and then there is no name to load.
    if (soundMenu.getSelectedItemIndex() < 0)
        return;

    // An empty library name stands for the samples folder, the same convention by which
    // changeListenerCallback reads the stored name.
    const auto library = libraryMenu.getSelectedItemIndex() <= 0 ? juce::String() : textOf (libraryMenu);

    // The sample list is refilled only if the processor reports success; after a failure,
    // showLoadError brings up the red button.
    if (processor.loadSampleSet (soundFolder, library, textOf (soundMenu)))
        fillSampleSelector();

    showLoadError();
}

void VeskSamplerEditor::fillSampleSelector()
{
    juce::StringArray names;
    // The result also decides the layout: with names the sample menu is wide and the slider labels
    // are short. That is why this method ends by calling resized.
    hasSampleNames = processor.readSampleNames (names);

    sampleMenu.clear (juce::dontSendNotification);
    sampleMenu.addItem ("All Samples", 1);

    // Sample i gets ID i + 2 and so index i + 1, after the entry for all samples.
    for (int i = 0; i < names.size(); ++i)
        sampleMenu.addItem (names[i], i + 2);

    sampleMenu.setSelectedItemIndex (0, juce::dontSendNotification);
    // Remembers which set the list belongs to, so changeListenerCallback refills it only when the
    // processor has taken another one.
    sampleListSet = processor.getNumSetsTaken();
    previousSampleButton.setEnabled (hasSampleNames);
    nextSampleButton.setEnabled (hasSampleNames);
    resized();
}

// Brings the window into line with the processor, working down from library to bank to sound
// because each list depends on the choice above it. A null source also reads the lists from disk
// again and loads the sound.
void VeskSamplerEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& parameters = processor.getSamplerParameters();

    const auto voiceMode = choiceOf ("osc1VoiceMode");
    // The number of voices matters only in voice mode 0 and the glide time only in mode 2, so the
    // knobs are disabled in the other modes.
    knob ("polyphony").labeled->setEnabled (voiceMode == 0);
    knob ("glideSecPerOctave").labeled->setEnabled (voiceMode == 2);

    // Library.
    // As for a library, the samples folder's lists are read again only for a
    // reload: filling them again would blank the bank and the sound for the
    // moment until the sound is selected again.
    if (parameters.osc1LibraryName.isEmpty())
    {
        if (source == nullptr || libraryMenu.getSelectedItemIndex() != 0)
        {
            libraryMenu.setSelectedItemIndex (0, juce::dontSendNotification);
            fillBankSelector();
        }
    }
    else if (textOf (libraryMenu) == parameters.osc1LibraryName && libraryMenu.getSelectedItemIndex() > 0)
    {
        // The right library is already selected, so its banks are read again only for a reload.
        if (source == nullptr)
            fillBankSelector();
    }
    else if (const auto i = indexOfText (libraryMenu, parameters.osc1LibraryName, 1); i >= 0)
    {
        // A change of library fills the banks and settles on the first one; the bank step below
        // then moves to the stored bank. If the library is not in the menu, the lists are left
        // alone.
        libraryMenu.setSelectedItemIndex (i, juce::dontSendNotification);
        fillBankSelector();
    }

    // Bank.
    if (textOf (bankMenu) != parameters.osc1SampleFolder)
    {
        // A stored bank that is not in the list changes nothing, and the sound search below runs
        // on the sounds already listed.
        if (const auto i = indexOfText (bankMenu, parameters.osc1SampleFolder); i >= 0)
        {
            bankMenu.setSelectedItemIndex (i, juce::dontSendNotification);
            fillSoundSelector();
        }
    }

    // Sound: selected (and, when asked for, loaded) a moment later, once the
    // lists above are in place; not at all once the editor is gone.
    if (source == nullptr || textOf (soundMenu) != parameters.osc1SampleSet)
    {
        if (const auto i = indexOfText (soundMenu, parameters.osc1SampleSet); i >= 0)
        {
            // Set for a reload and never cleared here, so a load that is still waiting survives an
            // ordinary message that arrives before the timer fires.
            if (source == nullptr)
                loadPending = true;

            // A later request replaces one still waiting; the timer goes
            // with the editor.
            pendingSoundIndex = i;
            const auto delayMs = Timeouts::samplerSoundSelectMs.load();
            // The due time is kept apart from the timer, so timerCallback can check it against the
            // clock.
            pendingSoundDue = juce::Time::getMillisecondCounterHiRes() + delayMs;
            startTimer (delayMs);
        }
    }

    // A set that came in since the sample list was filled (a load ends
    // after it was asked for) brings its own samples.
    if (sampleListSet != processor.getNumSetsTaken())
        fillSampleSelector();

    // Repeated on each message, because the refill above ends on "All Samples"; the offset of 1
    // turns a stored -1 into that first item.
    sampleMenu.setSelectedItemIndex (parameters.osc1SampleMapIndex.load() + 1, juce::dontSendNotification);
    updateControlStates();
    showLoadError();
}

void VeskSamplerEditor::timerCallback()
{
    // The framework's timers count from their thread's last wake, so one
    // just started can fire early: the delay is a promise, so wait out the
    // rest.
    if (const auto early = pendingSoundDue - juce::Time::getMillisecondCounterHiRes(); early > 0.0)
    {
        // Rounded up so that the next call does not come early again: 3.2 milliseconds left start
        // a timer of 4. The lower limit of 1 keeps the interval positive.
        startTimer (juce::jmax (1, (int) std::ceil (early)));
        return;
    }

    // These timers repeat until stopped, and this one has a single job.
    stopTimer();
    // Silent, so the selection alone does not load anything; the load depends on loadPending
    // below.
    soundMenu.setSelectedItemIndex (pendingSoundIndex, juce::dontSendNotification);

    if (loadPending)
    {
        // Cleared before loading, so one request leads to one load.
        loadPending = false;
        loadSelectedSound();
    }
}

void VeskSamplerEditor::updateControlStates()
{
    // Filter type 0 is off. The slope menu and the listed filter knobs follow it, while the type
    // menu stays usable so that the filter can be switched on again.
    const auto filterOn = choiceOf ("filterType") != 0;
    filterSlopeMenu.setEnabled (filterOn);

    for (auto* id : filterKnobIds)
        knob (id).labeled->setEnabled (filterOn);

    const auto syncMode = choiceOf ("lfoSyncMode");
    const auto synced = syncMode != 0;
    // The free and the synced rate knob occupy the same rectangle, so exactly one of them is
    // visible.
    knob ("lfoRate").labeled->setVisible (! synced);
    knob ("lfoSyncRate").labeled->setVisible (synced);
    songSyncButton.setVisible (synced);
    syncLabel.setVisible (synced);
    knob ("lfoPhase").labeled->setEnabled (synced);

    if (synced)
    {
        // The mode is set before the text is refreshed, so the knob does not show a text made for
        // the previous mode.
        syncedRateKnob->syncMode = syncMode;
        syncedRateKnob->updateText();
        // Setting the state silently does not run the button's click handler, so the phase knob's
        // top word has to be chosen here as well.
        songSyncButton.setToggleState (processor.getEngine().lfoSongSync.load(), juce::dontSendNotification);
        phaseKnob->topText = songSyncButton.getToggleState() ? "Free" : "Random";
    }

    const auto waveform = choiceOf ("lfoWaveform");

    // Waveforms 5 and 6 are shown as a word in place of a curve. The text and the plot share one
    // rectangle, so one is hidden before the other appears.
    if (waveform == 5 || waveform == 6)
    {
        lfoPlot.setVisible (false);
        lfoWaveformText.setText (waveform == 5 ? "S/Hold" : "Random");
        lfoWaveformText.setVisible (true);
    }
    else
    {
        lfoWaveformText.setVisible (false);
        // The accent colour marks waveform 7, the one openCurveEditor accepts.
        const auto line = waveform == 7 ? theme->aquaColour : theme->lightGreyColour;
        lfoPlot.plot.setColours (theme->backgroundColour, theme->slateGreyColour, line);
        lfoPlot.setVisible (true);
        // The plotted table can have new contents although the colours are unchanged, so a redraw
        // is asked for each time.
        lfoPlot.plot.repaint();
    }
}

// Opens at most one popup: while curveEditor still points at one, another click does nothing. The
// callback passed at the end redraws the plot as the curve is edited.
void VeskSamplerEditor::openCurveEditor()
{
    // Only the custom waveform has a curve to edit.
    if (choiceOf ("lfoWaveform") != 7 || curveEditor != nullptr)
        return;

    // The curve tells the engine of each change itself, which renders it
    // into the table the LFOs take; the popup fills the plotted table.
    curveEditor = PopupCurveEditor::show (&processor.getEngine().customLfoCurve,
                                          "Custom LFO Curve",
                                          "LFO Curves",
                                          lfoPlot.plot.getTable(),
                                          &lfoPlot,
                                          0,
                                          0,
                                          nullptr,
                                          [this]
                                          { lfoPlot.plot.repaint(); });
}

// Swaps the sound menu and the red button, which resized gives the same bounds. The button shows
// the name of the set and carries the error as its tooltip; with no error its old text stays but
// is hidden.
void VeskSamplerEditor::showLoadError()
{
    const auto failed = processor.lastError.isNotEmpty();

    if (failed)
    {
        errorButton.setButtonText (processor.sampleSetName);
        errorButton.setTooltip (processor.lastError.trimEnd());
    }

    errorButton.setVisible (failed);
    soundMenu.setVisible (! failed);
}

void VeskSamplerEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void VeskSamplerEditor::resized()
{
    // The rows below are cut from the top of this rectangle one after another, so moving a block
    // of code moves its row on screen.
    auto area = getLocalBounds().reduced (8);

    // Places the knobs of a group in a row inside it, each at most maxWidth
    // wide, from its left edge or right-aligned.
    auto layOutKnobs = [this] (Group group, juce::Rectangle<int> inside, int maxWidth, bool fromRight)
    {
        std::vector<LabeledKnob*> row;

        for (size_t i = 0; i < std::size (knobLayouts); ++i)
            if (knobLayouts[i].group == group && juce::String (knobLayouts[i].id) != "lfoSyncRate")
                row.push_back (knobs[i].labeled.get());

        // The knobs share the width evenly up to the limit. Five in a mod wheel box of 300 get 284
        // / 5 = 56 pixels each, while five in an envelope box of 340 would get 64 and are held to
        // 60. An empty row gives 0 and avoids dividing by zero.
        const auto width = juce::jmin (maxWidth, row.empty() ? 0 : inside.getWidth() / (int) row.size());
        // For right alignment only the needed width is cut off: five knobs of 60 take the last 300
        // pixels.
        auto strip = fromRight ? inside.removeFromRight (width * (int) row.size()) : inside;

        for (auto* k : row)
            k->setBounds (strip.removeFromLeft (width));
    };

    // Leaves room for the title above and the frame around: a group 104 high has 78 left for its
    // knobs.
    auto knobArea = [] (juce::Rectangle<int> group)
    { return group.withTrimmedTop (22).withTrimmedBottom (4).reduced (8, 0); };

    // Two menus in a group's title line, after its title.
    auto layOutTitleMenus = [] (juce::GroupComponent& group, int indent, juce::ComboBox& first, int firstWidth, juce::ComboBox& second, int secondWidth)
    {
        // Uses the group's own bounds, so the group must be placed before this is called. The
        // indent skips the title text, and the menus lie on the top 18 pixels of the frame.
        auto title = group.getBounds().withTrimmedLeft (indent).removeFromTop (18);
        first.setBounds (title.removeFromLeft (juce::jmin (firstWidth, title.getWidth())));
        title.removeFromLeft (6);
        second.setBounds (title.removeFromLeft (juce::jmin (secondWidth, title.getWidth())));
    };

    // Top row: Master and the amplitude envelope.
    auto row = area.removeFromTop (104);
    // Widths are capped by what is left of the row, so in a narrow window the later group shrinks
    // first.
    masterGroup.setBounds (row.removeFromLeft (juce::jmin (460, row.getWidth())));
    ampEnvelopeGroup.setBounds (row.removeFromRight (juce::jmin (340, row.getWidth())));
    layOutTitleMenus (masterGroup, 80, voiceModeMenu, 120, pitchModeMenu, 100);
    layOutKnobs (master, knobArea (masterGroup.getBounds()).withTrimmedLeft (8), 60, false);
    layOutKnobs (ampEnvelope, knobArea (ampEnvelopeGroup.getBounds()), 60, true);

    // The sound row.
    row = area.removeFromTop (40).reduced (0, 8);
    auto soundButtons = row.removeFromRight (48);
    previousSoundButton.setBounds (soundButtons.removeFromLeft (24));
    nextSoundButton.setBounds (soundButtons);
    // The sound menu takes the remainder after two thirds, including pixels lost to the integer
    // division.
    const auto third = row.getWidth() / 3;
    libraryMenu.setBounds (row.removeFromLeft (third).withTrimmedRight (4));
    bankMenu.setBounds (row.removeFromLeft (third).withTrimmedRight (4));
    soundMenu.setBounds (row.withTrimmedRight (4));
    // The same place as the sound menu, since showLoadError shows one or the other.
    errorButton.setBounds (soundMenu.getBounds());

    // The sample row.
    row = area.removeFromTop (24);
    directionMenu.setBounds (row.removeFromLeft (juce::jmin (60, row.getWidth())));
    lockButton.setBounds (row.removeFromRight (20));
    row.removeFromRight (4);
    nextSampleButton.setBounds (row.removeFromRight (22).withSizeKeepingCentre (22, 20));
    previousSampleButton.setBounds (row.removeFromRight (22).withSizeKeepingCentre (22, 20));
    // Sample names need room, so the menu grows from 110 to 320 pixels when there are some, and
    // the slider labels below shrink to one letter to make up for it.
    sampleMenu.setBounds (row.removeFromRight (juce::jmin (hasSampleNames ? 320 : 110, row.getWidth())));
    row.removeFromRight (4);
    reloadButton.setBounds (row.removeFromRight (20));
    row.removeFromRight (4);
    sampleStartLabel.setText (hasSampleNames ? "S" : "Start", juce::dontSendNotification);
    sampleStartVarLabel.setText (hasSampleNames ? "R" : "Random", juce::dontSendNotification);
    const auto labelWidth = hasSampleNames ? 20 : 54;
    // Half of what is left, less the label's gap: 300 pixels with names give 150 - 20 = 130 for
    // each slider. The lower limit stops a very narrow window from producing a negative width.
    const auto sliderWidth = juce::jmax (0, row.getWidth() / 2 - labelWidth);
    // An empty gap for the attached label, which places itself to the left of its slider.
    row.removeFromLeft (labelWidth);
    sampleStartSlider.setBounds (row.removeFromLeft (sliderWidth));
    row.removeFromLeft (labelWidth);
    sampleStartVarSlider.setBounds (row.removeFromLeft (sliderWidth));

    // The filter row, with the LFO curve between the two groups.
    area.removeFromTop (10);
    row = area.removeFromTop (104);
    filterGroup.setBounds (row.removeFromLeft (juce::jmin (330, row.getWidth())));
    filterEnvelopeGroup.setBounds (row.removeFromRight (juce::jmin (400, row.getWidth())));
    layOutTitleMenus (filterGroup, 60, filterTypeMenu, 120, filterSlopeMenu, 90);
    {
        layOutKnobs (filter, knobArea (filterGroup.getBounds()), 60, false);
        layOutKnobs (filterEnvelope, knobArea (filterEnvelopeGroup.getBounds()), 60, true);

        auto middle = row.reduced (6, 0);
        oneShotButton.setBounds (middle.removeFromBottom (18));
        lfoCurveLabel.setBounds (middle.removeFromTop (24));
        // The plot is the largest square that fits between the caption and the one-shot button: at
        // most 104 - 18 - 24 = 62 pixels high.
        const auto side = juce::jmin (middle.getWidth(), middle.getHeight());
        lfoPlot.setBounds (middle.withSizeKeepingCentre (side, side));
        lfoWaveformText.setBounds (lfoPlot.getBounds());
    }

    // The bottom row.
    area.removeFromTop (12);
    row = area.removeFromTop (104);
    pitchBendGroup.setBounds (row.removeFromLeft (juce::jmin (182, row.getWidth())));
    modWheelGroup.setBounds (row.removeFromRight (juce::jmin (300, row.getWidth())));
    // Takes whatever the two outer groups leave, so this is the group that grows and shrinks with
    // the window.
    lfoGroup.setBounds (row.reduced (4, 0));
    layOutKnobs (pitchBend, knobArea (pitchBendGroup.getBounds()), 50, false);
    layOutKnobs (modWheel, knobArea (modWheelGroup.getBounds()), 60, false);
    {
        auto title = lfoGroup.getBounds().withTrimmedLeft (44).removeFromTop (18);
        lfoSyncModeMenu.setBounds (title.removeFromLeft (juce::jmin (90, title.getWidth())));
        title.removeFromLeft (4);
        lfoWaveformMenu.setBounds (title.removeFromLeft (juce::jmin (80, title.getWidth())));
        title.removeFromLeft (4);
        lfoVariationMenu.setBounds (title.removeFromLeft (juce::jmin (56, title.getWidth())));

        auto inside = knobArea (lfoGroup.getBounds());
        // Keeps 14 of the 78 pixels free at the bottom, where the sync button and its label go
        // when the LFO is synced.
        auto controls = inside.withTrimmedBottom (14);
        layOutKnobs (lfo, controls, 50, false);
        // Must follow layOutKnobs, which gives the free rate knob the bounds copied here.
        knob ("lfoSyncRate").labeled->setBounds (knob ("lfoRate").labeled->getBounds());

        // Cut from the full inner area, not from the shortened copy used for the knobs. Of at most
        // 100 pixels the button takes 14 and the label the remaining 86.
        auto under = inside.removeFromBottom (14).withWidth (juce::jmin (100, inside.getWidth()));
        songSyncButton.setBounds (under.removeFromLeft (14));
        syncLabel.setBounds (under);
    }
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VeskSamplerProcessor> (juce::AudioProcessor&);
