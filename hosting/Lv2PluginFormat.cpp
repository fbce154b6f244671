/*
 * Finds LV2 bundles in folders, learns from their manifests which plug-ins they declare or name,
 * and hands the needed ones to JUCE's own LV2 format, which describes the plug-ins and makes the
 * instances. Reading a manifest through listBundle fills the maps from URI to bundle. getBundleOf
 * answers from those maps, then from the record on disk, and indexes the folders last.
 * loadIntoFramework then loads the plug-in's bundle, and those that name it, into the framework's
 * lilv world, so it has to succeed before the framework is asked about a URI. Turtle files read
 * here pass through readTurtleFile and its limits.
 */
#include "hosting/Lv2PluginFormat.h"

#include "hosting/Lv2StateCheck.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginScanProtocol.h"
#include "hosting/TurtleReader.h"
#include "platform/Lv2Worlds.h"
#include "platform/PlatformFolders.h"
#include "platform/PlatformPaths.h"

#include <lilv/lilv.h>
#include <serd/serd.h>

#include <cstring>
#include <optional>

namespace
{
constexpr const char* manifestName = "manifest.ttl";
const std::string lv2Plugin = "http://lv2plug.in/ns/lv2core#Plugin";
const std::string lv2AppliesTo = "http://lv2plug.in/ns/lv2core#appliesTo";
const std::string uiUi = "http://lv2plug.in/ns/extensions/ui#ui";

// Only the presence of a manifest is tested, not its content: readManifest may still refuse the
// folder.
bool isBundle (const juce::File& folder)
{
    return folder.isDirectory() && folder.getChildFile (manifestName).existsAsFile();
}

// What a bundle's manifest says of plug-ins: those it declares, and those
// it names from elsewhere (presets that apply to them, editors for them).
struct Manifest
{
    // URIs the manifest types as lv2:Plugin, each once and sorted.
    juce::StringArray plugins;
    // May repeat URIs from plugins: a bundle that declares a plug-in together with its editor
    // lists it in both.
    juce::StringArray named;
};

// A Turtle file of a bundle, read once within the limits: nothing, with
// refusal set, when it is no regular file (a pipe or a device would never
// end), is too long, is no UTF-8 text or breaks a limit of the reading.
std::optional<Turtle::Document> readTurtleFile (const juce::File& file, juce::int64 maxBytes, const std::string& base, juce::String& refusal)
{
    if (! PlatformPaths::isRegularFile (file))
    {
        refusal = "is no regular file";
        return std::nullopt;
    }

    // Checked before loading, so a huge file is turned away without being brought into memory.
    if (file.getSize() > maxBytes)
    {
        refusal = "is longer than " + juce::String (maxBytes) + " bytes";
        return std::nullopt;
    }

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
    {
        refusal = "cannot be read";
        return std::nullopt;
    }

    const auto* text = static_cast<const char*> (bytes.getData());

    // The UTF-8 check ends at the first NUL, so without the search for one the bytes after it
    // would go unchecked.
    if (std::memchr (text, 0, bytes.getSize()) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) bytes.getSize()))
    {
        refusal = "is not text";
        return std::nullopt;
    }

    // The first and last limits follow the caller's: a maxBytes of 1000 gives 1000 and 8000. The
    // two between are the same for both kinds of file.
    const Turtle::Limits limits{(std::size_t) maxBytes, 16, 2000000, 8 * (std::size_t) maxBytes};
    std::string error;
    auto document = Turtle::read ({text, bytes.getSize()}, limits, {}, error, base);

    if (! document.has_value())
        refusal = "is no Turtle text the program reads: " + juce::String::fromUTF8 (error.c_str());

    return document;
}

