#include "hosting/Lv2PluginFormat.h"

#include <lilv/lilv.h>

namespace
{
constexpr const char* manifestName = "manifest.ttl";

// The folders the framework's world reads by itself when it is made.
const char* const frameworkDefaultFolders[] = { "~/.lv2", "/usr/lib/lv2", "/usr/local/lib/lv2" };

bool isBundle (const juce::File& folder)
{
    return folder.isDirectory() && folder.getChildFile (manifestName).existsAsFile();
}

juce::String folderKey (const juce::File& folder)
{
    return folder.getFullPathName();
}

// The plug-ins a bundle's manifest declares, read by a world of its own that
// sees only that manifest (no plug-in data, no library).
juce::StringArray readPluginUris (const juce::File& bundle)
{
    juce::StringArray uris;
    auto* world = lilv_world_new();

    if (world == nullptr)
        return uris;

    const auto path = juce::File::addTrailingSeparator (bundle.getFullPathName());
    auto* bundleUri = lilv_new_file_uri (world, nullptr, path.toRawUTF8());

    if (bundleUri != nullptr)
    {
        lilv_world_load_bundle (world, bundleUri);
        const auto* plugins = lilv_world_get_all_plugins (world);

        LILV_FOREACH (plugins, i, plugins)
            uris.add (juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i)))));

        lilv_node_free (bundleUri);
    }

    lilv_world_free (world);
    uris.sort (false);
    return uris;
}

// What a listing is compared with: the newest time of the bundle's folder and
// the files directly in it (a package update replaces the library and the
// data files inside the folder).
juce::Time getBundleTime (const juce::File& bundle)
{
    auto newest = bundle.getLastModificationTime();

    for (const auto& file : bundle.findChildFiles (juce::File::findFiles, false))
        newest = juce::jmax (newest, file.getLastModificationTime());

    return newest;
}
} // namespace

Lv2PluginFormat::Lv2PluginFormat() = default;
Lv2PluginFormat::~Lv2PluginFormat() = default;

juce::FileSearchPath Lv2PluginFormat::getSearchPathFromEnvironment()
{
    juce::FileSearchPath path;
    const auto variable = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}).trim();

    if (variable.isNotEmpty())
    {
        for (const auto& folder : juce::StringArray::fromTokens (variable, ":", {}))
            if (folder.trim().isNotEmpty() && (juce::File::isAbsolutePath (folder.trim()) || folder.trim().startsWithChar ('~')))
                path.addIfNotAlreadyThere (juce::File (folder.trim()));

        return path;
    }

    for (auto* folder : { "~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2" })
        path.add (juce::File (folder));

    return path;
}

juce::FileSearchPath Lv2PluginFormat::getDefaultLocationsToSearch()
{
    return getSearchPathFromEnvironment();
}

void Lv2PluginFormat::setExtraFolders (std::function<juce::FileSearchPath()> source)
{
    extraFolders = std::move (source);
}

juce::File Lv2PluginFormat::findBundleFor (const juce::File& path)
{
    if (isBundle (path))
        return path;

    if (path.existsAsFile() && isBundle (path.getParentDirectory()))
        return path.getParentDirectory();

    return {};
}

juce::StringArray Lv2PluginFormat::getPluginUrisInBundle (const juce::File& bundle)
{
    if (! isBundle (bundle))
        return {};

    auto uris = readPluginUris (bundle);

    for (const auto& uri : uris)
        bundleOfUri[uri] = bundle;

    return uris;
}

juce::StringArray Lv2PluginFormat::indexFolder (const juce::File& folder)
{
    if (isBundle (folder))
        return getPluginUrisInBundle (folder);

    juce::StringArray uris;
    auto children = folder.findChildFiles (juce::File::findDirectories, false);
    children.sort();

    for (const auto& child : children)
        uris.addArray (getPluginUrisInBundle (child));

    return uris;
}

