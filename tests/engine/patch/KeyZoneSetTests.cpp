/*
 * Feeds key zone texts and one XML element to a KeyZoneSet and checks the zones, colours and
 * defaults it ends up with. The fixture writes the text to a file in a test folder, parseZoneFile
 * reads it back, and the tests then look at the set's public fields or its lookup methods. Two
 * outcomes are kept apart: a malformed line fails the whole file and leaves the set unchanged,
 * while a missing file succeeds and leaves an empty set. Middle C comes from the shared user
 * settings unless the text changes it, so note names depend on state outside the set.
 */
#include "common/TestFolders.h"
#include "engine/patch/KeyZoneSet.h"

#include <gtest/gtest.h>

namespace
{
struct KeyZoneSetTest : testing::Test
{
    // The order of these members matters: set is built from *settings, so settings has to be
    // declared before it, and the test folders are in place before either is made.
    ScopedTestFolders folders;
    juce::SharedResourcePointer<UserSettings> settings;
    KeyZoneSet set{*settings};

    juce::File zoneFile (const juce::String& text)
    {
        // Each call overwrites the same Kit.txt, so a test must parse one text before it writes
        // the next. The parent folders are created first because writing the text does not create
        // them.
        auto file = folders.getDataFolder().getChildFile ("Libraries/Drums/Key Zones/Kit.txt");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }
};
} // namespace

TEST_F (KeyZoneSetTest, ZoneLinesGiveRangeColourAndName)
{
    struct Case
    {
        const char* line;
        int low, high;
        juce::uint32 colour;
        const char* name;
    };

    // With no alpha in the line the default 0.5 applies: 0.5 x 255 = 127.5, rounded to 128, or
    // 0x80. In the same way 0.75 gives 191, or 0xbf. An eight-digit colour brings its own alpha,
    // so the 0.1 after 80FF00FF is read but has no effect. An unknown colour word becomes grey,
    // key 200 is cut to 127, and a note without an octave, such as C, lands on 36. The last word
    // stays a name even if it is a number, as with 808.
    const Case cases[] = {
        {"36 47 ff0000 Kicks", 36, 47, 0x80ff0000, "Kicks"},
        {"C3 B3 #00ff00 0.75 Bass Drums", 60, 71, 0xbf00ff00, "Bass Drums"},
        {"C3 B3 80ff00ff Snare", 60, 71, 0x80ff00ff, "Snare"},
        {"C3 B3 80FF00FF 0.1 Snare", 60, 71, 0x80ff00ff, "Snare"},
        {"Db3 d3 red 1 Toms", 61, 62, 0xffff0000, "Toms"},
        {"cs3 F#3 blue 0 Hats", 61, 66, 0x000000ff, "Hats"},
        {"C-2 200 white Everything", 0, 127, 0x80ffffff, "Everything"},
        {"0 10 notacolour Low", 0, 10, 0x80808080, "Low"},
        {"60 60 00ff00 808", 60, 60, 0x8000ff00, "808"},
        {"60\t61  \t lightblue\t 0.5 \tTabbed  name", 60, 61, 0x80add8e6, "Tabbed  name"},
        {"C D ff0000 Octave words", 36, 38, 0x80ff0000, "Octave words"},
        {"36 47 ff0000 #not a comment", 36, 47, 0x80ff0000, "#not a comment"},
        {"0060 0127 ff0000 Leading zeros", 60, 127, 0x80ff0000, "Leading zeros"},
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (set.parseZoneFile (zoneFile (c.line))) << c.line;
        // Exactly one zone after each pass also shows that a successful parse replaces the zones
        // of the pass before it.
        ASSERT_EQ (set.getNumZones(), 1) << c.line;

        auto& zone = set.zones.getReference (0);
        EXPECT_EQ (zone.lokey, c.low) << c.line;
        EXPECT_EQ (zone.hikey, c.high) << c.line;
        EXPECT_EQ (zone.colour, c.colour) << c.line << " gave " << juce::String::toHexString ((int) zone.colour);
        EXPECT_EQ (zone.name, juce::String (c.name)) << c.line;
    }
}

TEST_F (KeyZoneSetTest, ABadLineFailsTheFileAndLeavesTheSetAsItWas)
{
    ASSERT_TRUE (set.parseZoneFile (zoneFile ("alpha 0.25\nkeyDown 0000ff\n36 47 ff0000 Kicks\n48 59 00ff00 Snares")));
    // This has to be a copy, since the parses below work on set.zones itself.
    auto before = set.zones;

    // Covers lines with a missing name, colour or second key, reversed or negative ranges, unknown
    // notes, and settings without a usable value.
    for (auto bad : {"C3 B3 red",
                     "C3",
                     "C3 B3",
                     "48 36 red Backwards",
                     "-3 10 red Negative",
                     "128x 130 red Too high",
                     "H3 B3 red Unknown note",
                     "X 10 red Unknown word",
                     "middle 6",
                     "middle C",
                     "keyDown",
                     "mouseOver"})
    {
        // The bad line stands between good ones, so settings and a zone have already been read
        // when it is reached. None of them may show up in the set, which means the results can be
        // taken over only once the whole text has passed.
        auto text = juce::String ("alpha 1\nmouseOver ff0000\n60 60 red First\n") + bad + "\n72 72 red After";
        EXPECT_FALSE (set.parseZoneFile (zoneFile (text))) << bad;

        ASSERT_EQ (set.zones.size(), before.size()) << bad;
        for (int i = 0; i < before.size(); ++i)
        {
            EXPECT_EQ (set.zones[i].name, before[i].name) << bad;
            EXPECT_EQ (set.zones[i].colour, before[i].colour) << bad;
        }
        EXPECT_FLOAT_EQ (set.defaultAlpha, 0.25f) << bad;
        EXPECT_EQ (set.keyDownColour, 0xff0000ffu) << bad;
        EXPECT_EQ (set.mouseOverColour, KeyZoneSet::themeMouseOverColour) << bad;
    }
}

