/*
 * Writes one direction of a bus layout as XML and reads it back, changing the plug-in's own bus
 * count on the way. Both directions of travel get their tag from the same helper, so what is
 * written is found again. Reading grows the plug-in and the layout to the highest accepted index,
 * then trims both from the end. The layout is only filled in here, not applied to the plug-in.
 */
#include "builtins/framework/GraphBusLayoutXml.h"

#include "core/OutsideNumbers.h"

namespace GraphBusLayoutXml
{
namespace
{
const char* directionTag (bool isInput)
{
    return isInput ? "INPUTS" : "OUTPUTS";
}
} // namespace

std::unique_ptr<juce::XmlElement> createBusLayoutXml (const juce::AudioProcessor::BusesLayout& layout, bool isInput)
{
    auto element = std::make_unique<juce::XmlElement> (directionTag (isInput));
    const auto& sets = isInput ? layout.inputBuses : layout.outputBuses;

    for (int i = 0; i < sets.size(); ++i)
    {
        const auto& set = sets.getReference (i);
        auto* bus = element->createNewChildElement ("BUS");
        bus->setAttribute ("index", i);
        bus->setAttribute ("layout", set.isDisabled() ? juce::String ("disabled") : set.getSpeakerArrangementAsString());
    }

    return element;
}

juce::Array<int> readBusLayoutFromXml (juce::AudioProcessor::BusesLayout& layout,
                                       juce::AudioProcessor& plugin,
                                       const juce::XmlElement& layoutElement,
                                       bool isInput)
{
    auto& target = isInput ? layout.inputBuses : layout.outputBuses;
    juce::Array<int> ignored;
    int maxBuses = 0;

    if (auto* buses = layoutElement.getChildByName (directionTag (isInput)))
    {
        for (auto* bus : buses->getChildWithTagNameIterator ("BUS"))
        {
            const auto index = OutsideNumbers::intAttribute (*bus, "index", -1);

            // Skipped before maxBuses is touched, so a bad index neither adds buses nor protects
            // any from the trimming below.
            if (index < 0 || index > maxBusIndex)
            {
                ignored.add (index);
                continue;
            }

            // The highest index plus one: elements with indices 0 and 2 keep three buses.
            maxBuses = juce::jmax (maxBuses, index + 1);

            // Adding a bus of one direction may add one of the other too, so
            // the plug-in's count is asked each time.
            while (plugin.getBusCount (isInput) <= index)
                if (! plugin.addBus (isInput))
                    return ignored;

            while (target.size() <= index)
                target.add (plugin.getChannelLayoutOfBus (isInput, index));

            const auto text = bus->getStringAttribute ("layout");

            // Without a text the entry keeps the layout it had. "disabled" names no speaker, so it
            // parses to an empty set, which is a disabled bus.
            if (text.isNotEmpty())
                target.getReference (index) = juce::AudioChannelSet::fromAbbreviatedString (text);
        }
    }

    // A bus leaves the plug-in before its entry leaves the layout, so after a refusal the entry
    // stays with the bus.
    while (maxBuses < target.size())
    {
        if (! plugin.removeBus (isInput))
            break;

        target.removeLast();
    }

    return ignored;
}
} // namespace GraphBusLayoutXml
