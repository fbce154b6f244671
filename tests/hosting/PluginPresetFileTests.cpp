// Preset files and state presets through real plug-ins: VST 2 programs and
// banks that we write load into Debian's zam plug-ins hosted as VST 2, VST 3
// presets that we write load into the same plug-ins as VST 3, and each
// format's state goes through the clipboard and plugin-state files. The VST 3
// preset reader refuses damaged and hostile files with a message.
#include "HostingTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPatches.h"
#include "common/TestPlugins.h"
#include "core/UserSettings.h"
#include "hosting/FxpFile.h"
#include "hosting/PluginStatePresets.h"
#include "hosting/VstPresetFile.h"

#include <cstring>
#include <functional>
#include <limits>

namespace
{
const auto zamEq2Vst2 = SystemPlugins::fileOf (SystemPlugins::zamEq2Vst2);
const auto zamEq2Vst3 = SystemPlugins::fileOf (SystemPlugins::zamEq2Vst3);
const auto zamCompVst3 = SystemPlugins::fileOf (SystemPlugins::zamCompVst3);

bool isContinuous (const juce::AudioProcessorParameter& p)
{
    return p.isAutomatable() && p.getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps();
}

class PresetFileTest : public HostingTest
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> create (const juce::File& file, const juce::String& formatName)
    {
        for (auto* format : manager().formatManager.getFormats())
        {
            if (format->getName() != formatName)
                continue;

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, file.getFullPathName());

            if (found.isEmpty())
                break;

            juce::String error;
            auto instance = manager().formatManager.createPluginInstance (*found[0], 48000.0, 512, error);
            EXPECT_NE (instance, nullptr) << error;

            if (instance != nullptr)
                instance->prepareToPlay (48000.0, 512);
            return instance;
        }

        ADD_FAILURE() << "no " << formatName << " plug-in in " << file.getFullPathName();
        return nullptr;
    }

    static void processOneBlock (juce::AudioProcessor& plugin)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    // Moves every parameter away from its default to a value of its own and
    // returns the values the plug-in then reports (stepped parameters round).
    static juce::Array<float> setDistinctValues (juce::AudioProcessor& plugin, float offset = 0.0f, bool automatableOnly = true)
    {
        auto& parameters = plugin.getParameters();
        const auto n = (float) parameters.size();

        for (int i = 0; i < parameters.size(); ++i)
            if (isContinuous (*parameters[i]))
                parameters[i]->setValueNotifyingHost (std::fmod (0.13f + offset + 0.71f * (float) (i + 1) / (n + 1.0f), 1.0f));

        processOneBlock (plugin);
        return valuesOf (plugin, automatableOnly);
    }

    // The values a state carries: host-made and stepped parameters (a VST3
    // plug-in's program, buffer size or switches, which round what they are
    // given) are left out.
    static juce::Array<float> valuesOf (juce::AudioProcessor& plugin, bool automatableOnly = true)
    {
        juce::Array<float> values;
        for (auto* p : plugin.getParameters())
            if (isContinuous (*p) || ! automatableOnly)
                values.add (p->getValue());
        return values;
    }

    static void expectValues (juce::AudioProcessor& plugin, const juce::Array<float>& expected, bool automatableOnly = true)
    {
        const auto actual = valuesOf (plugin, automatableOnly);
        ASSERT_EQ (actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], 1.0e-4f) << i;
    }
};

juce::MemoryBlock withBytes (juce::MemoryBlock data, std::function<void (juce::uint8*)> change)
{
    change (static_cast<juce::uint8*> (data.getData()));
    return data;
}

void putInt64 (juce::uint8* p, juce::int64 value)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (juce::uint8) ((juce::uint64) value >> (8 * i));
}

void putInt32 (juce::uint8* p, juce::int32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (juce::uint8) ((juce::uint32) value >> (8 * i));
}

const juce::String someClassId ("0123456789ABCDEF0123456789abcdef");

