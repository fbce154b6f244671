/*
 * Holds the rows of built-in plug-ins and makes instances from them. Rows are added first, and
 * their creators and editor makers can then be replaced through the row's description. Creating
 * looks a row up by name, runs its creator and stamps the result with the row's editor maker and,
 * once set, the shared services. A built-in made elsewhere gets the same stamp through its name.
 */
#include "builtins/framework/BuiltinCatalogue.h"

#include "core/EngineEdition.h"

#include <utility>

bool BuiltinCatalogue::isAaxEngine() noexcept
{
    return EngineEdition::isAaxEngine;
}

void BuiltinCatalogue::addRow (const BuiltinInfo& info, bool aaxEngine, Creator creator)
{
    // Two rows of one name could never both be found.
    jassert (find (info.name) == nullptr);

    // A row the edition lacks is never stored, so with aaxEngine true both lookups return null for
    // a currentOnly row.
    if (info.isIn (aaxEngine))
        entries.push_back ({info, std::move (creator)});
}

const BuiltinCatalogue::Entry* BuiltinCatalogue::find (const juce::String& name) const noexcept
{
    for (auto& entry : entries)
        if (name == entry.info.name)
            return &entry;

    return nullptr;
}

const BuiltinCatalogue::Entry* BuiltinCatalogue::find (const BuiltinInfo& info) const noexcept
{
    // Compares addresses, not contents: each entry refers to the info object it was added with, so
    // a copy of that object matches no row.
    for (auto& entry : entries)
        if (&entry.info == &info)
            return &entry;

    return nullptr;
}

BuiltinCatalogue::Entry* BuiltinCatalogue::findRow (const BuiltinInfo& info) noexcept
{
    return const_cast<Entry*> (std::as_const (*this).find (info));
}

// A row that cannot be made (the engine's row in a program without the
// engine) makes the engine's loader report the failure and put Sine Wave
// Synth or PassThru in its place instead of pretending to have the built-in.
std::unique_ptr<juce::AudioPluginInstance> BuiltinCatalogue::create (const juce::String& name, juce::String& errorMessage) const
{
    auto* entry = find (name);

    if (entry == nullptr)
    {
        errorMessage = invalidNameError;
        return nullptr;
    }

    // An empty creator and a creator that returns null both end in the unavailable error below.
    auto instance = entry->creator != nullptr ? entry->creator (entry->info.describe()) : nullptr;

    if (instance == nullptr)
    {
        errorMessage = unavailableError (name);
        return nullptr;
    }

    errorMessage.clear();

    // An instance that is not an InternalPlugin is still returned, only unstamped.
    if (auto* builtin = dynamic_cast<InternalPlugin*> (instance.get()))
        stamp (*builtin, *entry);

    return instance;
}

void BuiltinCatalogue::giveEditor (InternalPlugin& builtin) const noexcept
{
    if (auto* entry = find (builtin.getName()))
        stamp (builtin, *entry);
}

void BuiltinCatalogue::stamp (InternalPlugin& builtin, const Entry& entry) const noexcept
{
    builtin.setEditorMaker (entry.editorMaker);

    // Until both services are set, the built-in gets its editor maker alone.
    if (servicesSettings != nullptr && servicesUi != nullptr)
        builtin.setServices (*servicesSettings, *servicesUi);
}

bool BuiltinCatalogue::setCreator (const BuiltinInfo& info, Creator creator)
{
    auto* entry = findRow (info);

    if (entry != nullptr)
        entry->creator = std::move (creator);

    return entry != nullptr;
}

bool BuiltinCatalogue::setEditorMaker (const BuiltinInfo& info, EditorMaker maker) noexcept
{
    auto* entry = findRow (info);

    if (entry != nullptr)
        entry->editorMaker = maker;

    return entry != nullptr;
}

juce::String BuiltinCatalogue::unavailableError (const juce::String& name)
{
    return "The built-in plug-in \"" + name + "\" is not available in this version of Plexa";
}
