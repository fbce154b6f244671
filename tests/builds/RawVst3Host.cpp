/*
 * Loads the plug-in's shared library through its C entry points and drives it as a VST3 host on
 * Linux does. A Module supplies the factory; an Instance creates a component and controller from
 * it, connects them, starts processing and can open an editor. Blocks are rendered by direct calls
 * or by RenderThread, which works through its instances under a mutex. An editor reaches the
 * RunLoop through its frame, and that loop serves descriptors and timers only while pump() runs.
 * Instances and views must be gone before their Module, since its destructor unloads the code they
 * call into.
 */
#include "RawVst3Host.h"

#include "Vst3TestSupport.h"

#include <X11/Xlib.h>
#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <dlfcn.h>
#include <poll.h>

using namespace Steinberg;

namespace RawVst3
{
Module::Module()
{
    auto library = PlexaVst3::bundle().getChildFile ("Contents/x86_64-linux/Plexa.so");
    // RTLD_NOW makes an unresolved symbol fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols from resolving those of libraries loaded later.
    handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        throw std::runtime_error (dlerror());

    moduleEntry = (bool (*) (void*)) dlsym (handle, "ModuleEntry");
    moduleExit = (bool (*)()) dlsym (handle, "ModuleExit");
    getPluginFactory = (IPluginFactory * (PLUGIN_API*) ()) dlsym (handle, "GetPluginFactory");

    if (moduleEntry == nullptr || moduleExit == nullptr || getPluginFactory == nullptr)
        throw std::runtime_error ("missing entry point");

    // ModuleEntry has to run before the factory is asked for. Its result is kept in a member, not
    // acted on here.
    entered = moduleEntry (handle);
    factory = getPluginFactory();
}

Module::~Module()
{
    // Releasing the factory runs code in the library, so it comes before ModuleExit, and both come
    // before dlclose unmaps that code.
    if (factory != nullptr)
        factory->release();

    moduleExit();
    dlclose (handle);
}

//==============================================================================
namespace
{
// The steady clock never goes back, so a change of the system time can't stall a timer or stretch
// a pump.
double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

tresult PLUGIN_API RunLoop::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    handlers.emplace_back (handler, fd);
    return kResultOk;
}

// Drops every entry of the handler, whatever its descriptor, and reports success even when there
// was none.
tresult PLUGIN_API RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (auto& h)
                                    { return h.first == handler; }),
                    handlers.end());
    return kResultOk;
}

tresult PLUGIN_API RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // The first call is due one full interval from now: 20 ms registered at 1000 is due at 1020.
    timers.push_back ({handler, (int) milliseconds, nowMs() + (double) milliseconds});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (auto& t)
                                  { return t.handler == handler; }),
                  timers.end());
    return kResultOk;
}

// Runs callbacks on the calling thread until the time is up, descriptors before timers in each
// pass. Zero or a negative time makes no pass at all.
void RunLoop::pump (int milliseconds)
{
    const auto end = nowMs() + milliseconds;

    while (nowMs() < end)
    {
        // Each callback may register or unregister others: served from a
        // copy, each only while it is still registered.
        const auto registered = handlers;
        std::vector<pollfd> fds;

        for (auto& h : registered)
            fds.push_back ({h.second, POLLIN, 0});

        // The 5 ms limit brings the loop back to its timers and end time when no descriptor is
        // ready; with no descriptors it is just a short sleep. A timer can therefore fire a few
        // milliseconds late.
        poll (fds.data(), (nfds_t) fds.size(), 5);

        for (size_t i = 0; i < fds.size(); ++i)
        {
            // poll reports POLLERR and POLLHUP unasked; passing them on lets a handler notice that
            // its connection has closed.
            if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0)
                continue;

            // fds was filled in the order of registered, so index i names the same entry in both.
            if (std::find (handlers.begin(), handlers.end(), registered[i]) != handlers.end())
                registered[i].first->onFDIsSet (registered[i].second);
        }

        const auto now = nowMs();
        const auto dueTimers = timers;

        for (auto& t : dueTimers)
        {
            // Looked up in the live list, so a timer that an earlier callback unregistered is not
            // called.
            auto it = std::find_if (timers.begin(), timers.end(), [&] (auto& u)
                                    { return u.handler == t.handler; });

            if (it != timers.end() && it->due <= now)
            {
                // Set before the callback, which may change timers and leave the iterator
                // dangling. Counting from now skips missed calls: with an interval of 10, due at
                // 100 and served at 137, the next is due at 147.
                it->due = now + it->interval;
                t.handler->onTimer();
            }
        }
    }
}

