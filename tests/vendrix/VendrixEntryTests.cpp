// What Vendrix says to a host on the VST2 wire, checked with a bare host that
// records every callback; and what the module exports and links.
#include "LoudMaterial.h"
#include "RawVst2Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace Vst2;

namespace
{
const std::string vendrixPath = VENDRIX_PLUGIN_FILE;

std::string runCommand (const std::string& command)
{
    std::string output;
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            output += buffer;
        pclose (pipe);
    }
    return output;
}

std::set<std::string> lastWordOfEachLine (const std::string& text, const std::string& mustContain = {})
{
    std::set<std::string> words;
    size_t start = 0;

    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        auto line = text.substr (start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;

        if (! mustContain.empty() && line.find (mustContain) == std::string::npos)
            continue;

        auto trimmed = line.substr (0, line.find_last_not_of (" ]") + 1);
        auto space = trimmed.find_last_of (" [");
        if (! trimmed.empty())
            words.insert (trimmed.substr (space == std::string::npos ? 0 : space + 1));
    }

    return words;
}
} // namespace

TEST (VendrixModule, ExportsOnlyItsEntryPoints)
{
    auto symbols = lastWordOfEachLine (runCommand ("nm -D --defined-only '" + vendrixPath + "'"));
    EXPECT_EQ (symbols, (std::set<std::string>{"VSTPluginMain", "main"}));

    // Both names lead to one function.
    auto addresses = runCommand ("nm -D --defined-only '" + vendrixPath + "' | cut -d' ' -f1 | sort -u | wc -l");
    EXPECT_EQ (std::stoi (addresses), 1);
}

TEST (VendrixModule, LinksNothingButTheRuntimesAndXlib)
{
    auto needed = lastWordOfEachLine (runCommand ("readelf -d '" + vendrixPath + "'"), "(NEEDED)");
    const std::set<std::string> runtimes = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6", "libX11.so.6"};

    EXPECT_FALSE (needed.empty());
    for (auto& library : needed)
        EXPECT_EQ (runtimes.count (library), 1u) << library;

    // No JUCE code came in statically either.
    EXPECT_EQ (runCommand ("nm -C '" + vendrixPath + "' | grep -c 'juce::'"), "0\n");
}

TEST (VendrixEntry, HostThatAnswersNoVersionGetsNoEffect)
{
    RawVst2HostAnswers answers;
    answers.version = 0;
    RawVst2Host host (vendrixPath, answers);

    ASSERT_TRUE (host.moduleLoaded());
    EXPECT_EQ (host.getEffect(), nullptr);
    ASSERT_EQ (host.calls.size(), 1u);
    EXPECT_EQ (host.calls[0].opcode, audioMasterVersion);
}

