// VST2 interface for the host and for Vendrix, built on the free fst headers.
//
// fst leaves a few things open that matter to a working host:
//  - VstSpeakerArrangement and VstEvents end in flexible arrays; JUCE (and
//    every plug-in built against the original interface) sizes them as 8
//    speakers and 2 events. With flexible arrays sizeof() disagrees and
//    JUCE's speaker-arrangement holder frees memory it never allocated (the
//    double free seen in VSTPluginInstance::queryBusIO).
//  - VstPinProperties lacks its 48 reserved bytes: a plug-in that clears the
//    whole record it is handed would write past the host's copy.
//  - VstTimeInfo places the SMPTE fields where plug-ins do not look, and
//    VstMidiSysexEvent reads a 32-bit byte count as 64 bits.
//  - the host opcodes for "I/O changed" (latency) and "update display" are
//    placeholders with made-up values, so real hosts would not understand them.
//  - the pin flags are 0, which makes JUCE split stereo outputs into mono buses.
//  - the effect flag "can mono" (bit 3, deprecated but still set by effects
//    that process a mono input as well) is missing.
// The declarations below replace those with the layouts and values that real
// hosts and plug-ins use.
//
// This file may be included inside a namespace (JUCE includes it inside
// namespace Vst2), so it includes no system headers.
#pragma once

#ifndef PLEXA_VST2_SHIM_INCLUDED
#define PLEXA_VST2_SHIM_INCLUDED

#ifndef FST2VST
#define FST2VST 1
#endif
#define FST_DONT_DEPRECATE_UNKNOWN 1

// fst's own versions of what is redeclared below are parked under other names.
#define VstSpeakerArrangement plexaFstFlexibleSpeakerArrangement
#define VstEvents plexaFstFlexibleEvents
#define VstPinProperties plexaFstShortPinProperties
#define VstTimeInfo plexaFstTimeInfo
#define VstMidiSysexEvent plexaFstSysexEvent
#define audioMasterIOChanged plexaFstUnknownIOChanged
#define audioMasterUpdateDisplay plexaFstUnknownUpdateDisplay
#define kVstPinIsActive plexaFstUnknownPinIsActive
#define kVstPinIsStereo plexaFstUnknownPinIsStereo
#define kVstPinUseSpeaker plexaFstUnknownPinUseSpeaker

// fst prints #warning notes of its own; targets that include it build with -Wno-cpp.
#include <pluginterfaces/fst/fst.h>

#undef VstSpeakerArrangement
#undef VstEvents
#undef VstPinProperties
#undef VstTimeInfo
#undef VstMidiSysexEvent
#undef audioMasterIOChanged
#undef audioMasterUpdateDisplay
#undef kVstPinIsActive
#undef kVstPinIsStereo
#undef kVstPinUseSpeaker

enum
{
    audioMasterIOChanged = 13,
    audioMasterUpdateDisplay = 42
};

enum
{
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2
};

enum
{
    effFlagsCanMono = 1 << 3
};

enum
{
    kVstMaxSpeakersInArrangement = 8,
    kVstMinEventsInList = 2
};

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[kVstMaxSpeakersInArrangement];
};

struct VstEvents
{
    int numEvents;
    VstIntPtr reserved;
    VstEvent* events[kVstMinEventsInList];
};

struct VstPinProperties
{
    char label[64];
    int flags;
    int arrangementType;
    char shortLabel[8];
    char reserved[48];
};

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int timeSigNumerator;
    int timeSigDenominator;
    int smpteOffset;
    int smpteFrameRate;
    int samplesToNextClock;
    int flags;
};

struct VstMidiSysexEvent
{
    t_fstEventType type;
    int byteSize;
    int deltaFrames;
    int flags;
    int dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

#endif
