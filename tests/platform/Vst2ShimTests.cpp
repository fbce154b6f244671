// The VST2 declarations must have the layouts that real hosts and plug-ins
// use; a size that disagrees corrupts memory long before it crashes.
#include <gtest/gtest.h>

#include <cstddef>

namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
} // namespace Vst2

using namespace Vst2;

static_assert (sizeof (VstSpeakerProperties) == 112);
// A header of 8 bytes followed by room for eight speakers: 8 + 8 * 112 = 904 bytes.
static_assert (sizeof (VstSpeakerArrangement) == 8 + 8 * sizeof (VstSpeakerProperties));
// With 8-byte pointers the array starts at 16 and holds two of them: 16 + 2 * 8 = 32. These
// offsets fit a 64-bit build only.
static_assert (sizeof (VstEvents) == 32 && offsetof (VstEvents, events) == 16);
static_assert (sizeof (VstMidiEvent) == 32 && offsetof (VstMidiEvent, midiData) == 24);
static_assert (sizeof (VstMidiSysexEvent) == 48 && offsetof (VstMidiSysexEvent, sysexDump) == 32);
static_assert (sizeof (VstPinProperties) == 128 && offsetof (VstPinProperties, flags) == 64);
static_assert (offsetof (VstTimeInfo, timeSigNumerator) == 64 && offsetof (VstTimeInfo, flags) == 84);
static_assert (offsetof (AEffect, flags) == 56 && offsetof (AEffect, initialDelay) == 80);
static_assert (offsetof (AEffect, object) == 96 && offsetof (AEffect, uniqueID) == 112);
// The 4-byte uniqueID at 112 and the version number after it end at 120, where this pointer
// begins.
static_assert (offsetof (AEffect, processReplacing) == 120);

TEST (Vst2Shim, OpcodesAndFlagsHaveTheValuesHostsUse)
{
    // The constants come from several enumerations, so all are converted to long to stand in one
    // table.
    struct Case
    {
        const char* name;
        long value;
        long expected;
    };

    const Case cases[] = {
        {"audioMasterIOChanged", audioMasterIOChanged, 13},
        {"audioMasterUpdateDisplay", audioMasterUpdateDisplay, 42},
        {"audioMasterAutomate", audioMasterAutomate, 0},
        {"audioMasterGetTime", audioMasterGetTime, 7},
        {"kVstPinIsActive", kVstPinIsActive, 1},
        {"kVstPinIsStereo", kVstPinIsStereo, 2},
        {"kVstPinUseSpeaker", kVstPinUseSpeaker, 4},
        {"effProcessEvents", effProcessEvents, 25},
        {"effFlagsIsSynth", effFlagsIsSynth, 256},
        {"effFlagsCanMono", effFlagsCanMono, 8},
    };

    // A mismatch does not stop the loop, so one run names each wrong constant.
    for (auto& c : cases)
        EXPECT_EQ (c.value, c.expected) << c.name;
}
