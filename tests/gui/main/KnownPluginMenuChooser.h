#pragma once

#include "hosting/PluginChooser.h"
#include "hosting/PluginManager.h"

// A chooser the strip tests can answer through scripted menus: the known
// plug-ins of the kind as one menu (through UiServices), in the plug-in
// manager's display order.
class KnownPluginMenuChooser final : public PluginChooser
{
public:
    void launch (Kind kind, juce::Rectangle<int> area, PickCallback onPick) override;

    // The menu for a kind, and the plug-in its result stands for (null for
    // 0 or an id of no plug-in).
    juce::PopupMenu createMenu (Kind kind) const;
    const juce::PluginDescription* getChosenType (int menuId) const;

    // Whether a kind lists a plug-in.
    static bool admits (Kind kind, const juce::PluginDescription& type);

private:
    juce::SharedResourcePointer<UserSettings> settings;
    const std::shared_ptr<PluginManager> pluginManager = PluginManager::shareFor (*settings);
};
