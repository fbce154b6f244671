// A layer's words in parameter paths: its levels ("panPos", "mixLevel",
// "directSend", "auxSend" n), its commands ("mute", "solo", "midiEnable",
// "midiToggle"), its main plug-in ("plugin" p, or an embedded engine's own
// words after "plexa") and its inserts ("midiEffect" k p, "effect" k p, with
// "_bypass" as the insert's command). A plug-in graph in a slot resolves the
// words after its slot itself.
//
// Resolution runs on the caller's thread; off the message thread it runs
// under the path lock, which every change of the arrays read here also takes.
#include "engine/EngineRoot.h"
#include "engine/layers/LayerProcessor.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "engine/layers/LayerStack.h"
#include "hosting/PluginFormats.h"

namespace
{
const juce::String bypassWord ("_bypass");

// Both outputs are written only when the word names a parameter of the plug-in, so a failed lookup
// leaves the caller's values as they were.
int resolvePluginWord (juce::AudioProcessor* plugin, const juce::String& word, juce::AudioProcessor*& pluginOut, int& parameterIndex)
{
    const auto index = findPluginParameterIndex (word, plugin);

    if (index < 0)
        return ParametersManager::resolvedNothing;

    pluginOut = plugin;
    parameterIndex = index;
    return ParametersManager::resolvedPluginParameter;
}
} // namespace

// The words before firstWord have already been used up by the caller; this layer reads on from
// there. The result code says which outputs count: the MyParameter for one of the layer's own
// levels, the plug-in and index for a plug-in parameter, and neither for a command.
int LayerProcessor::resolveParameterPath (const juce::StringArray& words,
                                          int firstWord,
                                          MyParameter*& parameter,
                                          juce::AudioProcessor*& plugin,
                                          int& parameterIndex)
{
    // The number of words left, this layer's first one included. With the words "x", "effect",
    // "2", "_bypass" and firstWord 1, m is 3. Each branch below tests it, so a path with words too
    // many or too few resolves to nothing rather than to its nearest match.
    const auto m = words.size() - firstWord;

    if (m < 1)
        return resolvedNothing;

    const auto& w = words.getReference (firstWord);

    // Turns a missing parameter object into resolvedNothing, so no branch can report success with
    // a null parameter.
    auto found = [&parameter] (MyParameter* p)
    {
        if (p == nullptr)
            return (int) resolvedNothing;

        parameter = p;
        return (int) resolvedMyParameter;
    };

    if (w == "panPos")
        return m == 1 ? found (&panPos) : resolvedNothing;

    if (w == "mixLevel")
        return m == 1 ? found (&mixLevel) : resolvedNothing;

    // Send 0 is the direct send. The aux sends share its array from index 1 on.
    if (w == "directSend")
        return m == 1 ? found (sendParameters[0]) : resolvedNothing;

    if (w == "auxSend")
    {
        // A wrong word count gives -1, which fails the range test below. "auxSend" 0 is refused as
        // well: send 0 can be reached only as "directSend".
        const auto n = m == 2 ? parsePathNumber (words[firstWord + 1]) : -1;
        return n >= 1 && n < numSends ? found (sendParameters[n]) : resolvedNothing;
    }

    if (kind == instrumentKind)
    {
        if (w == "plugin")
        {
            if (m == 2)
                return resolvePluginWord (mainPlugin, words[firstWord + 1], plugin, parameterIndex);

            // With more than two words the main plug-in must hold a graph, which reads on from the
            // word after "plugin". A lone "plugin" has m equal to 1, gets no graph manager and
            // resolves to nothing.
            if (auto* graphManager = m > 2 ? getNestedPathManager (mainPlugin) : nullptr)
                return graphManager->resolveParameterPath (words, firstWord + 1, parameter, plugin, parameterIndex);

            return resolvedNothing;
        }

        if (w == "plexa")
        {
            // The embedded engine resolves the remaining words from its own root, as if they were
            // a whole path.
            if (auto* embedded = EmbeddedEngine::find (mainPlugin))
                return embedded->getPathRoot().resolveParameterPath (words, firstWord + 1, parameter, plugin, parameterIndex);

            return resolvedNothing;
        }
    }

    if (hasMidiChain() && w == "midiEffect")
        return resolveInsertPath (true, words, firstWord, parameter, plugin, parameterIndex);

    if (m == 1)
    {
        // For a command only the result code is returned: no output is set, so the caller has to
        // act on the word itself.
        if (kind == instrumentKind && (w == "mute" || w == "solo"))
            return resolvedCommand;

        if (hasMidiChain() && (w == "midiEnable" || w == "midiToggle"))
            return resolvedCommand;
    }

    if (hasAudioChain() && w == "effect")
        return resolveInsertPath (false, words, firstWord, parameter, plugin, parameterIndex);

    return resolvedNothing;
}

