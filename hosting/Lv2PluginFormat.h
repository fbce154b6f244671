#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

struct LilvWorldImpl;

// LV2 plug-ins through the framework's LV2 hosting, with what that hosting
// leaves out for a host that scans in another process and keeps a list:
//  - Folders: the folders of LV2_PATH when it is set (":"-separated, as every
//    LV2 host reads it), else "~/.lv2", "/usr/local/lib/lv2" and
//    "/usr/lib/lv2".
//  - Bundles are listed by reading their manifests once, within limits
//    (hosting/TurtleReader.h: the framework's own Turtle reader; a manifest
//    that is no regular file, is too long or declares too many plug-ins is
//    refused): no library of a bundle runs for its listing, and no manifest
//    can hang or crash it.
//  - The framework's world reads no folder and runs no dynamic manifest
//    (platform/Lv2Worlds.h); it is given, one by one, the bundles of the
//    plug-ins made: the plug-in's own and those that name it (its presets,
//    an editor of its own). Nor does it read a file of theirs itself: each
//    Turtle file it would read (the manifests, the plug-in's data files,
//    later a preset's file) is read here once, within the same limits as a
//    listing, and given to it written anew from the statements read
//    (Turtle::write). A plug-in whose bundle or data file is refused is not
//    made, with the reason; a bundle naming it that is refused is left out.
//  - A search returns the plug-ins of the bundles in the folders asked for
//    (each folder holds bundles, as LV2_PATH's folders do; a folder that is
//    itself a bundle counts too), not every plug-in the format ever saw.
//  - A plug-in is named by its URI (the framework's identifier); the bundle
//    it comes from tells whether it still exists and whether its listing is
//    up to date (see getBundleTime).
//  - Listing is the scanner's: it records what each bundle's listing found
//    (recordListing, in the file PluginScanProtocol names). Making a plug-in
//    the format has not listed itself, the host reads the manifests of the
//    bundles recorded for it alone; only a plug-in the record does not know
//    (a list made before there was one) is looked for in every folder.
//  - The framework's world (with its temporary folder of the LV2 core
//    and extension descriptions) is made when a plug-in is first examined or
//    made, so a process that never hosts LV2 pays nothing for it.
//
// Message thread, as the framework's formats are.
class Lv2PluginFormat : public juce::AudioPluginFormat
{
public:
    Lv2PluginFormat();
    ~Lv2PluginFormat() override;

    juce::String getName() const override;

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

    // The bundles in the folders (a folder that is itself a bundle, or the
    // bundles directly inside it), sorted by path.
    static juce::Array<juce::File> findBundles (const juce::FileSearchPath& folders);

    // The limits a bundle's listing is read within.
    static constexpr juce::int64 maxManifestBytes = 4 * 1024 * 1024;
    static constexpr int maxPluginsPerBundle = 1000;
    // The limit on every other Turtle file of a bundle the framework's world
    // is given (data files, presets: the largest of Debian's preset files
    // holds 4.5 MB).
    static constexpr juce::int64 maxTurtleFileBytes = 16 * 1024 * 1024;

    // Lists a bundle: the URIs of the plug-ins it declares, sorted by text,
    // learnt as its plug-ins. Nothing, with refusal set, when its manifest
    // is refused (then nothing of the bundle is learnt).
    juce::StringArray listBundle (const juce::File& bundle, juce::String& refusal);

    // The bundle of a plug-in this format has seen in its folders, or that
    // the bundle record names; nothing when it has not.
    juce::File getBundleOf (const juce::String& uri);

    // Where the scanner's record of bundles is (by default the one in the
    // settings folder).
    void setBundleRecord (const juce::File& file);
    // Records what the listing of the bundle found, in place of what the
    // record held of it: the scanner does, after each listing.
    void recordListing (const juce::File& bundle);
    // The bundles whose manifests this format has read.
    const std::set<juce::File>& getManifestsRead() const { return manifestsRead; }
    // What the framework's world is given for the Turtle file at the URI:
    // the file read once within the limits (maxTurtleFileBytes), every state
    // in it checked as a state is (Lv2StateCheck::checkStatesWithin), and
    // written anew; nothing, with error set to why, when it is refused.
    static std::optional<std::string> readFileForFramework (const std::string& fileUri, std::string& error);
    // The files read for the framework's world (manifests, data files,
    // presets), each once.
    const std::set<juce::File>& getFilesGivenToFramework() const { return *filesGivenToFramework; }

    // What a listing is compared with: the newest time of the bundle's
    // folder, of every folder inside it and of the files directly in it. A
    // package manager renames each new file into place (keeping the file's
    // own, older date), which changes the time of the folder it lands in.
    static juce::Time getBundleTime (const juce::File& bundle);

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

    // Lists the bundles of the folder (and the folder itself when it is a
    // bundle); the URIs found, sorted.
    juce::StringArray indexFolder (const juce::File& folder);
    // Reads every folder (defaults and extra ones) again; at most once a
    // second for the same folders, so a patch full of missing plug-ins does
    // not read them for each one.
    void indexAllFolders();
    // Lists the bundles the record names for the plug-in; whether one of
    // them declares it.
    bool findInRecord (const juce::String& uri);
    juce::AudioPluginFormat& getFramework();
    // Gives the framework's world the bundles of the plug-in (its own, and
    // those that name it), each once, and the files it reads for the
    // plug-in; false, with error set, when the plug-in is not to be made.
    bool loadIntoFramework (const juce::String& uri, juce::String& error);

    std::unique_ptr<juce::AudioPluginFormat> framework;
    LilvWorldImpl* frameworkWorld = nullptr;
    std::map<juce::String, juce::File> bundleOfUri;
    // For each plug-in named in another bundle's manifest, those bundles.
    std::map<juce::String, std::set<juce::File>> bundlesNaming;
    // What each bundle listed here declares and names.
    std::map<juce::File, std::pair<juce::StringArray, juce::StringArray>> listings;
    std::set<juce::File> manifestsRead;
    juce::File bundleRecord;
    std::set<juce::File> bundlesInFramework;
    std::map<juce::File, juce::String> refusedBundles;
    std::shared_ptr<std::set<juce::File>> filesGivenToFramework = std::make_shared<std::set<juce::File>>();
    std::function<juce::FileSearchPath()> extraFolders;
    juce::String lastIndexedFolders;
    juce::uint32 lastIndexTime = 0;

    JUCE_DECLARE_NON_COPYABLE (Lv2PluginFormat)
};