// A program of values and a plug-in with several programs, for what real
// plug-ins with one program cannot show.
class ProgramsProcessor : public StubProcessor
{
public:
    const juce::String getName() const override { return name; }
    int getNumPrograms() override { return names.size(); }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram (int index) override
    {
        current = index;
        ++programChanges;
        if (programLoadsValues)
            state.replaceAll ("values of a program", 19);
    }
    const juce::String getProgramName (int index) override { return names[index]; }
    void changeProgramName (int index, const juce::String& newName) override { names.set (index, newName); }
    void getStateInformation (juce::MemoryBlock& data) override { data = state; }
    void setStateInformation (const void* data, int size) override { state.replaceAll (data, (size_t) size); }
    void getCurrentProgramStateInformation (juce::MemoryBlock& data) override { data = state; }
    void setCurrentProgramStateInformation (const void* data, int size) override { state.replaceAll (data, (size_t) size); }

    juce::String name = "Programs";
    juce::StringArray names{"One", "Two", "Three"};
    int current = 0;
    int programChanges = 0;
    juce::MemoryBlock state;
    // As many plug-ins do, choosing a program loads its values.
    bool programLoadsValues = false;
};
} // namespace

//==============================================================================
TEST (VstPresetFile, WritesAndReadsItsChunkList)
{
    const juce::MemoryBlock component ("component bytes", 15), controller ("ctrl", 4);
    const auto file = VstPresetFile::write (someClassId, component, &controller);
    ASSERT_EQ (file.getSize(), 48u + 15u + 4u + 8u + 2u * 20u);
    EXPECT_EQ (std::memcmp (file.getData(), "VST3", 4), 0);

    VstPresetFile preset;
    ASSERT_TRUE (preset.read (file.getData(), file.getSize())) << preset.error;
    EXPECT_EQ (preset.classId, someClassId);
    EXPECT_EQ (preset.componentState, component);
    EXPECT_TRUE (preset.hasControllerState);
    EXPECT_EQ (preset.controllerState, controller);

    const auto withoutController = VstPresetFile::write (someClassId, component, nullptr);
    VstPresetFile only;
    ASSERT_TRUE (only.read (withoutController.getData(), withoutController.getSize())) << only.error;
    EXPECT_EQ (only.componentState, component);
    EXPECT_FALSE (only.hasControllerState);
}

