/*
 * Loads a VST3 module and plays the host to it: it builds component and controller, feeds audio
 * and parameter changes, and gives the editor an X11 parent window and a run loop. The Plugin
 * constructor goes as far as a connected pair; startProcessing must then come before process, and
 * createView before attachView. State travels through MemoryStream, and changes through queues
 * that add fills and the processor reads back. The host objects do not count references, so they
 * have to outlive the plug-in's use of them. Timers and descriptors registered with the window are
 * served only while runLoop is running.
 */
#include "Vst3Host.h"

#include <pluginterfaces/vst/ivsthostapplication.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace Steinberg;

namespace rivulen::test
{
namespace
{
    bool sameIID (const TUID a, const TUID b)
    {
        // As parameters a and b are mere pointers, so the length has to come from the type: sizeof
        // (TUID) is 16 bytes, sizeof (a) would be that of a pointer.
        return std::memcmp (a, b, sizeof (TUID)) == 0;
    }

    // A steady clock, so that a change of the system time neither fires the timers early nor holds
    // them back. The fraction of a millisecond is kept.
    double nowMilliseconds()
    {
        using namespace std::chrono;
        return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
    }

    // The context passed to initialize of both component and controller. It has no fields, so one
    // instance can serve them all.
    struct HostApplication : Vst::IHostApplication
    {
        virtual ~HostApplication() = default;

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (sameIID (iid, FUnknown_iid) || sameIID (iid, Vst::IHostApplication_iid))
            {
                *obj = this;
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }
        // A constant count: the instance has static storage, and a release must never lead to a
        // delete.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        // String128 holds UTF-16, so the ASCII text is widened character by character. The 17
        // characters and the terminator at index 17 stay well inside the 128.
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char* text = "Rivulen test host";
            int i = 0;
            for (; text[i] != 0; ++i)
                name[i] = (Vst::TChar) text[i];
            name[i] = 0;
            return kResultOk;
        }

        // This host makes no objects for the plug-in. The pointer is nulled so that a caller that
        // ignores the result finds no stale value.
        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kNotImplemented;
        }
    };

    // Accepts the controller's edit notifications and drops them. An edit made in the editor
    // therefore does not come back through process as a parameter change; only what the caller
    // puts in a ParameterChanges does.
    struct ComponentHandler : Vst::IComponentHandler
    {
        virtual ~ComponentHandler() = default;

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (sameIID (iid, FUnknown_iid) || sameIID (iid, Vst::IComponentHandler_iid))
            {
                *obj = this;
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
        tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
        tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
        // Answered but not acted on: parameterIDs, for one, stays as the constructor read it.
        tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
    };

    // Shared by every Plugin in the process, and alive for longer than any of them with automatic
    // storage.
    HostApplication hostApplication;
    ComponentHandler componentHandler;
} // namespace

//==============================================================================
tresult PLUGIN_API MemoryStream::queryInterface (const TUID iid, void** obj)
{
    if (sameIID (iid, FUnknown_iid) || sameIID (iid, IBStream_iid))
    {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// Reads at most what is left: with 10 bytes held and the position at 8, a request for 4 copies 2
// and reports 2. A short or empty read still returns kResultOk, so the reader has to look at
// numBytesRead. A negative request counts as 0, and a position past the end as the end.
tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    const auto count = (size_t) std::max<int32> (
        0, std::min<int32> (numBytes, (int32) (data.size() - std::min (position, data.size()))));
    // With nothing to copy, position may lie past the data, where even forming the source pointer
    // would be invalid.
    if (count > 0)
        std::memcpy (buffer, data.data() + position, count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = (int32) count;
    return kResultOk;
}

// Overwrites at the position and grows the data only when the write passes the end: 4 bytes at
// position 8 of 10 give a size of 12. After a seek past the end, resize fills the gap with zeros.
tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    if (data.size() < position + (size_t) numBytes)
        data.resize (position + (size_t) numBytes);
    std::memcpy (data.data() + position, buffer, (size_t) numBytes);
    position += (size_t) numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

// Modes other than kIBSeekCur and kIBSeekEnd count from the start. With 10 bytes, -4 from the end
// gives 6. A target before the start is refused and leaves the position alone; one past the end is
// accepted, and read then returns nothing.
tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = (int64) position;
    else if (mode == kIBSeekEnd)
        base = (int64) data.size();
    const auto target = base + pos;
    if (target < 0)
        return kResultFalse;
    position = (size_t) target;
    if (result != nullptr)
        *result = target;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos != nullptr)
        *pos = (int64) position;
    return kResultOk;
}

