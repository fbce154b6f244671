// What the program knows of each plug-in format, one record per format: the
// hosted ones (VST, VST3, LV2), the program's own (its built-ins and the
// I/O nodes of a ComboBox's graph) and one it only lists (AudioUnit, from
// lists made on a Mac). Everything that treats formats differently reads it
// here: the plug-in manager (which formats it makes), the known-plug-in list
// (which plug-ins it lists and stores), the state check, the scanner and its
// page, the slot menu's program files and the plug-in windows.
//
// A format without a record is refused wherever it turns up, with
// refusalFor's sentence: its plug-ins are neither listed nor made, its
// states reach no plug-in, the scanner takes no command for it and no
// window opens for it. Adding a format is adding its record.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace PluginFormats
{
// The program files the slot menu loads into a plug-in of the format, and
// which state stands for one of its programs.
enum class ProgramFiles
{
    none,
    fxpAndFxb, // VST 2 program and bank records; a program's state is its record
    vstPreset  // VST 3 preset files; the clipboard carries the whole state,
               // a file the component's state
};

// The folders the user last scanned for a format, as its page stored them.
using LastScannedFolders = std::function<juce::FileSearchPath()>;

// How the scanner program turns a scan of the format into jobs. A format
// without inFolders is not scanned.
struct ScanJobs
{
    // The jobs of a scan of these folders, in a stable order.
    juce::StringArray (*inFolders) (juce::AudioPluginFormat&, const juce::FileSearchPath&) = nullptr;
    // The job a chosen or dropped path stands for, or nothing when the
    // format does not claim it.
    juce::String (*forPath) (juce::AudioPluginFormat&, const juce::String& path) = nullptr;
    // For a format whose jobs are bundles: the plug-ins a bundle declares,
    // each then examined as a plug-in file is; nothing, with refusal set,
    // when the bundle is refused. Null when a job is the plug-in's own file.
    // Bundles claim a dropped path before plug-in files do (a bundle holds
    // a library that another format would take for its own).
    juce::StringArray (*listBundle) (juce::AudioPluginFormat&, const juce::String& bundle, juce::String& refusal) = nullptr;
    // Each plug-in found is also made (and let go) in the scanner, so one
    // that crashes or hangs as it is made is blacklisted, not listed.
    bool makeEachFound = false;
};

struct Record
{
    // As the format reports it and descriptions store it ("format").
    const char* name = "";

    // Files and folders: the patterns a file chooser offers for a scan of
    // chosen files ("" when none), the hosting format (null for a format not
    // made by this record), and the file the list page shows the folder of.
    const char* filePatterns = "";
    std::unique_ptr<juce::AudioPluginFormat> (*makeFormat) (LastScannedFolders) = nullptr;
    juce::File (*fileOf) (juce::AudioPluginFormat&, const juce::PluginDescription&) = nullptr;

    // The state check (see PluginStateCheck): the bytes to give a plug-in of
    // the format, or nothing with error set. Null: no state of the format
    // can be checked here, so none is handed on.
    std::optional<juce::MemoryBlock> (*checkState) (const juce::MemoryBlock& state, juce::String& error, const juce::String& pluginIdentifier) = nullptr;

    // Programs.
    ProgramFiles programFiles = ProgramFiles::none;
    // A program is a preset that replaces the whole state: no program is
    // chosen after a state was given.
    bool programsAreStates = false;
    // Whether a saved state holds one program only (it is then given as the
    // current program's state).
    bool (*stateHoldsOneProgram) (const juce::MemoryBlock&) = nullptr;

    // Storage: whether the known-plug-in list file keeps its plug-ins
    // (the program's own are made again from their sources instead).
    bool storedInList = false;

    // The scanner's jobs.
    ScanJobs scanJobs;

    // Editors and paths: whether a plug-in window follows the GUI scale (an
    // editor the format's plug-ins draw themselves stays at its own size);
    // whether its plug-ins list "MIDI CC" parameters of the hosting's making
    // after their own; whether a state names its plug-in in its root element.
    bool editorFollowsGuiScale = false;
    bool addsMidiCcParameters = false;
    bool statesNamePlugin = false;

    // The list page's "redundant" plug-ins: one of this format is redundant
    // beside one of that format with the same name and maker.
    const char* redundantBeside = nullptr;

    // Loading an instrument: makers whose instruments come up right only
    // after a first preparation at 48 kHz and a release (a name prefix,
    // compared exactly), and whether a state is given again once the
    // instrument runs.
    const char* warmUpMakerPrefix = nullptr;
    bool stateAgainOnceRunning = false;

    bool isScanned() const noexcept { return scanJobs.inFolders != nullptr; }
};

// Every record, in the order the formats are offered (VST, VST3, LV2 ...).
const std::vector<const Record*>& all();

// For tests of code that is the same for every format: the record takes part
// for the object's lifetime, after the others. Made and dropped on the
// message thread while no scan, load or plug-in of the format runs.
class ScopedRecord
{
public:
    explicit ScopedRecord (const Record& recordToAdd);
    ~ScopedRecord();

    ScopedRecord (const ScopedRecord&) = delete;
    ScopedRecord& operator= (const ScopedRecord&) = delete;

private:
    const Record& record;
};

// The record of a format name (exact), or null.
const Record* find (const juce::String& formatName);
// The record of the format a plug-in instance was made by, or null (also for
// a processor that is no plug-in instance).
const Record* of (const juce::AudioProcessor& plugin);
// The record of a hosting format that a record made, or null.
const Record* of (const juce::AudioPluginFormat& format);

// Whether the plug-in's format record says that its hosting adds "MIDI CC"
// parameters after the plug-in's own.
bool addsMidiCcParameters (const juce::AudioProcessor& plugin);

// Whether the format's record says that a state names its plug-in.
bool statesNameTheirPlugin (const juce::String& formatName);

// Why a plug-in of a format without a record is refused.
juce::String refusalFor (const juce::String& formatName);

// Why no window opens for the plug-in (its format has no record), shown
// under windowRefusalTitle; empty when one may open.
juce::String windowRefusalFor (const juce::AudioProcessor& plugin);
inline constexpr const char* windowRefusalTitle = "Plug-in window";

// The formats the scanner takes, by name, in order.
juce::StringArray scannedFormatNames();
// Every scanned format's file patterns, joined by ";".
juce::String scannedFilePatterns();

// Each record by itself, for the few places that are one format's own: the
// program's built-ins and graph nodes, a hosting format's class (its name),
// a table of third-party plug-ins. Anywhere else a record is looked up from
// a plug-in, a description or a format (scripts/check-plugin-formats.sh).
const Record& vst2();
const Record& vst3();
const Record& lv2();
const Record& audioUnit();
const Record& builtIns();
const Record& graphNodes();
} // namespace PluginFormats
