#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One reuse rule: which already loaded plug-ins a patch load may take over
// instead of creating a new instance. Every non-empty field must agree with
// the plug-in; a vendor, name or descriptive name written with a trailing
// "%" is a prefix. Comparisons are exact and case-sensitive.
struct PluginRule
{
    PluginRule (const juce::String& format,
                const juce::String& vendor,
                const juce::String& name,
                const juce::String& descName);

    // A "PluginRule" element; absent attributes read as empty.
    static std::unique_ptr<PluginRule> fromXml (const juce::XmlElement& element);

    bool matches (const juce::PluginDescription& description) const;

    juce::String format; // no prefix form: a "%" here is an ordinary character
    juce::String vendor;
    juce::String name;
    juce::String descName;
    bool vendorIsPrefix = false;
    bool nameIsPrefix = false;
    bool descNameIsPrefix = false;
};

// The rule files "ReuseDenyRules.xml" and "ReuseAcceptRules.xml" (root
// "PluginRules", children "PluginRule" with optional "format", "vendor",
// "name" and "descName"). Each returns the parsed file; a missing or
// unparseable file is replaced by the default rules, which are returned. An
// unparseable file is kept beside it with ".unreadable" appended, since the
// user edits these files by hand.
std::unique_ptr<juce::XmlElement> loadDenyRules (const juce::File& file);
std::unique_ptr<juce::XmlElement> loadAcceptRules (const juce::File& file);
