// Talks to the built bundle through the VST3 SDK's interfaces alone, as a host
// that knows nothing of the framework would.
#include "support/ReferenceChain.h"

// The interface IDs of the SDK headers below are defined in this file.
#define INIT_CLASS_IID
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
    struct Module
    {
        Module()
        {
            handle = dlopen (VASKEL_BUNDLE_PATH "/Contents/x86_64-linux/Vaskel.so", RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                return;

            using EntryFn = bool (*) (void*);
            using FactoryFn = IPluginFactory* (*) ();

            if (auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry")))
                entered = entry (handle);

            if (auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory")))
                factory = getFactory();
        }

        ~Module()
        {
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

    Module& module()
    {
        static Module m;
        return m;
    }

    /** A growable in-memory IBStream. */
    class MemoryStream final : public IBStream
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                *obj = this;
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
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
        size_t position = 0;
    };

    std::string toString (const char8* s) { return std::string (s); }

    template <typename Interface>
    Interface* createClass (int index)
    {
        PClassInfo info;
        module().factory->getClassInfo (index, &info);
        void* obj = nullptr;
        module().factory->createInstance (info.cid, Interface::iid, &obj);
        return static_cast<Interface*> (obj);
    }

    template <typename Interface>
    Interface* query (FUnknown* from)
    {
        void* obj = nullptr;
        from->queryInterface (Interface::iid, &obj);
        return static_cast<Interface*> (obj);
    }
}

//==============================================================================
TEST (Module, LoadsAndListsItsFactory)
{
    ASSERT_NE (module().handle, nullptr) << dlerror();
    ASSERT_TRUE (module().entered);
    ASSERT_NE (module().factory, nullptr);

    PFactoryInfo info;
    ASSERT_EQ (module().factory->getFactoryInfo (&info), kResultOk);
    EXPECT_EQ (toString (info.vendor), "Orlenta");
    EXPECT_EQ (toString (info.url), "");
    EXPECT_EQ (toString (info.email), "");
    EXPECT_EQ (info.flags, 16);
}

TEST (Module, OffersThreeClassesWithTheirIdentity)
{
    ASSERT_NE (module().factory, nullptr);
    ASSERT_EQ (module().factory->countClasses(), 3);

    auto* factory2 = query<IPluginFactory2> (module().factory);
    ASSERT_NE (factory2, nullptr);

    struct Expected
    {
        const char* category;
        const char* subCategories;
    };
    const Expected expected[] = { { "Audio Module Class", "Fx|Tools" },
                                  { "Component Controller Class", "Fx|Tools" },
                                  { "Plugin Compatibility Class", "" } };

    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_EQ (toString (info.category), expected[i].category);
        EXPECT_EQ (toString (info.name), "Vaskel");
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_EQ (toString (info.subCategories), expected[i].subCategories);
        EXPECT_EQ (toString (info.vendor), "Orlenta");
        EXPECT_EQ (toString (info.version), "1.0.0");
        EXPECT_EQ (toString (info.sdkVersion), "VST 3.7.12");
        EXPECT_EQ (std::string (info.cid + 8, info.cid + 16), "QvrdVskl");
    }

    factory2->release();
}

TEST (Module, CompatibilityClassWritesAnEmptyList)
{
    ASSERT_NE (module().factory, nullptr);
    auto* compat = createClass<IPluginCompatibility> (2);
    ASSERT_NE (compat, nullptr);

    MemoryStream stream;
    EXPECT_EQ (compat->getCompatibilityJSON (&stream), kResultOk);
    EXPECT_EQ (stream.bytes, "[]");
    compat->release();
}

TEST (Module, UnknownClassIdsCreateNothing)
{
    ASSERT_NE (module().factory, nullptr);
    const TUID unknown = { 1, 2, 3, 4, 5, 6, 7, 8, 'Q', 'v', 'r', 'd', 'V', 's', 'k', 'X' };
    void* obj = reinterpret_cast<void*> (1);
    EXPECT_NE (module().factory->createInstance (unknown, Vst::IComponent::iid, &obj), kResultOk);
    EXPECT_EQ (obj, nullptr);
}

//==============================================================================
class ComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module().factory, nullptr);
        component = createClass<Vst::IComponent> (0);
        ASSERT_NE (component, nullptr);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);
        processor = query<Vst::IAudioProcessor> (component);
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    /** One 32-bit stereo process call, in place on the given channels. */
    tresult process (std::vector<float>& left, std::vector<float>& right, int32 offset, int32 numSamples)
    {
        float* in[2] = { left.data() + offset, right.data() + offset };
        std::vector<float> outL ((size_t) numSamples), outR ((size_t) numSamples);
        float* out[2] = { outL.data(), outR.data() };

        Vst::AudioBusBuffers inputs, outputs;
        inputs.numChannels = 2;
        inputs.channelBuffers32 = in;
        outputs.numChannels = 2;
        outputs.channelBuffers32 = out;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputs;
        data.outputs = &outputs;

        const auto result = processor->process (data);
        std::copy (outL.begin(), outL.end(), left.begin() + offset);
        std::copy (outR.begin(), outR.end(), right.begin() + offset);
        return result;
    }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
};

