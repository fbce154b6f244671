#include "engine/patch/PatchSaveCheck.h"

#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"
#include "core/PatchLimits.h"
#include "core/PatchSchema.h"
#include "engine/layers/LayerXml.h"

#include <algorithm>
#include <vector>

namespace
{
using namespace LayerXml;

juce::String megabytes (size_t bytes)
{
    const auto mb = (double) bytes / (1024.0 * 1024.0);
    return juce::String (mb, mb < 10.0 ? 1 : 0) + " MB";
}

// One plug-in's state in the element: where it is and how much of the
// written text it takes.
struct StoredState
{
    juce::String where;
    size_t textBytes;
    size_t stateBytes;
};

// The user's title of a layer element.
juce::String titleOf (const juce::XmlElement& layer)
{
    if (layer.hasTagName (instrumentLayerTag))
        return layer.getStringAttribute (PatchSchema::instrumentLayer().layerTitle.getName());

    if (layer.hasTagName (midiLayerTag))
        return layer.getStringAttribute (PatchSchema::midiLayer().title.getName());

    return layer.getStringAttribute (PatchSchema::audioLayer().title.getName());
}

// A layer as the user sees it named: "INST 1", "MIDI 2", "MASTER EFFECTS",
// "AUX 1", with its title.
struct LayerNamer
{
    juce::String name (const juce::XmlElement& layer)
    {
        const auto tag = layer.getTagName();
        juce::String base;

        if (tag == instrumentLayerTag)
            base = "INST " + juce::String (++instruments);
        else if (tag == midiLayerTag)
            base = "MIDI " + juce::String (++midiLayers);
        else
            base = audioLayers++ == 0 ? juce::String ("MASTER EFFECTS") : "AUX " + juce::String (audioLayers - 1);

        const auto title = titleOf (layer);
        return title.isNotEmpty() ? base + " " + title.quoted() : base;
    }

    int instruments = 0, midiLayers = 0, audioLayers = 0;
};

void addState (const juce::XmlElement& plugin, const juce::String& layerName, std::vector<StoredState>& states)
{
    // Instruments and inserts name their state alike.
    const auto text = plugin.getStringAttribute (PatchSchema::Rows::stateInformation.row.name);

    if (text.isEmpty())
        return;

    juce::String pluginName ("a plug-in");

    if (auto* description = plugin.getChildByName (pluginTag))
        pluginName = description->getStringAttribute ("format") + "/" + description->getStringAttribute ("name");

    const auto stateBytes = OutsideNumbers::parseInteger (text.upToFirstOccurrenceOf (".", false, false)).value_or (0);
    states.push_back ({layerName + ", " + pluginName, text.getNumBytesAsUTF8(), (size_t) juce::jmax ((juce::int64) 0, stateBytes)});
}

// The states of one layer element, and the first insert list longer than a
// load reads.
juce::String readLayer (const juce::XmlElement& layer, const juce::String& layerName, std::vector<StoredState>& states)
{
    juce::String refusal;

    if (auto* instrument = layer.getChildByName (instrumentTag))
        addState (*instrument, layerName, states);

    for (auto* listTag : {midiInsertsTag, audioInsertsTag})
    {
        auto* list = layer.getChildByName (listTag);

        if (list == nullptr)
            continue;

        if (const auto count = list->getNumChildElements(); count > PatchLimits::maxInsertsPerLane && refusal.isEmpty())
            refusal = layerName + " holds " + juce::String (count) + (juce::String (listTag) == midiInsertsTag ? " MIDI" : " audio")
                      + " inserts, more than the " + juce::String (PatchLimits::maxInsertsPerLane) + " a layer loads";

        for (auto* insert : list->getChildIterator())
            addState (*insert, layerName, states);
    }

    return refusal;
}

bool isLayer (const juce::XmlElement& element)
{
    return element.hasTagName (instrumentLayerTag) || element.hasTagName (midiLayerTag) || element.hasTagName (audioLayerTag);
}
} // namespace

namespace PatchSaveCheck
{
juce::String findRefusal (const juce::XmlElement& element, size_t numBytes, const juce::String& what)
{
    std::vector<StoredState> states;
    juce::String insertRefusal;
    LayerNamer namer;

    auto read = [&] (const juce::XmlElement& layer)
    {
        const auto refusal = readLayer (layer, namer.name (layer), states);

        if (insertRefusal.isEmpty())
            insertRefusal = refusal;
    };

    if (isLayer (element))
    {
        // One layer on its own (a layer preset) has no number yet.
        const auto title = titleOf (element);
        insertRefusal = readLayer (element, title.isNotEmpty() ? "the layer " + title.quoted() : juce::String ("the layer"), states);
    }
    else
    {
        for (auto* child : element.getChildIterator())
            if (isLayer (*child))
                read (*child);
    }

    if (const auto limit = PatchLimits::patchBytes(); numBytes > limit)
    {
        // The largest states first: they are what the user can make smaller
        // (another preset of the plug-in, fewer samples in it) or move to a
        // patch of their own.
        std::sort (states.begin(), states.end(), [] (const StoredState& a, const StoredState& b)
                   { return a.textBytes > b.textBytes; });

        juce::StringArray largest;

        for (size_t i = 0; i < states.size() && i < 3 && (i == 0 || states[i].textBytes * 8 >= numBytes); ++i)
            largest.add (states[i].where + " has a state of " + megabytes (states[i].stateBytes));

        return what + " would be " + megabytes (numBytes) + ", more than the " + megabytes (limit) + " it may be to load again"
               + (largest.isEmpty() ? juce::String() : ": " + largest.joinIntoString ("; "));
    }

    if (insertRefusal.isNotEmpty())
        return insertRefusal;

    return OutsideXml::findLimitPassed (element, numBytes, what);
}
} // namespace PatchSaveCheck
