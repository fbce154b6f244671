#pragma once

#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "common/TestFolders.h"
#include "hosting/PluginManager.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace juce
{
// Readable failures for comparisons of string lists.
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ " << strings.joinIntoString ("\", \"").quoted() << " }";
}
} // namespace juce

// A description as a scan would store it.
juce::PluginDescription makeType (const juce::String& name,
                                  const juce::String& format = "VST3",
                                  const juce::String& manufacturer = "Acme Audio",
                                  bool isInstrument = false,
                                  const juce::String& descriptiveName = {},
                                  const juce::String& file = {},
                                  const juce::String& category = "Effect");

// Writes the known-plug-in list file "PluginList.xml" of the settings folder
// with the given "pluginList" element, as the properties file stores it.
void writeStoredList (const ScopedTestFolders& folders, const juce::XmlElement& knownPlugins);

// Reads "pluginList" back from the file on disk (not from memory); null when
// the file or the key is missing.
std::unique_ptr<juce::XmlElement> readStoredList (const ScopedTestFolders& folders);

// The "name" attributes of the "PLUGIN" children, and the "id" attributes of
// the "BLACKLISTED" children prefixed with "blacklisted:".
juce::StringArray storedNames (const juce::XmlElement& knownPlugins);

// One line per menu item, with the path of sub-menu titles:
// "Sub/Item #id", a trailing " (off)" for disabled items and "---" for
// separators. Sub-menus show as "Sub/" lines before their items.
juce::StringArray flattenMenu (const juce::PopupMenu& menu, const juce::String& path = {});
// The same for a menu built as data, as it is shown.
juce::StringArray flattenMenu (const MenuModel& menu);

// Fresh settings, data and program folders and scripted UI services for
// each test; the plug-in manager is created on demand and handed the
// built-ins as a program's composition root hands them.
class HostingTest : public testing::Test
{
protected:
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    const BuiltinCatalogue catalogue = makeBuiltinCatalogue();
    InternalPluginFormat builtInFormat{catalogue};
    // The process's settings, held with the manager only: a manager made
    // again reads them again.
    std::optional<juce::SharedResourcePointer<UserSettings>> settings;
    std::shared_ptr<PluginManager> holder;
    std::unique_ptr<PluginManager::ScopedBuiltIns> builtIns;

    PluginManager& manager();
    void releaseManager();

    // Adds types to the known list and lets the manager react (store,
    // re-merge, rebuild its views).
    void addKnownTypes (std::initializer_list<juce::PluginDescription> types);

    void TearDown() override { releaseManager(); }
};
