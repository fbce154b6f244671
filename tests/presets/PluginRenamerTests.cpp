// The plug-in renamer on a small data folder: patches, layer presets and
// subset files; only the places the list names change, every other file
// keeps its bytes.
#include "common/TestFolders.h"
#include "common/TestPatches.h"
#include "hosting/PluginFormats.h"
#include "presets/PluginRenamer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
// The unique id is the same for every description, so tests tell plug-ins apart by name, format
// and file. Without a file the name serves as the identifier.
juce::PluginDescription describe (const juce::String& name, const juce::String& format, const juce::String& file = {})
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = name;
    d.pluginFormatName = format;
    d.manufacturerName = format == "Built-In" ? "Built-In" : "Someone";
    d.fileOrIdentifier = file.isNotEmpty() ? file : name;
    d.uniqueId = 7;
    return d;
}

// A plug-in place: its description and a state whose root element is
// stateRoot (the framework's binary XML), or raw bytes when stateRoot is
// empty.
std::unique_ptr<juce::XmlElement> makePlace (const juce::String& tag, const juce::PluginDescription& d, const juce::String& stateRoot)
{
    auto place = std::make_unique<juce::XmlElement> (tag);
    // The parent element takes ownership of the released child; the other builders below hand over
    // their elements in the same way.
    place->addChildElement (d.createXml().release());

    juce::MemoryBlock state;
    if (stateRoot.isNotEmpty())
    {
        juce::XmlElement root (stateRoot);
        root.setAttribute ("gain", 0.25);
        juce::AudioProcessor::copyXmlToBinary (root, state);
    }
    else
    {
        // Twelve is the length of the text without its terminating zero.
        state.append ("opaque-bytes", 12);
    }
    // This is the MemoryBlock class's own text encoding, not standard Base64, so it has to be read
    // back with fromBase64Encoding as stateRootOf does.
    place->setAttribute ("stateInformation", state.toBase64Encoding());
    return place;
}

// Builds the layout the tests walk through later: one instrument, an empty MIDI insert list and
// one audio insert. The tag is a parameter because the same content is tested under "Layer" and
// "MidiLane".
std::unique_ptr<juce::XmlElement> makeLayer (const juce::String& tag,
                                             const juce::PluginDescription& instrument,
                                             const juce::String& instrumentState,
                                             const juce::PluginDescription& audioInsert,
                                             const juce::String& insertState)
{
    auto layer = std::make_unique<juce::XmlElement> (tag);
    layer->addChildElement (makePlace ("Instrument", instrument, instrumentState).release());
    layer->createNewChildElement ("MidiInserts");
    layer->createNewChildElement ("AudioInserts")->addChildElement (makePlace ("Insert", audioInsert, insertState).release());
    return layer;
}

// The default version is one the renamer edits; the first test passes "0.2" to get a patch that
// must stay as it is.
std::unique_ptr<juce::XmlElement> makePatch (std::unique_ptr<juce::XmlElement> layer, const juce::String& version = "0.3")
{
    auto patch = std::make_unique<juce::XmlElement> ("PlexaPreset");
    patch->setAttribute ("formatVersion", version);
    patch->addChildElement (layer.release());
    return patch;
}

// Reads every file below the folder, keyed by its path relative to it. Comparing two snapshots
// therefore finds added and missing files as well as changed bytes.
std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        files[file.getRelativePathFrom (folder)] = data;
    }
    return files;
}

// Gives null when the file does not hold the framework's binary XML, so callers check the result
// before using it or rely on having written the file themselves.
std::unique_ptr<juce::XmlElement> readBinary (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
}

juce::String stateRootOf (const juce::XmlElement& place)
{
    juce::MemoryBlock state;
    state.fromBase64Encoding (place.getStringAttribute ("stateInformation"));
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    // The placeholder cannot be a tag name, so an opaque state is not mistaken for a real root.
    return xml != nullptr ? xml->getTagName() : juce::String ("<not xml>");
}

class PluginRenamerTest : public ::testing::Test
{
protected:
    ScopedTestFolders folders;
    juce::SharedResourcePointer<UserSettings> settings;

    juce::File data() const { return folders.getDataFolder(); }

    void writeList (const juce::String& text) const { data().getChildFile (PluginRenamer::renameListFileName).replaceWithText (text); }
};
} // namespace