void Lv2PluginFormat::indexAllFolders()
{
    auto folders = getSearchPathFromEnvironment();

    if (extraFolders != nullptr)
    {
        const auto extra = extraFolders();

        for (int i = 0; i < extra.getNumPaths(); ++i)
            folders.addIfNotAlreadyThere (extra[i]);
    }

    const auto now = juce::Time::getMillisecondCounter();

    if (folders.toString() == lastIndexedFolders && now - lastIndexTime < 1000)
        return;

    lastIndexedFolders = folders.toString();
    lastIndexTime = now;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        indexFolder (folders[i]);
}

juce::File Lv2PluginFormat::getBundleOf (const juce::String& uri)
{
    auto found = bundleOfUri.find (uri);

    if (found == bundleOfUri.end())
    {
        indexAllFolders();
        found = bundleOfUri.find (uri);
    }

    return found != bundleOfUri.end() ? found->second : juce::File();
}

juce::AudioPluginFormat& Lv2PluginFormat::getFramework()
{
    if (framework == nullptr)
    {
        framework = std::make_unique<juce::LV2PluginFormat>();

        for (auto* folder : frameworkDefaultFolders)
            foldersInFramework.insert (folderKey (juce::File (folder)));

        // The framework's world reads its folders before the LV2 core
        // and extension descriptions it carries, so it knows no plug-in class below
        // "Plugin" (no instrument is one) until it reads a folder again;
        // reading none does it.
        framework->searchPathsForPlugins (juce::FileSearchPath(), false);
    }

    return *framework;
}

void Lv2PluginFormat::loadIntoFramework (const juce::String& uri)
{
    auto& world = getFramework();
    const auto bundle = getBundleOf (uri);

    if (bundle == juce::File())
        return;

    // The world reads folders of bundles; a bundle's folder is read as a
    // whole once.
    const auto folder = bundle.getParentDirectory();

    if (foldersInFramework.insert (folderKey (folder)).second)
        world.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false);
}

//==============================================================================
void Lv2PluginFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& uri)
{
    if (! fileMightContainThisPluginType (uri))
        return;

    loadIntoFramework (uri);
    const auto before = results.size();
    getFramework().findAllTypesForFile (results, uri);

    if (const auto bundle = getBundleOf (uri); bundle != juce::File())
        for (int i = before; i < results.size(); ++i)
            results[i]->lastFileModTime = getBundleTime (bundle);
}

bool Lv2PluginFormat::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    // A URI with a scheme ("http:", "urn:"...); a path is no identifier.
    const auto colon = fileOrIdentifier.indexOfChar (':');
    return colon > 0 && ! fileOrIdentifier.startsWithChar ('/')
           && fileOrIdentifier.substring (0, colon).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}

juce::String Lv2PluginFormat::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    return fileOrIdentifier;
}

bool Lv2PluginFormat::pluginNeedsRescanning (const juce::PluginDescription& description)
{
    const auto bundle = getBundleOf (description.fileOrIdentifier);
    return bundle == juce::File() || getBundleTime (bundle) != description.lastFileModTime;
}

bool Lv2PluginFormat::doesPluginStillExist (const juce::PluginDescription& description)
{
    const auto bundle = getBundleOf (description.fileOrIdentifier);
    return bundle != juce::File() && getPluginUrisInBundle (bundle).contains (description.fileOrIdentifier);
}

juce::StringArray Lv2PluginFormat::searchPathsForPlugins (const juce::FileSearchPath& folders, bool, bool)
{
    juce::StringArray uris;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        uris.addArray (indexFolder (folders[i]));

    uris.removeDuplicates (false);
    return uris;
}

void Lv2PluginFormat::createPluginInstance (const juce::PluginDescription& description,
                                           double initialSampleRate,
                                           int initialBufferSize,
                                           PluginCreationCallback callback)
{
    loadIntoFramework (description.fileOrIdentifier);

    juce::String error;
    auto instance = getFramework().createInstanceFromDescription (description, initialSampleRate, initialBufferSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "The LV2 plug-in " + description.fileOrIdentifier + " could not be made";

    callback (std::move (instance), error);
}