//==============================================================================
ParameterChanges::ParameterChanges() = default;

// Gathers the points of one parameter in one queue. Points keep the order of the calls and are not
// sorted, so a caller with several per block adds them by rising offset, as VST3 expects. Neither
// array is grown: a change for which no queue or point is left is dropped without a word.
void ParameterChanges::add (Vst::ParamID id, double value, int32 sampleOffset)
{
    auto* queue = std::find_if (queues.begin(), queues.begin() + used, [&] (const Queue& q) { return q.id == id; });

    if (queue == queues.begin() + used)
    {
        if (used == (int) queues.size())
            return;
        // Entries past used are not searched and may hold an earlier block's values, so id and
        // count are both set before the entry is used.
        queue = &queues[(size_t) used++];
        queue->id = id;
        queue->count = 0;
    }

    if (queue->count < (int) queue->points.size())
        queue->points[(size_t) queue->count++] = {sampleOffset, value};
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    if (sameIID (iid, FUnknown_iid) || sameIID (iid, Vst::IParameterChanges_iid))
    {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// The pointer leads straight into queues, so the plug-in reads the host's own entry and has
// nothing to free.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < used ? &queues[(size_t) index] : nullptr;
}

// Offers no queue to write to. The processor gets such an object as its outputParameterChanges
// too, so values it wants to report back are refused here.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID&, int32& index)
{
    index = -1;
    return nullptr;
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID iid, void** obj)
{
    if (sameIID (iid, FUnknown_iid) || sameIID (iid, Vst::IParamValueQueue_iid))
    {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// An index out of range leaves both output arguments as they were; the caller has to check the
// result.
tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v)
{
    if (index < 0 || index >= count)
        return kResultFalse;
    sampleOffset = points[(size_t) index].offset;
    v = points[(size_t) index].value;
    return kResultTrue;
}

//==============================================================================
class RunLoopWindow
    : public IPlugFrame
    , public Linux::IRunLoop
{
public:
    RunLoopWindow()
    {
        // Without an X server this stays null. Loading and processing still work; open, and with
        // it attachView, returns false.
        display = XOpenDisplay (nullptr);
        XSetErrorHandler (reportXError);
    }

    // Xlib's default handler ends the process, and the handler is shared by
    // every connection of the process, the plug-in's among them: a host
    // goes on, as the framework's own handler would.
    static int reportXError (Display*, XErrorEvent*) { return 0; }

    virtual ~RunLoopWindow()
    {
        if (display != nullptr)
        {
            if (window != 0)
                XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    // Creates the parent window on the first call and only resizes it on later ones, so one window
    // serves every opening of the editor.
    bool open (int width, int height)
    {
        if (display == nullptr)
            return false;

        if (window == 0)
        {
            // Away from the corner where other tests on the same display click
            // with the real pointer; this host sends its clicks to its window.
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 1440, 720, (unsigned) width,
                                          (unsigned) height, 0, 0, 0);
            XMapWindow (display, window);
        }
        else
        {
            XResizeWindow (display, window, (unsigned) width, (unsigned) height);
        }
        // The plug-in looks the window up over a connection of its own, so the server must have
        // created it before its ID is handed on.
        XSync (display, False);
        return true;
    }

    ::Window window = 0;
    Display* display = nullptr;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The object has two FUnknown bases at different addresses, and void* carries no type. The
        // cast picks the base that the caller will assume; a plain this would point to the wrong
        // table for one of them.
        if (sameIID (iid, FUnknown_iid) || sameIID (iid, IPlugFrame_iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        // The way the plug-in gets from its frame to the run loop, where it registers its timers
        // and descriptors.
        if (sameIID (iid, Linux::IRunLoop_iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Plugin owns this object through a unique_ptr, so the plug-in's references do not decide its
    // life.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // The plug-in's request for a new size: the parent window changes first, then onSize tells the
    // view, so the view never lays itself out in a parent of the old size.
    tresult PLUGIN_API resizeView (IPlugView* resized, ViewRect* newSize) override
    {
        if (resized == nullptr || newSize == nullptr)
            return kInvalidArgument;
        XResizeWindow (display, window, (unsigned) newSize->getWidth(), (unsigned) newSize->getHeight());
        XSync (display, False);
        return resized->onSize (newSize);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({handler, fd});
        return kResultOk;
    }

    // Removes every entry of the handler, whatever descriptors it was registered for.
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (
            std::remove_if (handlers.begin(), handlers.end(), [&] (const auto& h) { return h.handler == handler; }),
            handlers.end());
        return kResultOk;
    }

    // An interval of 0 is raised to 1 ms, though its first call is due at once. A 30 ms timer
    // registered at 1000 is first due at 1030.
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        timers.push_back ({handler, (double) std::max<Linux::TimerInterval> (1, milliseconds),
                           nowMilliseconds() + (double) milliseconds});
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (
            std::remove_if (timers.begin(), timers.end(), [&] (const auto& t) { return t.handler == handler; }),
            timers.end());
        return kResultOk;
    }

    // Serves descriptors and timers on the calling thread until the time is up. The end is checked
    // once per round, so a slow handler can overrun it, and a call with 0 serves nothing.
    void run (int milliseconds)
    {
        const auto end = nowMilliseconds() + milliseconds;

        for (;;)
        {
            const auto now = nowMilliseconds();
            if (now >= end)
                return;

            // Sleeps until the earliest timer or the end, but 10 ms at most: with the end 60 ms
            // off and a timer due in 4, poll waits up to 4. An overdue timer makes the difference
            // negative, and the clamp to 0 turns poll into a mere check; a negative timeout would
            // wait forever.
            auto wake = end;
            for (const auto& t : timers)
                wake = std::min (wake, t.next);

            // Filled in the order of handlers, which no callback can change before the snapshot is
            // taken, so index i means the same entry in both.
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back ({h.fd, POLLIN, 0});

            ::poll (fds.data(), (nfds_t) fds.size(), (int) std::max (0.0, std::min (wake - now, 10.0)));

            // A handler may unregister itself or others while it runs.
            const auto snapshot = handlers;
            for (size_t i = 0; i < fds.size(); ++i)
            {
                // Hang-ups and errors are passed on like data, because poll reports them whether
                // asked for or not and would otherwise return at once in each round.
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                // An earlier callback of this round may have unregistered this entry and deleted
                // its handler. The pointer is compared, not followed, until the entry is found
                // again.
                const auto still = std::any_of (handlers.begin(), handlers.end(),
                                                [&] (const auto& h)
                                                { return h.handler == snapshot[i].handler && h.fd == snapshot[i].fd; });
                if (still)
                    snapshot[i].handler->onFDIsSet (snapshot[i].fd);
            }

            // Time is read again because the descriptor handlers may have used some. The loop goes
            // over a copy, as onTimer may add or remove timers; one added now waits for the next
            // round.
            const auto after = nowMilliseconds();
            const auto due = timers;
            for (const auto& t : due)
            {
                if (t.next > after)
                    continue;
                auto it =
                    std::find_if (timers.begin(), timers.end(), [&] (const auto& x) { return x.handler == t.handler; });
                if (it == timers.end())
                    continue;
                // Set before the call, since onTimer may change timers and leave the iterator
                // invalid. The next time counts from now, not from the missed one: a 10 ms timer
                // that is 35 ms late fires once, not three times in a row.
                it->next = after + it->interval;
                t.handler->onTimer();
            }
        }
    }

    // A press and release of the left button, sent to the plug-in's window
    // inside ours; synthetic events leave other windows on the display alone.
    void click (int x, int y)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;

        // No child window means no editor is attached; the click is then dropped silently.
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0 || count == 0)
            return;

        // XQueryTree lists children from bottom to top, so the last is the topmost.
        const auto target = children[count - 1];
        XFree (children);

        for (const auto type : {ButtonPress, ButtonRelease})
        {
            XEvent event{};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = target;
            event.xbutton.root = root;
            event.xbutton.subwindow = 0;
            event.xbutton.time = CurrentTime;
            event.xbutton.x = x;
            event.xbutton.y = y;
            // Root coordinates follow from the position open asks for: a click at 378, 26 becomes
            // 1818, 746. The two numbers have to change together with those in open.
            event.xbutton.x_root = 1440 + x;
            event.xbutton.y_root = 720 + y;
            // X reports the buttons as they were just before the event: none at the press, the
            // left one at the release.
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.button = Button1;
            event.xbutton.same_screen = True;
            XSendEvent (display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        // Sends the events off, but the plug-in still has to handle them; the stress host
        // therefore follows each click with runLoop.
        XSync (display, False);
    }

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        double interval;
        // The due time on the clock of nowMilliseconds, not a remaining time.
        double next;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

//==============================================================================
Plugin::Plugin (const std::string& libraryPath, double rate, int size)
    : sampleRate (rate)
    , blockSize (size)
{
    // RTLD_NOW makes a missing symbol fail here, with a text from dlerror, instead of at some
    // later call. Each failure in this constructor sets error and returns with the later steps
    // undone, window among them, so callers ask ok() before using the object.
    library = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        error = dlerror();
        return;
    }

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
    auto get = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (library, "GetPluginFactory"));
    // The order of the conditions matters: ModuleEntry has to succeed before the factory is asked
    // for.
    if (entry == nullptr || get == nullptr || !entry (library) || (factory = get()) == nullptr)
    {
        error = "no factory";
        return;
    }

    // Takes the first audio effect class; a factory may list others, such as the controller's.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            factory->createInstance (info.cid, Vst::IComponent_iid, (void**) &component);
            break;
        }
    }

    if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
    {
        error = "no component";
        return;
    }

    component->queryInterface (Vst::IAudioProcessor_iid, (void**) &processor);

    // The controller is a separate class, and only the component knows its ID.
    TUID controllerID{};
    if (component->getControllerClassId (controllerID) != kResultOk ||
        factory->createInstance (controllerID, Vst::IEditController_iid, (void**) &controller) != kResultOk ||
        controller == nullptr || controller->initialize (&hostApplication) != kResultOk)
    {
        error = "no controller";
        controller = nullptr;
        return;
    }

    controller->setComponentHandler (&componentHandler);

    component->queryInterface (Vst::IConnectionPoint_iid, (void**) &componentConnection);
    controller->queryInterface (Vst::IConnectionPoint_iid, (void**) &controllerConnection);
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        // Connected in both directions, so that either half can send messages to the other.
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    MemoryStream state;
    if (component->getState (&state) == kResultOk)
    {
        // getState leaves the position at the end, where the controller would read nothing.
        state.rewind();
        controller->setComponentState (&state);
    }

    // Collects automatable parameters in the controller's order, without bypass and program
    // change. The list stops at numParameters, so a check of its size can find too few parameters
    // but not too many.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        if (controller->getParameterInfo (i, info) == kResultOk &&
            (info.flags & (Vst::ParameterInfo::kIsBypass | Vst::ParameterInfo::kIsProgramChange)) == 0 &&
            (info.flags & Vst::ParameterInfo::kCanAutomate) != 0 && (int) parameterIDs.size() < numParameters)
            parameterIDs.push_back (info.id);
    }

    window = std::make_unique<RunLoopWindow>();

    // A host's buffers hold the blocks it sends, not an absurd promise
    // (2^31 - 1); a test of such a promise sizes them with resizeChannels.
    resizeChannels (std::clamp (blockSize, 0, 1 << 16));
}

