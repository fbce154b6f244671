#pragma once

#include <juce_core/juce_core.h>

#include <map>

// Clean-up rules for the metadata of a patch before it becomes a row of the
// preset database: words are re-cased, listed words get their fixed form,
// words are rewritten into others and the items of a value are joined with
// ",". The rules come from "scrub.xml" in the libraries folder, which the
// user maintains; without the file values pass through unchanged.
//
// File form: root "Rules" (exact case) with children, tags in any case:
//   <Fixed word="EDM"/>                       the fixed spelling of a word
//   <Rewrite word="Synthpad" as="Synth Pad"/> a re-cased word and its replacement
//   <Field name="tags" fixed="1" rewrite="1"/> which word rules a column gets
//
// Loading only ever adds entries: the first entry for a word or field wins,
// and entries removed from the file stay until the program starts again.
//
// Used only by the database's row builder under the database lock; no lock
// of its own.
class ScrubRules
{
public:
    struct FieldOptions
    {
        bool fixed = false;
        bool rewrite = false;
    };

    ScrubRules() = default;
    explicit ScrubRules (const juce::File& rulesFile)
        : rulesFile (rulesFile)
    {
    }

    // The scrubbed value of one column ("name", "library", "category",
    // "tags", "genre", "author", "comment"). Loads the rules first when they
    // are not loaded.
    juce::String scrubField (const juce::String& value, const juce::String& fieldName);

    // Reads the file into the rules. A missing file disables them; a file
    // that does not parse or has another root leaves them as they were and
    // is tried again at the next value.
    void load();

    // Applies the word rules to one item.
    juce::String scrubItem (const juce::String& item, FieldOptions options) const;

    // Makes the next value read the file again (a full rebuild does this).
    void markNotLoaded() noexcept { loaded = false; }

    bool isLoaded() const noexcept { return loaded; }
    bool isDisabled() const noexcept { return disabled; }

private:
    juce::File rulesFile;
    bool disabled = false;
    bool loaded = false;
    juce::StringArray fixedWords;
    std::map<juce::String, juce::String> rewrites;
    std::map<juce::String, FieldOptions> fieldOptions;
};