TEST (VstPresetFile, RefusesDamagedAndHostileFilesWithAMessage)
{
    const juce::MemoryBlock component ("component bytes", 15), controller ("ctrl", 4);
    const auto good = VstPresetFile::write (someClassId, component, &controller);
    const size_t list = 48 + 15 + 4;
    constexpr auto huge = std::numeric_limits<juce::int64>::max();

    const struct
    {
        const char* what;
        juce::MemoryBlock data;
        const char* message;
    } cases[] = {
        {"nothing", juce::MemoryBlock(), "too short"},
        {"header cut", juce::MemoryBlock (good.getData(), 47), "too short"},
        {"wrong magic", withBytes (good, [] (auto* p)
                                   { std::memcpy (p, "RIFF", 4); }),
         "no \"VST3\" header"},
        {"class id not hexadecimal", withBytes (good, [] (auto* p)
                                                { p[20] = 'z'; }),
         "class id"},
        {"list offset inside the header", withBytes (good, [] (auto* p)
                                                     { putInt64 (p + 40, 8); }),
         "chunk list offset 8"},
        {"list offset past the end", withBytes (good, [] (auto* p)
                                                { putInt64 (p + 40, 100000); }),
         "chunk list offset 100000"},
        {"negative list offset", withBytes (good, [] (auto* p)
                                            { putInt64 (p + 40, -1); }),
         "chunk list offset -1"},
        {"no list at the offset", withBytes (good, [&] (auto* p)
                                             { std::memcpy (p + list, "Lost", 4); }),
         "no chunk list"},
        {"list cut after its count", juce::MemoryBlock (good.getData(), list + 8 + 20 + 10), "chunk count 2"},
        {"huge chunk count", withBytes (good, [&] (auto* p)
                                        { putInt32 (p + list + 4, std::numeric_limits<juce::int32>::max()); }),
         "chunk count 2147483647"},
        {"negative chunk count", withBytes (good, [&] (auto* p)
                                            { putInt32 (p + list + 4, -3); }),
         "chunk count -3"},
        {"chunk past the end", withBytes (good, [&] (auto* p)
                                          { putInt64 (p + list + 8 + 12, 1000); }),
         "Chunk 1 (offset 48, size 1000)"},
        {"huge chunk size", withBytes (good, [&] (auto* p)
                                       { putInt64 (p + list + 8 + 12, huge); }),
         "lies outside the file"},
        {"huge chunk offset", withBytes (good, [&] (auto* p)
                                         { putInt64 (p + list + 8 + 20 + 4, huge); }),
         "Chunk 2"},
        {"negative chunk size", withBytes (good, [&] (auto* p)
                                           { putInt64 (p + list + 8 + 12, -4); }),
         "size -4"},
        {"no component state", withBytes (good, [&] (auto* p)
                                          { std::memcpy (p + list + 8, "Info", 4); }),
         "no component state"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VstPresetFile preset;
        EXPECT_FALSE (preset.read (c.data.getData(), c.data.getSize()));
        EXPECT_TRUE (preset.error.contains (c.message)) << preset.error;
    }
}

//==============================================================================
TEST_F (PresetFileTest, ProgramsAndBanksWeWriteLoadIntoAZamVst2)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst2);
    auto source = create (zamEq2Vst2, "VST");
    auto target = create (zamEq2Vst2, "VST");
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    ASSERT_GT (source->getParameters().size(), 4);

    const auto values = setDistinctValues (*source, 0.0f, false);
    const auto description = source->getPluginDescription();
    const FxpFile::Identity who{description.uniqueId, 1};

    // What the plug-in's host writes, our reader reads with the same values.
    for (const auto isBank : {false, true})
    {
        SCOPED_TRACE (isBank ? "bank from the host" : "program from the host");
        juce::MemoryBlock written;
        if (isBank)
            source->getStateInformation (written);
        else
            source->getCurrentProgramStateInformation (written);

        FxpFile file;
        ASSERT_TRUE (file.parse (written.getData(), written.getSize())) << file.error;
        ASSERT_EQ (file.parameters.size(), values.size());
        for (int i = 0; i < values.size(); ++i)
            EXPECT_NEAR (file.parameters[i], values[i], 1.0e-6f) << i;
    }

    // What we write, the plug-in reads with the same values: a program, then
    // a bank of other values.
    juce::String error;
    const auto program = FxpFile::makeSafeForHost (FxpFile::writeProgram (who, {"Ours", values}), error);
    ASSERT_FALSE (program.isEmpty()) << error;
    target->setCurrentProgramStateInformation (program.getData(), (int) program.getSize());
    processOneBlock (*target);
    expectValues (*target, values, false);

    const auto others = setDistinctValues (*source, 0.2f, false);
    ASSERT_NE (others, values);
    juce::Array<FxpFile::Program> programs;
    for (int i = 0; i < juce::jmax (1, target->getNumPrograms()); ++i)
        programs.add ({"Bank " + juce::String (i), others});

    const auto bank = FxpFile::makeSafeForHost (FxpFile::writeBank (who, 0, programs), error);
    ASSERT_FALSE (bank.isEmpty()) << error;
    target->setStateInformation (bank.getData(), (int) bank.getSize());
    processOneBlock (*target);
    expectValues (*target, others, false);
}

