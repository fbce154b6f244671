#include "hosting/PluginStateCheck.h"

#include "core/PatchXml.h"
#include "hosting/FxpFile.h"
#include "hosting/Lv2StateCheck.h"
#include "hosting/PluginFormats.h"

#include <cstring>

namespace PluginStateCheck
{
namespace
{
// The framework's VST 3 state: its root and the parts it looks for (each
// the first child of that name, its text a MemoryBlock's base-64 form).
const char* const vst3Root = "VST3PluginState";
const char* const vst3Parts[] = {"IComponent", "IEditController"};

// The framework's binary XML (copyXmlToBinary's form) of the state's root
// and its parts, written directly: the parts' text is the framework's base-64
// form, which holds nothing that XML would escape, so the text is the same
// as the framework's writer would make, in one pass instead of one call per
// character.
juce::MemoryBlock writeVst3State (const std::vector<std::pair<const char*, juce::String>>& parts)
{
    juce::MemoryBlock binary;

    {
        juce::MemoryOutputStream out (binary, false);
        out.writeInt (0x21324356);
        out.writeInt (0); // the text's length, once it is written
        out << "<" << vst3Root << (parts.empty() ? "/>" : ">");

        for (const auto& [name, encoded] : parts)
            out << "<" << name << ">" << encoded << "</" << name << ">";

        if (! parts.empty())
            out << "</" << vst3Root << ">";

        out.writeByte (0);
    }

    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (binary.getSize() - 9));
    std::memcpy (static_cast<char*> (binary.getData()) + 4, &length, sizeof (length));
    return binary;
}

std::optional<juce::MemoryBlock> makeVst3StateSafe (const juce::MemoryBlock& state, juce::String& error)
{
    juce::String refusal;
    auto xml = parseBinaryPatchXml (state.getData(), state.getSize(), &refusal, "the VST3 state");

    if (xml == nullptr)
    {
        error = refusal.isNotEmpty() ? refusal : "the VST3 state is not in the framework's binary XML form";
        return std::nullopt;
    }

    std::vector<std::pair<const char*, juce::String>> safe;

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

        // Written again from what was read, so the framework's decoder gets
        // only the count and characters that match.
        safe.push_back ({part, encodeStateText (decoded)});
    }

    xml.reset();
    return writeVst3State (safe);
}
} // namespace

juce::String formatOf (const juce::AudioProcessor& plugin)
{
    auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);
    return instance != nullptr ? instance->getPluginDescription().pluginFormatName : juce::String();
}

juce::String identifierOf (const juce::AudioProcessor& plugin)
{
    auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);
    return instance != nullptr ? instance->getPluginDescription().fileOrIdentifier : juce::String();
}

std::optional<juce::MemoryBlock> makeSafe (const juce::String& formatName, const juce::MemoryBlock& state, juce::String& error, const juce::String& pluginIdentifier)
{
    error.clear();

    // Even an empty state: whatever a format without a record would do
    // with it is unknown.
    auto* record = PluginFormats::find (formatName);

    if (record == nullptr)
    {
        error = PluginFormats::refusalFor (formatName);
        return std::nullopt;
    }

    if (state.isEmpty())
        return state;

    if (record->checkState == nullptr)
    {
        error = "the states of " + formatName + " plug-ins cannot be checked here";
        return std::nullopt;
    }

    return record->checkState (state, error, pluginIdentifier);
}

std::optional<juce::MemoryBlock> checkVst3State (const juce::MemoryBlock& state, juce::String& error, const juce::String&)
{
    return makeVst3StateSafe (state, error);
}

std::optional<juce::MemoryBlock> checkVst2State (const juce::MemoryBlock& state, juce::String& error, const juce::String&)
{
    auto safe = FxpFile::makeSafeForHost (state, error);

    if (safe.isEmpty())
    {
        error = "the VST state is damaged: " + error;
        return std::nullopt;
    }

    return safe;
}

std::optional<juce::MemoryBlock> checkLv2State (const juce::MemoryBlock& state, juce::String& error, const juce::String& pluginIdentifier)
{
    // The framework's LV2 host reads the state as Turtle text up to its
    // first zero byte: a state with one inside, or that is no UTF-8 text,
    // would reach the plug-in cut short or garbled.
    const auto* text = static_cast<const char*> (state.getData());
    const auto size = state.getSize();

    if (std::memchr (text, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
    {
        error = "the LV2 state is not text";
        return std::nullopt;
    }

    std::string refusal;
    const auto safe = Lv2StateCheck::makeSafe (std::string_view (text, size), pluginIdentifier.toStdString(), refusal);

    if (! safe.has_value())
    {
        error = juce::String::fromUTF8 (refusal.c_str());
        return std::nullopt;
    }

    return juce::MemoryBlock (safe->data(), safe->size());
}

std::optional<juce::MemoryBlock> passOwnState (const juce::MemoryBlock& state, juce::String&, const juce::String&)
{
    return state;
}

std::optional<juce::MemoryBlock> makeSafe (juce::AudioProcessor& plugin, const juce::MemoryBlock& state, juce::String& error)
{
    return makeSafe (formatOf (plugin), state, error, identifierOf (plugin));
}
} // namespace PluginStateCheck