// Zeroes all four channels. assign may move their storage, so the raw pointers are taken anew, and
// no process call may be running meanwhile. It must come before process with blocks longer than
// the channels, such as 2683 samples after a promise of 512.
void Plugin::resizeChannels (int numSamples)
{
    for (auto* channel : {&inputLeft, &inputRight, &outputLeft, &outputRight})
        channel->assign ((size_t) numSamples, 0.0f);
    inputs[0] = inputLeft.data();
    inputs[1] = inputRight.data();
    outputs[0] = outputLeft.data();
    outputs[1] = outputRight.data();
}

Plugin::~Plugin()
{
    // Teardown runs against the order of construction. Both calls do nothing when there is nothing
    // to stop or close, which also covers a constructor that failed early.
    stopProcessing();
    closeView();

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }
    if (componentConnection != nullptr)
        componentConnection->release();
    if (controllerConnection != nullptr)
        controllerConnection->release();

    if (controller != nullptr)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
        controller->release();
    }
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
    // Kept until controller and component are gone, as they may still unregister timers or
    // handlers while shutting down.
    window.reset();

    if (factory != nullptr)
        factory->release();
    if (library != nullptr)
    {
        // ModuleExit runs while the code is still mapped. dlclose comes last, because the methods
        // of every plug-in object lie in the library.
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
            exit();
        dlclose (library);
    }
}