std::optional<Manifest> readManifest (const juce::File& bundle, juce::String& refusal)
{
    // IRIs relative to the manifest stand for files of the bundle.
    const auto file = bundle.getChildFile (manifestName);
    const auto base = juce::URL (file).toString (false).toStdString();
    const auto document = readTurtleFile (file, Lv2PluginFormat::maxManifestBytes, base, refusal);

    if (! document.has_value())
    {
        // Refusals are worded as the end of a sentence, so each caller can put its subject in
        // front: "is not text" becomes "its manifest is not text".
        refusal = "its manifest " + refusal;
        return std::nullopt;
    }

    const auto textOf = [] (const std::string& iri)
    { return juce::String::fromUTF8 (iri.c_str()); };

    Manifest manifest;
    using Kind = Turtle::Term::Kind;

    for (const auto& statement : document->statements)
    {
        // A blank node has no name by which a plug-in could be asked for later.
        if (statement.subject.kind != Kind::iri)
            continue;

        for (const auto& property : statement.properties)
        {
            const auto& object = property.object;

            if (object.kind != Kind::iri)
                continue;

            // Which side names the plug-in depends on the predicate: a preset is the subject and
            // its plug-in the object of appliesTo, while a plug-in is itself the subject of ui and
            // its editor the object. So "P ui:ui E" and "X lv2:appliesTo P" both add P to named.
            if (property.predicate == std::string (Turtle::Names::rdf) + "type" && object.text == lv2Plugin)
                manifest.plugins.addIfNotAlreadyThere (textOf (statement.subject.text));
            else if (property.predicate == lv2AppliesTo)
                manifest.named.addIfNotAlreadyThere (textOf (object.text));
            else if (property.predicate == uiUi)
                manifest.named.addIfNotAlreadyThere (textOf (statement.subject.text));
        }
    }

    // Counted after repeats are dropped. A manifest over the limit is refused whole, not cut to
    // its first plug-ins.
    if (manifest.plugins.size() > Lv2PluginFormat::maxPluginsPerBundle)
    {
        refusal = "it declares more than " + juce::String (Lv2PluginFormat::maxPluginsPerBundle) + " plug-ins";
        return std::nullopt;
    }

    // Sorted with case respected, so the list does not depend on the order of the manifest's
    // statements.
    manifest.plugins.sort (false);
    return manifest;
}
} // namespace

// Only the record's path is set here: the file is read when a URI has to be looked up, and the
// framework is made on its first use by getFramework.
Lv2PluginFormat::Lv2PluginFormat()
    : bundleRecord (PluginScanProtocol::getLv2BundlesFile (PlatformFolders::getSettingsFolder()))
{
}
Lv2PluginFormat::~Lv2PluginFormat() = default;

juce::String Lv2PluginFormat::getName() const
{
    return PluginFormats::lv2().name;
}

// LV2_PATH replaces the usual folders, it does not add to them.
juce::FileSearchPath Lv2PluginFormat::getSearchPathFromEnvironment()
{
    juce::FileSearchPath path;
    const auto variable = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}).trim();

    if (variable.isNotEmpty())
    {
        // Empty and relative entries are skipped, since a relative one would depend on the working
        // directory: "lv2:/opt/lv2::~/mine" leaves /opt/lv2 and ~/mine.
        for (const auto& folder : juce::StringArray::fromTokens (variable, ":", {}))
            if (folder.trim().isNotEmpty() && (juce::File::isAbsolutePath (folder.trim()) || folder.trim().startsWithChar ('~')))
                path.addIfNotAlreadyThere (juce::File (folder.trim()));

        // Returned even when no entry was usable: a variable that is set never falls back to the
        // usual folders.
        return path;
    }

    for (auto* folder : {"~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2"})
        path.add (juce::File (folder));

    return path;
}

juce::FileSearchPath Lv2PluginFormat::getDefaultLocationsToSearch()
{
    return getSearchPathFromEnvironment();
}

// The source is asked anew at each indexAllFolders, so changed folders count from the next call
// on. An empty function means no extra folders.
void Lv2PluginFormat::setExtraFolders (std::function<juce::FileSearchPath()> source)
{
    extraFolders = std::move (source);
}

// Takes the bundle's folder or a file directly inside it. A file deeper down gives an empty File,
// as does anything else.
juce::File Lv2PluginFormat::findBundleFor (const juce::File& path)
{
    if (isBundle (path))
        return path;

    if (path.existsAsFile() && isBundle (path.getParentDirectory()))
        return path.getParentDirectory();

    return {};
}

juce::Array<juce::File> Lv2PluginFormat::findBundles (const juce::FileSearchPath& folders)
{
    juce::Array<juce::File> bundles;

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        // A search folder may itself be a bundle; it is then taken alone and its subfolders are
        // not looked at. Otherwise only its direct children are tried.
        if (isBundle (folders[i]))
        {
            bundles.addIfNotAlreadyThere (folders[i]);
            continue;
        }

        for (const auto& child : folders[i].findChildFiles (juce::File::findDirectories, false))
            if (isBundle (child))
                bundles.addIfNotAlreadyThere (child);
    }

    bundles.sort();
    return bundles;
}

