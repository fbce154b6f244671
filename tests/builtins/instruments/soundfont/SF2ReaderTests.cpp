// The SF2 reader: generators and their conversion to playing units, preset
// and instrument layering, preset names and order, and the sample data.
#include "SoundFontTestSupport.h"

#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sfont;
using namespace SoundFontTestSupport;

namespace
{
// Writes under the same name each time, so a test can change its layout and load it again from the
// same folder.
juce::ReferenceCountedObjectPtr<SF2Sound> loadLayout (const TemporaryFolder& folder, const Sf2Layout& layout)
{
    return loadSound<SF2Sound> (writeSf2 (folder / "test.sf2", layout));
}

// One sample header (start 1000, end 2000, loop 1100..1900, 22050 Hz, root
// 62, correction -7) and one instrument zone holding generators before its
// sample.
Sf2Layout oneZone (std::vector<Generator> instrumentGenerators, std::vector<Generator> presetGenerators = {})
{
    Sf2Layout layout;
    layout.samples.assign (3000, 1000);
    layout.headers.push_back ({"s", 1000, 2000, 1100, 1900, 22050, 62, -7});
    // The sample index must come last in an instrument zone, and the instrument index likewise in
    // a preset zone below, because the format ends a zone's generators there. The tested
    // generators therefore go in front.
    instrumentGenerators.push_back (gen (53, 0));
    layout.instruments.push_back ({"i", {Zone{instrumentGenerators}}});
    presetGenerators.push_back (gen (41, 0));
    layout.presets.push_back ({"p", 0, 0, {Zone{presetGenerators}}});
    return layout;
}

// One row of the table: generators for the instrument and preset zones, and a check run on the
// single region they produce. A null warning means the file must give no warnings, not that they
// go unchecked.
struct GeneratorCase
{
    const char* what;
    std::vector<Generator> instrument, preset;
    std::function<void (const Region&)> check;
    const char* warning = nullptr;
};
} // namespace

