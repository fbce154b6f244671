#pragma once

#include "builtins/framework/BuiltinInfo.h"
#include "builtins/framework/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

// A built-in's class as a value, for walking a list of built-in classes.
template <typename Builtin>
struct BuiltinType
{
    using Class = Builtin;
};

// A list of built-in classes, walked in its order. The program's one list is
// BuiltinList (builtins/registry/BuiltinList.h).
template <typename... Builtins>
struct BuiltinTypeList
{
    static constexpr size_t size = sizeof...(Builtins);

    // Calls visit (BuiltinType<B>{}) for each class B of the list, in order.
    template <typename Visit>
    static void forEach (Visit&& visit)
    {
        (visit (BuiltinType<Builtins>{}), ...);
    }
};

template <typename Builtin>
std::unique_ptr<juce::AudioPluginInstance> createBuiltin (const juce::PluginDescription& description)
{
    return std::make_unique<Builtin> (description);
}

// The ordered list of the built-ins an engine carries (35 in the current
// engine, 32 in the AAX build's older one, which lacks "CC Sender",
// "RiriRedu" and "VazarEDOR"): each row's description (BuiltinInfo), its
// maker and, where the GUI layer gave one, its editor's maker. Made from a
// list of built-in classes by the composition root that owns it, which fills
// in what the built-ins' libraries cannot (the embedded engine's maker, the
// editors) before anything else sees it; read-only after that, so any
// thread may read it.
class BuiltinCatalogue
{
public:
    using Creator = std::function<std::unique_ptr<juce::AudioPluginInstance> (const juce::PluginDescription&)>;
    using EditorMaker = InternalPlugin::EditorMaker;

    struct Entry
    {
        const BuiltinInfo& info;
        // Null for a row whose built-in this program cannot make (the
        // engine's row without an engine).
        Creator creator;
        EditorMaker editorMaker = nullptr;
    };

    // The rows of List's classes that an engine of that edition carries, in
    // the list's order. A class that is a plug-in gets the plain maker (the
    // class made from its description); a class that only describes a row
    // (EmbeddedEngine) gets none until setCreator.
    template <typename List>
    static BuiltinCatalogue fromList (bool aaxEngine = isAaxEngine())
    {
        BuiltinCatalogue catalogue;
        List::forEach ([&] (auto type)
                       {
                           using Builtin = typename decltype (type)::Class;

                           if constexpr (std::is_base_of_v<juce::AudioPluginInstance, Builtin>)
                               catalogue.addRow (Builtin::info, aaxEngine, &createBuiltin<Builtin>);
                           else
                               catalogue.addRow (Builtin::info, aaxEngine, nullptr); });
        return catalogue;
    }

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    // The row with exactly this name (case matters), or null.
    const Entry* find (const juce::String& name) const noexcept;
    // The row of that description, or null when this catalogue lacks it.
    const Entry* find (const BuiltinInfo& info) const noexcept;

    // A new instance of the row with exactly this name, with its row's editor;
    // null with errorMessage saying why (no such row, or a row this program
    // cannot make).
    std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name, juce::String& errorMessage) const;

    // A new Builtin, with its row's editor; null when this catalogue lacks
    // its row or cannot make it.
    template <typename Builtin>
    std::unique_ptr<Builtin> create() const
    {
        juce::String ignored;
        auto instance = create (Builtin::info.name, ignored);
        auto* builtin = dynamic_cast<Builtin*> (instance.get());

        if (builtin == nullptr)
            return nullptr;

        instance.release();
        return std::unique_ptr<Builtin> (builtin);
    }

    // Gives a built-in made elsewhere the editor of its row (and the
    // catalogue's services).
    void giveEditor (InternalPlugin& builtin) const noexcept;

    // While the owning root is built: the settings and UI services every
    // built-in it makes is handed (InternalPlugin::setServices). Without,
    // its built-ins have no root's.
    void setServices (UserSettings& settings, UiServices& ui) noexcept
    {
        servicesSettings = &settings;
        servicesUi = &ui;
    }

    // While the owning root is built: the maker of a row (the embedded
    // engine's) and the editor makers (the GUI layer's). A description the
    // catalogue lacks is ignored; returns whether the row is there.
    bool setCreator (const BuiltinInfo& info, Creator creator);
    bool setEditorMaker (const BuiltinInfo& info, EditorMaker maker) noexcept;

    static constexpr const char* invalidNameError = "Invalid internal plugin name";
    static juce::String unavailableError (const juce::String& name);

private:
    BuiltinCatalogue() = default;

    static bool isAaxEngine() noexcept;
    void addRow (const BuiltinInfo& info, bool aaxEngine, Creator creator);
    Entry* findRow (const BuiltinInfo& info) noexcept;

    void stamp (InternalPlugin& builtin, const Entry& entry) const noexcept;

    std::vector<Entry> entries;
    UserSettings* servicesSettings = nullptr;
    UiServices* servicesUi = nullptr;
};
