#pragma once

#include "core/EventBus.h"
#include "core/UserSettings.h"
#include "gui/panels/MacroPanelServices.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/ParameterSliderAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class MacroLinksWindowSet;

// The footer's macro knobs: one page of knobs with their names at a time,
// learning plug-in parameters into macros, controllers by menu or by MIDI
// learn, macros on the clipboard and in preset files, and the menus that
// edit every macro's links at once. A knob turned by hand also sends its
// controller into the processor's MIDI input. The link windows it opens
// belong to the editor (windows).
//
// Message thread only; its one hand-over to the audio thread is the GUI MIDI
// queue. The knobs follow their host parameters, which hosts automate on
// their audio threads, by polling them (ParameterSliderAttachment).
class MacroKnobsComponent final : public juce::Component,
                                  private EventListener
{
    // First: the buttons below take their colours from it.
    ThemeRef theme{*this};

public:
    MacroKnobsComponent (MacroLinksWindowSet& windows, const MacroPanelServices& engine, int knobsPerPage, int pages);
    ~MacroKnobsComponent() override;

    enum OperationsItem
    {
        saveMacroPresetItem = 1,
        loadMacroPresetItem,
        copyAllItem,
        pasteAllItem,
        saveCcPresetItem,
        loadCcPresetItem,
        addEmbeddedAllItem,
        addEmbeddedOptimizedItem,
        removeEmbeddedAllItem,
        removeEmbeddedOptimizedItem,
        removeInvalidLinksItem,
        initializeAllItem,
        duplicateAllToAllLayersItem
    };

    enum KnobItem
    {
        linkedParametersItem = 1,
        copyValueItem,
        pasteValueItem,
        copyKnobItem,
        pasteSwapKnobItem,
        pasteKnobItem,
        initializeKnobItem,
        midiLearnItem,
        unassignCcItem,
        duplicateToAllLayersItem,
        firstCcItem = 1000,
        channelAftertouchItem = 1128
    };

    static constexpr int iconColumnWidth = 24;
    static constexpr int pageButtonWidth = 22, pageButtonHeight = 16, pageButtonGap = 2;

    void showPage (int page);
    int getCurrentPage() const noexcept { return currentPage; }
    void refreshKnobs();

    void showOperationsMenu();
    void operationsMenuChosen (int itemId);
    void showKnobMenu (int knob, juce::ModifierKeys mods);
    void knobMenuChosen (int knob, int itemId);

    // The learn button: nothing pending <-> the first macro without links.
    void toggleFirstFreeLearn();
    // Knob knob's learn icon; true when that knob now waits for a parameter.
    bool toggleKnobLearn (int knob);
    int getControllerLearnKnob() const noexcept { return ccLearnKnob; }

    int getNumKnobs() const noexcept { return knobs.size(); }
    MidiKnob& getKnob (int index) { return *knobs.getUnchecked (index); }
    juce::Label& getNameLabel (int index) { return *nameLabels.getUnchecked (index); }
    SimpleButton& getPageButton (int page) { return *pageButtons.getUnchecked (page); }
    int getNumPageButtons() const noexcept { return pageButtons.size(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    IconButton operationsButton;
    FlashingIconButton learnButton;

private:
    void eventReceived (EventBroadcaster* source, int eventId) override;
    void updateLearnBlinking();
    void loadMacroPreset (const juce::XmlElement* xml, bool fromClipboard, const juce::String& fileError);
    void loadCcPreset (const juce::File& file);
    void setAllCcLabels();

    MacroLinksWindowSet& windows;
    const MacroPanelServices engine;
    UserSettings& settings{engine.settings};
    const int knobsPerPage, pages;
    int currentPage = 0;
    int ccLearnKnob = -1;

    juce::OwnedArray<MidiKnob> knobs;
    juce::OwnedArray<juce::Label> nameLabels;
    juce::OwnedArray<SimpleButton> pageButtons;
    // Knob i follows macro i's host parameter (null for a macro without one).
    juce::OwnedArray<ParameterSliderAttachment> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroKnobsComponent)
};