// Times are 2^(timecents / 1200) seconds, so 1200 gives 2. Levels are -2 dB less 0.4 of the
// attenuation: 600 centibels are 60 dB, and -2 - 24 = -26. An instrument's generator sets a value
// and the preset's adds to it before conversion: 60 + 15 centibels give -2 - 3 = -5. Sustain 60
// becomes 60 * 0.096 = 5.76 dB down, which is 51.52 percent. Pan counts in tenths of a percent of
// the full width, so 250 is 50 of 100.
TEST (SF2Reader, GeneratorsSetTheirFieldsInPlayingUnits)
{
    // clang-format off
    const GeneratorCase cases[] = {
        { "defaults", {}, {}, [] (const Region& r)
            {
                EXPECT_EQ (r.offset, 1000);
                EXPECT_EQ (r.end, 2000);
                EXPECT_EQ (r.loop_start, 1100);
                // The header's loop end is one past the loop, the region's is its last sample:
                // 1900 becomes 1899. The sample's end is kept as it stands.
                EXPECT_EQ (r.loop_end, 1899);
                EXPECT_EQ (r.pitch_keycenter, 62);
                EXPECT_EQ (r.tune, 0);
                // The header's correction stays apart from tune, so generators that change the
                // tuning leave it alone.
                EXPECT_EQ (r.pitchCorrection, -7);
                EXPECT_EQ (r.pitch_keytrack, 100);
                EXPECT_EQ (r.loop_mode, Region::no_loop);
                // The voice counts the attack in whole blocks: its shortest
                // time is kept, the release's is none.
                EXPECT_FLOAT_EQ (r.ampeg.attack, 1.0f / 1024.0f);
                EXPECT_FLOAT_EQ (r.ampeg.release, 0.0f);
                EXPECT_FLOAT_EQ (r.ampeg.sustain, 100.0f);
                EXPECT_FLOAT_EQ (r.amp_veltrack, 100.0f);
                EXPECT_EQ (r.lokey, 0);
                EXPECT_EQ (r.hikey, 127);
                EXPECT_DOUBLE_EQ (r.sample->sampleRate, 22050.0);
            } },
        { "address offsets", { gen (0, 10), gen (1, -20), gen (2, 5), gen (3, -5), gen (4, 1), gen (12, -1), gen (45, 2), gen (50, 3) }, {}, [] (const Region& r)
            {
                // Fine offsets count samples and coarse ones 32768 samples, and both are added to
                // the header's value. The results are kept even when they leave the 3000 samples
                // of data: the end here is -30788.
                EXPECT_EQ (r.offset, 1000 + 10 + 32768);
                EXPECT_EQ (r.end, 2000 - 20 - 32768);
                EXPECT_EQ (r.loop_start, 1100 + 5 + 2 * 32768);
                EXPECT_EQ (r.loop_end, 1899 - 5 + 3 * 32768);
            } },
        { "attack 1200 timecents", { gen (34, 1200) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.ampeg.attack, 2.0f); } },
        { "attack 0 timecents", { gen (34, 0) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.ampeg.attack, 1.0f); } },
        { "attack -12000 timecents", { gen (34, -12000) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.ampeg.attack, 1.0f / 1024.0f); } },
        { "attack under -12000 timecents", { gen (34, -20000) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.ampeg.attack, 1.0f / 1024.0f); } },
        { "envelope times", { gen (33, -1200), gen (35, 1200), gen (36, 2400), gen (38, -8000) }, {}, [] (const Region& r)
            {
                EXPECT_FLOAT_EQ (r.ampeg.delay, 0.5f);
                EXPECT_FLOAT_EQ (r.ampeg.hold, 2.0f);
                EXPECT_FLOAT_EQ (r.ampeg.decay, 4.0f);
                EXPECT_FLOAT_EQ (r.ampeg.release, 0.0f); // 2^(-8000/1200) is below 0.01 s
            } },
        // The envelope's range of 1000 centibels spans 96 dB.
        { "sustain 60 centibels", { gen (37, 60) }, {}, [] (const Region& r) { EXPECT_NEAR (r.ampeg.sustain, 51.52f, 0.01f); } },
        { "sustain 1000 centibels", { gen (37, 1000) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.ampeg.sustain, 0.0f); } },
        { "negative sustain", { gen (37, -100) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.ampeg.sustain, 100.0f); } },
        // The reference synthesiser's level: 0.4 of the centibels, 2 dB under
        // the voice's own level.
        { "no attenuation", {}, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.volume, -2.0f); } },
        { "attenuation 600 centibels", { gen (48, 600) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.volume, -26.0f); } },
        { "attenuation 60 centibels, preset 15 more", { gen (48, 60) }, { gen (48, 15) }, [] (const Region& r) { EXPECT_FLOAT_EQ (r.volume, -5.0f); } },
        { "attenuation -50 centibels", { gen (48, -50) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.volume, 0.0f); } },
        // A negative attenuation is kept; the voice holds it with the
        // velocity's under the ceiling (the channel volume's headroom).
        { "attenuation -1000 centibels", { gen (48, -1000) }, {}, [] (const Region& r)
            {
                // A gain of 100 dB scaled by 0.4 is 40, less the fixed 2. The region keeps the
                // whole 38 and carries the ceiling separately, so the limit is not applied while
                // reading.
                EXPECT_FLOAT_EQ (r.volume, 38.0f);
                EXPECT_NEAR (r.volumeCeiling, 2.152f, 0.001f);
            } },
        { "the modulation and vibrato LFOs, the preset's vibrato added", { gen (5, 50), gen (6, -30), gen (10, 1200), gen (13, 60), gen (21, 0), gen (22, 0), gen (23, 1200), gen (24, -1200) }, { gen (6, 20), gen (24, 1200) }, [] (const Region& r)
            {
                EXPECT_FLOAT_EQ (r.modLfoToPitch, 50.0f);
                // The preset adds before conversion here too: -30 + 20 is -10 cents, and the
                // vibrato rate's -1200 + 1200 is 0, which stands for 8.1758 Hz.
                EXPECT_FLOAT_EQ (r.vibLfoToPitch, -10.0f);
                EXPECT_FLOAT_EQ (r.modLfoToCutoff, 1200.0f);
                EXPECT_FLOAT_EQ (r.modLfoToVolume, 60.0f);
                EXPECT_FLOAT_EQ (r.modLfoDelay, 1.0f);
                EXPECT_NEAR (r.modLfoFrequency, 8.1758f, 0.0001f);
                EXPECT_FLOAT_EQ (r.vibLfoDelay, 2.0f);
                EXPECT_NEAR (r.vibLfoFrequency, 8.1758f, 0.0001f);
                // No cutoff or resonance is set in this case, so the LFO's cutoff depth alone has
                // to switch the filter on.
                EXPECT_TRUE (r.filtered) << "the LFO moves the cutoff";
            } },
        { "no LFO: the shortest delay, 8.176 Hz", {}, {}, [] (const Region& r)
            {
                EXPECT_FLOAT_EQ (r.modLfoToPitch + r.vibLfoToPitch + r.modLfoToCutoff + r.modLfoToVolume, 0.0f);
                // The default delay is -12000 timecents, 2^-10 or 1/1024 of a second.
                EXPECT_NEAR (r.modLfoDelay, 0.000977f, 0.000001f);
                EXPECT_NEAR (r.vibLfoFrequency, 8.1758f, 0.0001f);
                EXPECT_FALSE (r.filtered);
            } },
        { "LFO depths beyond their ranges", { gen (13, 2000), gen (5, -20000) }, {}, [] (const Region& r)
            {
                // Depths are held within limits instead of being rejected: 2000 stops at 960 and
                // -20000 at -12000, and no error or warning is raised.
                EXPECT_FLOAT_EQ (r.modLfoToVolume, 960.0f);
                EXPECT_FLOAT_EQ (r.modLfoToPitch, -12000.0f);
            } },
        { "pan", { gen (17, 250) }, {}, [] (const Region& r) { EXPECT_FLOAT_EQ (r.pan, 50.0f); } },
        { "pan beyond the right", { gen (17, 500) }, { gen (17, 400) }, [] (const Region& r) { EXPECT_FLOAT_EQ (r.pan, 100.0f); } },
        { "key and velocity ranges", { range (43, 40, 50), range (44, 10, 90) }, {}, [] (const Region& r)
            {
                EXPECT_EQ (r.lokey, 40);
                EXPECT_EQ (r.hikey, 50);
                EXPECT_EQ (r.lovel, 10);
                EXPECT_EQ (r.hivel, 90);
            } },
        { "preset key range", {}, { range (43, 20, 30) }, [] (const Region& r)
            {
                // The instrument zone sets no range and so covers all keys, which leaves the
                // preset's range as it is.
                EXPECT_EQ (r.lokey, 20);
                EXPECT_EQ (r.hikey, 30);
            } },
        { "instrument and preset ranges meet", { range (43, 20, 70), range (44, 0, 90) }, { range (43, 25, 90), range (44, 50, 127) }, [] (const Region& r)
            {
                // Ranges intersect where other generators add: the larger low and the smaller high
                // win, so keys 20-70 and 25-90 give 25-70.
                EXPECT_EQ (r.lokey, 25);
                EXPECT_EQ (r.hikey, 70);
                EXPECT_EQ (r.lovel, 50);
                EXPECT_EQ (r.hivel, 90);
            } },
        { "tuning adds up", { gen (51, 2), gen (52, 30), gen (56, 50) }, { gen (51, 1), gen (52, -10), gen (56, 20) }, [] (const Region& r)
            {
                // Semitones, cents and key tracking are summed separately: 2 + 1, 30 - 10 and 50 +
                // 20. The 56 given in the instrument replaces the default of 100; the preset's is
                // added to that.
                EXPECT_EQ (r.transpose, 3);
                EXPECT_EQ (r.tune, 30 - 10);
                EXPECT_EQ (r.pitchCorrection, -7);
                EXPECT_EQ (r.pitch_keytrack, 70);
            } },
        { "preset envelope adds to the instrument's", { gen (34, 0) }, { gen (34, 1200) }, [] (const Region& r) { EXPECT_FLOAT_EQ (r.ampeg.attack, 2.0f); } },
        { "sample modes 0", { gen (54, 0) }, {}, [] (const Region& r) { EXPECT_EQ (r.loop_mode, Region::no_loop); } },
        { "sample modes 1", { gen (54, 1) }, {}, [] (const Region& r) { EXPECT_EQ (r.loop_mode, Region::loop_continuous); } },
        { "sample modes 2", { gen (54, 2) }, {}, [] (const Region& r) { EXPECT_EQ (r.loop_mode, Region::no_loop); } },
        { "sample modes 3", { gen (54, 3) }, {}, [] (const Region& r) { EXPECT_EQ (r.loop_mode, Region::loop_sustain); } },
        { "exclusive class", { gen (57, 5) }, {}, [] (const Region& r)
            {
                // The class is stored in both fields, so a region belongs to the group that cuts
                // it off and its notes end one another.
                EXPECT_EQ (r.group, 5);
                EXPECT_EQ (r.off_by, 5);
            } },
        { "overriding root key", { gen (58, 48) }, {}, [] (const Region& r) { EXPECT_EQ (r.pitch_keycenter, 48); } },
        { "no filter", {}, {}, [] (const Region& r) { EXPECT_FALSE (r.filtered); } },
        { "filter cutoff, resonance and modulation envelope", { gen (8, 8000), gen (9, 60), gen (11, 1200), gen (26, 1200), gen (29, 250) }, { gen (8, -1000) }, [] (const Region& r)
            {
                EXPECT_TRUE (r.filtered);
                // 8000 - 1000 from the preset, in cents. The modulation envelope's sustain of 250
                // is a decrease in tenths of a percent, leaving 75.
                EXPECT_FLOAT_EQ (r.cutoff, 7000.0f);
                EXPECT_FLOAT_EQ (r.resonance, 60.0f);
                EXPECT_FLOAT_EQ (r.modEnvToCutoff, 1200.0f);
                EXPECT_FLOAT_EQ (r.modeg.attack, 2.0f);
                EXPECT_FLOAT_EQ (r.modeg.sustain, 75.0f);
                EXPECT_FLOAT_EQ (r.volume, -2.0f - 3.0f); // half the resonance's 6 dB
            } },
        { "sampleID in a preset zone", {}, { gen (53, 0) }, [] (const Region&) {}, "unsupported opcode: sampleID" },
        { "unknown operators are ignored", { gen (60, 1), gen (99, 1) }, {}, [] (const Region&) {} },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder folder ("sf2-generators");
        auto sound = loadLayout (folder, oneZone (c.instrument, c.preset));

        // Stops before region 0 is read if the layout gave none.
        ASSERT_EQ (sound->getNumRegions(), 1);
        c.check (*sound->getRegion (0));
        EXPECT_TRUE (sound->getErrors().isEmpty()) << sound->getErrors().joinIntoString ("\n");

        // The whole list is compared, so an extra warning fails as well. Through this check the
        // row of unknown operators also proves that they are skipped without a report.
        if (c.warning != nullptr)
            EXPECT_EQ (sound->getWarnings(), juce::StringArray (c.warning));
        else
            EXPECT_TRUE (sound->getWarnings().isEmpty()) << sound->getWarnings().joinIntoString ("\n");
    }
}

