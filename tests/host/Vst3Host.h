/*
 * Opens the plug-in's shared library once per process, on the first call of module(), and keeps
 * its factory until exit. createClass makes objects from that factory and query asks them for
 * further interfaces; both return references that the caller must release. Component uses the two
 * to bring up the audio class, switch on its buses and pack channel pointers into process calls.
 * The stream and parameter classes go the other way: they are host objects handed to the plug-in,
 * owned by the test, with reference counts that do nothing. Objects from the factory must be gone
 * before the module unloads.
 */
#pragma once

// A bare VST3 host: loads the built bundle and talks to it through the SDK's
// interfaces alone, as a host that knows nothing of the framework would.

// The interface IDs of the SDK headers below are defined in exactly one file
// of each test executable, the one that defines VASKEL_DEFINE_VST3_IIDS.
#ifdef VASKEL_DEFINE_VST3_IIDS
    #define INIT_CLASS_IID
#endif
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <dlfcn.h>

// The SDK's interfaces have no virtual destructors: their objects end through
// release(), never through delete on a base pointer.
#if defined(__GNUC__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vst3host
{
    using namespace Steinberg;

    /** The bundle under test: the one this tree built, or the one named by
        VASKEL_VST3_BUNDLE (an installed or packaged copy). */
    inline std::string bundlePath()
    {
        const char* chosen = std::getenv ("VASKEL_VST3_BUNDLE");
        // An empty variable counts as unset and falls back to the path compiled in.
        return chosen != nullptr && *chosen != 0 ? chosen : VASKEL_BUNDLE_PATH;
    }

    // Loads in stages and throws nothing. The fields show how far it got: each keeps its default
    // when its stage fails, and a failed dlopen leaves all three at theirs.
    struct Module
    {
        Module()
        {
#if defined(__aarch64__)
            const std::string binary = bundlePath() + "/Contents/aarch64-linux/Vaskel.so";
#else
            const std::string binary = bundlePath() + "/Contents/x86_64-linux/Vaskel.so";
#endif
            // RTLD_NOW resolves the functions the library needs at once, so a missing one fails
            // here with a dlerror text and not in the middle of a test. RTLD_LOCAL keeps its
            // symbols from serving libraries loaded later.
            handle = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                return;

            using EntryFn = bool (*) (void*);
            using FactoryFn = IPluginFactory* (*) ();

            // The entry function has to run before the factory is asked for. A library without the
            // symbol leaves entered false.
            if (auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry")))
                entered = entry (handle);

            if (auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory")))
                factory = getFactory();
        }

        ~Module()
        {
            // The order is fixed: the factory's code lives in the library, so it is released
            // first, then the exit function runs, and dlclose comes last.
            if (factory != nullptr)
                factory->release();

            using ExitFn = bool (*)();

            if (handle != nullptr)
            {
                if (auto exitFn = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit")))
                    exitFn();
                dlclose (handle);
            }
        }

        void* handle = nullptr;
        bool entered = false;
        IPluginFactory* factory = nullptr;
    };

    inline Module& module()
    {
        // Built on the first call and destroyed at process exit, after the local objects of the
        // tests.
        static Module m;
        return m;
    }

    /** A growable in-memory IBStream. */
    class MemoryStream final : public IBStream
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queried, IBStream::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            {
                *obj = this;
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }
        // Constant counts: the test owns the stream, usually on the stack, and no release() may
        // delete it.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // Negative requests become 0 and large ones are cut to what is left: with 10 bytes and
            // position 8, a request for 4 copies 2. The end of the data is therefore reported
            // through numBytesRead, not through the result.
            const auto n = std::min ((size_t) std::max (numBytes, 0), bytes.size() - position);
            std::memcpy (buffer, bytes.data() + position, n);
            position += n;
            if (numBytesRead != nullptr)
                *numBytesRead = (int32) n;
            return kResultOk;
        }
        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            const auto* b = static_cast<const char*> (buffer);
            // Grows only when the write passes the end. With 2 bytes and position 1, writing 4
            // gives 5 bytes; a write wholly inside overwrites and keeps the tail.
            if (position + (size_t) numBytes > bytes.size())
                bytes.resize (position + (size_t) numBytes);
            std::memcpy (bytes.data() + position, b, (size_t) numBytes);
            position += (size_t) numBytes;
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return kResultOk;
        }
        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            // Any mode other than set and current counts from the end: with 10 bytes, -4 leads to
            // position 6. Targets before the start are clamped to 0.
            const auto base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? (int64) position : (int64) bytes.size());
            position = (size_t) std::max<int64> (0, base + pos);
            if (result != nullptr)
                *result = (int64) position;
            return kResultOk;
        }
        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = (int64) position;
            return kResultOk;
        }

        std::string bytes;
        // Shared by read and write, so what was just written can be read back only after a seek to
        // the start.
        size_t position = 0;
    };

    // Creates the class at this index of the factory's list. The result is null without a factory
    // or when creation fails; otherwise the caller owns one reference.
    template <typename Interface>
    Interface* createClass (int index)
    {
        if (module().factory == nullptr)
            return nullptr;

        PClassInfo info;
        module().factory->getClassInfo (index, &info);
        void* obj = nullptr;
        module().factory->createInstance (info.cid, Interface::iid, &obj);
        return static_cast<Interface*> (obj);
    }

    // The interface comes with its own reference, to be released apart from the object it was
    // asked of. Null means the object does not offer it; from itself must not be null.
    template <typename Interface>
    Interface* query (FUnknown* from)
    {
        void* obj = nullptr;
        from->queryInterface (Interface::iid, &obj);
        return static_cast<Interface*> (obj);
    }

    /** One parameter's changes in a process call: a single point at offset 0. */
    class ParameterQueue final : public Vst::IParamValueQueue
    {
    public:
        ParameterQueue (Vst::ParamID idToUse, Vst::ParamValue valueToUse)
            : id (idToUse),
              value (valueToUse)
        {}

        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }
        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
        {
            // There is just the one point, so any index but 0 is refused and leaves the two
            // outputs as they were.
            if (index != 0)
                return kResultFalse;
            sampleOffset = 0;
            v = value;
            return kResultOk;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    private:
        Vst::ParamID id;
        Vst::ParamValue value;
    };

    /** The parameter changes of one process call: none, or one queue. */
    class ParameterChanges final : public Vst::IParameterChanges
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        // Count and data follow the queue pointer alone: while it is null, the plug-in is told of
        // no changes.
        int32 PLUGIN_API getParameterCount() override { return queue != nullptr ? 1 : 0; }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 ? queue : nullptr; }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

        // Borrowed: the queue has to outlive the process call that reads it.
        Vst::IParamValueQueue* queue = nullptr;
    };

    /** An audio component with its processor interface, initialised. */
    struct Component
    {
        // A constructor cannot return a failure, so it shows as a null processor, which the tests
        // check first. component may still be set in that case.
        Component()
        {
            component = createClass<Vst::IComponent> (0);

            if (component != nullptr && component->initialize (nullptr) == kResultOk)
            {
                processor = query<Vst::IAudioProcessor> (component);

                // Hosts switch on the buses they connect; outputs of inactive buses stay unwritten.
                component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
                component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            }
        }

        ~Component()
        {
            // processor is a second counted reference from the component, so it is given back
            // before terminate and the final release.
            if (processor != nullptr)
                processor->release();

            if (component != nullptr)
            {
                component->terminate();
                component->release();
            }
        }

        /** One 32-bit process call on separate input and output channels. */
        tresult process (std::vector<float*>& inputs, std::vector<float*>& outputs, int32 numSamples, Vst::IParameterChanges* changes = nullptr)
        {
            // These structs and data live on the stack, which is enough because they are needed
            // only until process returns. Each vector entry is one channel and must point to at
            // least numSamples floats.
            Vst::AudioBusBuffers in, out;
            in.numChannels = static_cast<int32> (inputs.size());
            in.channelBuffers32 = inputs.data();
            out.numChannels = static_cast<int32> (outputs.size());
            out.channelBuffers32 = outputs.data();

            // ProcessData's constructor clears its fields, so events, output changes and the
            // process context stay null here. processor must not be null.
            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &in;
            data.outputs = &out;
            data.inputParameterChanges = changes;
            return processor->process (data);
        }

        Vst::IComponent* component = nullptr;
        Vst::IAudioProcessor* processor = nullptr;
    };

    // The same number that the controller test expects as the ID of its one parameter.
    constexpr Vst::ParamID bypassId = 0x62797073;
} // namespace vst3host

#if defined(__GNUC__)
    #pragma GCC diagnostic pop
#endif
