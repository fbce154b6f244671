// VST 3 preset files (".vstpreset"): a 48-byte header ("VST3", version, the
// 32-character class id of the plug-in's component, the offset of the chunk
// list), the chunks, and the chunk list ("List", a count, then id, offset and
// size of each chunk), every number little-endian. The reader checks the
// whole structure against the file's size before anything is handed to a
// plug-in; the writer makes the same layout.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

struct VstPresetFile
{
    juce::String classId;
    // The "Comp" chunk: the component's state. The "Cont" chunk: the edit
    // controller's own state (hasControllerState false when the file has none).
    juce::MemoryBlock componentState, controllerState;
    bool hasControllerState = false;
    // Why read refused the data (empty after success).
    juce::String error;

    bool read (const void* data, size_t size);

    static constexpr size_t headerSize = 48;
    static constexpr int classIdLength = 32;
    // The SDK's reader takes no more entries than this.
    static constexpr int maxChunks = 128;

    // A preset of the component state and, when given, the controller state.
    static juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& componentState, const juce::MemoryBlock* controllerState);

    // The class id of a VST 3 plug-in hosted through the framework (from the
    // preset its client writes); empty for any other instance.
    static juce::String classIdOf (juce::AudioProcessor& plugin);
};

// Hands a preset file's bytes to a VST 3 plug-in's client, which applies
// them with the SDK's preset reader (it checks the class id itself). Other
// kinds of plug-in do not call back, so nothing happens for them.
class MyVst3PresetLoader : public juce::ExtensionsVisitor
{
public:
    explicit MyVst3PresetLoader (const juce::MemoryBlock& data)
        : presetData (data)
    {
    }

    void visitUnknown (const Unknown&) override {}
    void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (presetData); }
    void visitVSTClient (const VSTClient&) override {}
    void visitAudioUnitClient (const AudioUnitClient&) override {}

    // Whether the client took the preset (the slot menu does not report it).
    bool loaded = false;

private:
    const juce::MemoryBlock& presetData;
};