// Follows the VST3 order: arrangement and setup while the component is inactive, then buses,
// activation and processing. One channel means mono, any other number stereo. A refusal returns
// false with processing not yet set.
bool Plugin::startProcessing (int inputChannels, int outputChannels)
{
    numInputs = inputChannels;
    numOutputs = outputChannels;
    const auto arrangement = [] (int channels)
    { return channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo; };
    Vst::SpeakerArrangement in = arrangement (inputChannels), out = arrangement (outputChannels);
    if (processor->setBusArrangements (&in, 1, &out, 1) != kResultTrue)
        return false;

    // blockSize is the promised maximum; process can still be given a longer block.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockSize, sampleRate};
    if (processor->setupProcessing (setup) != kResultOk)
        return false;

    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    if (component->setActive (true) != kResultOk)
        return false;

    processing = processor->setProcessing (true) == kResultOk || true;
    return true;
}

void Plugin::stopProcessing()
{
    if (!processing)
        return;
    // The reverse of the start: processing ends before the component is deactivated.
    processor->setProcessing (false);
    component->setActive (false);
    processing = false;
}

tresult Plugin::process (ParameterChanges* changes)
{
    return process (changes, blockSize);
}

// Runs one block. numSamples must not exceed the length given to resizeChannels.
tresult Plugin::process (ParameterChanges* changes, int numSamples)
{
    float* inputChannels[2] = {inputs[0], inputs[1]};
    // Unless buffers is separate, input and output share memory: the input is copied to the output
    // channels and read from there. Crossed with two inputs puts input 0 in output 1 and input 1
    // in output 0; with one input it stays in output 0. The pointers are changed in a local array,
    // so inputs still leads to the original signal.
    if (buffers != Buffers::separate)
        for (int c = 0; c < numInputs; ++c)
        {
            const auto to = buffers == Buffers::crossed && numInputs == 2 ? 1 - c : c;
            std::copy (inputs[c], inputs[c] + std::max (0, numSamples), outputs[to]);
            inputChannels[c] = outputs[to];
        }

    Vst::AudioBusBuffers in{}, out{};
    in.numChannels = numInputs;
    in.channelBuffers32 = inputChannels;
    out.numChannels = numOutputs;
    out.channelBuffers32 = outputs;

    // Static, so the project position runs on from call to call and across Plugin objects: after
    // three blocks of 512 it is 1536 further.
    static Vst::ProcessContext context{};
    context.sampleRate = sampleRate;
    context.tempo = 120.0;
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;

    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = &outputChanges;
    data.processContext = &context;

    const auto result = processor->process (data);
    // Advanced after the call, so that the processor sees the position of the block's first
    // sample.
    context.projectTimeSamples += numSamples;
    return result;
}