TEST_F (PluginRenamerTest, RenamesOnlyListedPluginsAndLeavesOtherFilesByteForByte)
{
    const auto oldSynth = describe ("Old Synth", "Built-In");
    const auto hosted = describe ("Hosted Verb", "VST3", "/usr/lib/vst3/HostedVerb.vst3");
    const auto other = describe ("Untouched", "VST", "/usr/lib/vst/Untouched.so");

    // Patches: one names the old synth, one does not, one is text XML, one
    // has another format version.
    const auto libraries = data().getChildFile ("Libraries");
    const auto renamed = libraries.getChildFile ("A/Patches/Renamed.plexa");
    const auto otherPatch = libraries.getChildFile ("A/Patches/Other.plexa");
    const auto textPatch = libraries.getChildFile ("A/Patches/Text.plexa");
    const auto oldVersion = libraries.getChildFile ("B/Patches/Old version.plexa");
    renamed.getParentDirectory().createDirectory();
    oldVersion.getParentDirectory().createDirectory();

    ASSERT_TRUE (writeBinaryXml (*makePatch (makeLayer ("Layer", oldSynth, "OldSynth", hosted, "HostedState")), renamed));
    ASSERT_TRUE (writeBinaryXml (*makePatch (makeLayer ("Layer", other, "SomeState", hosted, {})), otherPatch));
    // This patch and the next both name the old synth, yet neither is in the expected list: the
    // text form and the other format version each keep a file from being edited.
    ASSERT_TRUE (makePatch (makeLayer ("Layer", oldSynth, "OldSynth", hosted, {}))->writeTo (textPatch));
    ASSERT_TRUE (writeBinaryXml (*makePatch (makeLayer ("Layer", oldSynth, "OldSynth", hosted, {}), "0.2"), oldVersion));

    // A layer preset and a subset file.
    const auto layerPreset = settings->getLayerPresetsFolder().getChildFile ("Instrument/Old.xml");
    layerPreset.getParentDirectory().createDirectory();
    ASSERT_TRUE (makeLayer ("Layer", oldSynth, "OldSynth", hosted, {})->writeTo (layerPreset));
    const auto otherPreset = settings->getLayerPresetsFolder().getChildFile ("Instrument/Other.xml");
    ASSERT_TRUE (makeLayer ("Layer", other, "OtherState", hosted, {})->writeTo (otherPreset));

    const auto subset = settings->getPluginSubsetsFolder().getChildFile ("Instruments/Mine.xml");
    subset.getParentDirectory().createDirectory();
    // Four outcomes in one file: the first entry is in the list and becomes "New Synth", the
    // second has no match and keeps its prefix, the third loses its underscores without any list
    // entry, and the last has nothing to change.
    subset.replaceWithText ("<SUBSET><PLUGIN descriptiveName=\"_plexa Old Synth\"/><PLUGIN descriptiveName=\"_plexa Unknown\"/>"
                            "<PLUGIN descriptiveName=\"_mdaPiano _mdaX\"/><PLUGIN descriptiveName=\"Plain\"/></SUBSET>");

    // The list: the first entry for "Old Synth" wins; a child that is no
    // plug-in description is skipped.
    auto newSynth = describe ("New Synth", "Built-In");
    // A list entry is the description of the new plug-in with the name it replaces added as an
    // attribute.
    auto listXml = newSynth.createXml();
    listXml->setAttribute ("oldName", "Old Synth");
    auto shadowed = describe ("Shadowed", "Built-In").createXml();
    shadowed->setAttribute ("oldName", "Old Synth");
    juce::XmlElement list ("RenameList");
    list.addChildElement (listXml.release());
    list.addChildElement (shadowed.release());
    // It points at "Untouched", which the other patch and the other preset use, so failing to skip
    // it could show up as a change in those files.
    list.createNewChildElement ("NOTAPLUGIN")->setAttribute ("oldName", "Untouched");
    writeList (list.toString());

    // Taken after the list is written, so the list file is in both snapshots and at() below finds
    // it. A file that first appears during the run would make at() throw and fail the test.
    const auto before = snapshot (data());
    ASSERT_TRUE (PluginRenamer::applyRenameList (*settings, PluginFormats::statesNameTheirPlugin));
    const auto after = snapshot (data());

    // Which files changed, exactly.
    juce::StringArray changed;
    for (const auto& [path, bytes] : after)
        if (before.at (path) != bytes)
            changed.add (path);
    juce::StringArray expected;
    expected.addArray ({renamed.getRelativePathFrom (data()), layerPreset.getRelativePathFrom (data()), subset.getRelativePathFrom (data())});
    // Both lists are sorted because the snapshot's order and the order written here need not
    // agree. Joining them makes a failure print the full lists.
    changed.sort (false);
    expected.sort (false);
    EXPECT_EQ (changed.joinIntoString (", "), expected.joinIntoString (", "));

    // The renamed patch: new description, the built-in's state root follows
    // its name, the hosted insert is untouched.
    auto patch = readBinary (renamed);
    ASSERT_NE (patch, nullptr);
    auto* instrument = patch->getChildByName ("Layer")->getChildByName ("Instrument");
    EXPECT_EQ (instrument->getChildByName ("PLUGIN")->getStringAttribute ("name"), "New Synth");
    // The root is the plug-in's name without its space, so "New Synth" turns "OldSynth" into
    // "NewSynth".
    EXPECT_EQ (stateRootOf (*instrument), "NewSynth");
    auto* insert = patch->getChildByName ("Layer")->getChildByName ("AudioInserts")->getChildElement (0);
    EXPECT_EQ (stateRootOf (*insert), "HostedState");
    // With false the order of attributes counts too, so the hosted description has to survive
    // unaltered.
    EXPECT_TRUE (insert->getChildByName ("PLUGIN")->isEquivalentTo (hosted.createXml().get(), false));

    auto preset = juce::parseXML (layerPreset);
    EXPECT_EQ (preset->getChildByName ("Instrument")->getChildByName ("PLUGIN")->getStringAttribute ("name"), "New Synth");
    // The rewritten preset must have CRLF line ends, whatever platform the test runs on.
    EXPECT_TRUE (layerPreset.loadFileAsString().contains ("\r\n"));

    auto subsetXml = juce::parseXML (subset);
    EXPECT_EQ (subsetXml->getChildElement (0)->getStringAttribute ("descriptiveName"), "New Synth");
    EXPECT_EQ (subsetXml->getChildElement (1)->getStringAttribute ("descriptiveName"), "_plexa Unknown");
    EXPECT_EQ (subsetXml->getChildElement (2)->getStringAttribute ("descriptiveName"), "mdaPiano mdaX");
    EXPECT_EQ (subsetXml->getChildElement (3)->getStringAttribute ("descriptiveName"), "Plain");

    // Applied again nothing is left to change.
    EXPECT_FALSE (PluginRenamer::applyRenameList (*settings, PluginFormats::statesNameTheirPlugin));
    EXPECT_EQ (snapshot (data()), after);
}