juce::StringArray Lv2PluginFormat::listBundle (const juce::File& bundle, juce::String& refusal)
{
    refusal.clear();

    if (! isBundle (bundle))
        return {};

    // Noted before the reading, so findInRecord does not try a refused manifest again.
    manifestsRead.insert (bundle);
    // The old listing goes first: after a refusal none is left, and recordListing then drops the
    // bundle's lines from the record.
    listings.erase (bundle);
    const auto manifest = readManifest (bundle, refusal);

    if (! manifest.has_value())
        return {};

    listings[bundle] = {manifest->plugins, manifest->named};

    // Where two bundles declare the same URI, the one listed last holds it. Entries are not
    // removed when a manifest stops declaring a URI, so doesPluginStillExist reads the manifest
    // again.
    for (const auto& uri : manifest->plugins)
        bundleOfUri[uri] = bundle;

    for (const auto& uri : manifest->named)
        bundlesNaming[uri].insert (bundle);

    return manifest->plugins;
}

juce::StringArray Lv2PluginFormat::indexFolder (const juce::File& folder)
{
    juce::StringArray uris;

    for (const auto& bundle : findBundles (juce::FileSearchPath (folder.getFullPathName())))
    {
        juce::String refusal;
        // The refusal is dropped: a refused bundle adds no URIs, and the others are still listed.
        uris.addArray (listBundle (bundle, refusal));
    }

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

    // Spares a run of lookups for unknown URIs from reading every manifest each time. With the
    // same folders, an index at 5000 ms still serves a call at 5900, while one at 6000 reads them
    // again.
    if (folders.toString() == lastIndexedFolders && now - lastIndexTime < 1000)
        return;

    lastIndexedFolders = folders.toString();
    lastIndexTime = now;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        indexFolder (folders[i]);
}

namespace
{
// The record's lines: the kind ("plugin" or "names"), the plug-in's URI and
// the bundle's path, separated by tabs. A record longer than this is no
// record the scanner wrote.
constexpr juce::int64 maxRecordBytes = 64 * 1024 * 1024;

// A record that is missing, no regular file or too long reads as empty, so lookups go on to the
// folders.
juce::StringArray recordLines (const juce::File& record)
{
    juce::StringArray lines;

    if (PlatformPaths::isRegularFile (record) && record.getSize() <= maxRecordBytes)
        record.readLines (lines);

    lines.removeEmptyStrings();
    return lines;
}
} // namespace

void Lv2PluginFormat::setBundleRecord (const juce::File& file)
{
    bundleRecord = file;
}

void Lv2PluginFormat::recordListing (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();

    // A path that would break the record's lines is left out of it: its
    // plug-ins are then looked for in every folder.
    if (path.containsAnyOf ("\t\r\n"))
        return;

    juce::StringArray lines;

    // Keeps the other bundles' lines and drops all of this one's, whichever kind they are; the
    // path is what follows the last tab.
    for (const auto& line : recordLines (bundleRecord))
        if (line.fromLastOccurrenceOf ("\t", false, false) != path)
            lines.add (line);

    // Without a listing nothing is added, which takes the bundle out of the record.
    if (const auto listing = listings.find (bundle); listing != listings.end())
    {
        for (const auto& uri : listing->second.first)
            lines.add ("plugin\t" + uri + "\t" + path);

        for (const auto& uri : listing->second.second)
            lines.add ("names\t" + uri + "\t" + path);
    }

    // Written beside the record and then put in its place, so a failed write leaves the old record
    // as it was.
    juce::TemporaryFile replacement (bundleRecord);

    if (replacement.getFile().replaceWithText (lines.joinIntoString ("\n") + "\n"))
        replacement.overwriteTargetFileWithTemporary();
}

// The record is only a hint where to look: the manifests it points to are read, and they decide.
// False means none of them declares the URI, and the caller then indexes the folders.
bool Lv2PluginFormat::findInRecord (const juce::String& uri)
{
    juce::Array<juce::File> declaring, naming;

    for (const auto& line : recordLines (bundleRecord))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});

        // Lines without exactly three fields, for another URI or with a relative path are passed
        // over.
        if (fields.size() != 3 || fields[1] != uri || ! juce::File::isAbsolutePath (fields[2]))
            continue;

        (fields[0] == "plugin" ? declaring : naming).addIfNotAlreadyThere (juce::File (fields[2]));
    }

    juce::String refusal;

    for (const auto& bundle : declaring)
        if (! manifestsRead.count (bundle))
            listBundle (bundle, refusal);

    if (bundleOfUri.count (uri) == 0)
        return false;

    // Read only once the plug-in itself is found. This fills bundlesNaming, from which
    // loadIntoFramework takes the bundles with its presets and editors.
    for (const auto& bundle : naming)
        if (! manifestsRead.count (bundle))
            listBundle (bundle, refusal);

    return true;
}