TEST_F (KeyZoneSetTest, SettingLinesChangeWhatFollows)
{
    // Settings act from their own line onwards: the zone after alpha 0.25 gets that alpha, C4 is
    // 60 after "middle 4", and C5 is 60 after "Middle C is 5". Keywords are matched whatever their
    // case.
    ASSERT_TRUE (set.parseZoneFile (zoneFile ("# drum kit\n"
                                              "   # indented comment\n"
                                              "\n"
                                              "ALPHA 0.25\n"
                                              "36 36 ff0000 Quarter\n"
                                              "keyDown 00ff00\n"
                                              "mouseOver blue 0.5\n"
                                              "middle 4\n"
                                              "C4 B4 ff0000 Middle four\n"
                                              "Middle C is 5\n"
                                              "C5 C5 ff0000 Middle five\n")));

    ASSERT_EQ (set.getNumZones(), 3);
    EXPECT_EQ (set.zones[0].colour, 0x40ff0000u) << "0.25 x 255 rounds to 64";
    EXPECT_EQ (set.zones[1].lokey, 60);
    EXPECT_EQ (set.zones[1].hikey, 71);
    EXPECT_EQ (set.zones[2].lokey, 60);
    EXPECT_FLOAT_EQ (set.defaultAlpha, 0.25f);
    EXPECT_EQ (set.keyDownColour, 0xff00ff00u) << "alpha 1.0 when none is given";
    EXPECT_EQ (set.mouseOverColour, 0x800000ffu);

    struct Case
    {
        const char* line;
        float alpha;
    };

    // Alpha is limited to 0..1, and a missing or unreadable number counts as 0 instead of failing
    // the file.
    for (auto c : {Case{"alpha 2", 1.0f}, Case{"alpha -1", 0.0f}, Case{"alpha loud", 0.0f}, Case{"alpha", 0.0f}})
    {
        ASSERT_TRUE (set.parseZoneFile (zoneFile (c.line))) << c.line;
        EXPECT_FLOAT_EQ (set.defaultAlpha, c.alpha) << c.line;
        EXPECT_EQ (set.getNumZones(), 0);
    }
}

TEST_F (KeyZoneSetTest, NoteNamesFollowTheMiddleCSetting)
{
    juce::SharedResourcePointer<UserSettings> settings;

    struct Case
    {
        int middleC;
        const char* word;
        int key;
    };

    // The key is 60 + 12 x (octave - middleC) + the semitone within the octave, so a5 with middle
    // C 5 is 60 + 0 + 9 = 69. Plain numbers are cut to 127 at the top, but note names are not: B8
    // gives 131. Negative results come back as they are, so a caller has to check both ends of the
    // range.
    for (auto c : {Case{3, "C3", 60},
                   Case{3, "Db3", 61},
                   Case{3, "C-2", 0},
                   Case{3, "B8", 131},
                   Case{4, "C4", 60},
                   Case{5, "a5", 69},
                   Case{3, "Eb", 39},
                   Case{3, "H3", -1},
                   Case{3, "-3", -3},
                   Case{3, "200", 127},
                   Case{3, "99999999999999", 127}})
        EXPECT_EQ (KeyZoneSet::parseKey (c.word, c.middleC), c.key) << c.word << " with middle C " << c.middleC;

    // This pointer reaches the same UserSettings object that the fixture gave to the set, so the
    // change is seen by the next parse.
    settings->setMiddleCOctave (5);
    ASSERT_TRUE (set.parseZoneFile (zoneFile ("C5 C5 red Middle")));
    EXPECT_EQ (set.zones[0].lokey, 60) << "the file starts from the user's middle-C octave";
}

TEST_F (KeyZoneSetTest, AFileThatCannotBeReadGivesAnEmptySet)
{
    // Zones, alpha and the key-down colour are moved off their defaults first, so that the checks
    // below can tell a reset from values that were never changed.
    ASSERT_TRUE (set.parseZoneFile (zoneFile ("alpha 0.1\nkeyDown 000000\n36 47 red Kicks")));
    ASSERT_EQ (set.getNumZones(), 1);

    EXPECT_TRUE (set.parseZoneFile (folders.getDataFolder().getChildFile ("missing.txt")));
    EXPECT_EQ (set.getNumZones(), 0);
    EXPECT_FLOAT_EQ (set.defaultAlpha, 0.5f);
    EXPECT_EQ (set.keyDownColour, KeyZoneSet::themeKeyDownColour);
    EXPECT_EQ (set.mouseOverColour, KeyZoneSet::themeMouseOverColour);
}

