#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// How a description saved in a patch finds the installed plug-in it names, so
// that patches keep loading when a plug-in was updated, renamed or replaced by
// a close relative. Text comparisons are exact and case-sensitive unless a
// function says otherwise; the "ignoring case" helpers work on code points.

// True when the first n characters of a and b agree ignoring case, n capped
// at the length of the shorter text (so an empty text agrees with anything).
bool equalsIgnoreCaseUpTo (int n, const juce::String& a, const juce::String& b);

// The number of leading characters a and b share, two characters counting as
// equal when they are equal or their upper-case forms are.
int commonPrefixLengthIgnoreCase (const juce::String& a, const juce::String& b);

// Whether the installed type is the plug-in the saved description names:
// same format; manufacturers agreeing in their first five characters (a few
// plug-ins whose makers' names changed are exempt); then the same kind and
// descriptive name, or one of the known renames. A saved description
// without a name matches nothing.
bool pluginsMatch (const juce::PluginDescription& installed, const juce::PluginDescription& saved);

// The order of plug-in menus and lists: descriptive names in natural order
// ignoring case ("Synth 2" before "Synth 10"), then format names. Negative,
// 0 or positive.
int comparePluginDescriptions (const juce::PluginDescription& a, const juce::PluginDescription& b);