// Aligning states does not depend on a list entry: "Stereo Gain" gets the root "StereoGain"
// although the list is empty, and that alone makes the call return true. Using "MidiLane" shows
// that places outside a "Layer" element are reached as well.
TEST_F (PluginRenamerTest, AnEmptyListStillAlignsBuiltinStatesButNeverHostedOnes)
{
    const auto patchFile = data().getChildFile ("Libraries/A/Patches/P.plexa");
    patchFile.getParentDirectory().createDirectory();
    // A built-in whose state root lags behind its name, and a hosted
    // plug-in whose state happens to be binary XML with a root of its own.
    ASSERT_TRUE (writeBinaryXml (*makePatch (makeLayer ("MidiLane", describe ("Stereo Gain", "Built-In"), "OldGainName", describe ("Foreign", "VST3"), "ForeignRoot")), patchFile));
    // The file has to exist even without entries, since a missing list stops the renamer before it
    // aligns anything, as the next test shows.
    writeList ("<RenameList/>");

    EXPECT_TRUE (PluginRenamer::applyRenameList (*settings, PluginFormats::statesNameTheirPlugin));
    auto patch = readBinary (patchFile);
    auto* lane = patch->getChildByName ("MidiLane");
    EXPECT_EQ (stateRootOf (*lane->getChildByName ("Instrument")), "StereoGain");
    EXPECT_EQ (stateRootOf (*lane->getChildByName ("AudioInserts")->getChildElement (0)), "ForeignRoot");
}

TEST_F (PluginRenamerTest, AMissingOrBrokenListChangesNothing)
{
    const auto patchFile = data().getChildFile ("Libraries/A/Patches/P.plexa");
    patchFile.getParentDirectory().createDirectory();
    // The root "Wrong" does not fit "Stereo Gain", so a readable list, even an empty one, would
    // cause this patch to be rewritten. Unchanged bytes thus prove that the renamer stopped early,
    // not that there was nothing to do.
    ASSERT_TRUE (writeBinaryXml (*makePatch (makeLayer ("Layer", describe ("Stereo Gain", "Built-In"), "Wrong", describe ("Foreign", "VST3"), {})), patchFile));
    const auto before = snapshot (data());

    // No list has been written at this point; the second call covers a list that exists but cannot
    // be parsed.
    EXPECT_FALSE (PluginRenamer::applyRenameList (*settings, PluginFormats::statesNameTheirPlugin));
    writeList ("this is not < xml");
    EXPECT_FALSE (PluginRenamer::applyRenameList (*settings, PluginFormats::statesNameTheirPlugin));

    auto after = snapshot (data());
    // The broken list was written after the first snapshot and would count as a difference. It
    // sits directly in the data folder, so its relative path, the key, is just its file name.
    after.erase (PluginRenamer::renameListFileName);
    EXPECT_EQ (after, before);
}