TEST (SF2Reader, PresetsAreNamedAndSortedByBankAndNumber)
{
    TemporaryFolder folder ("sf2-presets");
    auto layout = oneZone ({});
    // The presets all reuse the zones that oneZone built, so each of them plays instrument 0 and
    // has one region.
    const auto zones = layout.presets[0].zones;
    // Each entry holds name, number and bank, in an order that is sorted by neither.
    layout.presets = {{"One", 0, 1, zones}, {"Strings", 5, 0, zones}, {"Three", 3, 0, zones}, {"Standard", 0, 128, zones}, {"First", 1, 0, zones}};

    auto sound = loadLayout (folder, layout);

    ASSERT_EQ (sound->numSubsounds(), 5);
    juce::StringArray names;

    for (int i = 0; i < sound->numSubsounds(); ++i)
        names.add (sound->subsoundName (i));

    // Bank comes before number in the sort, so "Strings" (5 in bank 0) precedes "One" (0 in bank
    // 1). Bank 0 is left out of the name; other banks are shown as bank/number.
    EXPECT_EQ (names, juce::StringArray ({"1: First", "3: Three", "5: Strings", "1/0: One", "128/0: Standard"}));
    EXPECT_EQ (sound->selectedSubsound(), 0);
    EXPECT_EQ (sound->getNumRegions(), 1);

    // The index counts in the sorted list, so 4 is "Standard", which the file stores fourth. The
    // count stays at 1 because regions are those of the selected preset, not of all five.
    sound->useSubsound (4);
    EXPECT_EQ (sound->selectedSubsound(), 4);
    EXPECT_EQ (sound->getNumRegions(), 1);
}

