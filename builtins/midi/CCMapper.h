#pragma once

#include "builtins/midi/MidiEffectBase.h"
#include "builtins/midi/SentNotes.h"
#include "core/Curves.h"
#include "core/RealtimeHandOver.h"

#include <atomic>
#include <memory>
#include <vector>

class CCMapperEditor; // the GUI layer's (gui/builtins)

// One mapping of the CC Mapper: input channels and one controller (or channel
// pressure) in, the value through a 128-entry response curve, and out as
// another controller, as channel pressure, or not at all. The editor's row
// controls write the fields and the curve popup refills the table while the
// audio thread reads them, so each is an atomic of its own.
struct CCMapperItem
{
    static constexpr int channelPressure = 128;
    static constexpr int none = 129;
    static constexpr int tableSize = 128;

    CCMapperItem();

    std::atomic<bool> enabled{true};
    std::atomic<int> channels{0xffff}; // bit n: MIDI channel n + 1
    std::atomic<int> inputCc{none};
    std::atomic<int> outputCc{none};
    PiecewiseCurve curve{PiecewiseCurve::risingLine};
    FunctionTable table{tableSize};

    // Message thread: renders the curve into the table.
    void renderTable() noexcept { curve.fillTable (table); }

    std::unique_ptr<juce::XmlElement> createXml() const;
    static std::unique_ptr<CCMapperItem> fromXml (const juce::XmlElement& element);

    JUCE_DECLARE_NON_COPYABLE (CCMapperItem)
};

// The CC Mapper remaps controller and channel-pressure messages through its
// list of items: every matching item acts (so one controller may fan out to
// several, or be swallowed), an event no item matches passes, and all other
// messages pass untouched. A pedal it sent down (or passed down while
// bypassed) comes up where it went down when the pedal comes up at its
// input, whatever the items make of the release (SentNotes' rules for
// pedals; its notes are not its business).
//
// Threads. The list is the message thread's; every change of it (add,
// remove, a restored state) publishes a new snapshot that the audio thread
// takes at its next block, so processBlock never waits for the editor and
// never sees an item freed: items live on in the snapshots that name them
// until the message thread frees those.
class CCMapper : public MidiEffectBase
{
public:
    static constexpr BuiltinInfo info{"CC Mapper", BuiltinInfo::Kind::midiEffect, 0, 0, true, true};
    using Editor = CCMapperEditor;

    static juce::PluginDescription getDescription();

    explicit CCMapper (const juce::PluginDescription& description);
    ~CCMapper() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using MidiEffectBase::processBlock;
    using MidiEffectBase::processBlockBypassed;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // Message thread.
    CCMapperItem* addItem();
    void removeItem (CCMapperItem* item);

    int getNumItems() const noexcept { return (int) items.size(); }
    CCMapperItem* getItem (int index) const noexcept { return getSharedItem (index).get(); }
    // For a view that shows the item: a restored state drops the list's
    // items at once, while the view only learns of it from a later change
    // message.
    std::shared_ptr<CCMapperItem> getSharedItem (int index) const { return juce::isPositiveAndBelow (index, getNumItems()) ? items[(size_t) index] : nullptr; }

private:
    struct ItemList
    {
        std::vector<std::shared_ptr<CCMapperItem>> items;
    };

    void publish();

    // The audio thread's; no allocation, lock or message.
    void mapEvent (const ItemList& list, const juce::uint8* data, int size, int position) noexcept;

    std::vector<std::shared_ptr<CCMapperItem>> items;
    RealtimeHandOver<ItemList> liveItems;
    juce::MidiBuffer output, work;
    // The pedals it sent or passed while bypassed come up where they went
    // down, whatever the items map a release to now.
    SentNotes sentPedals{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CCMapper)
};
