#include "hosting/PluginStateCheck.h"

#include "core/PatchXml.h"
#include "hosting/FxpFile.h"

namespace PluginStateCheck
{
namespace
{
// The framework's VST 3 state: its root and the parts it looks for (each
// the first child of that name, its text a MemoryBlock's base-64 form).
const char* const vst3Root = "VST3PluginState";
const char* const vst3Parts[] = { "IComponent", "IEditController" };

std::optional<juce::MemoryBlock> makeVst3StateSafe (const juce::MemoryBlock& state, juce::String& error)
{
    juce::String refusal;
    const auto xml = parseBinaryPatchXml (state.getData(), state.getSize(), &refusal, "the VST3 state");

    if (xml == nullptr)
    {
        error = refusal.isNotEmpty() ? refusal : "the VST3 state is not in the framework's binary XML form";
        return std::nullopt;
    }

    juce::XmlElement safe (vst3Root);

    for (auto* part : vst3Parts)
    {
        auto* element = xml->getChildByName (part);

        if (element == nullptr)
            continue;

        // A part without text gives the framework nothing to decode: it
        // leaves that part of the plug-in alone, and so does the copy.
        const auto text = element->getAllSubText();

        if (text.trim().isEmpty())
            continue;

        juce::MemoryBlock decoded;
        juce::String decodeError;

        if (! decodeStateText (text, decoded, decodeError))
        {
            error = "the VST3 state's part \"" + juce::String (part) + "\" is damaged: " + decodeError;
            return std::nullopt;
        }

        safe.createNewChildElement (part)->addTextElement (decoded.toBase64Encoding());
    }

    juce::MemoryBlock rebuilt;
    juce::AudioProcessor::copyXmlToBinary (safe, rebuilt);
    return rebuilt;
}
} // namespace

juce::String formatOf (const juce::AudioProcessor& plugin)
{
    auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);
    return instance != nullptr ? instance->getPluginDescription().pluginFormatName : juce::String();
}

std::optional<juce::MemoryBlock> makeSafe (const juce::String& formatName, const juce::MemoryBlock& state, int currentProgram, juce::String& error)
{
    error.clear();

    if (state.isEmpty())
        return state;

    if (formatName == "VST3")
        return makeVst3StateSafe (state, error);

    if (formatName == "VST")
    {
        auto safe = FxpFile::makeSafeForHost (state, currentProgram, error);

        if (safe.isEmpty())
        {
            error = "the VST state is damaged: " + error;
            return std::nullopt;
        }

        return safe;
    }

    return state;
}

std::optional<juce::MemoryBlock> makeSafe (juce::AudioProcessor& plugin, const juce::MemoryBlock& state, juce::String& error)
{
    return makeSafe (formatOf (plugin), state, plugin.getCurrentProgram(), error);
}
} // namespace PluginStateCheck
