/*
 * Loads a preset file into a plug-in through setStateInformation. The file's bytes are cut down to
 * a length-prefixed component state, which is then wrapped in the XML form that JUCE's VST 3
 * hosting takes as a plug-in's state.
 */
#include "hosting/VstPresetLoading.h"

#include "core/PatchLimits.h"
#include "core/PatchXml.h"

#include <algorithm>
#include <cstring>

namespace VstPresetLoading
{
namespace
{
constexpr size_t lengthOffset = 48;
constexpr size_t dataOffset = lengthOffset + 4;
} // namespace

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& fileData)
{
    const auto* bytes = static_cast<const juce::uint8*> (fileData.getData());
    const auto size = fileData.getSize();

    juce::uint32 announced = 0;

    if (size >= dataOffset)
        announced = juce::ByteOrder::littleEndianInt (bytes + lengthOffset);

    // The announced length is cut to what the file holds: 60 bytes announcing 100 leave 60 - 52 =
    // 8. A file under 52 bytes gives length 0, so the state is four zero bytes.
    const auto available = size > dataOffset ? size - dataOffset : 0;
    const auto length = (juce::uint32) std::min<size_t> (announced, available);

    juce::MemoryBlock state;
    state.setSize (4 + length);
    auto* out = static_cast<juce::uint8*> (state.getData());
    out[0] = (juce::uint8) length;
    out[1] = (juce::uint8) (length >> 8);
    out[2] = (juce::uint8) (length >> 16);
    out[3] = (juce::uint8) (length >> 24);

    if (length > 0)
        std::memcpy (out + 4, bytes + dataOffset, length);

    return state;
}

juce::MemoryBlock hostStateFor (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    state.createNewChildElement ("IEditController")->addTextElement (juce::MemoryBlock().toBase64Encoding());

    juce::MemoryBlock data;
    writeBinaryXml (state, data);
    return data;
}

bool loadFile (juce::AudioProcessor& plugin, const juce::File& file)
{
    juce::MemoryBlock fileData;

    // The size is checked before the file is read into memory. True means only that the state was
    // handed over, since setStateInformation returns nothing.
    if (file.getSize() > (juce::int64) PatchLimits::maxPatchBytes || ! file.loadFileAsData (fileData))
        return false;

    const auto state = hostStateFor (componentStateOf (fileData));
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    return true;
}
} // namespace VstPresetLoading
