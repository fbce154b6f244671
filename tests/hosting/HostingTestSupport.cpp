/*
 * Builds plug-in descriptions, reads and writes the stored plug-in list on disk, and turns menus
 * into lines of text that tests can compare. The list helpers open the same file with the same
 * options, so what one writes the other can parse. The fixture's manager is made on the first call
 * to manager() and kept until releaseManager(), which a test may also call midway to start again
 * from what is on disk.
 */
#include "HostingTestSupport.h"

#include "common/TestMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
juce::PropertiesFile::Options listFileOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns off the timed save, so the file is written by an explicit save() and
    // no timer is needed.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

juce::PluginDescription makeType (const juce::String& name,
                                  const juce::String& format,
                                  const juce::String& manufacturer,
                                  bool isInstrument,
                                  const juce::String& descriptiveName,
                                  const juce::String& file,
                                  const juce::String& category)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = descriptiveName.isEmpty() ? name : descriptiveName;
    d.pluginFormatName = format;
    d.manufacturerName = manufacturer;
    d.isInstrument = isInstrument;
    d.category = isInstrument ? "Synth" : category;
    // With no file given, "Echo" becomes /opt/plugins/Echo.so for "VST" and /opt/plugins/Echo.vst3
    // for any other format.
    d.fileOrIdentifier = file.isEmpty() ? "/opt/plugins/" + name + (format == "VST" ? ".so" : ".vst3") : file;
    // Derived from name and format alone: one name in two formats hashes different text, while two
    // files of the same name and format share an id.
    d.uniqueId = (name + format).hashCode();
    d.numInputChannels = isInstrument ? 0 : 2;
    d.numOutputChannels = 2;
    return d;
}

void writeStoredList (const ScopedTestFolders& folders, const juce::XmlElement& knownPlugins)
{
    juce::PropertiesFile file (folders.getSettingsFolder().getChildFile ("PluginList.xml"), listFileOptions());
    file.setValue ("pluginList", &knownPlugins);
    // A failed assertion returns from this helper only; the calling test runs on, marked as
    // failed.
    ASSERT_TRUE (file.save());
}

std::unique_ptr<juce::XmlElement> readStoredList (const ScopedTestFolders& folders)
{
    auto path = folders.getSettingsFolder().getChildFile ("PluginList.xml");

    if (! path.existsAsFile())
        return nullptr;

    juce::PropertiesFile file (path, listFileOptions());
    return file.getXmlValue ("pluginList");
}

juce::StringArray storedNames (const juce::XmlElement& knownPlugins)
{
    juce::StringArray names;

    for (auto* child : knownPlugins.getChildIterator())
    {
        if (child->hasTagName ("PLUGIN"))
            names.add (child->getStringAttribute ("name"));
        else if (child->hasTagName ("BLACKLISTED"))
            names.add ("blacklisted:" + child->getStringAttribute ("id"));
    }

    return names;
}

juce::StringArray flattenMenu (const juce::PopupMenu& menu, const juce::String& path)
{
    juce::StringArray lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        auto off = juce::String (item.isEnabled ? "" : " (off)");

        if (item.isSeparator)
        {
            lines.add (path + "---");
        }
        else if (item.subMenu != nullptr)
        {
            lines.add (path + item.text + "/" + off);
            // The title joins the path, so item 7 "Echo" in "Delay" reads "Delay/Echo #7". A
            // disabled sub-menu's " (off)" stays on its own line and is not passed down.
            lines.addArray (flattenMenu (*item.subMenu, path + item.text + "/"));
        }
        else
        {
            lines.add (path + item.text + " #" + juce::String (item.itemID) + off);
        }
    }

    return lines;
}

PluginManager& HostingTest::manager()
{
    if (holder == nullptr)
    {
        // The settings must exist first, since the manager is made from them, and the built-ins
        // are registered with the finished manager.
        settings.emplace();
        holder = PluginManager::shareFor (**settings);
        builtIns = std::make_unique<PluginManager::ScopedBuiltIns> (*holder, builtInFormat);
    }

    return *holder;
}

void HostingTest::releaseManager()
{
    // Reverse order of creation: the built-ins were given a reference to the manager, and the
    // manager one to the settings.
    builtIns.reset();
    holder.reset();
    settings.reset();
}

void HostingTest::addKnownTypes (std::initializer_list<juce::PluginDescription> types)
{
    for (auto& type : types)
        manager().knownList.addType (type);

    // The list announces changes asynchronously, so listeners react only once messages are
    // dispatched.
    pumpMessages();
}

juce::StringArray flattenMenu (const MenuModel& menu)
{
    return flattenMenu (toPopupMenu (menu));
}