TEST (VendrixEntry, DescribesItselfToTheHost)
{
    RawVst2HostAnswers answers;
    answers.sampleRate = 48000;
    RawVst2Host host (vendrixPath, answers);
    auto* e = host.getEffect();
    ASSERT_NE (e, nullptr);

    EXPECT_EQ (e->magic, kEffectMagic);
    EXPECT_EQ (e->uniqueID, CCONST ('V', 'n', 'D', 'x'));
    EXPECT_EQ (e->numPrograms, 1);
    EXPECT_EQ (e->numParams, 5);
    EXPECT_EQ (e->numInputs, 2);
    EXPECT_EQ (e->numOutputs, 2);
    EXPECT_EQ (e->flags, effFlagsCanReplacing | effFlagsCanMono | effFlagsHasEditor);
    EXPECT_EQ (e->initialDelay, 60); // the host's 48000 Hz, asked for at construction
    EXPECT_EQ (host.countCalls (audioMasterGetSampleRate), 1);

    EXPECT_EQ (host.dispatchForText (effGetEffectName), "Vendrix 64bit");
    EXPECT_EQ (host.dispatchForText (effGetProductString), "Vendrix");
    EXPECT_EQ (host.dispatchForText (effGetVendorString), "Corvantis");
    EXPECT_EQ (host.dispatchForText (effGetProgramName), "Default");
    EXPECT_EQ (host.dispatch (effGetVendorVersion), 1420);
    EXPECT_EQ (host.dispatch (effGetVstVersion), 2400);
    EXPECT_EQ (host.dispatch (effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ (host.dispatch (effGetCurrentMidiProgram), -1);
    EXPECT_EQ (host.dispatch (effGetChunk), 0);

    for (auto* query : {"bypass", "receiveVstMidiEvent", "sendVstEvents", "plugAsChannelInsert"})
        EXPECT_EQ (host.dispatch (effCanDo, 0, 0, (void*) query), 0) << query;

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (host.dispatch (effCanBeAutomated, i), 1);

    // No speaker arrangement of its own: both of the host's pointers are cleared.
    VstSpeakerArrangement dummy{};
    VstSpeakerArrangement* in = &dummy;
    VstSpeakerArrangement* out = &dummy;
    EXPECT_EQ (host.dispatch (effGetSpeakerArrangement, 0, (VstIntPtr) &in, &out), 0);
    EXPECT_EQ (in, nullptr);
    EXPECT_EQ (out, nullptr);
}

TEST (VendrixEntry, ParameterTextsAndIndicesOutOfRange)
{
    RawVst2Host host (vendrixPath);
    ASSERT_NE (host.getEffect(), nullptr);
    auto* e = host.getEffect();

    e->setParameter (e, 0, 0.5f);
    EXPECT_EQ (host.dispatchForText (effGetParamDisplay, 0), "-15.0");
    EXPECT_EQ (host.dispatchForText (effGetParamLabel, 0), "dB");
    EXPECT_EQ (host.dispatchForText (effGetParamName, 3), "ISP Detection");

    // Index 5 does not exist: 0, an empty display, and the label buffer untouched.
    EXPECT_EQ (e->getParameter (e, 5), 0.0f);
    char label[16];
    std::memset (label, 'x', sizeof (label));
    host.dispatch (effGetParamLabel, 5, 0, label);
    EXPECT_EQ (std::string (label, sizeof (label)), std::string (16, 'x'));
    char display[16];
    std::memset (display, 'x', sizeof (display));
    host.dispatch (effGetParamDisplay, 5, 0, display);
    EXPECT_EQ (display[0], 0);

    // Values from a misbehaving host: NaN is ignored, the rest held to 0..1.
    e->setParameter (e, 1, std::nanf (""));
    EXPECT_EQ (e->getParameter (e, 1), 1.0f);
    e->setParameter (e, 1, 7.0f);
    EXPECT_EQ (e->getParameter (e, 1), 1.0f);
    e->setParameter (e, 1, -3.0f);
    EXPECT_EQ (host.dispatchForText (effGetParamDisplay, 1), "-30.0");
}

TEST (VendrixEntry, ProgramNameKeepsTwentyFourCharacters)
{
    RawVst2Host host (vendrixPath);
    ASSERT_NE (host.getEffect(), nullptr);

    char longName[] = "A very long program name that goes on";
    host.dispatch (effSetProgramName, 0, 0, longName);

    char name[64];
    std::memset (name, 'x', sizeof (name));
    host.dispatch (effGetProgramName, 0, 0, name);
    EXPECT_EQ (std::string (name), std::string (longName, 24));
    EXPECT_EQ (name[25], 'x'); // nothing written past the terminator
}

TEST (VendrixEntry, FaderLinkMovesOutputWithoutAnAutomationMessage)
{
    RawVst2Host host (vendrixPath);
    auto* e = host.getEffect();
    ASSERT_NE (e, nullptr);

    e->setParameter (e, 0, 0.5f);
    e->setParameter (e, 2, 1.0f);
    e->setParameter (e, 1, 0.9f);
    host.calls.clear();

    // Thresh takes what it is sent; Output follows within its range. The
    // host made no change to Output, so it is only asked to read the
    // displays again.
    e->setParameter (e, 0, 0.8f);

    EXPECT_EQ (host.countCalls (audioMasterAutomate), 0);
    EXPECT_EQ (host.countCalls (audioMasterUpdateDisplay), 1);
    EXPECT_EQ (e->getParameter (e, 0), 0.8f);
    EXPECT_EQ (e->getParameter (e, 1), 1.0f);
}

TEST (VendrixEntry, IspDetectionAnnouncesItsLatency)
{
    RawVst2Host host (vendrixPath);
    auto* e = host.getEffect();
    ASSERT_NE (e, nullptr);
    host.start (96000.0f, 256);
    EXPECT_EQ (e->initialDelay, 120);
    EXPECT_EQ (host.countCalls (audioMasterIOChanged), 0); // a rate change is not announced

    e->setParameter (e, 3, 1.0f);
    EXPECT_EQ (e->initialDelay, 126);
    EXPECT_EQ (host.countCalls (audioMasterIOChanged), 1);
    EXPECT_EQ (audioMasterIOChanged, 13);

    e->setParameter (e, 3, 0.0f);
    EXPECT_EQ (e->initialDelay, 120);
    EXPECT_EQ (host.countCalls (audioMasterIOChanged), 2);
}

// Hosts do not always keep their promises: blocks longer than announced,
// rate changes without suspending, NaN and infinities in the input.
TEST (VendrixEntry, SurvivesHostsThatBreakTheRules)
{
    RawVst2Host host (vendrixPath);
    auto* e = host.getEffect();
    ASSERT_NE (e, nullptr);

    host.start (48000.0f, 64);
    e->setParameter (e, 0, 0.4f);  // -18 dB threshold
    e->setParameter (e, 1, 0.98f); // -0.6 dB ceiling
    e->setParameter (e, 3, 1.0f);
    const auto ceiling = std::pow (10.0f, -0.6f / 20.0f) * 1.000001f;

    const float rates[] = {48000.0f, 96000.0f, 44100.0f, 192000.0f};
    const int blockLengths[] = {20000, 1, 4096, 65536};
    unsigned seed = 11;

    for (int round = 0; round < 4; ++round)
    {
        host.dispatch (effSetSampleRate, 0, 0, nullptr, rates[round]);
        EXPECT_EQ (e->initialDelay, (int) (rates[round] * 0.00125 + 0.49999999) + 6);

        auto s = makeLoudMaterial (LoudMaterial::hotPeaks, rates[round], blockLengths[round], seed++);
        if (s.left.size() > 10)
        {
            s.left[3] = std::nanf ("");
            s.right[7] = INFINITY;
            s.left[9] = -INFINITY;
        }

        host.process (s.left, s.right);

        SCOPED_TRACE (round);
        EXPECT_TRUE (allFinite (s));
        EXPECT_LE (peakOf (s), ceiling);
    }

    // A NaN rate is ignored; the latency stays that of the last good rate.
    host.dispatch (effSetSampleRate, 0, 0, nullptr, std::nanf (""));
    EXPECT_EQ (e->initialDelay, 240 + 6);
}

TEST (VendrixEntry, EditorSizeAndAWindowThatIsNotThere)
{
    RawVst2Host host (vendrixPath);
    auto* e = host.getEffect();
    ASSERT_NE (e, nullptr);

    ERect* rect = nullptr;
    EXPECT_EQ (host.dispatch (effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->right - rect->left, 340);
    EXPECT_EQ (rect->bottom - rect->top, 215);

    // Idle and close before any open do nothing.
    EXPECT_EQ (host.dispatch (effEditIdle), 0);
    EXPECT_EQ (host.dispatch (effEditClose), 0);

    // A parent window id the X server does not know: the editor refuses to
    // open rather than taking the host down with an X error.
    if (std::getenv ("DISPLAY") != nullptr)
        EXPECT_EQ (host.dispatch (effEditOpen, 0, 0, (void*) (uintptr_t) 0x3ffffff0), 0);
    EXPECT_EQ (host.dispatch (effEditOpen, 0, 0, nullptr), 0);
    EXPECT_EQ (host.dispatch (effEditIdle), 0);
}
