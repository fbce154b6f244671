#!/bin/sh
# The layering check run on trees made here, one offence planted in each:
# every planted way of reaching the process's settings, services or roots
# from a library (or a window's content) must be reported at its file and
# line, and the same tree without it must pass. The rows are
#   file | line planted | reported (yes/no)
exec sh "$(dirname "$0")/PlantedRows.sh" scripts/check-layers.sh '#include "platform/UiServices.h"' <<'ROWS'
gui/toolkit/Widget.cpp|static const auto process = createProcessUiServices();|yes
gui/main/Window.cpp|auto& ui = UiServices::get();|yes
gui/panels/Panel.cpp|auto& ui = uiOutsideAnyRoot();|yes
gui/toolkit/EditorResources.cpp|return uiOutsideAnyRoot();|no
gui/builtins/Editor.cpp|UiServices::ScopedInstall install (ui);|yes
engine/patch/Files.cpp|const UiServices::ScopedWaitCursor waitCursor;|yes
engine/patch/Files.cpp|const UiServices::ScopedWaitCursor waitCursor (root.getUi());|no
gui/main/Editor.cpp|auto root = ProgramRoot::shareProcessWide();|yes
builds/vst3/Entry.cpp|auto root = ProgramRoot::shareProcessWide();|no
gui/main/Editor.cpp|auto root = EngineRoot::shareDefault();|yes
engine/testing/Roots.cpp|auto root = EngineRoot::shareDefault();|no
gui/presets/Browser.cpp|juce::SharedResourcePointer<UserSettings> settings;|yes
hosting/Scan.cpp|juce::SharedResourcePointer<PluginManager> manager;|yes
presets/Rows.cpp|juce::SharedResourcePointer<PresetDatabase> database;|yes
app/Window.cpp|juce::SharedResourcePointer<GuiTheme> theme;|yes
builtins/framework/Plugin.cpp|auto& ui = UiServices::get();|yes
gui/main/Editor.cpp|auto& ui = root.getUi();|no
gui/presets/Dialog.cpp|juce::LookAndFeel::getDefaultLookAndFeel().setColour (1, {});|yes
app/Window.cpp|juce::Desktop::getInstance().setDefaultLookAndFeel (&look);|yes
gui/toolkit/Look.cpp|juce::LookAndFeel::setDefaultLookAndFeel (&look);|yes
builds/vst3/Editor.cpp|juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);|yes
gui/main/Editor.cpp|field.setColour (juce::TextEditor::backgroundColourId, {});|no
gui/panels/Panel.cpp|auto root = shareOnePerProcess<ProgramRoot>();|yes
engine/layers/Layer.cpp|auto root = EngineRoot::shareOnePerProcess<EngineRoot>();|yes
gui/main/ProgramRoot.cpp|return shareOnePerProcess<ProgramRoot>();|no
gui/main/Window.cpp|struct Plain : public juce::DocumentWindow { using DocumentWindow::DocumentWindow; };|yes
gui/main/Window.cpp|class Plain final : public juce::DialogWindow {};|yes
app/Window.cpp|auto window = std::make_unique<juce::DocumentWindow> ("Links", juce::Colours::black, 4);|yes
gui/panels/Panel.cpp|juce::DocumentWindow window ("Links", juce::Colours::black, 4);|yes
gui/builtins/Editor.cpp|auto* window = new juce::ResizableWindow ("Links", true);|yes
gui/presets/Dialog.cpp|options.launchAsync();|yes
gui/presets/Dialog.cpp|const auto result = options.runModal();|yes
builds/vst3/Editor.cpp|juce::DialogWindow::showDialog ("About", &content, nullptr, {}, true);|yes
gui/panels/Panel.cpp|class Links final : public CarryingWindow {};|no
gui/gallery/Gallery.cpp|class Window : public juce::DocumentWindow, public EditorResources::Carrier {};|no
gui/presets/Dialog.cpp|WindowPlacement::launchOnScreen (resources, options);|no
gui/main/Window.cpp|if (auto* w = findParentComponentOfClass<juce::DocumentWindow>()) w->setName ("x");|no
gui/main/Window.cpp|unzipper.runModal (package, target, folder);|no
gui/main/Window.cpp|window.setColour (juce::DocumentWindow::textColourId, {});|no
ROWS
