// Where layer and insert changes reach the macro links.
// Links address their targets by layer and insert positions, so deleting,
// moving or replacing a layer, an insert or an instrument drops or renumbers
// the links that point there. Also the links between this processor's macros
// and those of an embedded instance.
//
// Message thread. Every edit publishes a new snapshot of the list it changes
// (MacroLinkList), so knobs moved on other threads meanwhile drive the old
// links or the new ones, never a list in the middle of a change; no lock of
// the audio thread is taken.
#include "engine/macros/MacroKnobs.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/framework/InternalPlugin.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/layers/LayerStack.h"

namespace
{
template <typename List>
int indexOfLayer (const List& list, const LayerProcessor* layer) noexcept
{
    for (int i = 0; i < list.size(); ++i)
        if (list.getUnchecked (i) == layer)
            return i;

    return -1;
}

EmbeddedEngine* getEmbeddedInstance (const LayerProcessor* layer)
{
    return layer != nullptr ? EmbeddedEngine::find (layer->getMainPlugin()) : nullptr;
}

juce::String embeddedMacroPrefix (int instrumentIndex)
{
    return "inst/" + juce::String (instrumentIndex + 1) + "/plugin/";
}
} // namespace

//==============================================================================
juce::String MacroKnobs::getLayerLinkPrefix (const LayerProcessor& layer) const
{
    if (auto i = indexOfLayer (services.layers.getInstrumentLayers(), &layer); i >= 0)
        return "inst/" + juce::String (i + 1);

    if (auto i = indexOfLayer (services.layers.getMidiLayers(), &layer); i >= 0)
        return "midi/" + juce::String (i + 1);

    if (auto k = indexOfLayer (services.layers.getAudioFxLayers(), &layer); k >= 0)
        return k == 0 ? juce::String ("master") : "aux/" + juce::String (k);

    return {};
}

juce::String MacroKnobs::getInsertLinkPrefix (const LayerProcessor& layer, bool isMidiInsert) const
{
    const auto hasChain = isMidiInsert ? layer.hasMidiChain() : layer.hasAudioChain();
    const auto layerPrefix = getLayerLinkPrefix (layer);

    if (! hasChain || layerPrefix.isEmpty())
        return {};

    return layerPrefix + (isMidiInsert ? "/midiEffect/" : "/effect/");
}

bool MacroKnobs::renumberLinkPath (const LayerProcessor& layer, juce::String& path) const
{
    const auto first = getPathWord (path, 0);

    if (first == "midi" || first == "inst")
    {
        const auto i = first == "midi" ? indexOfLayer (services.layers.getMidiLayers(), &layer) : indexOfLayer (services.layers.getInstrumentLayers(), &layer);

        if (i < 0)
            return true;

        path = replacePathWord (path, 1, juce::String (i + 1));
        return false;
    }

    const auto k = indexOfLayer (services.layers.getAudioFxLayers(), &layer);

    if (k < 0)
        return true;

    // An audio-effect layer is addressed by its position: "master" at 0,
    // "aux" k after it. Deleting the master layer makes AUX 1 the master.
    if (first == "aux")
    {
        if (k > 0)
            path = replacePathWord (path, 1, juce::String (k));
        else
            path = "master" + path.substring (juce::String ("aux/").length() + getPathWord (path, 1).length());
    }
    else if (first == "master" && k > 0)
    {
        path = "aux/" + juce::String (k) + path.substring (juce::String ("master").length());
    }

    return false;
}

void MacroKnobs::renumberLinkPaths()
{
    for (auto* macro : macros)
    {
        for (auto& link : macro->links)
        {
            if (link->targetLayer == nullptr)
                continue;

            // A layer that left every list (its links kept, as an INIT may
            // do) is gone: its address may soon belong to another layer.
            if (! services.layers.contains (link->targetLayer))
            {
                link->targetLayer = nullptr;
                continue;
            }

            auto path = link->getParamPath();

            if (! renumberLinkPath (*link->targetLayer, path) && path != link->getParamPath())
                link->setParamPath (path);
        }
    }
}

//==============================================================================
void MacroKnobs::removeLinksToLayer (const LayerProcessor& layer)
{
    const auto prefix = getLayerLinkPrefix (layer);

    if (prefix.isEmpty())
        return;

    editAllMacroLinks ([&] (MacroLinkList& links)
                       { removeLinksWithPrefix (links, prefix); });
}

void MacroKnobs::removeInsertLinks (const LayerProcessor& layer, bool isMidiInsert, int index)
{
    const auto prefix = getInsertLinkPrefix (layer, isMidiInsert);

    if (prefix.isEmpty() || index < 0)
        return;

    editAllMacroLinks ([&] (MacroLinkList& links)
                       {
                           removeLinksWithPrefix (links, prefix + juce::String (index + 1));
                           renumberLinksAfterRemoval (links, prefix, index + 1); });
}

