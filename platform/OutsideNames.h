#pragma once

#include <juce_core/juce_core.h>

// Names, paths and texts from outside (content packages, sample maps, sound
// fonts, patches, settings) are checked here before any framework string or
// file call sees them: the framework's string and file code reads past its
// buffers, corrupts the heap or loops forever on invalid UTF-8
// (juce::File::getChildFile on invalid UTF-8 followed by "//").
struct OutsideNames
{
    // Strict UTF-8: shortest forms only, no surrogates, nothing above
    // U+10FFFF.
    static bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept;

    // Text read from an outside file (a sample map, a sound font's names):
    // as UTF-8 when it is valid UTF-8, otherwise byte by byte as Latin-1, so
    // the framework never gets invalid UTF-8 and an old file's accented
    // names still read. A zero byte ends the text. The result is in
    // composed form (below).
    static juce::String textFromBytes (const char* bytes, size_t numBytes);

    // The text in Unicode's composed form (NFC): "e" followed by a combining
    // acute accent becomes one "\u00e9". Files made on a Mac name themselves
    // in decomposed form, patches and sample maps made elsewhere name them
    // composed; both must find the same file and compare equal. Text that is
    // not valid UTF-8 comes back as it is. Takes time linear in the text
    // (n log n for a run of combining marks).
    static juce::String toComposedForm (const juce::String& text);

    // True for a name or path that may reach the framework's file calls:
    // valid UTF-8 (checked on the string's own bytes, for strings the
    // framework made from outside bytes) without control characters.
    static bool isValid (const juce::String& name);
};
