// The standalone program's command line on top of the stored network
// settings, as the window content reads them at start.
#include "AppTestSupport.h"
#include "app/CommandLine.h"
#include "core/UserSettings.h"

#include <climits>

namespace
{
// One table row: the arguments and stored settings that go in, then the six network values
// expected after both have been applied.
struct CommandLineCase
{
    const char* name;
    juce::StringArray arguments;
    const char* storedOsc; // the "osc" element of "networkParams", or nullptr

    juce::String oscIP;
    int oscPort;
    bool oscConnect;
    juce::String dspIP;
    int dspPort;
    bool dspEnabled;
};

// A port is accepted from 1025 to 65534. A rejected one leaves both the port and its connect or
// enable flag as they were, while an accepted address or port also turns that flag on. The
// position of a row becomes part of its test name, so inserting one in the middle renumbers those
// after it.
const CommandLineCase commandLineCases[] = {
    {"no arguments, nothing stored", {}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"stored settings decide without arguments", {}, R"(<osc ipAddress="10.1.1.1" portNumber="9200" connectAtStartup="1"/>)", "10.1.1.1", 9200, true, "0.0.0.0", 27016, false},
    {"a port connects even when the settings do not", {"oscPort=9000"}, R"(<osc ipAddress="0.0.0.0" portNumber="9001" connectAtStartup="0"/>)", "0.0.0.0", 9000, true, "0.0.0.0", 27016, false},
    {"lowest accepted port", {"oscPort=1025"}, nullptr, "0.0.0.0", 1025, true, "0.0.0.0", 27016, false},
    {"highest accepted port", {"oscPort=65534"}, nullptr, "0.0.0.0", 65534, true, "0.0.0.0", 27016, false},
    {"1024 only comes from the settings", {"oscPort=1024"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"65535 only comes from the settings", {"oscPort=65535"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"a port that is no number reads as 0", {"oscPort=abc"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"a negative port", {"oscPort=-9000"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"a port beyond the int range", {"oscPort=99999999999999999999"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"blanks before the number, text after it", {"oscPort=  +9000x"}, nullptr, "0.0.0.0", 9000, true, "0.0.0.0", 27016, false},
    {"an address alone connects with the stored port", {"oscIP=10.0.0.5"}, R"(<osc ipAddress="0.0.0.0" portNumber="9100" connectAtStartup="0"/>)", "10.0.0.5", 9100, true, "0.0.0.0", 27016, false},
    {"an address alone with nothing stored", {"oscIP=10.0.0.5"}, nullptr, "10.0.0.5", 9001, true, "0.0.0.0", 27016, false},
    {"keys are case-sensitive", {"OSCPORT=9000"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"three tokens", {"oscPort=9000=1"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"no value", {"oscPort"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"no key", {"=9000"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"an unknown key", {"port=9000"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"an \"=\" inside quotes does not split", {"oscIP=\"a=b\""}, nullptr, "\"a=b\"", 9001, true, "0.0.0.0", 27016, false},
    {"the later accepted value wins", {"oscPort=9000", "oscPort=9100"}, nullptr, "0.0.0.0", 9100, true, "0.0.0.0", 27016, false},
    {"a later rejected value changes nothing", {"oscPort=9000", "oscPort=80"}, nullptr, "0.0.0.0", 9000, true, "0.0.0.0", 27016, false},
    {"the DSP address", {"dspIP=192.168.0.9"}, nullptr, "0.0.0.0", 9001, false, "192.168.0.9", 27016, true},
    {"the DSP port", {"dspPort=30000"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 30000, true},
    {"a DSP port out of range", {"dspPort=1024"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"dspNoLag has no effect", {"dspNoLag=1"}, nullptr, "0.0.0.0", 9001, false, "0.0.0.0", 27016, false},
    {"everything at once", {"oscIP=127.0.0.1", "oscPort=9300", "dspIP=10.0.0.2", "dspPort=2000", "dspNoLag=0"}, nullptr, "127.0.0.1", 9300, true, "10.0.0.2", 2000, true},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would show the raw bytes of the row.
void PrintTo (const CommandLineCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface only adds GetParam(), as the fixture itself comes from AppTest.
class CommandLineTest : public AppTest, public ::testing::WithParamInterface<CommandLineCase>
{
};
} // namespace

TEST_P (CommandLineTest, ArgumentsOverStoredSettings)
{
    const auto& c = GetParam();

    juce::SharedResourcePointer<UserSettings> settings;

    if (c.storedOsc != nullptr)
    {
        // Starting with a juce::String makes the + operators join text, which two plain char
        // pointers cannot do.
        auto stored = juce::parseXML (juce::String ("<networkParams>") + c.storedOsc + "</networkParams>");
        // ASSERT leaves the test at once, so the dereference below never meets a null pointer.
        ASSERT_NE (stored, nullptr);
        NetworkParams fromXml;
        fromXml.restoreFromXml (*stored);
        settings->setNetworkParams (fromXml);
    }

    // The settings are read first and the arguments applied on top, which gives the arguments
    // priority: stored port 9001 without connecting, plus "oscPort=9000", ends as 9000 with
    // connecting on.
    NetworkParams params;
    settings->getNetworkParams (params);
    CommandLine::applyArguments (c.arguments, params);

    EXPECT_EQ (params.oscIP, c.oscIP);
    EXPECT_EQ (params.oscPort, c.oscPort);
    EXPECT_EQ (params.oscConnectAtStartup, c.oscConnect);
    EXPECT_EQ (params.dspIP, c.dspIP);
    EXPECT_EQ (params.dspPort, c.dspPort);
    EXPECT_EQ (params.dspEnabled, c.dspEnabled);
}

INSTANTIATE_TEST_SUITE_P (Table,
                          CommandLineTest,
                          ::testing::ValuesIn (commandLineCases),
                          [] (const auto& info)
                          {
                              // Test names may hold only letters, digits and underscores, so other
                              // characters are dropped and blanks replaced. The index keeps names
                              // unique even if two texts become equal. Row 18 becomes
                              // "18_an__inside_quotes_does_not_split".
                              return juce::String (info.index).paddedLeft ('0', 2).toStdString() + "_"
                                     + juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ").replaceCharacter (' ', '_').toStdString();
                          });

TEST (CommandLineParsing, IntegersAreReadLikeAtoi)
{
    // Reading stops at the first character that doesn't fit, text without leading digits gives 0,
    // and values beyond int are clamped. Both 0 and INT_MAX lie outside the port range, so the
    // table expects such ports to be rejected.
    const std::pair<const char*, int> cases[] = {
        {"42", 42},
        {" \t-7", -7},
        {"+5x", 5},
        {"x5", 0},
        {"", 0},
        {"-", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };

    // The quotes in the message make blank or empty input visible.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (CommandLine::readInteger (text), expected) << "\"" << text << "\"";
}

TEST (CommandLineParsing, ArgumentsSplitAtEqualsOutsideQuotes)
{
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Quotes stay in the token, which is why the table expects an address of "a=b" with
    // its quotes, and a trailing "=" still yields an empty second token.
    EXPECT_EQ (CommandLine::splitAtEquals ("a=b"), (juce::StringArray{"a", "b"}));
    EXPECT_EQ (CommandLine::splitAtEquals ("a=b=c"), (juce::StringArray{"a", "b", "c"}));
    EXPECT_EQ (CommandLine::splitAtEquals ("a=\"b=c\""), (juce::StringArray{"a", "\"b=c\""}));
    EXPECT_EQ (CommandLine::splitAtEquals ("a="), (juce::StringArray{"a", ""}));
    EXPECT_EQ (CommandLine::splitAtEquals ("plain"), (juce::StringArray{"plain"}));
}
