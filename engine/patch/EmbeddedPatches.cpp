#include "engine/patch/EmbeddedPatches.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "core/PatchSchema.h"
#include "core/PatchXml.h"
#include "engine/layers/LayerXml.h"
#include "engine/patch/PatchDocument.h"
#include "hosting/PluginFormats.h"

#include <vector>

namespace EmbeddedPatches
{
namespace
{
thread_local int loadNesting = 0;

bool isLayer (const juce::XmlElement& element)
{
    return element.hasTagName (LayerXml::instrumentLayerTag)
           || element.hasTagName (LayerXml::midiLayerTag)
           || element.hasTagName (LayerXml::audioLayerTag);
}

// The slot element (an instrument or an insert) whose plug-in is an
// embedded engine: it holds the engine's state.
bool holdsEmbeddedEngine (const juce::XmlElement& slot)
{
    auto* pluginXml = slot.getChildByName (LayerXml::pluginTag);
    juce::PluginDescription description;

    return pluginXml != nullptr && description.loadFromXml (*pluginXml)
           && description.pluginFormatName == PluginFormats::builtIns().name
           && description.name == EmbeddedEngine::info.name;
}

struct Census
{
    int layerLimit;
    int maxDepth;
    int layers = 0;
    bool anyEmbedded = false;
    juce::String refusal;

    // False once a limit is passed.
    bool visitPatch (const juce::XmlElement& patch, int depth)
    {
        for (auto* child : patch.getChildIterator())
        {
            if (! isLayer (*child))
                continue;

            ++layers;

            if (! withinLayerLimit() || ! visitSlots (*child, depth))
                return false;
        }

        return true;
    }

    // Every element below the layer (instrument, insert lists, inserts),
    // once each.
    bool visitSlots (const juce::XmlElement& layer, int depth)
    {
        std::vector<const juce::XmlElement*> pending{&layer};

        while (! pending.empty())
        {
            const auto* element = pending.back();
            pending.pop_back();

            for (auto* child : element->getChildIterator())
                pending.push_back (child);

            if (element != &layer && holdsEmbeddedEngine (*element) && ! visitEmbedded (*element, depth + 1))
                return false;
        }

        return true;
    }

    bool visitEmbedded (const juce::XmlElement& slot, int depth)
    {
        anyEmbedded = true;

        if (! withinLayerLimit())
            return false;

        if (depth > maxDepth)
            return refuseDepth();

        // A state that cannot be read is the loader's to report; it builds
        // nothing from it.
        juce::MemoryBlock state;
        juce::String error;

        if (! decodeStateText (slot.getStringAttribute (PatchSchema::instrument().stateInformation.getName()), state, error) || state.isEmpty())
            return true;

        const auto nested = parseBinaryPatchXml (state.getData(), state.getSize());

        if (nested == nullptr || ! nested->hasTagName (PatchDocument::tag))
            return true;

        return visitPatch (*nested, depth);
    }

    bool withinLayerLimit()
    {
        // Each engine keeps to the layer limit when it loads; in all, as many
        // as if every layer of a full patch held a full engine.
        const auto limitInAll = layerLimit * layerLimit;

        if (! anyEmbedded || layers <= limitInAll)
            return true;

        refusal = "the patch and the patches embedded in it hold more than " + juce::String (limitInAll)
                  + " layers in all (the layer limit squared); it was not loaded";
        return false;
    }

    bool refuseDepth()
    {
        refusal = "the patch nests embedded patches more than " + juce::String (maxNestingDepth)
                  + " levels deep (the nesting limit); it was not loaded";
        return false;
    }
};
} // namespace

int getLoadNesting() noexcept
{
    return loadNesting;
}

ScopedLoadLevel::ScopedLoadLevel() noexcept
{
    ++loadNesting;
}

ScopedLoadLevel::~ScopedLoadLevel()
{
    --loadNesting;
}

juce::String findRefusal (const juce::XmlElement& patch, int layerLimit, int maxDepth)
{
    Census census{layerLimit, maxDepth};

    if (maxDepth < 0)
        census.refuseDepth();
    else
        census.visitPatch (patch, 0);

    return census.refusal;
}
} // namespace EmbeddedPatches
