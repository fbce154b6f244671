/*
 * Cleans up metadata texts word by word with rules read from an XML file. scrubField loads the
 * rules when needed, splits a value into items, and has scrubItem split each item into words and
 * put it together again. Both splits leave quoted parts whole. The loaded flag decides whether the
 * next value reads the file again.
 */
#include "ScrubRules.h"
#include "core/OutsideXml.h"

namespace
{
// Splits text at any of the separator characters, except inside a
// double-quoted part (the quotes stay in the piece). Empty pieces remain; an
// empty text gives no pieces.
juce::StringArray splitOutsideQuotes (const juce::String& text, const char* separators)
{
    juce::StringArray pieces;

    if (text.isEmpty())
        return pieces;

    const juce::String separatorSet (separators);
    juce::String current;
    bool inQuotes = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        auto c = *p;

        if (c == '"')
            inQuotes = ! inQuotes;

        if (! inQuotes && separatorSet.containsChar (c))
        {
            pieces.add (current);
            current.clear();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }

    // The last piece has no separator after it, so it is added here: "a," gives "a" and "". After
    // an unclosed quote, the rest of the text is one piece.
    pieces.add (current);
    return pieces;
}

juce::String recase (const juce::String& word)
{
    if (word.isEmpty())
        return word;

    return word.substring (0, 1).toUpperCase() + word.substring (1).toLowerCase();
}
} // namespace

juce::String ScrubRules::scrubField (const juce::String& value, const juce::String& fieldName)
{
    if (! loaded)
        load();

    if (disabled)
        return value;

    auto items = splitOutsideQuotes (value, ",;");
    auto options = fieldOptions.find (fieldName);

    if (options != fieldOptions.end())
        for (auto& item : items)
            item = scrubItem (item, options->second);

    // Even a field without options has its separators made uniform: "Bass;Pad" becomes "Bass,Pad".
    return items.joinIntoString (",");
}

void ScrubRules::load()
{
    if (rulesFile == juce::File() || ! rulesFile.existsAsFile())
    {
        // Counts as loaded, so the disk is not asked again for each value while the file is
        // missing.
        disabled = true;
        loaded = true;
        return;
    }

    // A file that has appeared since the last load puts the rules back in use.
    disabled = false;

    auto root = OutsideXml::read (rulesFile);

    if (root == nullptr || root->getTagName() != "Rules")
        return;

    for (auto* child : root->getChildIterator())
    {
        auto tag = child->getTagName();

        if (tag.equalsIgnoreCase ("Fixed"))
        {
            fixedWords.addIfNotAlreadyThere (child->getStringAttribute ("word"), false);
        }
        else if (tag.equalsIgnoreCase ("Rewrite"))
        {
            // emplace does not replace an existing key, which is what lets the first entry win.
            rewrites.emplace (child->getStringAttribute ("word"), child->getStringAttribute ("as"));
        }
        else if (tag.equalsIgnoreCase ("Field"))
        {
            fieldOptions.emplace (child->getStringAttribute ("name"),
                                  FieldOptions{child->getBoolAttribute ("fixed"), child->getBoolAttribute ("rewrite")});
        }
    }

    loaded = true;
}

// With both options on and the header's sample rules, "edm synthpad" becomes "EDM Synth Pad". With
// both off, words are still re-cased: "BIG lead" becomes "Big Lead".
juce::String ScrubRules::scrubItem (const juce::String& item, FieldOptions options) const
{
    auto words = splitOutsideQuotes (item, " \n\r\t");

    for (auto& word : words)
    {
        auto fixedIndex = options.fixed ? fixedWords.indexOf (word, true) : -1;
        word = fixedIndex >= 0 ? fixedWords[fixedIndex] : recase (word);

        if (options.rewrite)
        {
            // The lookup is case-sensitive and comes after re-casing, so a rule's word must be
            // written in its re-cased or fixed form.
            auto rewrite = rewrites.find (word);
            if (rewrite != rewrites.end())
                word = rewrite->second;
        }
    }

    return words.joinIntoString (" ");
}