TEST_F (KeyZoneSetTest, LookupsTakeTheFirstZoneThatHoldsTheKey)
{
    // The two zones share keys 40 to 47. Key 42 lies in both and goes to Kicks, the earlier line,
    // while 50 lies in Snares alone.
    ASSERT_TRUE (set.parseZoneFile (zoneFile ("36 47 ff0000 Kicks\n40 52 00ff00 Snares")));

    int low = -7, high = -7;
    EXPECT_EQ (set.getZoneForKey (42, low, high), "Kicks");
    EXPECT_EQ (low, 36);
    EXPECT_EQ (high, 47);
    EXPECT_EQ (set.getColourForKey (42), 0x80ff0000u);
    EXPECT_EQ (set.getZoneForKey (50, low, high), "Snares");
    EXPECT_EQ (low, 40);

    // The value -7 is no valid key, so it shows whether a failed lookup wrote to its outputs.
    low = high = -7;
    EXPECT_EQ (set.getZoneForKey (60, low, high), "");
    EXPECT_EQ (low, -7) << "outputs untouched without a zone";
    EXPECT_EQ (high, -7);
    EXPECT_EQ (set.getColourForKey (60), 0u);
    EXPECT_TRUE (set.isKeyInZone (52));
    EXPECT_FALSE (set.isKeyInZone (53));

    EXPECT_TRUE (set.getZoneRange (1, low, high));
    EXPECT_EQ (high, 52);
    EXPECT_FALSE (set.getZoneRange (2, low, high));
    EXPECT_FALSE (set.getZoneRange (-1, low, high));
    EXPECT_EQ (set.getZoneName (0), "Kicks");
    EXPECT_EQ (set.getZoneName (2), "");
}

TEST_F (KeyZoneSetTest, PatchElementSkipsBadZonesOnly)
{
    // Seven Zone elements go in and four come out. A reversed range or a key outside 0..127 drops
    // that zone alone, unlike a text file, where one bad line fails everything. Missing attributes
    // are accepted: the bare Zone becomes keys 0 to 0, and a missing colour becomes 0.
    auto details = juce::parseXML (R"(<KeyZoneDetails defaultAlpha="0.7" keyDownColour="ff112233">
        <Zone name="Kicks" lokey="36" hikey="47" colour="80ff0000"/>
        <Zone name="Backwards" lokey="50" hikey="40" colour="ffffffff"/>
        <Zone name="Too high" lokey="120" hikey="128" colour="ffffffff"/>
        <Zone name="Negative" lokey="-1" hikey="10" colour="ffffffff"/>
        <Other name="Not a zone" lokey="1" hikey="2"/>
        <Zone name="No colour" lokey="60" hikey="60"/>
        <Zone lokey="61" hikey="62" colour="#c0-00-ff-00"/>
        <Zone/>
    </KeyZoneDetails>)");
    ASSERT_NE (details, nullptr);

    // The old zone must be gone after loading, which the count of four confirms.
    ASSERT_TRUE (set.parseZoneFile (zoneFile ("100 100 red Old")));
    set.loadFromXml (*details);

    ASSERT_EQ (set.getNumZones(), 4);
    EXPECT_EQ (set.zones[0].name, "Kicks");
    EXPECT_EQ (set.zones[0].colour, 0x80ff0000u);
    EXPECT_EQ (set.zones[1].name, "No colour");
    EXPECT_EQ (set.zones[1].colour, 0u);
    EXPECT_EQ (set.zones[2].colour, 0xc000ff00u) << "characters that are not hex digits are skipped";
    EXPECT_EQ (set.zones[3].lokey, 0);
    EXPECT_EQ (set.zones[3].hikey, 0);
    EXPECT_FLOAT_EQ (set.defaultAlpha, 0.7f);
    EXPECT_EQ (set.keyDownColour, 0xff112233u);
    EXPECT_EQ (set.mouseOverColour, KeyZoneSet::themeMouseOverColour);

    set.clear();
    EXPECT_EQ (set.getNumZones(), 0);
    EXPECT_FLOAT_EQ (set.defaultAlpha, 0.5f);
    EXPECT_EQ (set.keyDownColour, KeyZoneSet::themeKeyDownColour);
}

TEST_F (KeyZoneSetTest, ThemeColoursAreWhereClearingStarts)
{
    // The theme colours are the values that clear() and a new parse start from, so a file without
    // a keyDown line ends up with the theme's colour.
    set.setThemeColours (0xff010203, 0x40040506);
    set.clear();
    EXPECT_EQ (set.keyDownColour, 0xff010203u);
    EXPECT_EQ (set.mouseOverColour, 0x40040506u);

    ASSERT_TRUE (set.parseZoneFile (zoneFile ("36 47 red Kicks")));
    EXPECT_EQ (set.keyDownColour, 0xff010203u);
}