TEST (SF2Reader, AnInstrumentsGlobalZoneGivesItsSettingsToTheZonesAfterIt)
{
    TemporaryFolder folder ("sf2-global");
    auto layout = oneZone ({});
    // The second header's root key of 70 differs from the first one's 62, which lets the check
    // below tell that the second zone got its own sample.
    layout.headers.push_back ({"t", 0, 500, 0, 0, 44100, 70, 0});
    layout.instruments[0].zones = {
        Zone{{gen (48, 30), range (43, 10, 20)}},   // global: no sample
        Zone{{gen (53, 0)}},                        // inherits both
        Zone{{range (43, 30, 40), gen (53, 1)}, 1}, // its own range, a modulator
    };

    auto sound = loadLayout (folder, layout);

    ASSERT_EQ (sound->getNumRegions(), 2);
    // 30 centibels are 3 dB, of which 0.4 apply: -2 - 1.2 = -3.2. The global zone itself makes no
    // region, so there are two from three zones.
    EXPECT_FLOAT_EQ (sound->getRegion (0)->volume, -3.2f);
    EXPECT_EQ (sound->getRegion (0)->lokey, 10);
    EXPECT_FLOAT_EQ (sound->getRegion (1)->volume, -3.2f);
    EXPECT_EQ (sound->getRegion (1)->lokey, 30);
    EXPECT_EQ (sound->getRegion (1)->pitch_keycenter, 70);
    // The 1 in the last zone stands for a modulator. It is reported, but the zone still becomes a
    // region.
    EXPECT_EQ (sound->getWarnings(), juce::StringArray ("unsupported opcode: any modulator"));

    // A zone's own generator replaces the global zone's.
    layout.instruments[0].zones = {Zone{{gen (48, 30), gen (51, 2), gen (52, 40)}}, Zone{{gen (48, 100), gen (51, -1), gen (52, -5), gen (53, 0)}}};
    sound = loadLayout (folder, layout);
    ASSERT_EQ (sound->getNumRegions(), 1);
    // Replacing gives 100 centibels, -2 - 4 = -6; adding the global zone's 30 would have given
    // -7.2. The tunings show the same: -1 and -5, not 1 and 35.
    EXPECT_FLOAT_EQ (sound->getRegion (0)->volume, -6.0f);
    EXPECT_EQ (sound->getRegion (0)->transpose, -1);
    EXPECT_EQ (sound->getRegion (0)->tune, -5);

    // A first zone with a sample is an ordinary zone.
    layout.instruments[0].zones = {Zone{{gen (48, 30), gen (53, 0)}}, Zone{{gen (53, 1)}}};
    sound = loadLayout (folder, layout);
    ASSERT_EQ (sound->getNumRegions(), 2);
    // Without its own attenuation the second zone is at the plain -2 dB. Had the first been taken
    // for a global zone it would be at -3.2.
    EXPECT_FLOAT_EQ (sound->getRegion (1)->volume, -2.0f);
}