TEST_F (PresetFileTest, PresetsWeWriteLoadIntoAZamVst3AndOthersChangeNothing)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst3, SystemPlugins::zamCompVst3);
    auto source = create (zamEq2Vst3, "VST3");
    auto target = create (zamEq2Vst3, "VST3");
    auto other = create (zamCompVst3, "VST3");
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    ASSERT_NE (other, nullptr);

    const auto classId = VstPresetFile::classIdOf (*source);
    ASSERT_EQ (classId.length(), 32);
    EXPECT_EQ (VstPresetFile::classIdOf (*target), classId);
    EXPECT_NE (VstPresetFile::classIdOf (*other), classId);

    const auto values = setDistinctValues (*source);
    const auto defaults = valuesOf (*target);
    ASSERT_NE (values, defaults);

    // The SDK's writer, as another host would write the file: our reader
    // finds the class id and the states in its chunk list.
    juce::MemoryBlock sdkFile;
    struct Saver : juce::ExtensionsVisitor
    {
        juce::MemoryBlock& file;
        explicit Saver (juce::MemoryBlock& f)
            : file (f)
        {
        }
        void visitVST3Client (const VST3Client& client) override { file = client.getPreset(); }
    } saver (sdkFile);
    source->getExtensions (saver);

    VstPresetFile read;
    ASSERT_TRUE (read.read (sdkFile.getData(), sdkFile.getSize())) << read.error;
    EXPECT_EQ (read.classId, classId);
    EXPECT_FALSE (read.componentState.isEmpty());

    // A preset of another plug-in is refused by the plug-in and changes
    // nothing; so does an empty block.
    const auto foreign = VstPresetFile::write (VstPresetFile::classIdOf (*other), read.componentState, nullptr);
    const juce::MemoryBlock empty;
    for (auto* data : {&foreign, &empty})
    {
        MyVst3PresetLoader loader (*data);
        target->getExtensions (loader);
        EXPECT_FALSE (loader.loaded);
    }
    processOneBlock (*target);
    expectValues (*target, defaults);

    // Our file of the same states loads with the source's values.
    const auto ours = VstPresetFile::write (read.classId, read.componentState, read.hasControllerState ? &read.controllerState : nullptr);
    MyVst3PresetLoader loader (ours);
    target->getExtensions (loader);
    EXPECT_TRUE (loader.loaded);
    processOneBlock (*target);
    expectValues (*target, values);

    // A built-in is no VST 3 client: nothing calls back.
    ProgramsProcessor builtin;
    EXPECT_TRUE (VstPresetFile::classIdOf (builtin).isEmpty());
}

//==============================================================================
TEST_F (PresetFileTest, StatesGoThroughTheClipboardAndFilesOfEachFormat)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst2, SystemPlugins::zamEq2Vst3);
    const struct
    {
        juce::File file;
        const char* format;
    } cases[] = {{zamEq2Vst2, "VST"}, {zamEq2Vst3, "VST3"}};

    const auto folder = PluginStatePresets::getFolder (*juce::SharedResourcePointer<UserSettings>());
    ASSERT_TRUE (folder.isAChildOf (folders.getRoot())) << "the test's data folder";

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        auto source = create (c.file, c.format);
        auto pasted = create (c.file, c.format);
        auto loaded = create (c.file, c.format);
        ASSERT_NE (source, nullptr);
        ASSERT_NE (pasted, nullptr);
        ASSERT_NE (loaded, nullptr);

        const PluginStatePresets::Identity who{c.format, source->getPluginDescription().name};
        const auto values = setDistinctValues (*source);

        // The clipboard.
        const auto text = PluginStatePresets::copyText (*source, who);
        EXPECT_TRUE (text.startsWith ("<?xml")) << text;
        EXPECT_TRUE (text.contains ("\r\n"));
        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "pluginPreset");
        EXPECT_EQ (xml->getAttributeName (0), "pluginName");
        EXPECT_EQ (xml->getStringAttribute ("pluginName"), source->getName());

        EXPECT_EQ (PluginStatePresets::paste (*pasted, who, text), "");
        processOneBlock (*pasted);
        expectValues (*pasted, values);

        // A file: for VST3 only the component state is stored.
        const auto file = folder.getChildFile (juce::String (c.format) + ".xml");
        folder.createDirectory();
        ASSERT_EQ (PluginStatePresets::save (*source, who, file), juce::String());
        auto saved = juce::parseXML (file);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("pluginName"), who.descriptionName);

        if (juce::String (c.format) == "VST3")
        {
            juce::MemoryBlock stored;
            ASSERT_TRUE (stored.fromBase64Encoding (saved->getStringAttribute ("stateInformation")));
            EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (stored.getData(), (int) stored.getSize()), nullptr) << "the component's bytes, not the host's form";
        }

        EXPECT_EQ (PluginStatePresets::load (*loaded, who, file), "");
        processOneBlock (*loaded);
        expectValues (*loaded, values);
    }
}

