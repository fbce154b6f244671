/*
 * Keeps a map from plug-in pointer to a record of its layer, window and last position, and opens,
 * raises, moves and closes windows through it. A record outlives its window, so a plug-in shown
 * again reopens where it was until the record is erased. Open windows report back by change
 * message: one whose editor is gone is destroyed here, while any other message is taken as a
 * parameter touch and passed to macro linking. A timer rewrites the titles of open windows.
 */
#include "gui/main/PluginWindowSet.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "core/ParameterAddressing.h"
#include "core/UserSettings.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/builtins/combobox/CBPluginWindow.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"
#include "gui/panels/MacroLinksEditor.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/WindowPlacement.h"
#include "hosting/PluginFormats.h"

PluginWindowSet::PluginWindowSet (juce::Component& editorToServe, EditorResources& resourcesToUse, PlexaProcessor& processorToUse, MacroLinksWindowSet& linkWindows)
    : ViewTimer (editorToServe)
    , editor (editorToServe)
    , resources (resourcesToUse)
    , processor (processorToUse)
    , macroLinksWindows (linkWindows)
{
    startTimer (1000);
}

PluginWindowSet::~PluginWindowSet()
{
    // Destroying a window calls into its plug-in, so the plug-ins must still exist here.
    stopTimer();
    closeAll();
}

juce::String PluginWindowSet::makeTitle (const LayerProcessor& layer, const juce::AudioProcessor& plugin)
{
    // Each later source replaces a name only when it has one. A plug-in named "Foo" whose layer
    // record says "Foo Synth" and "VST3" ends in "| Foo Synth [VST3]"; with no format known the
    // brackets stay empty.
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

juce::Point<int> PluginWindowSet::besideEditor() const
{
    // An editor at (100, 50) on the screen gives (300, 250).
    return editor.getScreenPosition() + juce::Point<int> (200, 200);
}

void PluginWindowSet::open (juce::AudioProcessor& plugin, Record& record)
{
    // Generic editors and those of formats whose records say so (the
    // built-ins') follow the GUI scale; a hosted plug-in's own editor draws at
    // its own size.
    auto* format = PluginFormats::of (plugin);
    const auto followsScale = ! plugin.hasEditor() || (format != nullptr && format->editorFollowsGuiScale);

    // The record's layer must be set by now, since the title dereferences it. The position is a
    // request: the window may shift to fit the screen, and the record learns the real place only
    // when the window closes.
    record.window = std::make_unique<PluginWindow> (resources,
                                                    plugin,
                                                    makeTitle (*record.layer, plugin),
                                                    record.position.x,
                                                    record.position.y,
                                                    resources.getSettings().getPluginWindowsUseNativeTitleBars(),
                                                    processor.getRoot().getPluginManager().pluginWindowsAlwaysOnTop,
                                                    followsScale,
                                                    WindowPlacement::usableScreenArea (editor),
                                                    &editor);
    // Without this the close button would only hide the window, and its record would go on holding
    // one without an editor.
    record.window->addChangeListener (this);
}

void PluginWindowSet::show (LayerProcessor* layer, juce::AudioProcessor* plugin)
{
    if (plugin == nullptr || layer == nullptr)
        return;

    // Refused before the lookup, so that a refused plug-in gets no record.
    if (const auto refusal = PluginFormats::windowRefusalFor (*plugin); refusal.isNotEmpty())
    {
        processor.getRoot().getUi().showAlert (UiServices::AlertKind::warning, PluginFormats::windowRefusalTitle, refusal);
        return;
    }

    auto found = records.find (plugin);

    if (found == records.end())
    {
        auto& record = records[plugin];
        record.layer = layer;
        record.position = besideEditor();
        open (*plugin, record);
        return;
    }

    auto& record = found->second;

    if (record.window != nullptr)
        record.window->toFront (true);
    else
        open (*plugin, record);
}

void PluginWindowSet::resetPosition (juce::AudioProcessor* plugin)
{
    auto found = records.find (plugin);

    if (found == records.end())
        return;

    auto& record = found->second;
    record.position = besideEditor();

    if (record.window != nullptr)
    {
        // Beside an editor near the screen's edge this can put the window partly outside, so it is
        // then pulled back. A closed window just has its stored position changed.
        record.window->setTopLeftPosition (record.position);
        record.window->keepOnScreen();
    }
}

void PluginWindowSet::close (juce::AudioProcessor* plugin, bool forget)
{
    auto found = records.find (plugin);

    if (found == records.end())
        return;

    auto& record = found->second;

    if (record.window != nullptr)
    {
        // Read before the window goes, as the position is lost with it.
        record.position = record.window->getPosition();
        record.window.reset();
    }

    // Records are keyed by address: one left behind for a deleted plug-in could be taken for that
    // of a new plug-in at the same address.
    if (forget)
        records.erase (found);
}

void PluginWindowSet::closeAll()
{
    // Positions go too, unlike closing without forget.
    records.clear();
}

void PluginWindowSet::bringAllToFront()
{
    for (auto& [plugin, record] : records)
    {
        if (record.window == nullptr)
            continue;

        record.window->toFront (true);

        // A ComboBox brings its graph's node windows along, without taking
        // the focus from its own.
        if (auto* comboBox = dynamic_cast<ComboBoxProcessor*> (plugin))
            if (dynamic_cast<ComboBoxEditor*> (comboBox->getActiveEditor()) != nullptr)
                if (auto* nodeWindows = dynamic_cast<GraphNodeWindows*> (comboBox->getPluginGraph().getNodeWindows()))
                    nodeWindows->bringWindowsToFront();
    }
}

PluginWindow* PluginWindowSet::find (juce::AudioProcessor* plugin) const
{
    auto found = records.find (plugin);
    // Null for an unknown plug-in and for a closed window alike.
    return found != records.end() ? found->second.window.get() : nullptr;
}

void PluginWindowSet::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (auto& [plugin, record] : records)
    {
        if (record.window.get() != source)
            continue;

        if (! record.window->holdsPluginEditor())
        {
            // This runs inside the window's own synchronous message, so nothing may use the window
            // once it is reset.
            record.position = record.window->getPosition();
            record.window.reset();
            return;
        }

        // A parameter a person moved: a pending macro learn takes it.
        auto index = -1;
        // Stays -1 until a first touch; 0 is a valid parameter.
        record.window->getLastTouchedParameter (index);
        const auto prefix = processor.getParameterPaths().getPathPrefix (plugin);

        if (index >= 0 && prefix.isNotEmpty())
        {
            const auto path = prefix + "/" + getParameterPathName (plugin, index);
            // Called for each published touch, without asking here whether a learn is pending.
            processor.getMacroKnobs().linkParameterToMacro (path, plugin, index);
            macroLinksWindows.parameterLearned (path);
        }

        return;
    }
}

void PluginWindowSet::timerCallback()
{
    // The layer pointer is looked up among the current layers before it is dereferenced; a window
    // whose layer is gone keeps its last title.
    for (auto& [plugin, record] : records)
        if (record.window != nullptr && processor.getLayers().contains (record.layer))
            record.window->setName (makeTitle (*record.layer, *plugin));
}