// Goes from the cheapest source to the dearest: the maps in memory, the record, then every folder.
// An empty File means that none of them knows the URI.
juce::File Lv2PluginFormat::getBundleOf (const juce::String& uri)
{
    auto found = bundleOfUri.find (uri);

    if (found == bundleOfUri.end())
    {
        if (! findInRecord (uri))
            indexAllFolders();

        found = bundleOfUri.find (uri);
    }

    return found != bundleOfUri.end() ? found->second : juce::File();
}

// The newest time among the bundle, its subfolders at every depth and the files directly in it.
// Files in subfolders count only through their folder's time, which changes as entries come and
// go.
juce::Time Lv2PluginFormat::getBundleTime (const juce::File& bundle)
{
    auto newest = bundle.getLastModificationTime();

    for (const auto& folder : bundle.findChildFiles (juce::File::findDirectories, true))
        newest = juce::jmax (newest, folder.getLastModificationTime());

    for (const auto& file : bundle.findChildFiles (juce::File::findFiles, false))
        newest = juce::jmax (newest, file.getLastModificationTime());

    return newest;
}

namespace
{
// A file the framework's world would read (a bundle's manifest, a plug-in's
// data, a preset's file): read here once, within the limits, and handed to
// the world written anew from the statements read, its relative IRIs
// resolved against the file's URI as the world resolves them.
std::optional<std::string> readForFramework (const std::string& uri, std::string& error, std::set<juce::File>& filesRead)
{
    // Null for a URI that is no file URI, which leaves name empty and is refused below. The string
    // belongs to the caller, so it is copied before it is freed.
    auto* path = (char*) serd_file_uri_parse ((const uint8_t*) uri.c_str(), nullptr);
    const auto name = path != nullptr ? juce::String::fromUTF8 (path) : juce::String();
    serd_free (path);

    if (! juce::File::isAbsolutePath (name))
    {
        error = "names no file";
        return std::nullopt;
    }

    const juce::File file (name);
    // Noted before the reading, so refused files are in the set too.
    filesRead.insert (file);
    juce::String refusal;
    const auto document = readTurtleFile (file, Lv2PluginFormat::maxTurtleFileBytes, uri, refusal);

    if (! document.has_value())
    {
        error = refusal.toStdString();
        return std::nullopt;
    }

    std::string why;

    // One state that fails the check refuses the whole file, not just that state.
    if (! Lv2StateCheck::checkStatesWithin (*document, why))
    {
        error = "holds a state the program does not hand on: " + why;
        return std::nullopt;
    }

    return Turtle::write (*document);
}
} // namespace

// Gives the text the framework would get, but notes the file in a set of its own, so
// filesGivenToFramework stays unchanged.
std::optional<std::string> Lv2PluginFormat::readFileForFramework (const std::string& fileUri, std::string& error)
{
    std::set<juce::File> read;
    return readForFramework (fileUri, error, read);
}

juce::AudioPluginFormat& Lv2PluginFormat::getFramework()
{
    // The order matters: the world is taken right after the constructor, on the same thread, and
    // gets its file reader before the search below makes it read. frameworkWorld may stay null,
    // and its users check for that.
    if (framework == nullptr)
    {
        framework = std::make_unique<juce::LV2PluginFormat>();
        frameworkWorld = Lv2Worlds::takeWorldMadeOnThisThread();

        // The world may outlive this format (each instance made keeps it):
        // its reader holds nothing of the format but what it shares.
        if (frameworkWorld != nullptr)
            Lv2Worlds::setFileReader (frameworkWorld,
                                      [filesRead = filesGivenToFramework] (const std::string& uri, std::string& error)
                                      { return readForFramework (uri, error, *filesRead); });

        // The framework's world reads the LV2 core and extension
        // descriptions it carries after its (empty) folders, so it knows no
        // plug-in class below "Plugin" (no instrument is one) until it reads
        // its folders again; reading none does it.
        framework->searchPathsForPlugins (juce::FileSearchPath(), false);
    }

    return *framework;
}

