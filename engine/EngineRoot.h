#pragma once

#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "core/ColourPalettes.h"
#include "core/EventBus.h"
#include "core/UserSettings.h"
#include "engine/PanLaw.h"
#include "hosting/PluginManager.h"
#include "presets/PresetDatabase.h"

#include <memory>

class PlexaProcessor;
class PluginChooser;
class UiServices;

// The engine's part of a program's composition root: what the engines of a
// program share, made once by whoever builds the program (the standalone
// program and the plug-in builds through ProgramRoot, which adds the GUI;
// tests and benchmarks directly) and handed to each PlexaProcessor:
// - the built-in catalogue with every maker, the embedded engine's
//   included, and its plug-in format, which it hands to the process's
//   plug-in manager for as long as it lives;
// - the pan law of the output mixing, following the setting;
// - the plug-in chooser and the main editor's maker, which a program with a
//   GUI gives it while it builds its root;
// - the settings its engines follow and the UI services they tell and ask
//   the user through, which it hands down to every service and built-in of
//   its engines (two roots, two sets: nothing below the GUI asks the
//   process for either).
// Nothing here is made by a static initialiser. Made and changed on the
// message thread; once built, any thread may read the catalogue, the pan law
// and the chooser.
class EngineRoot : private EventListener
{
public:
    // The built-ins of this program's engine edition, without editors,
    // chooser or main editor, with these settings and UI services, which
    // outlive the root.
    EngineRoot (UserSettings& settings, UiServices& ui);
    // The roots of tests, benchmarks and fuzzers, which change the settings
    // and install scripted UI services around their cases while one root
    // serves them all: the settings shared by every such root of the
    // process, and the services the process has installed at each use
    // (createProcessUiServices), or these services. Defined in the library
    // plexa_engine_default_root, which no product build links: a product's
    // engine cannot reach the process's settings through them.
    EngineRoot();
    explicit EngineRoot (UiServices& ui);
    ~EngineRoot() override;

    // The UI services of this root's engines: alerts, questions, menus,
    // choosers, the clipboard. Any thread a service may be used on.
    UiServices& getUi() const noexcept { return ui; }
    // The settings of this root's engines.
    UserSettings& getSettings() const noexcept { return settings; }
    // The plug-in manager and the preset database of those settings, held
    // while the root lives.
    PluginManager& getPluginManager() const noexcept { return *pluginManager; }
    PresetDatabase& getPresetDatabase() const noexcept { return *presetDatabase; }

    const BuiltinCatalogue& getCatalogue() const noexcept { return catalogue; }
    const InternalPluginFormat& getBuiltinFormat() const noexcept { return builtinFormat; }
    InternalPluginFormat& getBuiltinFormat() noexcept { return builtinFormat; }

    // The colours of its engines' new layers: the built-in palettes, then
    // those of the settings' data folder, which every engine made with the
    // root reads again as it is made. Message thread only.
    LayerColourPalettes& getLayerPalettes() noexcept { return layerPalettes; }
    const LayerColourPalettes& getLayerPalettes() const noexcept { return layerPalettes; }

    PanLaw& getPanLaw() noexcept { return panLaw; }
    const PanLaw& getPanLaw() const noexcept { return panLaw; }

    // The searchable selector the layers' slots open; null: none is shown.
    PluginChooser* getPluginChooser() const noexcept { return pluginChooser; }
    void setPluginChooser (PluginChooser* chooser) noexcept { pluginChooser = chooser; }

    // The main editor's maker (the GUI libraries', which the engine does not
    // link); null: the engines have no editor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (PlexaProcessor&);
    EditorFactory getEditorFactory() const noexcept { return editorFactory; }
    void setEditorFactory (EditorFactory factory) noexcept { editorFactory = factory; }

    // The root of engines made without one (tests, benchmarks, fuzzers): a
    // plain EngineRoot, made by the first holder and deleted with the last.
    // With the default roots' library only.
    static std::shared_ptr<EngineRoot> shareDefault();

protected:
    // While a derived root is built: the catalogue, to give it its editors.
    BuiltinCatalogue& getCatalogueToComplete() noexcept { return catalogue; }

    // One count of the process's one Root (juce::SharedResourcePointer),
    // held as long as the returned pointer or a copy of it lives.
    template <typename Root>
    static std::shared_ptr<Root> shareOnePerProcess()
    {
        auto holder = std::make_shared<juce::SharedResourcePointer<Root>>();
        return {holder, &holder->get()};
    }

private:
    // The settings and UI services a root serves, and what keeps them (for
    // the default roots only).
    struct Services
    {
        std::shared_ptr<void> owner;
        UserSettings& settings;
        UiServices& ui;
    };

    // The default roots' services: the process's settings, and ui or the
    // services the process has installed.
    static Services makeDefaultServices (UiServices* ui);

    explicit EngineRoot (Services services);

    void eventReceived (EventBroadcaster* source, int eventId) override;

    const std::shared_ptr<void> servicesOwner;
    UserSettings& settings;
    UiServices& ui;
    const std::shared_ptr<PluginManager> pluginManager;
    const std::shared_ptr<PresetDatabase> presetDatabase;
    BuiltinCatalogue catalogue;
    InternalPluginFormat builtinFormat{catalogue};
    std::unique_ptr<PluginManager::ScopedBuiltIns> builtInsHanded;
    PanLaw panLaw;
    LayerColourPalettes layerPalettes;
    PluginChooser* pluginChooser = nullptr;
    EditorFactory editorFactory = nullptr;

    JUCE_DECLARE_NON_COPYABLE (EngineRoot)
};