void MacroKnobs::removeLinksToInsert (const LayerProcessor& layer, bool isMidiInsert, int index)
{
    const auto prefix = getInsertLinkPrefix (layer, isMidiInsert);

    if (prefix.isEmpty() || index < 0)
        return;

    editAllMacroLinks ([&] (MacroLinkList& links)
                       { removeLinksWithPrefix (links, prefix + juce::String (index + 1)); });
}

void MacroKnobs::removeLinksToInstrument (const LayerProcessor& layer)
{
    const auto i = indexOfLayer (services.layers.getInstrumentLayers(), &layer);

    if (i < 0)
        return;

    const auto prefix = "inst/" + juce::String (i + 1) + "/plugin";
    editAllMacroLinks ([&] (MacroLinkList& links)
                       { removeLinksWithPrefix (links, prefix); });
}

void MacroKnobs::renumberInsertLinks (const LayerProcessor& layer, bool isMidiInsert, int from, int to)
{
    const auto prefix = getInsertLinkPrefix (layer, isMidiInsert);

    if (prefix.isEmpty())
        return;

    editAllMacroLinks ([&] (MacroLinkList& links)
                       { renumberLinksForMove (links, prefix, from, to); });
}

//==============================================================================
// Embedded instances. Unlike the layer lists, the link lists need no
// callback lock: the audio thread never reads them, and the threads that do
// read them take a snapshot.

void MacroKnobs::linkEmbeddedInstanceMacros (int instrumentIndex, EmbeddedEngine& embedded, bool all, bool notify)
{
    auto* layer = services.layers.getInstrumentLayers()[instrumentIndex];

    if (layer == nullptr)
        return;

    const auto& embeddedParameters = embedded.getPlugin().getParameters();

    // Both read the same knob-count settings; should they differ, only the
    // knobs both have are linked.
    for (int i = 0; i < macros.size() && i < embeddedParameters.size(); ++i)
    {
        if (! all && ! embedded.hasMacroLinks (i))
            continue;

        auto name = embeddedParameters.getUnchecked (i)->getName (1000);

        // A name with "/" is one path word only in quotes.
        if (name.containsChar ('/'))
            name = name.quoted ('\'');

        macros.getUnchecked (i)->links.addIfMissing (layer, embeddedMacroPrefix (instrumentIndex) + name);
    }

    if (notify)
        services.broadcasters.events.sendEvent (EngineEvents::macrosChanged);
}

void MacroKnobs::addEmbeddedInstanceMacroLinks (bool all, bool notify)
{
    for (int i = 0; i < services.layers.getInstrumentLayers().size(); ++i)
        if (auto* embedded = getEmbeddedInstance (services.layers.getInstrumentLayers().getUnchecked (i)))
            linkEmbeddedInstanceMacros (i, *embedded, all, notify);
}

void MacroKnobs::removeEmbeddedInstanceLinks (const LayerProcessor& layer)
{
    const auto d = indexOfLayer (services.layers.getInstrumentLayers(), &layer);

    if (d < 0)
        return;

    for (int i = 0; i < macros.size(); ++i)
        removeLinksWithPrefix (macros.getUnchecked (i)->links, embeddedMacroPrefix (d) + "Macro" + juce::String (i + 1));

    services.broadcasters.events.sendEvent (EngineEvents::macrosChanged);
}

void MacroKnobs::removeEmbeddedInstanceLinksForAll()
{
    for (auto* layer : services.layers.getInstrumentLayers())
        if (getEmbeddedInstance (layer) != nullptr)
            removeEmbeddedInstanceLinks (*layer);
}

void MacroKnobs::updateEmbeddedMacroLinkNames()
{
    for (auto* macro : macros)
    {
        for (auto& link : macro->links)
        {
            auto* embedded = services.layers.contains (link->targetLayer) ? getEmbeddedInstance (link->targetLayer) : nullptr;
            const auto path = link->getParamPath();

            if (embedded == nullptr || path.removeCharacters ("/").length() != path.length() - 3)
                continue;

            const auto word = getPathWord (path, 3);

            if (getPathWord (path, 0) != "inst" || getPathWord (path, 2) != "plugin" || ! word.startsWith ("Macro"))
                continue;

            const auto k = word.substring (5).getIntValue();
            auto* parameter = embedded->getPlugin().getParameters()[k - 1];

            if (k >= 1 && parameter != nullptr)
                link->setParamPath (replacePathWord (path, 3, parameter->getName (10000)));
        }
    }
}
