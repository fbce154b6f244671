#pragma once

#include "gui/toolkit/GuiTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PluginScanState;
class UiServices;
class UserSettings;

// What the editors of one program root work with: the root's settings, the
// UI services its alerts, menus and choosers go through, the theme (with the
// layer palettes of the root's data folder and the look and feel) and the
// plug-in scan of those settings. The root owns it and hands it to its main
// editor, which hands it on to its panels and windows, as the engine's root
// hands its settings to the engines: two roots, two sets, so two editors in
// one process never follow each other's settings or palettes.
//
// Widgets deep in a panel need not be handed it: a component that carries it
// (Carrier: the main editor, a plug-in window, the gallery) shows it to every
// component inside it, and find() looks it up from any of them at the time of
// use (painting, a click), not at construction, when a widget may not have a
// parent yet.
//
// Message thread only.
class EditorResources
{
public:
    // settings, ui and the root's layer palettes (null: the theme has its
    // own) outlive this object.
    EditorResources (UserSettings& settings, UiServices& ui, LayerColourPalettes* rootPalettes = nullptr);
    ~EditorResources();

    UserSettings& getSettings() const noexcept { return settings; }
    UiServices& getUi() const noexcept { return ui; }
    GuiTheme& getTheme() noexcept { return theme; }
    const GuiTheme& getTheme() const noexcept { return theme; }
    // The plug-in scan of these settings (the one the plug-in manager of
    // the settings holds too).
    PluginScanState& getScanState() const noexcept { return *scanState; }

    // A component that shows its resources to everything inside it (null:
    // it carries none, its parents may).
    class Carrier
    {
    public:
        virtual ~Carrier() = default;
        virtual EditorResources* getCarriedResources() const noexcept = 0;
    };

    // The resources of the nearest carrier among component and its
    // parents; null outside any (a widget alone in a test or a popup).
    static EditorResources* find (const juce::Component& component) noexcept;

    // The UI services of component's resources. Outside any (a widget alone
    // in a test) the services a test installed; a program installs none, so
    // there nothing is shown and every question is answered no.
    static UiServices& uiOf (const juce::Component& component);

private:
    UserSettings& settings;
    UiServices& ui;
    GuiTheme theme;
    const std::shared_ptr<PluginScanState> scanState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorResources)
};

// A window of its own that an editor opens (a plug-in's, a graph node's, a
// macro's links): it is made with the resources of the editor's root and
// shows them to everything inside it, so that a built-in's editor in it
// paints with that root's palettes and asks that root's services. The
// resources outlive the window (the root outlives its editors' windows).
class CarryingWindow : public juce::DocumentWindow, public EditorResources::Carrier
{
public:
    CarryingWindow (EditorResources& resourcesToCarry,
                    const juce::String& title,
                    juce::Colour background,
                    int requiredButtons,
                    bool addToDesktop = true)
        : juce::DocumentWindow (title, background, requiredButtons, addToDesktop)
        , carried (resourcesToCarry)
    {
    }

    EditorResources& getResources() const noexcept { return carried; }
    EditorResources* getCarriedResources() const noexcept override { return &carried; }

private:
    EditorResources& carried;
};

// The theme of the editor a component is shown in, read where it is used:
// a member `ThemeRef theme { *this };` of a component replaces holding a
// theme of its own; a helper that is no component (a list's model) names
// the component it paints for. Outside any editor it is the theme of no root
// (GuiTheme::of).
class ThemeRef
{
public:
    explicit ThemeRef (const juce::Component& ownerToUse) noexcept
        : owner (&ownerToUse)
    {
    }

    // The component findOwner answers at each use; none: outside any editor.
    explicit ThemeRef (std::function<const juce::Component*()> findOwnerToUse)
        : findOwner (std::move (findOwnerToUse))
    {
    }

    const GuiTheme& get() const noexcept
    {
        auto* component = findOwner ? findOwner() : owner;
        return component != nullptr ? GuiTheme::of (*component) : GuiTheme::of (nullptr);
    }
    const GuiTheme* operator->() const noexcept { return &get(); }
    const GuiTheme& operator*() const noexcept { return get(); }

private:
    const juce::Component* owner = nullptr;
    std::function<const juce::Component*()> findOwner;
};