TEST_F (ComponentTest, HasStereoAudioBusesAndNoEventBuses)
{
    EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kOutput), 0);

    Vst::SpeakerArrangement arrangement = 0;
    EXPECT_EQ (processor->getBusArrangement (Vst::kInput, 0, arrangement), kResultOk);
    EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);
    EXPECT_EQ (processor->getBusArrangement (Vst::kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);
}

TEST_F (ComponentTest, ProcessesThirtyTwoBitOnlyWithNoLatencyOrTail)
{
    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_NE (processor->canProcessSampleSize (Vst::kSample64), kResultTrue);
    EXPECT_EQ (processor->getLatencySamples(), 0u);
    EXPECT_EQ (processor->getTailSamples(), 0u);
}

TEST_F (ComponentTest, ActivationWithoutSetUpRunsAt44100HzWith1024Samples)
{
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    ASSERT_EQ (component->setActive (true), kResultOk);
    processor->setProcessing (true);

    const int total = 30 * 1024;
    auto left = makeTestSignal (total, 0), right = makeTestSignal (total, 1);
    auto expectedL = left, expectedR = right;

    for (int32 offset = 0; offset < total; offset += 1024)
        ASSERT_EQ (process (left, right, offset, 1024), kResultOk);

    ReferenceChain reference;
    reference.prepare (44100.0);
    reference.process (expectedL.data(), expectedR.data(), total);

    for (int i = 0; i < total; ++i)
    {
        ASSERT_NEAR (left[(size_t) i], expectedL[(size_t) i], 1.0e-5f) << i;
        ASSERT_NEAR (right[(size_t) i], expectedR[(size_t) i], 1.0e-5f) << i;
    }

    processor->setProcessing (false);
    component->setActive (false);
}

TEST_F (ComponentTest, ControllerListsOnlyTheBypassSwitch)
{
    TUID controllerId;
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);

    void* obj = nullptr;
    ASSERT_EQ (module().factory->createInstance (controllerId, Vst::IEditController::iid, &obj), kResultOk);
    auto* controller = static_cast<Vst::IEditController*> (obj);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);

    // Hosts connect the two halves; the controller learns its parameters so.
    auto* componentPoint = query<Vst::IConnectionPoint> (component);
    auto* controllerPoint = query<Vst::IConnectionPoint> (controller);
    ASSERT_NE (componentPoint, nullptr);
    ASSERT_NE (controllerPoint, nullptr);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    ASSERT_EQ (controller->getParameterCount(), 1);
    Vst::ParameterInfo info {};
    ASSERT_EQ (controller->getParameterInfo (0, info), kResultOk);
    EXPECT_EQ (info.id, 0x62797073u);
    EXPECT_EQ (info.stepCount, 1);
    EXPECT_EQ (info.defaultNormalizedValue, 0.0);
    EXPECT_TRUE (info.flags & Vst::ParameterInfo::kIsBypass);
    EXPECT_TRUE (info.flags & Vst::ParameterInfo::kCanAutomate);

    char16_t expectedTitle[] = u"Bypass";
    EXPECT_EQ (std::memcmp (info.title, expectedTitle, sizeof (expectedTitle)), 0);

    auto* view = controller->createView ("not-an-editor");
    EXPECT_EQ (view, nullptr);

    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
}