//==============================================================================
namespace HostErrorHandlers
{
namespace
{
// Atomic because Xlib calls the handler on whichever thread reads the error, while another may
// read the counts.
std::atomic<int> base{0}, chaining{0}, replacing{0};
XErrorHandler replacedByChaining = nullptr;

// Counts only errors about errorWindow, so unrelated X errors in the process don't disturb the
// numbers.
void count (std::atomic<int>& counter, const XErrorEvent* event)
{
    if (event->resourceid == errorWindow)
        ++counter;
}

// Returning lets the process go on, where Xlib's default handler would print the error and exit.
int baseHandler (::Display*, XErrorEvent* event)
{
    count (base, event);
    return 0;
}

// Counts, then passes the error to the handler it displaced. Installed over baseHandler, one error
// on errorWindow raises both counts.
int chainingHandler (::Display* display, XErrorEvent* event)
{
    count (chaining, event);
    return replacedByChaining != nullptr ? replacedByChaining (display, event) : 0;
}

// Ends the chain here: handlers installed earlier don't see the error.
int replacingHandler (::Display*, XErrorEvent* event)
{
    count (replacing, event);
    return 0;
}
} // namespace

void installBase()
{
    base = 0;
    XSetErrorHandler (baseHandler);
}

void installChaining()
{
    chaining = 0;
    replacedByChaining = XSetErrorHandler (chainingHandler);
}

void installReplacing()
{
    replacing = 0;
    XSetErrorHandler (replacingHandler);
}

int baseErrors() { return base.load(); }
int chainingErrors() { return chaining.load(); }
int replacingErrors() { return replacing.load(); }

// Xlib has no call that only reads the handler, so it is swapped out and put straight back. For
// that moment the default handler is in force.
void* current()
{
    const auto handler = XSetErrorHandler (nullptr);
    XSetErrorHandler (handler);
    return reinterpret_cast<void*> (handler);
}

// dladdr finds the loaded object whose mapping holds the address, and returns 0 when none does.
// Only the end of the path is compared, so the bundle's location doesn't matter.
bool isInModule (void* handler)
{
    Dl_info info{};
    return dladdr (handler, &info) != 0 && info.dli_fname != nullptr
           && juce::String (info.dli_fname).endsWith ("/Plexa.so");
}
} // namespace HostErrorHandlers

//==============================================================================
struct Instance::Frame final : IPlugFrame
{
    // loop: null for a frame without one.
    explicit Frame (RunLoop* loop)
        : runLoop (loop)
    {
    }

    // Interfaces the frame lacks are asked of the run loop; this is how a plug-in gets from its
    // frame to IRunLoop. Without a loop, they are refused.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPlugFrame::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }

        if (runLoop == nullptr)
        {
            *obj = nullptr;
            return kNoInterface;
        }

        return runLoop->queryInterface (iid, obj);
    }

    // The instance owns the frame through a unique_ptr, so the plug-in's references are not
    // counted and its releases delete nothing.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // The host's window follows the editor's size, as hosts resize theirs.
    tresult PLUGIN_API resizeView (IPlugView* resized, ViewRect* newSize) override
    {
        // The view gets onSize with the size it asked for before resizeView returns, and its
        // answer becomes the result.
        return resized != nullptr && newSize != nullptr ? resized->onSize (newSize) : kInvalidArgument;
    }

    RunLoop* const runLoop;
};