int LayerProcessor::resolveInsertPath (bool isMidi,
                                       const juce::StringArray& words,
                                       int firstWord,
                                       MyParameter*& parameter,
                                       juce::AudioProcessor*& plugin,
                                       int& parameterIndex)
{
    const auto m = words.size() - firstWord;

    if (m < 3)
        return resolvedNothing;

    // Paths count inserts from 1 and the array from 0, so "effect" 1 is element 0. The array's
    // operator[] gives null for an index out of range, which covers numbers that are too high as
    // well as 0.
    auto* insert = chainPlugins (isMidi)[parsePathNumber (words[firstWord + 1]) - 1];

    if (insert == nullptr)
        return resolvedNothing;

    // Exactly three words: the last one is either the bypass command or a parameter of the insert
    // itself.
    if (m == 3)
    {
        const auto& word = words.getReference (firstWord + 2);
        return word == bypassWord ? (int) resolvedCommand : resolvePluginWord (insert, word, plugin, parameterIndex);
    }

    // More words than that lead into a graph held by the insert. It starts after the chain word
    // and the slot number, hence firstWord + 2.
    if (auto* graphManager = getNestedPathManager (insert))
        return graphManager->resolveParameterPath (words, firstWord + 2, parameter, plugin, parameterIndex);

    return resolvedNothing;
}

//==============================================================================
std::unique_ptr<NamePathTree> LayerProcessor::buildParameterTree (const juce::String& nodeName)
{
    // The tree offers the words that resolveParameterPath accepts, so a word added in one place
    // usually has to be added in the other. It may offer fewer: a MIDI layer's mixLevel resolves
    // but is not listed.
    auto tree = std::make_unique<NamePathTree> (nodeName);

    if (kind == midiKind)
    {
        tree->addLeaf ("midiEnable");
        tree->addLeaf ("midiToggle");
    }
    else
    {
        tree->addLeaf ("mixLevel");
    }

    // The master layer has no pan control in the pickers (its path still
    // resolves).
    if (kind == instrumentKind || (kind == audioEffectKind && nodeName != "master"))
        tree->addLeaf ("panPos");

    if (kind == instrumentKind)
    {
        tree->addLeaf ("directSend");

        auto& aux = tree->addLeaf ("auxSend");

        // The same range that the resolver accepts: with numSends at 5, the children are 1 to 4.
        for (int n = 1; n < numSends; ++n)
            aux.addLeaf (juce::String (n));

        if (mainPlugin != nullptr)
        {
            auto pluginTree = buildPluginParameterTree (*this, mainPlugin, "plugin: " + mainPlugin->getName(), PluginFormats::addsMidiCcParameters (*mainPlugin));

            // A main plug-in without parameters gets no node, so the picker shows no empty branch.
            if (! pluginTree->children.isEmpty())
                tree->addChild (std::move (pluginTree));
        }

        for (auto* command : {"midiEnable", "midiToggle", "mute", "solo"})
            tree->addLeaf (command);
    }

    // Called for every kind of layer: a chain with no inserts adds nothing.
    addInsertTrees (*tree, false);
    addInsertTrees (*tree, true);
    return tree;
}

void LayerProcessor::addInsertTrees (NamePathTree& tree, bool isMidi)
{
    const auto& plugins = chainPlugins (isMidi);

    if (plugins.isEmpty())
        return;

    auto& chain = tree.addLeaf (isMidi ? "midiEffect" : "effect");

    for (int i = 0; i < plugins.size(); ++i)
    {
        auto* insert = plugins.getUnchecked (i);
        // The label starts with the insert's number counted from 1, the same number that its path
        // uses.
        auto insertTree = buildPluginParameterTree (*this, insert, juce::String (i + 1) + ": " + insert->getName(), PluginFormats::addsMidiCcParameters (*insert));
        // The bypass word goes in front of the parameters, so even an insert without parameters
        // has one entry.
        insertTree->children.insert (0, new NamePathTree (bypassWord));
        chain.addChild (std::move (insertTree));
    }
}

ParameterPathLock& LayerProcessor::getPathLock() noexcept
{
    return services.pathLock;
}

const UserSettings& LayerProcessor::getPathSettings() const
{
    return services.root.getSettings();
}

// The reverse of resolveParameterPath for a plug-in's slot: the main plug-in gives "plugin", the
// second audio insert "effect/2", the first MIDI insert "midiEffect/1". A plug-in that is not in
// this layer gives an empty string.
juce::String LayerProcessor::getPathPrefix (const juce::AudioProcessor* plugin)
{
    if (plugin == nullptr)
        return {};

    if (kind == instrumentKind && plugin == mainPlugin)
        return "plugin";

    // The cast is only for the search, as the arrays hold non-const pointers; the plug-in is not
    // changed.
    auto* target = const_cast<juce::AudioProcessor*> (plugin);
    auto index = audioInsertPlugins.indexOf (target);

    if (index >= 0)
        return "effect/" + juce::String (index + 1);

    index = midiInsertPlugins.indexOf (target);
    return index >= 0 ? "midiEffect/" + juce::String (index + 1) : juce::String();
}
