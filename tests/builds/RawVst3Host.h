#pragma once

// The built Plexa.vst3 used as a VST 3 host on Linux uses a module, without
// any framework in between: the shared library loaded with ModuleEntry, its
// factory, component and controller instances connected to each other,
// editor views attached to X windows of the host's, and the run loops that
// serve them: one for every view, as most hosts on Linux give their views,
// or one per window, in the orders hosts differ in.
#include "HostWindows.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RawVst3
{
template <typename Interface>
Interface* queryInterface (Steinberg::FUnknown* object)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (Interface::iid, &result) == Steinberg::kResultOk ? static_cast<Interface*> (result) : nullptr;
}

// The module as a VST 3 host on Linux loads it: the shared library in the
// bundle's architecture folder, ModuleEntry with its handle, the factory;
// and the reverse when it goes. Throws when the module cannot be loaded.
class Module
{
public:
    Module();
    ~Module();

    void* handle = nullptr;
    bool (*moduleEntry) (void*) = nullptr;
    bool (*moduleExit)() = nullptr;
    Steinberg::IPluginFactory*(PLUGIN_API* getPluginFactory)() = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};

// The host's run loop: the file descriptors and timers the module's views
// register, served by pump() on the calling thread (the host's UI thread).
class RunLoop final : public Steinberg::Linux::IRunLoop
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    // Serves what is registered for about milliseconds.
    void pump (int milliseconds);

    int numEventHandlers() const { return (int) handlers.size(); }
    int numTimers() const { return (int) timers.size(); }
    bool isEmpty() const { return handlers.empty() && timers.empty(); }

private:
    std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> handlers;
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        int interval;
        double due;
    };
    std::vector<Timer> timers;
};

using ::HostWindows;

// The host's parameter changes of one block: one queue per parameter, its
// points in the order added.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

    void addPoint (Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, double value);
    // Moves a point added before, without allocating.
    void setPoint (int queue, int point, Steinberg::int32 sampleOffset, double value);
    void clear() { queues.clear(); }

private:
    struct Queue final : Steinberg::Vst::IParamValueQueue
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override;

        Steinberg::Vst::ParamID id = 0;
        std::vector<std::pair<Steinberg::int32, double>> points;
    };

    std::vector<std::unique_ptr<Queue>> queues;
};

// The host's events of one block: note-ons, in the order added.
class EventList final : public Steinberg::Vst::IEventList
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getEventCount() override { return (Steinberg::int32) events.size(); }
    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event& e) override;

    void addNoteOn (Steinberg::int32 sampleOffset, Steinberg::int16 pitch, float velocity);
    void clear() { events.clear(); }

private:
    std::vector<Steinberg::Vst::Event> events;
};

// One plug-in instance as a host holds it: component and controller,
// connected, set up for 48 kHz and blocks of up to maxBlockSize samples (in
// the process mode given), active and processing, with its editor view once
// opened.
class Instance
{
public:
    Instance (Steinberg::IPluginFactory& factory, RunLoop& runLoop, Steinberg::int32 processMode = Steinberg::Vst::kRealtime, Steinberg::int32 maxBlockSize = 512);
    ~Instance();

    bool isValid() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    // Renders one block (the render thread's call).
    void render (int numSamples);
    // Renders one block with the host's parameter changes and events into
    // the output.
    void render (int numSamples, Steinberg::Vst::IParameterChanges* changes, Steinberg::Vst::IEventList* events = nullptr);
    const float* getOutput (int channel) const { return channel == 0 ? left.data() : right.data(); }

    // The component's state, as a host restores a project's: the module's
    // own bytes.
    bool setComponentState (const void* data, size_t size);

    // The controller's id of the parameter with that title, or -1.
    Steinberg::int64 findParameterId (const char* title) const;

    bool openEditor (unsigned long parentWindow);
    void removeEditor();
    void releaseEditor();

    // The steps of openEditor and releaseEditor one by one, for hosts that
    // order them otherwise: each setFrame gives a frame object of its own
    // (a host's window), which brings the given run loop; null takes the
    // frame away.
    bool createEditor();
    bool attachEditor (unsigned long parentWindow);
    void setFrame (RunLoop* loop);
    // A frame of a host that gives no run loop.
    void setFrameWithoutRunLoop();
    // Releases the view without taking its frame away first.
    void releaseEditorKeepingFrame();

    // Ends the instance as a host does (processing stopped, disconnected,
    // terminated and released; the controller or the component first)
    // while the host keeps its editor view, which VST 3 forbids and hosts
    // do: the caller releases the view it gets (null when there is none)
    // before it deletes this object, which holds the host's frames.
    Steinberg::IPlugView* endKeepingView (bool controllerFirst);

    Steinberg::IPlugView* getView() const { return view; }

private:
    struct Frame;

    void end (bool controllerFirst);

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    Steinberg::IPlugView* view = nullptr;
    std::unique_ptr<Frame> frame;
    // The frames given by setFrame, kept as long as the instance: a view
    // might still hold one.
    std::vector<std::unique_ptr<Frame>> givenFrames;
    std::vector<float> left, right;
    const Steinberg::int32 mode;
};

// X error handlers of the host's, installed as hosts' toolkits install
// theirs: each counts the errors HostWindows::causeError makes that reach
// it; the chaining one then passes every error on to the handler it
// replaced, the replacing one does not.
namespace HostErrorHandlers
{
// The window the errors name (HostWindows::causeError).
constexpr unsigned long errorWindow = HostWindows::errorWindow;

void installBase();
void installChaining();
void installReplacing();

// What reached each since it was installed.
int baseErrors();
int chainingErrors();
int replacingErrors();

// The handler installed now, and whether it lies in the loaded module.
void* current();
bool isInModule (void* handler);
} // namespace HostErrorHandlers

// The host's render thread: renders every instance it is given, block after
// block, until it is stopped. An instance is taken out before it is deleted.
class RenderThread
{
public:
    RenderThread();
    ~RenderThread();

    void add (Instance& instance);
    void remove (Instance& instance);
    long blocksRendered() const { return blocks.load(); }

private:
    std::mutex lock;
    std::vector<Instance*> instances;
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::thread thread;
};
} // namespace RawVst3