namespace
{
// Takes the first class of the category in factory order; cid is left unwritten when there is
// none.
bool findClass (IPluginFactory& factory, const char* category, TUID cid)
{
    PClassInfo info{};

    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
        {
            std::memcpy (cid, info.cid, sizeof (TUID));
            return true;
        }
    }

    return false;
}

// Returns an object with one reference that the caller owns, or null if the class is missing or
// can't be created.
template <typename Interface>
Interface* create (IPluginFactory& factory, const char* category)
{
    TUID cid;
    void* object = nullptr;

    if (! findClass (factory, category, cid) || factory.createInstance (cid, Interface::iid, &object) != kResultOk)
        return nullptr;

    return static_cast<Interface*> (object);
}
} // namespace

// Takes the pair from creation to running. If either half is missing it stops at once with
// processor null, and render() must not be called.
Instance::Instance (IPluginFactory& factory, RunLoop& runLoop, int32 processMode, int32 maxBlockSize)
    : component (create<Vst::IComponent> (factory, kVstAudioEffectClass))
    , controller (create<Vst::IEditController> (factory, kVstComponentControllerClass))
    , frame (std::make_unique<Frame> (&runLoop))
    , left (8192)
    , right (8192)
    , mode (processMode)
{
    if (component == nullptr || controller == nullptr)
        return;

    component->initialize (nullptr);
    controller->initialize (nullptr);
    processor = queryInterface<Vst::IAudioProcessor> (component);
    componentConnection = queryInterface<Vst::IConnectionPoint> (component);
    controllerConnection = queryInterface<Vst::IConnectionPoint> (controller);

    // Connected in both directions, so each half can send messages to the other; skipped unless
    // both offer a connection point.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    if (processor == nullptr)
        return;

    // Buses and setup are fixed while the component is inactive; then it is activated, and
    // processing starts last.
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
    Vst::ProcessSetup setup{mode, Vst::kSample32, maxBlockSize, PlexaVst3::sampleRate};
    processor->setupProcessing (setup);
    component->setActive (true);
    processor->setProcessing (true);
}

// The editor goes first, while the controller that made it is still alive.
Instance::~Instance()
{
    if (view != nullptr)
    {
        removeEditor();
        releaseEditor();
    }

    end (false);
}

// Hands the view's reference to the caller, who must release it. The view outlives the component
// and controller, but the frame set on it still belongs to this instance.
IPlugView* Instance::endKeepingView (bool controllerFirst)
{
    auto* kept = std::exchange (view, nullptr);
    end (controllerFirst);
    return kept;
}

// Undoes the constructor in reverse. Each pointer is nulled once released, so the destructor can
// run this again after endKeepingView() without effect.
void Instance::end (bool controllerFirst)
{
    if (processor != nullptr)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    for (auto* connection : {componentConnection, controllerConnection})
        if (connection != nullptr)
            connection->release();

    componentConnection = controllerConnection = nullptr;

    if (processor != nullptr)
        processor->release();

    processor = nullptr;

    // Called at one or both of two places below; the nulled pointer makes the second call do
    // nothing. Thus controllerFirst only decides which half is terminated first.
    const auto endController = [this]
    {
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }

        controller = nullptr;
    };

    if (controllerFirst)
        endController();

    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }

    component = nullptr;
    endController();
}

void Instance::render (int numSamples)
{
    render (numSamples, nullptr);
}

// Renders one stereo 32-bit block with no audio input over the previous one in left and right.
// Null changes or events mean the block has none.
void Instance::render (int numSamples, Vst::IParameterChanges* changes, Vst::IEventList* events)
{
    // Keeps the block within the buffers of 8192 samples: 10000 becomes 8192. The maximum given at
    // setup is not checked here.
    numSamples = std::min (numSamples, (int) left.size());
    float* channels[] = {left.data(), right.data()};
    Vst::AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = channels;

    Vst::ProcessData data{};
    data.processMode = mode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputParameterChanges = changes;
    data.inputEvents = events;
    processor->process (data);
}

