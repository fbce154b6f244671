// The framework's window system is declared with the window system's own
// headers, which nothing else of ours includes. They define names the LV2
// atom headers use (Bool), so those come first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <lv2/atom/forge.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "Lv2Views.h"

#include "FrameworkXErrors.h"
#include "Lv2Features.h"
#include "Lv2Instance.h"
#include "Lv2MessageThread.h"
#include "ProcessorMadeHere.h"

#include "engine/processor/PlexaProcessor.h"
#include "platform/XEventWake.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace juce
{
// The framework's own delivery of one round of messages and window events.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Without a map the result is 0, which LV2 reserves for "no URID". The option loops stop at key 0,
// so a scaleFactorUrid of 0 matches no option and the view stays at a scale of 1.
LV2_URID mapOrNone (const LV2_URID_Map* map, const char* uri)
{
    return map != nullptr ? map->map (map->handle, uri) : 0;
}
} // namespace

// One view: a window in the host's, holding an editor of the instance's
// processor until the view or its instance goes. Message-thread work: every
// call comes inside a Lv2MessageThread::ScopedWork.
class Lv2View final : private juce::Component,
                      private juce::ComponentListener
{
public:
    Lv2View (Lv2Instance& shown, void* parent, LV2UI_Widget* widget, const LV2UI_Resize* resizeFeature, const LV2_URID_Map* map, std::optional<float> scale)
        : instance (&shown)
        , hostResize (resizeFeature)
        , scaleFactorUrid (mapOrNone (map, LV2_UI__scaleFactor))
        , floatUrid (mapOrNone (map, LV2_ATOM__Float))
        , scaleFactor (scale.value_or (1.0f))
    {
        Lv2MessageThread::viewOpened();
        // Asking for the window system makes the framework open its X display connection if it has
        // none yet, ahead of the error handling for that connection.
        juce::XWindowSystem::getInstance();
        FrameworkXErrors::viewAttached();
        // Before the window goes in: the embedding's own round trips read
        // the events that come with it.
        XEventWake::viewOpened();

        auto& processor = *instance->processor;
        // createEditor makes a new editor on each call and leaves the processor's active editor
        // alone, so each view can own one. When there is none, the view is just a black window.
        editor.reset (processor.createEditor());

        if (editor != nullptr)
        {
            if (processor.getActiveEditor() == nullptr)
                PlexaVst3Module::makeEditorActive (processor, *editor);

            setSize (editor->getWidth(), editor->getHeight());
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
        }

        setOpaque (true);
        setVisible (false);
        // The native window exists only from here on, so the host's widget can be filled in no
        // sooner. The view goes in hidden and is shown once the host's handle is set.
        addToDesktop (0, parent);
        *widget = getWindowHandle();
        setVisible (true);
        FrameworkXErrors::noteFrameworkDisplay();

        if (editor != nullptr)
            editor->setScaleFactor (scaleFactor);

        requestResize();
        // From here on instanceGoing reaches this view, and another view's dropEditor may make
        // this view's editor the active one.
        instance->views.push_back (this);
    }

    ~Lv2View() override
    {
        // Null when the instance went first; its list is gone then and must not be touched.
        if (instance != nullptr)
            instance->views.erase (std::remove (instance->views.begin(), instance->views.end(), this), instance->views.end());

        // The window goes while the X error handling and the event wake still count this view;
        // they hear of its end only afterwards.
        dropEditor();
        removeFromDesktop();
        FrameworkXErrors::viewRemoved();
        XEventWake::viewClosed();
        Lv2MessageThread::viewClosed();
    }

    // The editor goes (the view or its instance does): another view's
    // editor becomes the processor's own when this one was.
    void dropEditor()
    {
        // After instanceGone both are null, so the destructor's later call does nothing.
        if (editor == nullptr || instance == nullptr)
            return;

        auto& processor = *instance->processor;
        editor->removeComponentListener (this);
        removeChildComponent (editor.get());

        if (processor.getActiveEditor() == editor.get())
        {
            // The processor lets go of its pointer before the editor is deleted below. With views
            // A, B and C open and A's editor active, closing A makes B's active, closing B then
            // makes C's active, and closing C leaves none.
            processor.editorBeingDeleted (editor.get());

            for (auto* other : instance->views)
                if (other != this && other->editor != nullptr)
                {
                    PlexaVst3Module::makeEditorActive (processor, *other->editor);
                    break;
                }
        }

        editor.reset();
    }

    void instanceGone()
    {
        // The editor goes first, because dropEditor finds the processor through instance.
        dropEditor();
        instance = nullptr;
    }

    void idle()
    {
        // The call returns false once nothing is pending, so one idle empties the queue, including
        // messages posted while it works.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    int resizeFromHost (int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost (hostResizing, true);
        setSize (width, height);
        return 0;
    }

    uint32_t getOptions (LV2_Options_Option* options)
    {
        for (auto* option = options; option->key != 0; ++option)
        {
            if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->key != scaleFactorUrid)
                continue;

            option->type = floatUrid;
            option->size = sizeof (float);
            // The host gets a pointer into the view, not a copy: it is good only until the view is
            // freed.
            option->value = &scaleFactor;
        }

        return LV2_OPTIONS_SUCCESS;
    }

    uint32_t setOptions (const LV2_Options_Option* options)
    {
        for (auto* option = options; option->key != 0; ++option)
        {
            // The type and size must match before the value is read as a float.
            if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->key != scaleFactorUrid
                || option->type != floatUrid || option->size != sizeof (float))
                continue;

            scaleFactor = *static_cast<const float*> (option->value);

            if (editor != nullptr)
                editor->setScaleFactor (scaleFactor);

            requestResize();
        }

        return LV2_OPTIONS_SUCCESS;
    }

