/*
 * Runs controller and channel-pressure events through a list of mappings and builds the result in
 * a separate buffer. The message thread edits items and hands the audio thread a copy of the list
 * through publish, while the items themselves are shared, so a changed field takes effect without
 * publishing. In processBlock each event goes to mapEvent, which writes into output, and
 * sentPedals sees the input before that loop and the finished output after it. Saving and
 * restoring go through the items' own XML, and a restore ends in a single publish.
 */
#include "builtins/midi/CCMapper.h"

#include "core/MidiRoom.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

namespace
{
// Room for a busy block's fan-out without growing on the audio thread.
constexpr int outputBufferBytes = 16 * 1024;
} // namespace

CCMapperItem::CCMapperItem()
{
    // The table must match the curve from the start, because mapEvent reads only the table and
    // never the curve.
    renderTable();
}

// The rendered table is not saved, since fromXml renders it again from the curve. Each release()
// passes ownership of the child element to its new parent.
std::unique_ptr<juce::XmlElement> CCMapperItem::createXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("ccItem");
    xml->setAttribute ("enabled", enabled.load() ? 1 : 0);
    xml->setAttribute ("channels", channels.load());
    xml->setAttribute ("inputCc", inputCc.load());
    xml->setAttribute ("outputCc", outputCc.load());
    xml->addChildElement (curve.createXml ("curve").release());
    return xml;
}

std::unique_ptr<CCMapperItem> CCMapperItem::fromXml (const juce::XmlElement& element)
{
    auto item = std::make_unique<CCMapperItem>();

    // Missing numbers read as 0: an item saved without its channels never
    // matches, rather than matching every channel.
    item->enabled = element.getBoolAttribute ("enabled");
    item->channels = OutsideNumbers::intAttribute (element, "channels", 0);
    item->inputCc = OutsideNumbers::intAttribute (element, "inputCc", 0);
    item->outputCc = OutsideNumbers::intAttribute (element, "outputCc", 0);

    // Without a curve the item keeps the rising line.
    if (auto* curve = element.getChildByName ("curve"))
    {
        item->curve.restoreFromXml (*curve);
        // The constructor rendered the rising line, so the table has to be rendered again or the
        // restored curve would show in the state but not in the sound.
        item->renderTable();
    }

    return item;
}

//==============================================================================
juce::PluginDescription CCMapper::getDescription()
{
    return info.describe();
}

CCMapper::CCMapper (const juce::PluginDescription& description)
    : MidiEffectBase (description)
{
    // Room for the largest burst a layer passes whole.
    MidiRoom::reserve (output);
    MidiRoom::reserve (work);
    output.ensureSize (outputBufferBytes);
    work.ensureSize (outputBufferBytes);
    publish();
}

CCMapper::~CCMapper() = default;

void CCMapper::publish()
{
    auto list = std::make_unique<ItemList>();
    // Copies the shared pointers, not the items: both lists name the same objects, and the
    // snapshot keeps a removed item alive while the audio thread may still read it.
    list->items = items;
    liveItems.publish (std::move (list));
}

CCMapperItem* CCMapper::addItem()
{
    // A new item listens for none (129), which no event number (0 to 128) equals, so it does
    // nothing until an input is chosen.
    items.push_back (std::make_shared<CCMapperItem>());
    publish();
    return items.back().get();
}

// The pointer is only compared, so one that is not in the list changes nothing and publishes
// nothing.
void CCMapper::removeItem (CCMapperItem* item)
{
    auto found = std::find_if (items.begin(), items.end(), [item] (auto& i)
                               { return i.get() == item; });

    if (found == items.end())
        return;

    items.erase (found);
    publish();
}

//==============================================================================
// The audio thread. Nothing below allocates, locks or posts.