TEST_F (PresetFileTest, RefusalsLeaveThePluginUnchangedAndSayWhy)
{
    ProgramsProcessor plugin;
    plugin.state.replaceAll ("original", 8);
    const PluginStatePresets::Identity who{"Built-In", "Programs"};
    const auto folder = folders.getRoot().getChildFile ("states");
    folder.createDirectory();

    const auto fileWith = [&] (const juce::String& name, const juce::String& text)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText (text);
        return f;
    };

    ProgramsProcessor other;
    other.name = "Other";
    other.state.replaceAll ("other", 5);
    const auto otherText = PluginStatePresets::copyText (other, {"Built-In", "Other"});
    const auto otherFile = folder.getChildFile ("Other.xml");
    ASSERT_EQ (PluginStatePresets::save (other, {"Built-In", "Other"}, otherFile), juce::String());

    const struct
    {
        const char* what;
        std::function<juce::String()> attempt;
        juce::String message;
    } cases[] = {
        {"paste of text that is not XML", [&]
         { return PluginStatePresets::paste (plugin, who, "just words"); },
         "You must Copy plug-in state before you can paste."},
        {"paste of other XML", [&]
         { return PluginStatePresets::paste (plugin, who, "<patch/>"); },
         "You must Copy plug-in state before you can paste."},
        {"paste of another plug-in's state", [&]
         { return PluginStatePresets::paste (plugin, who, otherText); },
         "Copied state data are for plug-in \"Other\" not \"Programs\""},
        {"paste of a state with a hostile byte count", [&]
         { return PluginStatePresets::paste (plugin, who, "<pluginPreset pluginName=\"Programs\" stateInformation=\"2000000000.AAAA\"/>"); },
         "The stored plug-in state is damaged: "},
        {"load of a missing file", [&]
         { return PluginStatePresets::load (plugin, who, folder.getChildFile ("missing.xml")); },
         "Not a valid XML file"},
        {"load of text", [&]
         { return PluginStatePresets::load (plugin, who, fileWith ("text.xml", "no xml here")); },
         "Not a valid XML file"},
        {"load of other XML", [&]
         { return PluginStatePresets::load (plugin, who, fileWith ("other.xml", "<patch/>")); },
         "Not a plugin-preset XML file"},
        {"load of another plug-in's file", [&]
         { return PluginStatePresets::load (plugin, who, otherFile); },
         "Does not contain preset data for Programs"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (c.attempt().startsWith (c.message));
        EXPECT_EQ (plugin.state.toString(), "original");
        EXPECT_EQ (plugin.programChanges, 0);
    }

    // A VST 2 state must be a program the host's reader can take.
    EXPECT_TRUE (PluginStatePresets::paste (plugin, {"VST", "Programs"}, "<pluginPreset pluginName=\"Programs\" stateInformation=\"" + juce::MemoryBlock ("CcnK\0\0\0\0FxCk", 12).toBase64Encoding() + "\"/>")
                     .startsWith ("The stored plug-in state is damaged: "));
    EXPECT_EQ (plugin.state.toString(), "original");
}