// The result of the component is not passed on; a caller recognises a save without data by the
// empty vector.
std::vector<char> Plugin::getState()
{
    MemoryStream stream;
    component->getState (&stream);
    return stream.data;
}

void Plugin::setState (const std::vector<char>& state)
{
    // Two streams, because reading moves the position: after the component, a shared one would
    // have nothing left for the controller.
    MemoryStream forComponent (state), forController (state);
    component->setState (&forComponent);
    controller->setComponentState (&forController);
}

// Separate from attachView so that a caller can act in between, as the stress host does with its
// restores. An existing view is kept.
bool Plugin::createView()
{
    if (view != nullptr)
        return true;
    view = controller->createView (Vst::ViewType::kEditor);
    return view != nullptr;
}

bool Plugin::attachView()
{
    if (view == nullptr)
        return false;

    ViewRect rect{};
    view->getSize (&rect);
    // X refuses windows without width or height, hence the minimum of 1.
    if (!window->open (std::max (1, rect.getWidth()), std::max (1, rect.getHeight())))
        return false;

    // The frame comes before attached, since the view finds the run loop through it and may
    // register its timers while attaching.
    view->setFrame (window.get());
    return view->attached ((void*) (uintptr_t) window->window, kPlatformTypeX11EmbedWindowID) == kResultOk;
}

void Plugin::closeView()
{
    if (view == nullptr)
        return;
    // removed comes first, while the frame and parent window still exist for the view to
    // unregister from. Clearing view lets createView make a new one and turns a second close into
    // a no-op.
    view->removed();
    view->setFrame (nullptr);
    view->release();
    view = nullptr;
}

void Plugin::runLoop (int milliseconds)
{
    window->run (milliseconds);
}

void Plugin::click (int x, int y)
{
    window->click (x, y);
}

// The library lies in the architecture folder that the VST3 bundle layout sets for 64-bit Linux.
std::string bundleLibrary()
{
    return std::string (RIVULEN_VST3_BUNDLE) + "/Contents/x86_64-linux/Rivulen v2.so";
}
} // namespace rivulen::test
