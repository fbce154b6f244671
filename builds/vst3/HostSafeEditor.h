#pragma once

#include "ComObject.h"

#include <atomic>

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

// The module's edit controller as the host sees it: the framework's, whose
// editor views come wrapped in HostSafeView, and which reaches the host's
// component handler through a StateCallHandler. Everything else is the
// framework's controller's.
class HostSafeController final : public Steinberg::Vst::IEditController
{
public:
    // Takes over the reference to controller (the framework's) the caller holds.
    explicit HostSafeController (Steinberg::FUnknown* controller);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo (Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString (Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override;

private:
    ~HostSafeController();

    Steinberg::FUnknown* object = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    class StateCallHandler* handler = nullptr;

    PLEXA_VST3_REFCOUNTED
};

// The host's component handler as the framework's controller sees it. A
// restart the controller asks for while it takes a state from the host
// (setComponentState, setState) is not passed on inside that call: a host
// may hold its own locks there, or wait for its UI thread, which is the
// caller (Ardour loading a preset never returns). The restart goes to the
// host from its own run loop once the call is over (its flags gathered);
// a host without a run loop hears of it with the next restart or edit the
// controller sends outside a state call. Every other call goes straight to
// the host.
class StateCallHandler final : public Steinberg::Vst::IComponentHandler,
                               public Steinberg::Linux::ITimerHandler
{
public:
    // Holds a reference to host.
    explicit StateCallHandler (Steinberg::Vst::IComponentHandler* host);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;
    void PLUGIN_API onTimer() override;

    // Around the controller's state calls (nested calls counted).
    void stateCallBegins();
    void stateCallEnded();
    // Restarts still owed are passed on now (outside a state call).
    void deliverOwed();
    // The controller lets go of the host: no timer of this stays with it.
    void detach();

private:
    ~StateCallHandler();

    Steinberg::Vst::IComponentHandler* host = nullptr;
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
    std::atomic<int> stateCalls{0};
    std::atomic<Steinberg::int32> owed{0};
    std::atomic<bool> timerSet{false};

    PLEXA_VST3_REFCOUNTED
};

// An editor view between a host and the framework's view, so that any
// number of views in one process can be attached, removed and released in
// any order, and none touches what its host took away.
//
// - Each view gives the framework a run loop of its own; all of them pass
//   the framework's file descriptors and timers on to one run loop of the
//   host's at a time (HostRunLoops). Hosts give all their views one run
//   loop, or each window its own; the framework keeps the run loops of its
//   attached views in one set and, when one view goes, drops every entry of
//   that run loop, so with one shared loop the other views' editors would
//   stop receiving their events (no repaint, no clicks) while their audio
//   plays on.
// - The host may give the frame before or after attached(), and take it
//   away or give another one (with the same run loop or another) while the
//   view is attached: what the framework registered moves with the loop
//   that serves, and none is left on a loop that no attached view gives.
//   A view whose frame brings no run loop is not attached (attached() says
//   so): nothing would serve its editor.
// - The framework's view always has this view's frame, until it has been
//   removed: a host that takes its frame away first would otherwise leave
//   the framework unable to unregister.
// - After removed(), or once the host's window is gone, nothing reaches the
//   host's frame or window any more (a late size change of the editor
//   included); a view the host releases while attached is removed first.
// - While views are attached, X errors on the framework's own connection
//   end in the module instead of at the host's error handler
//   (FrameworkXErrors), and the host's run loop handles the window
//   events the framework's own round trips read ahead (XEventWake); neither
//   is left behind with the last view, as the host may unload the module.
// - A view removed and attached again (to the same window or another) is
//   served by the frame's run loop it had: hosts give the frame once and
//   attach and remove a view as its window is shown and hidden.
// - The editor never outlives its processor nor its controller: a host may
//   end the instance before it releases the view (VST 3 forbids it, hosts
//   do it). The editor goes first, and the view then answers alone: it
//   attaches nothing and calls nothing of the framework's but its release.
//
// Message thread (the host's UI thread), as the host calls views.
class HostSafeView final : public Steinberg::IPlugView,
                           public Steinberg::IPlugViewContentScaleSupport
{
public:
    // Takes over the reference to view (the framework's) the caller holds.
    // maker is the controller that made it, processor the one whose
    // editor it shows (null when unknown).
    HostSafeView (Steinberg::IPlugView* view, const void* maker, const void* processor);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached (void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel (float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown (Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp (Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize (Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize (Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame (Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override;

    Steinberg::tresult PLUGIN_API setContentScaleFactor (ScaleFactor factor) override;

    // How many of these views exist in the process (for tests of the module).
    static int getNumLiving() noexcept;

    // Every view whose editor shows processor (or that controller made)
    // drops its editor now, while what it listens to is still there.
    static void processorGoing (const void* processor);
    static void controllerGoing (const void* controller);
    // The controller wrapper is released (its views keep the framework's).
    static void controllerReleased (const void* controller);

private:
    ~HostSafeView();

    // The frame the framework's view sees.
    struct Frame final : Steinberg::IPlugFrame
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

        HostSafeView* owner = nullptr;
        PLEXA_VST3_NOT_REFCOUNTED
    };

    // The run loop the framework sees: this view's own, passing its calls on
    // to the loop of the host's that serves (HostRunLoops).
    struct RunLoop final : Steinberg::Linux::IRunLoop
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
        Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
        Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval milliseconds) override;
        Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

        PLEXA_VST3_NOT_REFCOUNTED
    };

    void forgetHost();
    bool isParentWindowGone() const;
    // Takes the editor down (from the host's window when attached); the
    // view stays as the host sees it.
    void dropEditor();
    template <typename Matches>
    static void dropEditorsWhere (Matches matches);

    Steinberg::IPlugView* view = nullptr;
    Steinberg::IPlugViewContentScaleSupport* scaling = nullptr;
    Steinberg::IPlugFrame* hostFrame = nullptr;
    // The run loop the host's frame brings, or null.
    Steinberg::Linux::IRunLoop* hostLoop = nullptr;
    Frame frame;
    RunLoop runLoop;
    unsigned long parentWindow = 0;
    // Attached as the host sees it (attached() succeeded, no removed() yet).
    bool isAttached = false;
    // The editor went with its processor or controller: nothing of the
    // framework's view but its release is called any more.
    bool editorGone = false;
    const void* maker;
    const void* const processor;

    PLEXA_VST3_REFCOUNTED
};
