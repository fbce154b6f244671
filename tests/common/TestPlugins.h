#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <string>
#include <vector>

// A processor that does nothing, for tests that need one to hold parameters
// or listeners: every pure operation answered in the plainest way. Base is
// juce::AudioProcessor, or juce::AudioPluginInstance for one a graph hosts.
template <typename Base>
class StubOf : public Base
{
public:
    using Base::Base;

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

using StubProcessor = StubOf<juce::AudioProcessor>;

// A plug-in format the program has no record of, as one more format that a
// developer might hand a format manager: it finds one plug-in in each
// "*.quint" file and makes it, so that everything but the missing record
// would work.
class FifthFormat : public juce::AudioPluginFormat
{
public:
    static constexpr const char* formatName = "Quintet";

    // The plug-in of a file, as a scan of it would describe it.
    static juce::PluginDescription describe (const juce::File& file);

    juce::String getName() const override { return formatName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file) override;
    bool fileMightContainThisPluginType (const juce::String& file) override { return file.endsWith (".quint"); }
    juce::String getNameOfPluginFromIdentifier (const juce::String& file) override { return juce::File (file).getFileNameWithoutExtension(); }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& d) override { return juce::File (d.fileOrIdentifier).existsAsFile(); }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

protected:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback) override;
};

// What the fifth format makes: three programs, and a count of the states
// and programs it was given.
class FifthFormatPlugin : public StubOf<juce::AudioPluginInstance>
{
public:
    explicit FifthFormatPlugin (const juce::PluginDescription& d)
        : description (d)
    {
    }

    const juce::String getName() const override { return description.name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return program; }
    void setCurrentProgram (int index) override { program = index; }
    void setStateInformation (const void*, int) override { ++statesGiven; }

    const juce::PluginDescription description;
    int program = 0;
    int statesGiven = 0;
};

namespace TestAudio
{
// Prepares the plug-in, feeds a sine of the given frequency and amplitude
// into every channel for numBlocks blocks, releases it and returns its first
// output channel.
std::vector<float> passSineThrough (juce::AudioProcessor& plugin,
                                    double frequency,
                                    float amplitude,
                                    double sampleRate,
                                    int blockSize,
                                    int numBlocks);
} // namespace TestAudio

// Plug-ins of Debian packages that some tests host as real third-party code
// (Debian's zam-plugins, which scripts/install-deps.sh installs). A machine
// may lack them, or have more plug-ins beside them: a test names the ones it
// needs, never counts what a system folder holds, and skips with the reason
// where one is missing:
//
//     PLEXA_SKIP_WITHOUT (SystemPlugins::zamMaximX2Vst3);
namespace SystemPlugins
{
struct Plugin
{
    const char* path;          // a file (VST2) or a bundle folder (VST3, LV2)
    const char* package;       // the Debian package that installs it
    const char* uri = nullptr; // an LV2 plug-in's identifier
};

constexpr Plugin zamEq2Vst3{"/usr/lib/vst3/ZamEQ2.vst3", "zam-plugins"};
constexpr Plugin zamEq2Vst2{"/usr/lib/vst/ZamEQ2-vst.so", "zam-plugins"};
constexpr Plugin zamCompVst3{"/usr/lib/vst3/ZamComp.vst3", "zam-plugins"};
constexpr Plugin zamCompVst2{"/usr/lib/vst/ZamComp-vst.so", "zam-plugins"};
constexpr Plugin zamDelayVst3{"/usr/lib/vst3/ZamDelay.vst3", "zam-plugins"};
constexpr Plugin zamDelayVst2{"/usr/lib/vst/ZamDelay-vst.so", "zam-plugins"};
constexpr Plugin zamMaximX2Vst3{"/usr/lib/vst3/ZaMaximX2.vst3", "zam-plugins"};
// LV2: x42's delay line (exact delays in samples) and MIDI transposer, LSP's
// stereo compressor (also as VST2 in lsp-plugins-vst) and mda's piano, the
// instrument.
constexpr Plugin x42NoDelayLv2{"/usr/lib/lv2/nodelay.lv2", "x42-plugins", "http://gareus.org/oss/lv2/nodelay"};
constexpr Plugin lspCompressorStereoLv2{"/usr/lib/lv2/lsp-plugins.lv2", "lsp-plugins-lv2", "http://lsp-plug.in/plugins/lv2/compressor_stereo"};
constexpr Plugin lspCompressorStereoVst2{"/usr/lib/vst/lsp-plugins/compressor-stereo.so", "lsp-plugins-vst"};
constexpr Plugin x42MidiTransposeLv2{"/usr/lib/lv2/midifilter.lv2", "x42-plugins", "http://gareus.org/oss/lv2/midifilter#miditranspose"};
constexpr Plugin mdaPianoLv2{"/usr/lib/lv2/mda.lv2", "mda-lv2", "http://drobilla.net/plugins/mda/Piano"};
// Synths whose presets and state are their own: ZynAddSubFX (its presets in
// a bundle of their own) and Calf's Monosynth.
constexpr Plugin zynAddSubFxLv2{"/usr/lib/lv2/ZynAddSubFX.lv2", "zynaddsubfx-lv2", "http://zynaddsubfx.sourceforge.net"};
constexpr Plugin calfMonosynthLv2{"/usr/lib/lv2/calf.lv2", "calf-plugins", "http://calf.sourceforge.net/plugins/Monosynth"};

inline juce::File fileOf (const Plugin& plugin) { return juce::File (plugin.path); }

inline bool isInstalled (const Plugin& plugin)
{
    const auto file = fileOf (plugin);
    return file.hasFileExtension (".vst3;.lv2") ? file.isDirectory() : file.existsAsFile();
}

// The first of the plug-ins that is missing, as a reason to skip; empty when
// all are there.
std::string missing (std::initializer_list<Plugin> plugins);
} // namespace SystemPlugins

// Skips the test (from its body or its fixture's SetUp) unless every plug-in
// named is installed.
#define PLEXA_SKIP_WITHOUT(...)                                                 \
    if (const auto plexaMissingPlugin = SystemPlugins::missing ({__VA_ARGS__}); \
        ! plexaMissingPlugin.empty())                                           \
    GTEST_SKIP() << plexaMissingPlugin
