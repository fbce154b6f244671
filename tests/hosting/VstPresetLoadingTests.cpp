// The AAX build's ".vstpreset" loading: the component state it takes from the
// file's bytes, and the state a plug-in is given.
#include "hosting/VstPresetLoading.h"

#include "builtins/framework/InternalPlugin.h"

#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// A preset file: the 48-byte header ("VST3", version, class id, chunk-list
// offset: never read), the length at 48 when there is room, then data bytes
// 0, 1, 2, ... up to the file's size.
juce::MemoryBlock presetFile (size_t size, juce::uint32 announcedLength)
{
    juce::MemoryBlock file (size, true);
    auto* bytes = static_cast<juce::uint8*> (file.getData());
    std::memcpy (bytes, "VST3", std::min<size_t> (4, size));

    for (size_t i = 0; i < 4 && 48 + i < size; ++i)
        bytes[48 + i] = (juce::uint8) (announcedLength >> (8 * i));

    for (size_t i = 52; i < size; ++i)
        bytes[i] = (juce::uint8) (i - 52);

    return file;
}

// The block that should reach the plug-in: the count, then data bytes 0.. count - 1.
juce::MemoryBlock expectedState (juce::uint32 count)
{
    juce::MemoryBlock state (4 + count, true);
    auto* bytes = static_cast<juce::uint8*> (state.getData());
    for (int i = 0; i < 4; ++i)
        bytes[i] = (juce::uint8) (count >> (8 * i));
    for (juce::uint32 i = 0; i < count; ++i)
        bytes[4 + i] = (juce::uint8) i;
    return state;
}

// Keeps the last state it was given.
struct StateRecorder : InternalPlugin
{
    StateRecorder()
        : InternalPlugin (InternalPlugin::makeDescription ("Recorder", false, 2, 2))
    {
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void setStateInformation (const void* data, int size) override { received.replaceAll (data, (size_t) size); }

    juce::MemoryBlock received;
};
} // namespace

TEST (VstPresetLoading, ComponentStateFromTheFilesBytes)
{
    struct Case
    {
        const char* what;
        size_t fileSize;
        juce::uint32 announced;
        juce::uint32 expectedCount;
    };

    const Case cases[] = {
        {"the data behind the header", 100, 20, 20},
        {"everything up to the end", 72, 20, 20},
        {"shorter than 52 bytes: no length", 50, 0x01020304, 0},
        {"no room for the length at all", 12, 0, 0},
        {"a length past the end is cut to the file", 60, 1000, 8},
        {"a length that would wrap around", 56, 0xffffffff, 4},
        {"an empty state", 80, 0, 0},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (VstPresetLoading::componentStateOf (presetFile (c.fileSize, c.announced)), expectedState (c.expectedCount));
    }
}

TEST (VstPresetLoading, APluginGetsTheFrameworksVst3StateForm)
{
    ScopedTestFolders folders;
    const auto file = folders.getRoot().getChildFile ("preset.vstpreset");
    const auto bytes = presetFile (64, 12);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    StateRecorder plugin;
    ASSERT_TRUE (VstPresetLoading::loadFile (plugin, file));
    ASSERT_TRUE (file.deleteFile());

    auto xml = juce::AudioProcessor::getXmlFromBinary (plugin.received.getData(), (int) plugin.received.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VST3PluginState");

    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {})));
    EXPECT_EQ (component, expectedState (12));
    EXPECT_EQ (xml->getChildElementAllSubText ("IEditController", {}), "0.");

    // A file that is not there gives the plug-in nothing.
    plugin.received.reset();
    EXPECT_FALSE (VstPresetLoading::loadFile (plugin, file));
    EXPECT_EQ (plugin.received.getSize(), 0u);
}