// A preset's first zone without an instrument is its global zone: the zones
// after it start from its generators (a preset's level is often set there),
// as an instrument's zones start from the instrument's global zone.
TEST (SF2Reader, APresetsGlobalZoneGivesItsSettingsToTheZonesAfterIt)
{
    TemporaryFolder folder ("sf2-preset-global");
    auto layout = oneZone ({});
    layout.presets[0].zones = {
        Zone{{gen (48, 100), range (43, 10, 20), gen (51, 2)}}, // global: no instrument
        Zone{{gen (41, 0)}},                                    // inherits all three
        Zone{{range (43, 30, 40), gen (41, 0)}},                // its own range
    };

    auto sound = loadLayout (folder, layout);

    ASSERT_EQ (sound->getNumRegions(), 2);
    // 100 centibels take off 4 dB. The preset's value is added to an instrument that sets none, so
    // it shows unchanged in the region.
    EXPECT_FLOAT_EQ (sound->getRegion (0)->volume, -6.0f);
    EXPECT_EQ (sound->getRegion (0)->lokey, 10);
    EXPECT_EQ (sound->getRegion (0)->transpose, 2);
    EXPECT_FLOAT_EQ (sound->getRegion (1)->volume, -6.0f);
    // Within a preset the zone's own range replaces the global one. Intersecting 30-40 with 10-20
    // would leave no keys at all.
    EXPECT_EQ (sound->getRegion (1)->lokey, 30);
    EXPECT_EQ (sound->getRegion (1)->transpose, 2);

    // A first zone with an instrument is an ordinary zone.
    layout.presets[0].zones = {Zone{{gen (48, 100), gen (41, 0)}}, Zone{{gen (41, 0)}}};
    sound = loadLayout (folder, layout);
    ASSERT_EQ (sound->getNumRegions(), 2);
    // The first zone names an instrument, so its 100 centibels stay its own and the second zone
    // keeps the plain level.
    EXPECT_FLOAT_EQ (sound->getRegion (1)->volume, -2.0f);
}

