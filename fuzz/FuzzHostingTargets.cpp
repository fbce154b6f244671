#include "fuzz/FuzzTargets.h"

#include "fuzz/FuzzQuietUi.h"

#include "core/OutsideXml.h"
#include "core/PatchXml.h"
#include "core/PropertiesFiles.h"
#include "core/UserSettings.h"
#include "hosting/FxpFile.h"
#include "hosting/MyKnownPluginList.h"
#include "hosting/PluginManager.h"
#include "hosting/PluginStateCheck.h"
#include "hosting/PluginSubsetFiles.h"
#include "hosting/VstPresetFile.h"
#include "platform/OutsideNames.h"

#include <lilv/lilv.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace
{
const char* chars (const std::uint8_t* data) { return reinterpret_cast<const char*> (data); }

juce::uint32 bigEndianAt (const juce::MemoryBlock& block, size_t offset)
{
    return offset + 4 <= block.getSize() ? juce::ByteOrder::bigEndianInt (static_cast<const char*> (block.getData()) + offset) : 0;
}

// Reads a made-safe VST 2 state as the framework's VST 2 host does, every
// count and offset in it trusted, for a plug-in of numParameters on program
// currentProgram: the sanitizer sees any byte it would read past the data.
void readAsTheVst2Host (const juce::MemoryBlock& state, int currentProgram, int numParameters)
{
    const auto size = state.getSize();
    const auto* bytes = static_cast<const juce::uint8*> (state.getData());
    volatile juce::uint8 sink = 0;
    const auto touch = [&] (size_t offset, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            sink = sink + bytes[offset + i];
    };

    constexpr size_t programHeader = 56, bankHeader = 156;

    if (size < 28)
        return;

    const auto isCode = [&] (size_t offset, const char* code)
    {
        const auto value = bigEndianAt (state, offset);
        return value == juce::ByteOrder::bigEndianInt (code) || value == juce::ByteOrder::littleEndianInt (code);
    };

    // One program: its header and name, then a value for each parameter the
    // plug-in has, up to the program's own count; the host walks the whole
    // count, so a count beyond what the program holds costs time as there.
    // False where the host stops.
    const auto readProgram = [&] (size_t start)
    {
        touch (start, programHeader);

        if (! isCode (start, "CcnK") || ! isCode (start + 8, "FxCk"))
            return false;

        const auto count = (int) bigEndianAt (state, start + 24);

        for (int i = 0; i < count; ++i)
            if (i < numParameters)
                touch (start + programHeader + 4 * (size_t) i, 4);
            else
                sink = sink + 1;

        return true;
    };

    if (isCode (8, "FxCk"))
    {
        readProgram (0);
    }
    else if (isCode (8, "FxBk") && (int) bigEndianAt (state, 24) >= 0)
    {
        const auto numPrograms = (int) bigEndianAt (state, 24);
        const auto stride = (size_t) ((int) programHeader + ((int) bigEndianAt (state, bankHeader + 24) - 1) * 4 + 4);

        for (int i = 0; i < numPrograms; ++i)
            if (i != currentProgram && (bankHeader + (size_t) i * stride >= size || ! readProgram (bankHeader + (size_t) i * stride)))
                return;

        if (bankHeader + (size_t) currentProgram * stride < size)
            readProgram (bankHeader + (size_t) currentProgram * stride);
    }
    else if (isCode (8, "FBCh") || isCode (8, "FPCh"))
    {
        const auto chunkAt = isCode (8, "FPCh") ? programHeader : bankHeader;

        if (chunkAt + 4 > size)
            return;

        const auto length = (size_t) bigEndianAt (state, chunkAt);

        if (chunkAt + 4 + length <= size)
        {
            touch (chunkAt + 4, length);

            if (chunkAt == programHeader)
                touch (28, 28);
        }
    }
}

void checkMadeSafe (const juce::MemoryBlock& state)
{
    juce::String error;

    // What the framework's VST 3 host does with the state it is handed: its
    // own XML reader, then each part's base-64 decoder.
    if (auto safe = PluginStateCheck::makeSafe ("VST3", state, error))
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (safe->getData(), (int) safe->getSize()))
        {
            for (auto* part : {"IComponent", "IEditController"})
            {
                juce::MemoryBlock decoded;

                if (auto* element = xml->getChildByName (part))
                    decoded.fromBase64Encoding (element->getAllSubText());
            }
        }
    }

    // The copy is for whatever program the plug-in is on, one beyond the
    // bank's included.
    if (auto safe = PluginStateCheck::makeSafe ("VST", state, error))
        for (auto program : {0, 3, 100000})
            readAsTheVst2Host (*safe, program, 16);
}