namespace
{
// The bytes of a state, read from the start as a host's stream of them.
struct ReadStream final : IBStream
{
    // Points at the caller's bytes without copying them, so they must outlive the stream.
    ReadStream (const void* d, size_t n)
        : data (static_cast<const char*> (d))
        , size ((int64) n)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IBStream::iid))
        {
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Clamped to what is left: at 90 of 100 bytes, a request for 32 gives 10. At the end it
        // gives 0 and still succeeds, so a reader has to check the count.
        const auto n = (int32) std::max<int64> (0, std::min<int64> (numBytes, size - position));
        std::memcpy (buffer, data + position, (size_t) n);
        position += n;

        if (numBytesRead != nullptr)
            *numBytesRead = n;

        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32*) override { return kResultFalse; }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than set or current counts from the end. The result is held within 0 and
        // size: of 100 bytes, -10 from the end gives 90 and +10 gives 100.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                      : size;
        position = std::max<int64> (0, std::min (size, base + pos));

        if (result != nullptr)
            *result = position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;

        return kResultOk;
    }

    const char* data;
    int64 size, position = 0;
};
} // namespace

bool Instance::setComponentState (const void* data, size_t size)
{
    // Two streams, because the component's reading moves its position and the controller must
    // start from the first byte too. Only the component's result is returned.
    ReadStream forComponent (data, size), forController (data, size);
    const auto loaded = component->setState (&forComponent) == kResultOk;
    controller->setComponentState (&forController);
    return loaded;
}

// Returns a 64-bit value so that -1 for "not found" can't collide with an unsigned 32-bit
// parameter id.
int64 Instance::findParameterId (const char* title) const
{
    Vst::ParameterInfo info{};

    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        if (controller->getParameterInfo (i, info) != kResultOk)
            continue;

        char text[128]{};

        // Narrows each UTF-16 unit to a char, which suits ASCII titles. The last char is never
        // written, so the text stays terminated.
        for (size_t c = 0; c + 1 < sizeof (text) && info.title[c] != 0; ++c)
            text[c] = (char) info.title[c];

        if (std::strcmp (text, title) == 0)
            return info.id;
    }

    return -1;
}

//==============================================================================
tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IParameterChanges::iid))
    {
        *obj = static_cast<Vst::IParameterChanges*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
}

// Keeps one queue per parameter: an id already present gets its existing queue and index.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->id == id)
        {
            index = (int32) i;
            return queues[i].get();
        }
    }

    // Each queue is allocated on its own, so pointers handed out earlier stay valid when the
    // vector grows.
    queues.push_back (std::make_unique<Queue>());
    queues.back()->id = id;
    index = (int32) queues.size() - 1;
    return queues.back().get();
}

// Points stay in the order of the calls; nothing sorts them by offset. The index is reused for the
// point's position and then dropped.
void ParameterChanges::addPoint (Vst::ParamID id, int32 sampleOffset, double value)
{
    int32 index = 0;
    addParameterData (id, index)->addPoint (sampleOffset, value, index);
}

// Overwrites a point in place, without a range check: both the queue and the point must already
// exist.
void ParameterChanges::setPoint (int queue, int point, int32 sampleOffset, double value)
{
    queues[(size_t) queue]->points[(size_t) point] = {sampleOffset, value};
}