TEST (SF2Reader, SamplesOfOneRateShareOneSampleAndTheDataIsReadOnce)
{
    TemporaryFolder folder ("sf2-data");
    auto layout = oneZone ({});
    layout.samples = {0, 32767, -32767, 16384, 0};
    // Two headers share 44100 Hz and the third has 32000. Their spans overlap in the same five
    // samples, so nothing but the rate can separate them.
    layout.headers = {{"a", 0, 2, 0, 0, 44100, 60, 0}, {"b", 2, 4, 0, 0, 44100, 60, 0}, {"c", 1, 3, 0, 0, 32000, 60, 0}};
    layout.instruments[0].zones = {Zone{{gen (53, 0)}}, Zone{{gen (53, 1)}}, Zone{{gen (53, 2)}}};

    auto sound = loadLayout (folder, layout);

    ASSERT_EQ (sound->getNumRegions(), 3);
    // A sample object holds one rate, so the third region needs another object, yet the audio
    // buffer behind both is the same one and the data is not held twice.
    EXPECT_EQ (sound->getRegion (0)->sample, sound->getRegion (1)->sample);
    EXPECT_NE (sound->getRegion (0)->sample, sound->getRegion (2)->sample);
    auto* buffer = sound->getRegion (0)->sample->buffer;
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer, sound->getRegion (2)->sample->buffer);
    ASSERT_EQ (buffer->getNumSamples(), 5);
    // The divisor is 32767, so the largest value reaches exactly 1.0; dividing by 32768 would give
    // 0.99997 and fail. 16384 gives 0.500015, hence the wider tolerance for it.
    EXPECT_FLOAT_EQ (buffer->getSample (0, 1), 1.0f);
    EXPECT_FLOAT_EQ (buffer->getSample (0, 2), -1.0f);
    EXPECT_NEAR (buffer->getSample (0, 3), 0.5f, 1.0e-4f);
    // The length is that of the whole pool, not of one header's span; regions address it by
    // absolute positions.
    EXPECT_EQ (sound->getRegion (0)->sample->sampleLength, 5u);
}

