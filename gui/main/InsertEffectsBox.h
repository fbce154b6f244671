#pragma once

#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LayerComponent;
class LayerProcessor;

// What one insert slot shows.
struct EffectSlotInfo
{
    juce::String name;
    juce::Colour colour;
    juce::String tooltip;
};

// A strip's slot records of one insert chain, in chain order. Every change
// sends an (asynchronous, coalesced) change message, on which the chain's
// box rebuilds its slots.
class EffectsListManager final : public juce::ChangeBroadcaster
{
public:
    EffectsListManager (bool midiEffects, LayerProcessor* layer, LayerComponent* strip);

    void add (EffectSlotInfo* info);
    // An index outside the list removes nothing.
    void remove (int index);
    // Moves the record and the insert in the layer.
    void move (int from, int to);
    // Replaces the record at index (nothing outside the list).
    void set (int index, EffectSlotInfo* info);

    int size() const noexcept { return records.size(); }
    const EffectSlotInfo* operator[] (int index) const noexcept { return records[index]; }

    const bool midiEffects;
    LayerProcessor* const layer;
    LayerComponent* const strip;

private:
    juce::OwnedArray<EffectSlotInfo> records;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsListManager)
};

// One insert slot: the plug-in's name, bypass "B", for audio inserts that
// take MIDI an "M" (on while MIDI is blocked), and the operations icon. A
// double-click opens the plug-in's window, a right or Ctrl click swaps it,
// and a slot dragged onto another slot of its box reorders the chain.
class SingleEffectBox final : public juce::Component, public juce::SettableTooltipClient, public juce::DragAndDropTarget
{
public:
    SingleEffectBox (const EffectSlotInfo& info, bool isMidi, bool showMidiButton, juce::Colour background, juce::Colour outline, juce::Colour iconColour);

    void setBypassed (bool bypassed);
    void setAllowMidi (bool allow);
    void setColours (juce::Colour background, juce::Colour iconColour);
    void setName (const juce::String& newName);
    bool isBypassed() const noexcept { return bypassed; }
    bool isMidiAllowed() const noexcept { return allowMidi; }
    int getDropPosition() const noexcept { return dropPosition; }
    const juce::String& getSlotName() const noexcept { return name; }
    // The colour the name is drawn in now (dimmed while bypassed).
    juce::Colour getNameColour() const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    const bool isMidi;
    const bool showMidiButton;

    std::function<void()> onQuickSwap, onOpenWindow;
    std::function<void (bool)> onBypass, onAllowMidi;
    std::function<void (juce::ModifierKeys)> onOperationsMenu;
    std::function<void (SingleEffectBox*, SingleEffectBox*, bool)> onMove;

    SimpleButton bypassButton, midiButton;
    IconButton operationsButton;

private:
    juce::Colour background, outline, textColour, iconColour;
    juce::String name;
    bool bypassed = false, allowMidi = false, dragging = false;
    int dropPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleEffectBox)
};

// One insert chain of a strip as a row of slots, with a "+" that adds a
// plug-in at the end. The slots are made anew from the list on each of its
// change messages, so a slot's index is always its chain position.
class InsertEffectsBox final : public juce::Component,
                               public juce::ChangeListener,
                               public juce::SettableTooltipClient,
                               public juce::DragAndDropContainer
{
public:
    InsertEffectsBox (LayerComponent* owner, bool isMidi, EffectsListManager* list);
    ~InsertEffectsBox() override;

    void rebuildSlots();
    void setColours (juce::Colour background, juce::Colour slotBackground, juce::Colour iconColour);
    void setSlotBypassed (int index, bool bypassed);
    void setSlotMidiMuted (int index, bool allowMidi);

    int getNumSlots() const noexcept { return slots.size(); }
    SingleEffectBox* getSlot (int index) const noexcept { return slots[index]; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    const bool isMidi;
    std::function<void()> onLoadMenu, onQuickLoad;
    IconButton addButton;

private:
    void moveSlot (SingleEffectBox* source, SingleEffectBox* target, bool after);

    ThemeRef theme{*this};
    LayerComponent* owner;
    EffectsListManager* list;
    juce::Colour background, slotBackground, iconColour;
    juce::OwnedArray<SingleEffectBox> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InsertEffectsBox)
};