// A pasted state reaches the framework's VST3 and VST2 hosting: a
// processing instruction followed by text hung its XML reader for ever, a part
// size of "-1" aborted the program, and a VST2 program claiming 2^31
// parameters was read value by value. Pasted into real plug-ins, each is
// refused with the reason and the plug-in keeps the state it had.
TEST_F (PresetFileTest, HostileStatesPastedIntoRealPluginsAreRefusedAndChangeNothing)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst3, SystemPlugins::zamEq2Vst2);

    const auto vst3State = [&] (const std::string& component)
    { return binaryXmlOfText ("<VST3PluginState><IComponent>" + component + "</IComponent><IEditController>0.</IEditController></VST3PluginState>"); };

    const auto fxck = [] (juce::int32 count)
    {
        juce::MemoryOutputStream out;
        for (auto word : {0x43636e4b /* CcnK */, 52, 0x4678436b /* FxCk */, 1, 0, 1, count})
            out.writeIntBigEndian (word);
        out.writeRepeatedByte (0, 60 - out.getDataSize());
        return out.getMemoryBlock();
    };

    const struct
    {
        const char* what;
        juce::File file;
        const char* format;
        juce::MemoryBlock state;
        const char* reason;
    } cases[] = {
        {"text after a processing instruction", zamEq2Vst3, "VST3", binaryXmlOfText ("<?"
                                                                                     "?><P n=\"\"><?"
                                                                                     "?>o"),
         "the VST3 state is not well-formed XML"},
        {"a negative part size", zamEq2Vst3, "VST3", vst3State ("-1.A"), "the saved state has no valid size (\"-1\")"},
        {"a part size of two billion", zamEq2Vst3, "VST3", vst3State ("2000000000.A"), "over the limit of 256 MB"},
        {"broken base-64", zamEq2Vst3, "VST3", vst3State ("9.!!!!!!!!!!!!!!"), "claims 9 bytes but holds only 0"},
        {"a program claiming 2^31 parameters", zamEq2Vst2, "VST", fxck (0x7fffffff), "The parameter count 2147483647 does not fit"},
        {"a program claiming a negative count", zamEq2Vst2, "VST", fxck (-5), "The parameter count -5 does not fit"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = create (c.file, c.format);
        ASSERT_NE (plugin, nullptr);
        setDistinctValues (*plugin);
        juce::MemoryBlock before;
        plugin->getStateInformation (before);

        const PluginStatePresets::Identity who{c.format, plugin->getPluginDescription().name};
        juce::XmlElement preset ("pluginPreset");
        preset.setAttribute ("pluginName", plugin->getName());
        preset.setAttribute ("stateInformation", c.state.toBase64Encoding());

        const auto message = PluginStatePresets::paste (*plugin, who, preset.toString());
        EXPECT_TRUE (message.startsWith ("The stored plug-in state is damaged: ")) << message;
        EXPECT_TRUE (message.contains (c.reason)) << message;

        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}

TEST_F (PresetFileTest, ProgramNumberAndNameComeBackWhereThereArePrograms)
{
    ProgramsProcessor source, target;
    source.state.replaceAll ("state of two", 12);
    source.current = 1;
    source.names.set (1, "Renamed");
    const PluginStatePresets::Identity who{"Built-In", "Programs"};

    EXPECT_EQ (PluginStatePresets::paste (target, who, PluginStatePresets::copyText (source, who)), "");
    EXPECT_EQ (target.current, 1);
    EXPECT_EQ (target.names[1], "Renamed");
    EXPECT_EQ (target.state.toString(), "state of two");

    // A plug-in that loads a program's values when it is chosen keeps the
    // pasted state: its program is not chosen again after the state.
    ProgramsProcessor loading;
    loading.programLoadsValues = true;
    EXPECT_EQ (PluginStatePresets::paste (loading, who, PluginStatePresets::copyText (source, who)), "");
    EXPECT_EQ (loading.current, 1);
    EXPECT_EQ (loading.state.toString(), "state of two");

    // A plug-in of one program never has its program set.
    ProgramsProcessor single;
    single.names = {"Only"};
    const auto file = folders.getRoot().getChildFile ("single.xml");
    ASSERT_EQ (PluginStatePresets::save (source, who, file), juce::String());
    EXPECT_EQ (PluginStatePresets::load (single, who, file), "");
    EXPECT_EQ (single.programChanges, 0);
    EXPECT_EQ (single.state.toString(), "state of two");
}

TEST_F (PresetFileTest, TheEngineHostedAsVst2IsCopiedAsItsPlainState)
{
    // The engine as a VST 2 plug-in gives its program as an opaque chunk of
    // binary XML.
    juce::XmlElement engineState ("PlexaState");
    engineState.setAttribute ("layers", 2);
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (engineState, binary);

    ProgramsProcessor engine;
    engine.name = "Plexa";
    engine.state = FxpFile::writeChunkProgram ({}, 1, "Patch", binary);
    const PluginStatePresets::Identity who{"VST", "Plexa"};

    EXPECT_EQ (PluginStatePresets::getClipboardState (engine, who), binary);

    // Another VST 2 plug-in's program is copied as it came; so is a program
    // of the engine that holds no binary XML.
    EXPECT_EQ (PluginStatePresets::getClipboardState (engine, {"VST", "Other"}), engine.state);
    ProgramsProcessor values;
    values.state = FxpFile::writeProgram ({}, {"Values", {0.5f}});
    EXPECT_EQ (PluginStatePresets::getClipboardState (values, who), values.state);

    // Pasted back, the plain state goes to the engine in a program again.
    ProgramsProcessor target;
    target.name = "Plexa";
    EXPECT_EQ (PluginStatePresets::paste (target, who, PluginStatePresets::copyText (engine, who)), "");
    FxpFile program;
    auto xml = program.readXmlChunk (target.state);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->isEquivalentTo (&engineState, false));
}