bool Lv2PluginFormat::loadIntoFramework (const juce::String& uri, juce::String& error)
{
    // Comes first because it sets frameworkWorld, which is tested below.
    getFramework();
    const auto bundle = getBundleOf (uri);

    // Not an error here: with no known bundle or no world there is nothing to load, and the
    // framework itself answers for the URI.
    if (bundle == juce::File() || frameworkWorld == nullptr)
        return true;

    std::vector<juce::File> bundles{bundle};

    if (const auto naming = bundlesNaming.find (uri); naming != bundlesNaming.end())
        bundles.insert (bundles.end(), naming->second.begin(), naming->second.end());

    for (const auto& each : bundles)
    {
        // Each bundle is loaded once, even when it both declares and names the plug-in. A refusal
        // stays in refusedBundles, so later calls that skip the loading still report it.
        if (! bundlesInFramework.insert (each).second)
            continue;

        // A bundle's URI has to end in a slash, or names relative to it would resolve beside the
        // folder instead of inside it.
        const auto path = juce::File::addTrailingSeparator (each.getFullPathName());

        if (auto* node = lilv_new_file_uri (frameworkWorld, nullptr, path.toRawUTF8()))
        {
            std::string refusal;

            // A bundle that names the plug-in (its presets, an editor) and
            // is refused is left out; the plug-in's own is not to be made.
            if (! Lv2Worlds::loadBundle (frameworkWorld, lilv_node_as_uri (node), refusal))
                refusedBundles[each] = juce::String::fromUTF8 (refusal.c_str());

            lilv_node_free (node);
        }
    }

    if (const auto refused = refusedBundles.find (bundle); refused != refusedBundles.end())
    {
        error = "its bundle " + bundle.getFullPathName() + " is refused: " + refused->second;
        return false;
    }

    std::string refusal;

    if (! Lv2Worlds::loadPluginFiles (frameworkWorld, uri.toStdString(), refusal))
    {
        error = "a file it is described in is refused: " + juce::String::fromUTF8 (refusal.c_str());
        return false;
    }

    return true;
}

//==============================================================================
void Lv2PluginFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& uri)
{
    juce::String refusal;

    // The test of the form comes first, so a plain path does not set off a search through the
    // folders.
    if (! fileMightContainThisPluginType (uri) || ! loadIntoFramework (uri, refusal))
        return;

    // The caller's array may already hold other plug-ins; only those added from here on get this
    // bundle's time.
    const auto before = results.size();
    getFramework().findAllTypesForFile (results, uri);

    // Overwrites the time with the value pluginNeedsRescanning compares later; both must come from
    // getBundleTime, or every plug-in would seem changed.
    if (const auto bundle = getBundleOf (uri); bundle != juce::File())
        for (int i = before; i < results.size(); ++i)
            results[i]->lastFileModTime = getBundleTime (bundle);
}

bool Lv2PluginFormat::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    // A URI with a scheme ("http:", "urn:"...); a path is no identifier.
    const auto colon = fileOrIdentifier.indexOfChar (':');
    // "urn:x" passes with the scheme "urn"; ":x" has an empty scheme, and "/a:b" is a path.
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
    // Any difference counts, an older time too, as when a bundle is replaced by an earlier copy.
    return bundle == juce::File() || getBundleTime (bundle) != description.lastFileModTime;
}

bool Lv2PluginFormat::doesPluginStillExist (const juce::PluginDescription& description)
{
    const auto bundle = getBundleOf (description.fileOrIdentifier);
    juce::String refusal;
    // Reads the manifest again instead of relying on the maps, which may still hold a URI the
    // bundle no longer declares.
    return bundle != juce::File() && listBundle (bundle, refusal).contains (description.fileOrIdentifier);
}

// Both flags are ignored: the search goes as deep as findBundles does, whatever is asked.
juce::StringArray Lv2PluginFormat::searchPathsForPlugins (const juce::FileSearchPath& folders, bool, bool)
{
    juce::StringArray uris;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        uris.addArray (indexFolder (folders[i]));

    // The same URI may be declared in several bundles; case is respected, as URIs differ by it.
    uris.removeDuplicates (false);
    return uris;
}

void Lv2PluginFormat::createPluginInstance (const juce::PluginDescription& description,
                                            double initialSampleRate,
                                            int initialBufferSize,
                                            PluginCreationCallback callback)
{
    juce::String error;

    // The callback is called exactly once on either path, before this method returns.
    if (! loadIntoFramework (description.fileOrIdentifier, error))
        return callback (nullptr, "The LV2 plug-in " + description.fileOrIdentifier + " cannot be made: " + error);

    auto instance = getFramework().createInstanceFromDescription (description, initialSampleRate, initialBufferSize, error);

    // Makes sure a null instance comes with a reason, even when the framework gave none.
    if (instance == nullptr && error.isEmpty())
        error = "The LV2 plug-in " + description.fileOrIdentifier + " could not be made";

    callback (std::move (instance), error);
}
