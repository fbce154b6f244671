#pragma once

#include "builtins/instruments/soundfont/SfontSound.h"
#include "platform/OutsideNames.h"

namespace sfont
{
// A start and an end pointer into the text being read; not owned.
class StringSlice
{
public:
    StringSlice (const char* sliceStart, const char* sliceEnd)
        : start (sliceStart)
        , end (sliceEnd)
    {
    }
    virtual ~StringSlice() = default;

    int length() const noexcept { return (int) (end - start); }

    // True when keyword begins with the slice's characters, so a leading
    // part of a name (even an empty one) stands for the whole name, as the
    // files in circulation rely on.
    bool matches (const char* keyword) const noexcept;

    juce::String toString() const { return OutsideNames::textFromBytes (start, (size_t) length()); }

    const char* start;
    const char* end;
};

// Reads an SFZ text into a sound's regions and samples, gathering errors
// (with their line numbers) and warnings on the sound.
class SfzReader
{
public:
    explicit SfzReader (Sound& soundToFill)
        : sound (soundToFill)
    {
    }
    virtual ~SfzReader() = default;

    void readFile (const juce::File& file);
    void read (const char* text, int numBytes);

    // Note names (c4 = 60, c#4 = 61, bb2 = 46) or numbers.
    static int keyValue (const StringSlice& value);

private:
    Sound& sound;
    int line = 1;

    // The read in progress: where it stands, the group's settings that each
    // new region starts from, the region or group the opcodes go to (none
    // in <control> and before the first header) and the <control> header's
    // sample folder.
    const char* p = nullptr;
    const char* end = nullptr;
    Region group, region;
    Region* building = nullptr;
    bool controlMode = false;
    juce::String defaultPath;
    bool tooManyRegions = false;

    // Spaces, a line end or a comment at p: passes over it and says so.
    bool skipBlank();
    // A header at p ("<region>", "<group>", "<control>"); false when it does
    // not end on its line, which ends the read.
    bool readHeader();
    // An opcode at p: its name, "=" and its value, applied.
    void readOpcode();
    void applyOpcode (Region& target, const StringSlice& name, const StringSlice& value);
    void skipValue() noexcept;
    // A path value at p ("sample", "default_path").
    juce::String readPath();
    // The region read so far joins the sound (within the region limit).
    void finishRegion();

    void error (const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE (SfzReader)
};
} // namespace sfont
