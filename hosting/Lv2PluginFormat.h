#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

// LV2 plug-ins through the framework's LV2 hosting, with what that hosting
// leaves out for a host that scans in another process and keeps a list:
//  - Folders: the folders of LV2_PATH when it is set (":"-separated, as every
//    LV2 host reads it), else "~/.lv2", "/usr/local/lib/lv2" and
//    "/usr/lib/lv2". The framework's own world knows only its fixed
//    defaults and the folders it was last asked to search, so a plug-in from
//    any other folder is loaded into it from that folder before it is made.
//  - A search returns the plug-ins of the bundles in the folders asked for
//    (each folder holds bundles, as LV2_PATH's folders do; a folder that is
//    itself a bundle counts too), not every plug-in the world ever saw.
//  - A plug-in is named by its URI (the framework's identifier); the bundle
//    it comes from tells whether it still exists and whether its listing is
//    up to date (the bundle's folder time against the listing's).
//  - The framework's world (with its temporary folder of the LV2 core
//    and extension descriptions) is made when a plug-in is first examined or made, so a
//    process that never hosts LV2 pays nothing for it.
//
// Message thread, as the framework's formats are.
class Lv2PluginFormat : public juce::AudioPluginFormat
{
public:
    Lv2PluginFormat();
    ~Lv2PluginFormat() override;

    static juce::String getFormatName() { return "LV2"; }
    juce::String getName() const override { return getFormatName(); }

    // The folders plug-ins are looked for in when nothing else says: the
    // folders of LV2_PATH, else the platform's defaults.
    static juce::FileSearchPath getSearchPathFromEnvironment();

    // Where folders beyond the defaults come from, whose plug-ins this format
    // can make too (the folders the user last scanned for LV2); asked again
    // whenever a plug-in is not found in the folders known so far, since a
    // scan may have added one since.
    void setExtraFolders (std::function<juce::FileSearchPath()> source);

    // The bundle a path names: the path itself when it is a bundle (a folder
    // with a "manifest.ttl"), the folder that holds it when that is one;
    // otherwise nothing.
    static juce::File findBundleFor (const juce::File& path);

    // The URIs of the plug-ins a bundle declares, in its manifest's order
    // sorted by text.
    juce::StringArray getPluginUrisInBundle (const juce::File& bundle);

    // The bundle of a plug-in this format has seen in its folders; nothing
    // when it has not.
    juce::File getBundleOf (const juce::String& uri);

    //==========================================================================
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override;
    bool doesPluginStillExist (const juce::PluginDescription&) override;
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool allowAsync = false) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription&, double initialSampleRate, int initialBufferSize, PluginCreationCallback) override;

    // Learns the bundles of the folder (and the folder itself when it is a
    // bundle); the URIs found, sorted.
    juce::StringArray indexFolder (const juce::File& folder);
    // Reads every folder (defaults and extra ones) again; at most once a
    // second for the same folders, so a patch full of missing plug-ins does
    // not read them for each one.
    void indexAllFolders();
    juce::AudioPluginFormat& getFramework();
    // Makes the framework's world know the plug-in (loading the folder of
    // its bundle when the world has not seen that folder).
    void loadIntoFramework (const juce::String& uri);

    std::unique_ptr<juce::AudioPluginFormat> framework;
    std::map<juce::String, juce::File> bundleOfUri;
    std::set<juce::String> foldersInFramework;
    std::function<juce::FileSearchPath()> extraFolders;
    juce::String lastIndexedFolders;
    juce::uint32 lastIndexTime = 0;

    JUCE_DECLARE_NON_COPYABLE (Lv2PluginFormat)
};
