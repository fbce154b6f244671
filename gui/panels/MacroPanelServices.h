#pragma once

class MacroKnobs;
class ParameterPaths;
class ParametersManager;
class UiServices;
class UserSettings;
struct EngineBroadcasters;

// What the macro panels work with of an engine: its knobs, its paths (and
// their root, which reads and sets a parameter by its path), its events and
// its root's UI services; a plug-in instance's windows may stay on top.
struct MacroPanelServices
{
    MacroKnobs& macros;
    ParameterPaths& paths;
    ParametersManager& pathRoot;
    EngineBroadcasters& broadcasters;
    UiServices& ui;
    UserSettings& settings;
    bool isPluginInstance;
};