//==============================================================================
tresult PLUGIN_API EventList::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IEventList::iid))
    {
        *obj = static_cast<Vst::IEventList*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API EventList::getEvent (int32 index, Vst::Event& e)
{
    if (index < 0 || index >= (int32) events.size())
        return kResultFalse;

    e = events[(size_t) index];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent (Vst::Event& e)
{
    events.push_back (e);
    return kResultOk;
}

void EventList::addNoteOn (int32 sampleOffset, int16 pitch, float velocity)
{
    Vst::Event e{};
    e.type = Vst::Event::kNoteOnEvent;
    e.sampleOffset = sampleOffset;
    e.noteOn.channel = 0;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    // -1 tells the plug-in that the host gives this note no id.
    e.noteOn.noteId = -1;
    events.push_back (e);
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IParamValueQueue::iid))
    {
        *obj = static_cast<Vst::IParamValueQueue*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= (int32) points.size())
        return kResultFalse;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    points.emplace_back (sampleOffset, value);
    index = (int32) points.size() - 1;
    return kResultOk;
}

// The frame is set before attaching, so the view can already reach the run loop inside attached().
// If attaching fails, the view stays until it is released.
bool Instance::openEditor (unsigned long parentWindow)
{
    if (! createEditor())
        return false;

    view->setFrame (frame.get());
    return attachEditor (parentWindow);
}

bool Instance::createEditor()
{
    view = controller->createView (Vst::ViewType::kEditor);
    return view != nullptr;
}

bool Instance::attachEditor (unsigned long parentWindow)
{
    // The X11 window id itself travels in the pointer argument; it is not an address to read from.
    return view != nullptr && view->attached (reinterpret_cast<void*> (parentWindow), kPlatformTypeX11EmbedWindowID) == kResultOk;
}

// A null loop takes the view's frame away; setFrameWithoutRunLoop() instead gives a frame that has
// no loop. New frames are added to givenFrames, so those the view had before stay alive.
void Instance::setFrame (RunLoop* loop)
{
    if (view == nullptr)
        return;

    if (loop == nullptr)
    {
        view->setFrame (nullptr);
        return;
    }

    givenFrames.push_back (std::make_unique<Frame> (loop));
    view->setFrame (givenFrames.back().get());
}

void Instance::setFrameWithoutRunLoop()
{
    if (view == nullptr)
        return;

    givenFrames.push_back (std::make_unique<Frame> (nullptr));
    view->setFrame (givenFrames.back().get());
}

// Unlike releaseEditor(), drops the view without first clearing its frame.
void Instance::releaseEditorKeepingFrame()
{
    if (view == nullptr)
        return;

    view->release();
    view = nullptr;
}

// Only detaches the view from its window; the reference is kept until one of the release methods
// runs.
void Instance::removeEditor()
{
    if (view != nullptr)
        view->removed();
}

void Instance::releaseEditor()
{
    if (view == nullptr)
        return;

    // Cleared while the view still exists, so that it can let go of the frame and what it
    // registered there.
    view->setFrame (nullptr);
    view->release();
    view = nullptr;
}

//==============================================================================
RenderThread::RenderThread()
    : thread ([this]
              {
                  while (running.load())
                  {
                      {
                          // Held for a whole pass over the instances but not during the sleep,
                          // which is when add() and remove() get their turn.
                          const std::lock_guard<std::mutex> guard (lock);

                          for (auto* instance : instances)
                              instance->render (PlexaVst3::blockSize);
                      }

                      // Counts passes, not instances rendered, and goes up even when the list is
                      // empty.
                      ++blocks;
                      std::this_thread::sleep_for (std::chrono::milliseconds (2));
                  } })
{
}

RenderThread::~RenderThread()
{
    // The flag is read between passes, so a pass under way finishes before join returns.
    running.store (false);
    thread.join();
}

// Stores only a pointer: the caller keeps the instance and must remove it before destroying it.
void RenderThread::add (Instance& instance)
{
    const std::lock_guard<std::mutex> guard (lock);
    instances.push_back (&instance);
}

// Waits for any pass under way, so once this returns the thread no longer touches the instance and
// it may be destroyed.
void RenderThread::remove (Instance& instance)
{
    const std::lock_guard<std::mutex> guard (lock);
    instances.erase (std::remove (instances.begin(), instances.end(), &instance), instances.end());
}
} // namespace RawVst3