// Reads a state the check let through as the framework's LV2 host does,
// with the LV2 libraries it carries: the whole text into a preset, then each
// port value read with the size of its type, as the host reads it.
void readAsTheLv2Host (const juce::MemoryBlock& state)
{
    struct UridMap
    {
        std::map<std::string, LV2_URID> ids;

        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& ids = static_cast<UridMap*> (handle)->ids;
            return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
        }
    };

    static LilvWorld* const world = lilv_world_new();
    static UridMap urids;
    static LV2_URID_Map map{&urids, UridMap::map};

    std::string text (static_cast<const char*> (state.getData()), state.getSize());
    auto* preset = lilv_state_new_from_string (world, &map, text.c_str());

    if (preset == nullptr)
        return;

    lilv_state_emit_port_values (
        preset,
        [] (const char*, void*, const void* value, uint32_t, uint32_t type)
        {
            double read = 0;
            const auto is = [] (uint32_t t, const char* name)
            { return t == UridMap::map (&urids, (std::string ("http://lv2plug.in/ns/ext/atom#") + name).c_str()); };

            if (is (type, "Float"))
                read = juce::readUnaligned<float> (value);
            else if (is (type, "Double"))
                read = juce::readUnaligned<double> (value);
            else if (is (type, "Int"))
                read = juce::readUnaligned<int32_t> (value);
            else if (is (type, "Long"))
                read = (double) juce::readUnaligned<int64_t> (value);

            static volatile double sink;
            sink = read;
        },
        nullptr);
    lilv_state_free (preset);
}

juce::File scratchFile (const char* name)
{
    return FuzzTargets::scratchFolder().getChildFile (name);
}
} // namespace

namespace FuzzTargets
{
void pluginState (const std::uint8_t* data, std::size_t size)
{
    // The bytes as a state, and as the text of a state in a patch.
    const juce::MemoryBlock state (data, size);
    checkMadeSafe (state);

    juce::MemoryBlock decoded;
    juce::String error;

    if (decodeStateText (OutsideNames::textFromBytes (chars (data), size), decoded, error))
        checkMadeSafe (decoded);
}

void lv2State (const std::uint8_t* data, std::size_t size)
{
    // For any plug-in, and for the test gain (so the check of the plug-in
    // named is reached too).
    const juce::MemoryBlock state (data, size);

    for (const auto* uri : {"", "urn:plexa:test:gain"})
    {
        juce::String error;

        if (auto safe = PluginStateCheck::makeSafe ("LV2", state, error, uri))
        {
            // What the host gets is what the check read: checked again, it
            // is the same text.
            if (PluginStateCheck::makeSafe ("LV2", *safe, error, uri) != safe)
                std::abort();

            readAsTheLv2Host (*safe);
        }
    }
}

void vst3Preset (const std::uint8_t* data, std::size_t size)
{
    VstPresetFile preset;

    if (preset.read (data, size))
        VstPresetFile::write (preset.classId, preset.componentState, preset.hasControllerState ? &preset.controllerState : nullptr);
}

void pluginSubset (const std::uint8_t* data, std::size_t size)
{
    quietUi();
    static UserSettings settings;
    static PluginManager manager (settings);
    const auto file = scratchFile ("subset.xml");

    if (file.replaceWithData (data, size))
        PluginSubsetFiles::readSubset (manager, file);
}

void pluginList (const std::uint8_t* data, std::size_t size)
{
    quietUi();
    // The list file as the settings open it, and its list as the manager
    // reads it.
    const auto file = scratchFile ("PluginList.xml");

    if (! file.replaceWithData (data, size))
        return;

    juce::String refusal;

    if (auto properties = PropertiesFiles::open (file, UserSettings::getPluginListFileOptions(), &refusal))
    {
        if (auto stored = PropertiesFiles::getXmlValue (*properties, "pluginList"))
        {
            UserSettings settings;
            juce::MyKnownPluginList list (settings);
            list.recreateFromXml (*stored);
            list.sort (juce::KnownPluginList::sortAlphabetically, true, true);
            list.createXml();
        }
    }

    // The same bytes as the program folder's list of the plug-ins installed
    // with it: every child a description.
    if (auto xml = OutsideXml::parse (data, size, "the factory plug-in list"))
    {
        for (auto* child : xml->getChildIterator())
        {
            juce::PluginDescription type;
            type.loadFromXml (*child);
        }
    }
}

void settingsFile (const std::uint8_t* data, std::size_t size)
{
    const auto file = scratchFile ("Plexa.settings");

    if (! file.replaceWithData (data, size))
        return;

    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    // Saved and opened again: the values the program read, by their keys
    // (a text's line ends may come back as the reader takes them), and from
    // then on the same values every time.
    const auto saveAndOpen = [&] (std::unique_ptr<juce::PropertiesFile> properties)
    {
        // Each value that holds XML, stored again by our writer.
        for (const auto& key : properties->getAllProperties().getAllKeys())
            if (auto xml = PropertiesFiles::getXmlValue (*properties, key))
                PropertiesFiles::setXmlValue (*properties, key, xml.get());

        properties->setNeedsToBeSaved (true);
        const auto saved = PropertiesFiles::save (*properties);
        properties.reset();
        return saved ? PropertiesFiles::open (file, options) : nullptr;
    };

    auto first = PropertiesFiles::open (file, options);
    const auto read = first->getAllProperties();
    auto second = saveAndOpen (std::move (first));

    if (second == nullptr)
        return;

    const auto once = second->getAllProperties();

    if (once.getAllKeys() != read.getAllKeys())
        std::abort(); // a value the program read was lost on the way to the file

    auto third = saveAndOpen (std::move (second));

    if (third == nullptr)
        return;

    if (third->getAllProperties() != once)
        std::abort(); // the file saved does not read as the file it was saved from

    third->setNeedsToBeSaved (false);
}

std::vector<Entry> hostingReaders()
{
    return {{"plugin-state", pluginState},
            {"lv2-state", lv2State},
            {"vst3-preset", vst3Preset},
            {"plugin-subset", pluginSubset},
            {"plugin-list", pluginList},
            {"settings-file", settingsFile}};
}
} // namespace FuzzTargets
