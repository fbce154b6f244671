// The windows of the plug-ins in the layers: one record per plug-in that
// keeps where its window was, titles that follow the layer, and a macro
// learn from a parameter a person moved in one.
#include "PlexaEditor.h"

#include "engine/EngineRoot.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"
#include "hosting/PluginFormats.h"

// Later sources override earlier ones, and only where they have text: first the plug-in's own
// name, then its description, then the info kept by the layer. A plug-in named "Pad" whose
// description has no descriptive name but the format "VST3" ends as "Pad [VST3]" when the layer
// holds no info on it.
juce::String PlexaEditor::makePluginWindowTitle (const LayerProcessor& layer, const juce::AudioProcessor& plugin)
{
    juce::String descriptiveName = plugin.getName(), formatName;

    if (auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin))
    {
        const auto description = instance->getPluginDescription();
        if (description.descriptiveName.isNotEmpty())
            descriptiveName = description.descriptiveName;
        formatName = description.pluginFormatName;
    }

    if (auto* info = layer.getPluginInfo (&plugin))
    {
        if (info->description.descriptiveName.isNotEmpty())
            descriptiveName = info->description.descriptiveName;
        if (info->description.pluginFormatName.isNotEmpty())
            formatName = info->description.pluginFormatName;
    }

    return layer.getDisplayName (": ") + " | " + descriptiveName + " [" + formatName + "]";
}

// The record's layer must be set before this call, as the title is built from it. The window opens
// at the record's position, and listening to it is what lets changeListenerCallback notice a
// closed editor or a moved parameter.
void PlexaEditor::openPluginWindow (juce::AudioProcessor& plugin, PluginWindowRecord& record)
{
    // Generic editors and those of formats whose records say so (the
    // built-ins') follow the GUI scale; a hosted plug-in's own editor draws at
    // its own size.
    auto* format = PluginFormats::of (plugin);
    const auto followsScale = ! plugin.hasEditor() || (format != nullptr && format->editorFollowsGuiScale);

    record.window = std::make_unique<PluginWindow> (resources,
                                                    plugin,
                                                    makePluginWindowTitle (*record.layer, plugin),
                                                    record.position.x,
                                                    record.position.y,
                                                    settings.getPluginWindowsUseNativeTitleBars(),
                                                    processor.getRoot().getPluginManager().pluginWindowsAlwaysOnTop,
                                                    followsScale,
                                                    WindowPlacement::usableScreenArea (*this),
                                                    this);
    record.window->addChangeListener (this);
}

// Keeps at most one window per plug-in. A first call makes the record and places the window 200
// pixels right of and below the editor's corner, so an editor at (100, 50) gives (300, 250). Later
// calls raise the open window or reopen a closed one at its remembered position.
void PlexaEditor::showPluginWindow (LayerProcessor* layer, juce::AudioProcessor* plugin)
{
    if (plugin == nullptr || layer == nullptr)
        return;

    if (const auto refusal = PluginFormats::windowRefusalFor (*plugin); refusal.isNotEmpty())
    {
        processor.getRoot().getUi().showAlert (UiServices::AlertKind::warning, PluginFormats::windowRefusalTitle, refusal);
        return;
    }

    auto found = pluginWindows.find (plugin);

    if (found == pluginWindows.end())
    {
        auto& record = pluginWindows[plugin];
        record.layer = layer;
        record.position = getScreenPosition() + juce::Point<int> (200, 200);
        openPluginWindow (*plugin, record);
        return;
    }

    auto& record = found->second;

    if (record.window != nullptr)
        record.window->toFront (true);
    else
        openPluginWindow (*plugin, record);
}

// Also works while the window is closed: the new position waits in the record for the next
// opening. A plug-in that never had a window has no record and needs no reset.
void PlexaEditor::resetPluginWindowPosition (juce::AudioProcessor* plugin)
{
    auto found = pluginWindows.find (plugin);

    if (found == pluginWindows.end())
        return;

    auto& record = found->second;
    record.position = getScreenPosition() + juce::Point<int> (200, 200);

    if (record.window != nullptr)
    {
        record.window->setTopLeftPosition (record.position);
        // The fixed offset from the editor can land outside the screen, so the window is checked
        // after the move.
        record.window->keepOnScreen();
    }
}

// Without forget the record stays and the window's last position with it, so showPluginWindow can
// reopen it there. With forget the record is erased too, which is needed when the plug-in is going
// away, since the map is keyed by its address.
void PlexaEditor::closePluginWindow (juce::AudioProcessor* plugin, bool forget)
{
    auto found = pluginWindows.find (plugin);

    if (found == pluginWindows.end())
        return;

    auto& record = found->second;

    if (record.window != nullptr)
    {
        record.position = record.window->getPosition();
        record.window.reset();
    }

    if (forget)
        pluginWindows.erase (found);
}

// Drops the records along with the windows, so remembered positions are lost and the next opening
// uses the default offset.
void PlexaEditor::closeAllPluginWindows()
{
    pluginWindows.clear();
}

// Null means either that no record exists or that the record's window is closed.
PluginWindow* PlexaEditor::getPluginWindow (juce::AudioProcessor* plugin) const
{
    auto found = pluginWindows.find (plugin);
    return found != pluginWindows.end() ? found->second.window.get() : nullptr;
}

void PlexaEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (auto& entry : pluginWindows)
    {
        auto& record = entry.second;

        if (record.window.get() != source)
            continue;

        // A window that no longer holds its editor is taken as closed: its position is saved
        // before it is destroyed, and the record stays for reopening.
        if (! record.window->holdsPluginEditor())
        {
            record.position = record.window->getPosition();
            record.window.reset();
            return;
        }

        // A parameter a person moved: a pending macro learn takes it.
        auto* plugin = entry.first;
        // Stays -1 if the window reports no touched parameter, and the test below then skips the
        // learn.
        auto index = -1;
        record.window->getLastTouchedParameter (index);
        const auto prefix = processor.getParameterPaths().getPathPrefix (plugin);

        if (index >= 0 && prefix.isNotEmpty())
        {
            const auto path = prefix + "/" + getParameterPathName (plugin, index);
            processor.getMacroKnobs().linkParameterToMacro (path, plugin, index);
            macroLinksWindows.parameterLearned (path);
        }

        return;
    }
}

void PlexaEditor::timerCallback()
{
    // The layer pointer in a record may outlive its layer, so it is looked up among the current
    // layers before the title code dereferences it.
    for (auto& entry : pluginWindows)
        if (entry.second.window != nullptr && processor.getLayers().contains (entry.second.layer))
            entry.second.window->setName (makePluginWindowTitle (*entry.second.layer, *entry.first));
}