void CCMapper::mapEvent (const ItemList& list, const juce::uint8* data, int size, int position) noexcept
{
    const auto kind = data[0] & 0xf0;
    // A number of -1 marks an event that no item can take. Controllers use 0 to 127, so
    // channelPressure (128) cannot collide with one.
    int number = -1, value = 0;

    if (kind == 0xb0 && size >= 3)
    {
        number = data[1] & 0x7f;
        value = data[2] & 0x7f;
    }
    else if (kind == 0xd0 && size >= 2)
    {
        number = CCMapperItem::channelPressure;
        value = data[1] & 0x7f;
    }

    if (number < 0 || list.items.empty())
    {
        MidiRoom::add (output, data, size, position);
        return;
    }

    // Only events with at least two bytes get this far, so data[1] can be read. Status 0xb2 gives
    // channel 2 and bit 4, which is MIDI channel 3 in an item's mask.
    const auto channel = data[0] & 0x0f;
    const auto bit = 1 << channel;

    // The message the last enabled match made of the event (a disabled match
    // repeats it).
    juce::uint8 working[3] = {data[0], data[1], size > 2 ? data[2] : (juce::uint8) 0};
    int workingSize = juce::jmin (size, 3);
    bool matched = false;

    for (auto& item : list.items)
    {
        if ((item->channels.load (std::memory_order_relaxed) & bit) == 0 || item->inputCc.load (std::memory_order_relaxed) != number)
            continue;

        matched = true;

        // With an enabled item to CC 7 followed by a disabled one, CC 7 goes out twice; with the
        // disabled one first, the original event goes out and then CC 7.
        if (! item->enabled.load (std::memory_order_relaxed))
        {
            MidiRoom::add (output, working, workingSize, position);
            continue;
        }

        const auto outputCc = item->outputCc.load (std::memory_order_relaxed);

        // An output of none sends nothing, but matched is already set, so the original event does
        // not pass at the end either. The working message stays as it was for later items.
        if (outputCc > CCMapperItem::channelPressure)
            continue;

        // The curve is read at the incoming value, not at an earlier item's result, so items fan
        // out instead of chaining. The added 0.5 rounds to nearest: a table value of 0.5 gives
        // 63.5 + 0.5, sent as 64.
        const auto curved = (int) (item->table.get (value) * 127.0f + 0.5f) & 0x7f;

        if (outputCc == CCMapperItem::channelPressure)
        {
            working[0] = (juce::uint8) (0xd0 | channel);
            working[1] = (juce::uint8) curved;
            workingSize = 2;
        }
        else
        {
            working[0] = (juce::uint8) (0xb0 | channel);
            working[1] = (juce::uint8) (outputCc & 0x7f);
            working[2] = (juce::uint8) curved;
            workingSize = 3;
        }

        MidiRoom::add (output, working, workingSize, position);
    }

    if (! matched)
        MidiRoom::add (output, data, size, position);
}

void CCMapper::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // Adopted once per block, so the block's events all meet the same list even if the editor
    // publishes meanwhile.
    const auto* list = liveItems.adopt();
    output.clear();
    sentPedals.takeInput (midi, work);

    for (const auto metadata : midi)
    {
        // mapEvent reads the status byte without checking, so an event without bytes must stop
        // here.
        if (metadata.numBytes < 1)
            continue;

        if (list == nullptr)
            MidiRoom::add (output, metadata.data, metadata.numBytes, metadata.samplePosition);
        else
            mapEvent (*list, metadata.data, metadata.numBytes, metadata.samplePosition);
    }

    sentPedals.pass (output, midi);
}

void CCMapper::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    sentPedals.passBypassed (midi, work);
}

//==============================================================================
// State (message thread).

void CCMapper::getStateInformation (juce::MemoryBlock& destination)
{
    // Every stored state names its element "CCMate", not after the class.
    juce::XmlElement xml ("CCMate");

    // List order is kept because it decides the order of a fan-out and what a disabled item
    // repeats.
    for (auto& item : items)
        xml.addChildElement (item->createXml().release());

    writeBinaryXml (xml, destination);
}

void CCMapper::setStateInformation (const void* data, int sizeInBytes)
{
    // The list is emptied first: data that is not a state leaves no items.
    items.clear();

    // A negative size cast to size_t would become a huge length, so it is held at 0 first.
    if (auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes)))
        for (auto* element : xml->getChildWithTagNameIterator ("ccItem"))
            items.push_back (CCMapperItem::fromXml (*element));

    // Published once the list is complete, so the audio thread never meets a half-restored one.
    publish();
    sendChangeMessage();
}
