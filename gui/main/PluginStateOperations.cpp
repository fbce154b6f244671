// The state operations of a layer's plug-in and the names they go by.
// Message thread.
#include "PluginStateOperations.h"

#include "core/EngineEdition.h"
#include "core/PatchLimits.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerPluginInfo.h"
#include "engine/layers/LayerProcessor.h"
#include "hosting/FxpFile.h"
#include "hosting/PluginStatePresets.h"
#include "hosting/VstPresetFile.h"
#include "hosting/VstPresetLoading.h"
#include "platform/UiServices.h"

juce::String SlotPlugin::nameOf (const LayerPluginInfo* info, const juce::AudioProcessor* plugin)
{
    if (info != nullptr && info->description.name.isNotEmpty())
        return info->description.name;
    return plugin != nullptr ? plugin->getName() : juce::String();
}

juce::String SlotPlugin::formatOf (const LayerPluginInfo* info, const juce::AudioProcessor* plugin)
{
    if (info != nullptr)
        return info->description.pluginFormatName;
    if (auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (plugin))
        return instance->getPluginDescription().pluginFormatName;
    return {};
}

namespace
{
PluginStatePresets::Identity identityOf (const LayerProcessor& layer, const juce::AudioProcessor* plugin)
{
    const auto* info = layer.getPluginInfo (plugin);
    return {SlotPlugin::formatOf (info, plugin), SlotPlugin::nameOf (info, plugin)};
}

// The save or open dialog of plugin-state files, in their folder (made when
// missing); an invalid File when cancelled.
juce::File choosePluginStateFile (EngineRoot& root, bool toSave)
{
    auto& ui = root.getUi();
    const auto folder = PluginStatePresets::getFolder (root.getSettings());
    folder.createDirectory();
    return toSave ? ui.chooseFileToSave ("Save new plugin-state preset file", folder, "*.xml")
                  : ui.chooseFileToOpen ("Select a plugin-state preset file", folder, "*.xml");
}

// A preset file's bytes, or a message when it cannot be read. Files are read
// whole, so their size is bounded first.
bool readWholeFile (const juce::File& file, juce::MemoryBlock& data, juce::String& error)
{
    if (file.getSize() > (juce::int64) PatchLimits::maxPatchBytes)
        error = "The file is larger than " + juce::String ((juce::int64) (PatchLimits::maxPatchBytes >> 20)) + " MB";
    else if (! file.loadFileAsData (data))
        error = "The file could not be read";
    else
        return true;

    return false;
}
} // namespace

PluginStateOperations::PluginStateOperations (EngineRoot& rootToUse, const LayerProcessor& layerToUse)
    : root (rootToUse)
    , layer (layerToUse)
{
}

void PluginStateOperations::copyState (juce::AudioProcessor* plugin)
{
    if (plugin != nullptr)
        root.getUi().copyTextToClipboard (PluginStatePresets::copyText (*plugin, identityOf (layer, plugin)));
}

void PluginStateOperations::pasteState (juce::AudioProcessor* plugin)
{
    if (plugin == nullptr)
        return;

    const auto error = PluginStatePresets::paste (*plugin, identityOf (layer, plugin), root.getUi().getTextFromClipboard());

    if (error.isNotEmpty())
        root.getUi().showAlert (UiServices::AlertKind::warning, "Error pasting plug-in state", error);
}

void PluginStateOperations::saveStateFile (juce::AudioProcessor* plugin)
{
    if (plugin == nullptr)
        return;

    auto file = choosePluginStateFile (root, true);

    // The load dialog lists "*.xml" only: a name typed without it would be
    // saved where it can never be loaded from.
    if (file != juce::File() && ! file.hasFileExtension ("xml"))
        file = file.getSiblingFile (file.getFileName() + ".xml");

    if (file == juce::File())
        return;

    if (const auto error = PluginStatePresets::save (*plugin, identityOf (layer, plugin), file); error.isNotEmpty())
        root.getUi().showAlert (UiServices::AlertKind::warning, "Error saving plugin-state file", error);
}

void PluginStateOperations::loadStateFile (juce::AudioProcessor* plugin)
{
    if (plugin == nullptr)
        return;

    const auto file = choosePluginStateFile (root, false);

    if (file == juce::File())
        return;

    const auto error = PluginStatePresets::load (*plugin, identityOf (layer, plugin), file);

    if (error.isNotEmpty())
        root.getUi().showAlert (UiServices::AlertKind::info, "Errors loading plugin-state file", error);
}

// The framework's VST 2 hosting reads a program or bank trusting every size
// in it: a file is handed over only when it checks out, and one that does
// not is refused with the reason.
static void loadVst2File (UiServices& ui, juce::AudioProcessor* plugin, bool isBank)
{
    if (plugin == nullptr)
        return;

    const auto file = ui.chooseFileToOpen (isBank ? "Select FXB file" : "Select FXP file", {}, isBank ? "*.fxb" : "*.fxp");

    if (file == juce::File())
        return;

    juce::MemoryBlock data;
    juce::String error;

    if (readWholeFile (file, data, error))
    {
        data = FxpFile::makeSafeForHost (data, error);

        if (! data.isEmpty())
        {
            if (isBank)
                plugin->setStateInformation (data.getData(), (int) data.getSize());
            else
                plugin->setCurrentProgramStateInformation (data.getData(), (int) data.getSize());
            return;
        }
    }

    ui.showAlert (UiServices::AlertKind::warning, isBank ? "Error loading FXB file" : "Error loading FXP file", file.getFileName() + ": " + error);
}

void PluginStateOperations::loadFxbFile (juce::AudioProcessor* plugin) { loadVst2File (root.getUi(), plugin, true); }

void PluginStateOperations::loadFxpFile (juce::AudioProcessor* plugin) { loadVst2File (root.getUi(), plugin, false); }

void PluginStateOperations::loadVst3PresetFile (juce::AudioProcessor* plugin)
{
    auto* instance = dynamic_cast<juce::AudioPluginInstance*> (plugin);

    if (instance == nullptr)
        return;

    const auto file = root.getUi().chooseFileToOpen ("Select .vstpreset file", {}, "*.vstpreset");

    if (file == juce::File())
        return;

    // The older engine reads no chunk list: the plug-in gets the
    // length-prefixed data behind the header as its component state, and
    // a plug-in that rejects it keeps what its own restore leaves.
    if (! EngineEdition::features.vst3PresetLoader)
    {
        if (! VstPresetLoading::loadFile (*instance, file))
            root.getUi().showAlert (UiServices::AlertKind::warning, "Error loading .vstpreset file", file.getFileName() + ": The file could not be read");
        return;
    }

    juce::MemoryBlock data;
    juce::String error;
    VstPresetFile preset;

    if (readWholeFile (file, data, error) && (data.isEmpty() || preset.read (data.getData(), data.getSize())))
    {
        // A preset of another plug-in, or an empty file, is no error: the
        // plug-in's reader leaves the plug-in as it was.
        if (! data.isEmpty())
        {
            MyVst3PresetLoader loader (data);
            instance->getExtensions (loader);
        }
        return;
    }

    root.getUi().showAlert (UiServices::AlertKind::warning, "Error loading .vstpreset file", file.getFileName() + ": " + (error.isNotEmpty() ? error : preset.error));
}
