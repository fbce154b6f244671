#include "hosting/PluginFormats.h"

#include "hosting/Lv2PluginFormat.h"
#include "hosting/PluginStateCheck.h"
#include "hosting/Vst2PluginFormat.h"

#include <algorithm>
#include <cstring>

namespace PluginFormats
{
namespace
{
//==============================================================================
// Scanner jobs

// A format whose plug-ins are files in the folders (searched recursively),
// each examined by itself.
juce::StringArray pluginFilesIn (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders)
{
    auto files = format.searchPathsForPlugins (folders, true, false);
    files.sort (false);
    return files;
}

juce::String pluginFileFor (juce::AudioPluginFormat& format, const juce::String& path)
{
    return format.fileMightContainThisPluginType (path) ? path : juce::String();
}

// LV2: the bundles in the folders; a bundle, or a file inside one (its
// library, its manifest), stands for the plug-ins the bundle declares.
juce::StringArray lv2BundlesIn (juce::AudioPluginFormat&, const juce::FileSearchPath& folders)
{
    juce::StringArray bundles;

    for (const auto& bundle : Lv2PluginFormat::findBundles (folders))
        bundles.add (bundle.getFullPathName());

    return bundles;
}

juce::String lv2BundleFor (juce::AudioPluginFormat&, const juce::String& path)
{
    const auto bundle = Lv2PluginFormat::findBundleFor (juce::File (path));
    return bundle != juce::File() ? bundle.getFullPathName() : juce::String();
}

// The scanner's listing, recorded for the host (Lv2PluginFormat).
juce::StringArray listLv2Bundle (juce::AudioPluginFormat& format, const juce::String& bundle, juce::String& refusal)
{
    auto& lv2 = dynamic_cast<Lv2PluginFormat&> (format);
    auto plugins = lv2.listBundle (juce::File (bundle), refusal);
    lv2.recordListing (juce::File (bundle));
    return plugins;
}

//==============================================================================
// Files the list page shows the folder of

juce::File fileNamed (juce::AudioPluginFormat&, const juce::PluginDescription& description)
{
    const auto& path = description.fileOrIdentifier;
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// An LV2 plug-in is named by its URI; its file is its bundle.
juce::File lv2BundleOf (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    return dynamic_cast<Lv2PluginFormat&> (format).getBundleOf (description.fileOrIdentifier);
}

//==============================================================================
// A VST 2 program record ("FPCh" chunk) holds one program's state.
bool isVst2ProgramRecord (const juce::MemoryBlock& state)
{
    return state.getSize() >= 12 && std::memcmp (static_cast<const char*> (state.getData()) + 8, "FPCh", 4) == 0;
}

//==============================================================================
Record makeVst2()
{
    Record r;
    r.name = "VST";
    r.filePatterns = "*.so";
    r.makeFormat = [] (LastScannedFolders) -> std::unique_ptr<juce::AudioPluginFormat>
    { return std::make_unique<Vst2PluginFormat>(); };
    r.fileOf = fileNamed;
    r.checkState = PluginStateCheck::checkVst2State;
    r.programFiles = ProgramFiles::fxpAndFxb;
    r.stateHoldsOneProgram = isVst2ProgramRecord;
    r.storedInList = true;
    r.scanJobs.inFolders = pluginFilesIn;
    r.scanJobs.forPath = pluginFileFor;
    return r;
}

Record makeVst3()
{
    Record r;
    r.name = "VST3";
    r.filePatterns = "*.vst3";
    r.makeFormat = [] (LastScannedFolders) -> std::unique_ptr<juce::AudioPluginFormat>
    { return std::make_unique<juce::VST3PluginFormat>(); };
    r.fileOf = fileNamed;
    r.checkState = PluginStateCheck::checkVst3State;
    r.programFiles = ProgramFiles::vstPreset;
    r.storedInList = true;
    r.scanJobs.inFolders = pluginFilesIn;
    r.scanJobs.forPath = pluginFileFor;
    r.addsMidiCcParameters = true;
    r.redundantBeside = vst2().name;
    return r;
}

Record makeLv2()
{
    Record r;
    r.name = "LV2";
    // A bundle is chosen by any file in it (its manifest, its library).
    r.filePatterns = "*.so;*.ttl";
    // Plug-ins are named by URI, not by file: the format finds each one in
    // the folders it searches, which are those of LV2_PATH (or the
    // defaults) and the folders the user last scanned for LV2.
    r.makeFormat = [] (LastScannedFolders lastScanned) -> std::unique_ptr<juce::AudioPluginFormat>
    {
        auto format = std::make_unique<Lv2PluginFormat>();
        format->setExtraFolders (std::move (lastScanned));
        return format;
    };
    r.fileOf = lv2BundleOf;
    r.checkState = PluginStateCheck::checkLv2State;
    // Its programs are its presets, each a whole state that would replace
    // the one just given (that state holds what the program held).
    r.programsAreStates = true;
    r.storedInList = true;
    r.scanJobs.inFolders = lv2BundlesIn;
    r.scanJobs.forPath = lv2BundleFor;
    r.scanJobs.listBundle = listLv2Bundle;
    // Examining an LV2 plug-in reads its data files only.
    r.scanJobs.makeEachFound = true;
    return r;
}

// Lists written on a Mac name audio units; they are kept in the list and
// its file, though nothing here makes them.
Record makeAudioUnit()
{
    Record r;
    r.name = "AudioUnit";
    r.fileOf = fileNamed;
    r.storedInList = true;
    r.warmUpMakerPrefix = "Roland";
    // Audio units take their state only once they run.
    r.stateAgainOnceRunning = true;
    return r;
}

// A format of the program's own: its plug-ins read their states with the
// checked readers, and their editors follow the GUI scale.
Record ownFormat()
{
    Record r;
    r.checkState = PluginStateCheck::passOwnState;
    r.editorFollowsGuiScale = true;
    return r;
}

Record makeBuiltIns()
{
    auto r = ownFormat();
    r.name = "Built-In";
    r.statesNamePlugin = true;
    return r;
}

// The audio and MIDI inputs and outputs of a ComboBox's graph.
Record makeGraphNodes()
{
    auto r = ownFormat();
    r.name = "Internal";
    return r;
}
} // namespace

// Made at first use, so that no static initialiser elsewhere can find them
// unmade.
const Record& vst2()
{
    static const Record record = makeVst2();
    return record;
}
const Record& vst3()
{
    static const Record record = makeVst3();
    return record;
}
const Record& lv2()
{
    static const Record record = makeLv2();
    return record;
}
const Record& audioUnit()
{
    static const Record record = makeAudioUnit();
    return record;
}
const Record& builtIns()
{
    static const Record record = makeBuiltIns();
    return record;
}
const Record& graphNodes()
{
    static const Record record = makeGraphNodes();
    return record;
}

namespace
{
std::vector<const Record*>& records()
{
    static std::vector<const Record*> list{&vst2(), &vst3(), &lv2(), &audioUnit(), &builtIns(), &graphNodes()};
    return list;
}
} // namespace

const std::vector<const Record*>& all()
{
    return records();
}

ScopedRecord::ScopedRecord (const Record& recordToAdd)
    : record (recordToAdd)
{
    jassert (find (record.name) == nullptr);
    records().push_back (&record);
}

ScopedRecord::~ScopedRecord()
{
    auto& list = records();
    list.erase (std::remove (list.begin(), list.end(), &record), list.end());
}

const Record* find (const juce::String& formatName)
{
    for (auto* record : all())
        if (formatName == record->name)
            return record;

    return nullptr;
}

const Record* of (const juce::AudioProcessor& plugin)
{
    auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);
    return instance != nullptr ? find (instance->getPluginDescription().pluginFormatName) : nullptr;
}

const Record* of (const juce::AudioPluginFormat& format)
{
    auto* record = find (format.getName());
    return record != nullptr && record->makeFormat != nullptr ? record : nullptr;
}

bool addsMidiCcParameters (const juce::AudioProcessor& plugin)
{
    auto* record = of (plugin);
    return record != nullptr && record->addsMidiCcParameters;
}

bool statesNameTheirPlugin (const juce::String& formatName)
{
    auto* record = find (formatName);
    return record != nullptr && record->statesNamePlugin;
}

juce::String refusalFor (const juce::String& formatName)
{
    if (formatName.isEmpty())
        return "it is no plug-in of a format Plexa knows";

    return "Plexa does not host plug-ins of the format \"" + formatName + "\"";
}

juce::String windowRefusalFor (const juce::AudioProcessor& plugin)
{
    if (of (plugin) != nullptr)
        return {};

    auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);
    const auto formatName = instance != nullptr ? instance->getPluginDescription().pluginFormatName : juce::String();
    return "No window opens for " + plugin.getName() + ": " + refusalFor (formatName) + ".";
}

juce::StringArray scannedFormatNames()
{
    juce::StringArray names;

    for (auto* record : all())
        if (record->isScanned())
            names.add (record->name);

    return names;
}

juce::String scannedFilePatterns()
{
    juce::StringArray patterns;

    for (auto* record : all())
        if (record->isScanned())
            for (const auto& pattern : juce::StringArray::fromTokens (record->filePatterns, ";", {}))
                patterns.addIfNotAlreadyThere (pattern);

    return patterns.joinIntoString (";");
}
} // namespace PluginFormats
