// What the state check hands to the framework's hosting: the same parts the
// state carried, in the form the framework writes itself, or the state as it
// was for the program's own plug-ins.
#include "common/TestPatches.h"
#include "hosting/PluginStateCheck.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytesOf (int size, int seed)
{
    juce::MemoryBlock block ((size_t) size);
    juce::Random random (seed);

    for (int i = 0; i < size; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = (juce::uint8) random.nextInt (256);

    return block;
}

// A base-64 text wrapped over lines, as an editor or another writer leaves it.
juce::String wrapped (const juce::MemoryBlock& block)
{
    const auto text = block.toBase64Encoding();
    juce::String lines;

    for (int i = 0; i < text.length(); i += 60)
        lines << "\n    " << text.substring (i, i + 60);

    return lines + "\n  ";
}
} // namespace

TEST (PluginStateCheck, AVst3StateIsHandedOnAsItsOwnPartsInTheFrameworksForm)
{
    const auto component = bytesOf (3000, 1);
    const auto controller = bytesOf (77, 2);

    struct Case
    {
        const char* what;
        juce::String text;
        bool hasComponent, hasController;
    };

    const Case cases[] = {
        {"both parts, wrapped, among other things",
         "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n<VST3PluginState extra=\"1\">\n  <Other>kept out</Other>\n  <IComponent>" + wrapped (component)
             + "</IComponent>\n  <IEditController>" + wrapped (controller) + "</IEditController>\n</VST3PluginState>",
         true, true},
        {"the component alone", "<VST3PluginState><IComponent>" + component.toBase64Encoding() + "</IComponent></VST3PluginState>", true, false},
        {"an empty controller part, which the framework leaves alone",
         "<VST3PluginState><IComponent>" + component.toBase64Encoding() + "</IComponent><IEditController>  </IEditController></VST3PluginState>", true, false},
        {"another root, as the framework reads it", "<Anything><IEditController>" + controller.toBase64Encoding() + "</IEditController></Anything>", false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        const auto safe = PluginStateCheck::makeSafe ("VST3", binaryXmlOfText (c.text.toStdString()), error);
        ASSERT_TRUE (safe.has_value()) << error;

        const auto xml = juce::AudioProcessor::getXmlFromBinary (safe->getData(), (int) safe->getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "VST3PluginState");
        EXPECT_EQ (xml->getNumChildElements(), (c.hasComponent ? 1 : 0) + (c.hasController ? 1 : 0));

        for (auto [part, expected, present] : {std::tuple {"IComponent", &component, c.hasComponent}, std::tuple {"IEditController", &controller, c.hasController}})
        {
            juce::MemoryBlock decoded;
            EXPECT_EQ (xml->getChildByName (part) != nullptr, present) << part;
            EXPECT_EQ (decoded.fromBase64Encoding (xml->getChildElementAllSubText (part, {})), present) << part;

            if (present)
                EXPECT_EQ (decoded, *expected) << part;
        }
    }

    // The program's own plug-ins read their states with the checked readers;
    // an empty state is nothing to check.
    juce::String error;
    const juce::MemoryBlock anything ("<?" "?><P n=\"\"><?" "?>o", 15);
    EXPECT_EQ (PluginStateCheck::makeSafe ("Built-In", anything, error), std::optional<juce::MemoryBlock> (anything));
    EXPECT_EQ (PluginStateCheck::makeSafe ("VST3", {}, error), std::optional<juce::MemoryBlock> (juce::MemoryBlock()));
    EXPECT_EQ (PluginStateCheck::makeSafe ("VST", {}, error), std::optional<juce::MemoryBlock> (juce::MemoryBlock()));
}

TEST (PluginStateCheck, AnLv2StateIsHandedOnOnlyAsWholeText)
{
    // The framework's LV2 host reads a state as Turtle text up to its first
    // zero byte, so only text without one reaches it, byte for byte.
    const juce::String turtle ("@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                               "<urn:plexa:test:gain/savedState> state:state [ <urn:x#name> \"caf\xc3\xa9\" ] .\n");
    const juce::MemoryBlock text (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());

    const struct
    {
        const char* what;
        juce::MemoryBlock state;
        bool handedOn;
    } cases[] = {
        { "Turtle text", text, true },
        { "nothing", {}, true },
        { "a zero byte inside", [&] { auto m = text; m[10] = 0; return m; }(), false },
        { "a zero byte at the end", [&] { auto m = text; m.append ("\0", 1); return m; }(), false },
        { "no UTF-8", juce::MemoryBlock ("ab\xff\xfe" "cd", 6), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        const auto safe = PluginStateCheck::makeSafe ("LV2", c.state, error);
        EXPECT_EQ (safe.has_value(), c.handedOn);

        if (c.handedOn)
            EXPECT_EQ (*safe, c.state);
        else
            EXPECT_EQ (error, "the LV2 state is not text");
    }
}
