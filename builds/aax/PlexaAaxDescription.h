#pragma once

#include "builds/aax/AaxInterfaces.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the AAX module declares to its host: one effect, "Plexa", a software
// instrument by Corvantis, with one component per pair of stem formats that
// the host supports and the engine accepts (in practice: no input, stereo
// output).
namespace PlexaAaxDescription
{
constexpr const char* effectId = "com.corvantis.Plexa";
constexpr const char* productName = "Plexa";
constexpr const char* manufacturerName = "Corvantis";
constexpr const char* midiInputName = "Plexa";
constexpr const char* midiOutputName = "Plexa Out";

// 1.9.1: major, minor and patch in bits 16-23, 8-15 and 0-7.
constexpr std::uint32_t packageVersion = (1u << 16) | (9u << 8) | 1u;

constexpr std::int64_t fourCharCode (const char (&code)[5])
{
    return ((std::int64_t) (unsigned char) code[0] << 24) | ((std::int64_t) (unsigned char) code[1] << 16)
           | ((std::int64_t) (unsigned char) code[2] << 8) | (std::int64_t) (unsigned char) code[3];
}

constexpr std::int64_t manufacturerCode = fourCharCode ("Qorn");
constexpr std::int64_t productCode = fourCharCode ("Plxa");
constexpr std::int64_t nativeIdBase = fourCharCode ("jcaa");
constexpr std::int64_t audioSuiteIdBase = fourCharCode ("jyaa");

// Positions of the processing context's fields that a component declares.
enum Field : std::uint32_t
{
    audioInputsField = 0,
    audioOutputsField,
    bufferLengthField,
    bypassField,
    midiInputField,
    midiOutputField
};

// Describes the effect into the host's collection; called once by the
// registration export. success, or Aax::errorNullObject when the host gives
// nothing to describe into. Message thread of the host.
Aax::Result getEffectDescriptions (Aax::Collection* collection);
} // namespace PlexaAaxDescription

// Every processor of this module: a top-level plug-in instance of the
// engine, owned by the caller.
juce::AudioProcessor* createPluginFilter();