private:
    // An opaque component must paint all of its area, so the fill also covers what no editor does.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> fromHost (hostResizing, true);

        if (editor != nullptr)
        {
            // The inverse of requestResize: with the editor scaled by 1.5, a view of 1200 by 900
            // gives it 800 by 600. The editor's constrainer may settle on another size;
            // hostResizing keeps that from going back to the host as a new request.
            const auto area = editor->getLocalArea (this, getLocalBounds());
            editor->setBoundsConstrained ({area.getWidth(), area.getHeight()});
        }
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        // Only a size the editor takes by itself gets through; one that resized gave it does not.
        if (wasResized && ! hostResizing)
            requestResize();
    }

    // Tells the host the size that holds the editor.
    void requestResize()
    {
        if (editor == nullptr)
            return;

        // The editor's own size seen through its transform: 800 by 600 at a scale of 1.5 asks for
        // 1200 by 900.
        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());

        if (hostResize != nullptr && hostResize->ui_resize != nullptr)
            hostResize->ui_resize (hostResize->handle, bounds.getWidth(), bounds.getHeight());

        // The view takes the size itself too, so it also fits with a host that offers no resize
        // feature.
        setSize (bounds.getWidth(), bounds.getHeight());
        repaint();
    }

    // The framework stays up while the view does, whenever its instance
    // goes (and the host's cleanup call holds it while the view goes).
    juce::ScopedJuceInitialiser_GUI framework;

    // Null once the instance is gone, as the view may outlive it.
    Lv2Instance* instance;
    const LV2UI_Resize* const hostResize;
    const LV2_URID scaleFactorUrid, floatUrid;
    float scaleFactor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostResizing = false;
};

namespace
{
Lv2View& viewOf (LV2UI_Handle handle)
{
    // The host hands back the pointer instantiate returned, in the options calls too, though LV2
    // types it as LV2_Handle there.
    return *static_cast<Lv2View*> (handle);
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function, LV2UI_Controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* instance = Lv2Features::dataOf<Lv2Instance*> (features, LV2_INSTANCE_ACCESS_URI);
    auto* parent = Lv2Features::dataOf<void*> (features, LV2_UI__parent);

    // Null tells the host that no view was made.
    if (instance == nullptr || instance->processor == nullptr || parent == nullptr || widget == nullptr)
        return nullptr;

    const auto* map = Lv2Features::dataOf<const LV2_URID_Map*> (features, LV2_URID__map);
    const auto* options = Lv2Features::dataOf<const LV2_Options_Option*> (features, LV2_OPTIONS__options);
    std::optional<float> scale;
    const auto scaleFactorUrid = mapOrNone (map, LV2_UI__scaleFactor);
    const auto floatUrid = mapOrNone (map, LV2_ATOM__Float);

    for (auto* option = options; option != nullptr && option->key != 0; ++option)
        if (option->key == scaleFactorUrid && option->type == floatUrid && option->size == sizeof (float))
            scale = *static_cast<const float*> (option->value);

    // The framework a call holds goes under the work's lock, as the last
    // instance's does (Lv2Entry's cleanup).
    const Lv2MessageThread::ScopedWork work;
    const juce::ScopedJuceInitialiser_GUI framework;
    return new Lv2View (*instance, parent, widget, Lv2Features::dataOf<const LV2UI_Resize*> (features, LV2_UI__resize), map, scale);
}

void cleanup (LV2UI_Handle handle)
{
    const Lv2MessageThread::ScopedWork work;
    // The view's own framework member is destroyed before its Component base, so this one keeps
    // the framework up until the delete is done.
    const juce::ScopedJuceInitialiser_GUI framework;
    delete &viewOf (handle);
}

// The host's port values: the editor follows the processor itself.
void portEvent (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*)
{
}

int idle (LV2UI_Handle handle)
{
    const Lv2MessageThread::ScopedWork work;
    viewOf (handle).idle();
    // A nonzero result would tell the host that the view was closed.
    return 0;
}

int resize (LV2UI_Feature_Handle handle, int width, int height)
{
    const Lv2MessageThread::ScopedWork work;
    return viewOf (handle).resizeFromHost (width, height);
}

uint32_t getOptions (LV2_Handle handle, LV2_Options_Option* options)
{
    const Lv2MessageThread::ScopedWork work;
    return viewOf (handle).getOptions (options);
}

uint32_t setOptions (LV2_Handle handle, const LV2_Options_Option* options)
{
    const Lv2MessageThread::ScopedWork work;
    return viewOf (handle).setOptions (options);
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface{idle};
    // One table serves all views, so its handle stays null and the host passes the view's own with
    // each call.
    static const LV2UI_Resize resizeInterface{nullptr, resize};
    static const LV2_Options_Interface optionsInterface{getOptions, setOptions};

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;

    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resizeInterface;

    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &optionsInterface;

    return nullptr;
}
} // namespace

namespace Lv2Views
{
const LV2UI_Descriptor& descriptor (const char* uiUri)
{
    // The first call fixes the URI for good. The descriptor keeps only a pointer to the
    // characters, so the string is static and initialised before it.
    static const std::string uri (uiUri);
    static const LV2UI_Descriptor ui{uri.c_str(), instantiate, cleanup, portEvent, extensionData};
    return ui;
}

void instanceGoing (Lv2Instance& instance)
{
    const Lv2MessageThread::ScopedWork work;

    // instanceGone leaves the list as it is, so the loop stays valid. The views' destructors later
    // find no instance and skip the list.
    for (auto* view : instance.views)
        view->instanceGone();

    instance.views.clear();
}
} // namespace Lv2Views