// Each kind of index out of range is reported once however often the file
// repeats it: a hostile file repeats it millions of times, and each report
// used to add a text.
TEST (SF2Reader, IndexesOutOfRangeAreReportedOnceAndTheZoneGoesOn)
{
    TemporaryFolder folder ("sf2-range");
    auto layout = oneZone ({gen (53, 99), gen (53, 98)});
    // Three bad instrument indexes come before a good one, as two bad sample indexes come before
    // the 0 that oneZone adds. Reading must go past them for the region to exist. The instrument
    // error is listed first because the bad instruments are met before the good one's zones are
    // opened.
    layout.presets[0].zones[0].generators = {gen (41, 7), gen (41, 8), gen (41, 9), gen (41, 0)};

    auto sound = loadLayout (folder, layout);
    EXPECT_EQ (sound->getErrors(), juce::StringArray ({"Instrument out of range.", "Sample out of range."}));
    EXPECT_EQ (sound->getNumRegions(), 1);
}

TEST (SF2Reader, ReadsTheGeneralMidiSoundFontOfTheSystem)
{
    // Depends on a file of the system, so the test is skipped where it is not installed rather
    // than failed.
    const juce::File file ("/usr/share/sounds/sf2/TimGM6mb.sf2");

    if (! file.existsAsFile())
        GTEST_SKIP() << "TimGM6mb.sf2 is not installed (Debian package timgm6mb-soundfont)";

    auto sound = loadSound<SF2Sound> (file);
    EXPECT_TRUE (sound->getErrors().isEmpty()) << sound->getErrors().joinIntoString ("\n");
    // Guards the look at entry 127 below.
    ASSERT_GE (sound->numSubsounds(), 128);

    juce::StringArray names;

    for (int i = 0; i < sound->numSubsounds(); ++i)
        names.add (sound->subsoundName (i));

    // Sorted: the 128 melodic programs of bank 0 first, the drum kits of
    // bank 128 last.
    EXPECT_TRUE (names[0].startsWith ("0: ")) << names[0];
    EXPECT_TRUE (names[127].startsWith ("127: ")) << names[127];
    EXPECT_TRUE (names[names.size() - 1].startsWith ("128/")) << names[names.size() - 1];
    EXPECT_EQ (names[0], "0: Piano 1");
    EXPECT_GT (sound->getNumRegions(), 0);

    // What it uses that the player does not play is reported, once each.
    EXPECT_TRUE (sound->getWarnings().contains ("unsupported opcode: reverbEffectsSend"));
    // This generator is stored in the region as the LFO's volume depth, so it must not be listed
    // as unsupported, while reverb sends and modulators are.
    EXPECT_FALSE (sound->getWarnings().contains ("unsupported opcode: modLfoToVolume"));
    EXPECT_TRUE (sound->getWarnings().contains ("unsupported opcode: any modulator"));
}
