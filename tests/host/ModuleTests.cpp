// Talks to the built bundle through the VST3 SDK's interfaces alone, as a host
// that knows nothing of the framework would.
#include "Product.h"
#include "support/Compare.h"
#include "support/ReferenceChain.h"

#define VASKEL_DEFINE_VST3_IIDS
#include "host/Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Steinberg;

namespace
{
    using namespace vst3host;

    // Turns the SDK's fixed char8 arrays into std::string up to their first zero byte, so the
    // checks below compare text and not addresses.
    std::string toString (const char8* s) { return std::string (s); }
}

//==============================================================================
TEST (Module, LoadsAndListsItsFactory)
{
    // Module's constructor returns straight after a failed dlopen, so dlerror still holds the
    // loader's own reason here. It is evaluated only when the assertion fails.
    ASSERT_NE (module().handle, nullptr) << dlerror();
    ASSERT_TRUE (module().entered);
    ASSERT_NE (module().factory, nullptr);

    PFactoryInfo info;
    ASSERT_EQ (module().factory->getFactoryInfo (&info), kResultOk);
    EXPECT_EQ (toString (info.vendor), product::maker);
    EXPECT_EQ (toString (info.url), "");
    EXPECT_EQ (toString (info.email), "");
    EXPECT_EQ (info.flags, 16);
}

TEST (Module, OffersThreeClassesWithTheirIdentity)
{
    ASSERT_NE (module().factory, nullptr);
    ASSERT_EQ (module().factory->countClasses(), 3);

    // query hands out a counted reference of its own, hence the release at the end of the test;
    // the one that module() holds stays untouched.
    auto* factory2 = query<IPluginFactory2> (module().factory);
    ASSERT_NE (factory2, nullptr);

    struct Expected
    {
        const char* category;
        const char* subCategories;
    };
    // The order matters beyond this test: Component in Vst3Host.h creates class 0 as the audio
    // component, and the next test creates class 2 as the compatibility class. With another order
    // they would ask the wrong class for their interface.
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
        EXPECT_EQ (toString (info.vendor), product::maker);
        EXPECT_EQ (toString (info.version), product::version);
        EXPECT_EQ (toString (info.sdkVersion), "VST 3.7.12");
        // A class ID has 16 bytes. The last eight must be the same in all three classes, which
        // leaves the first eight to tell them apart.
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
    // The stream lives on the stack. Its release() deletes nothing, so the callee may add and drop
    // references without ending it.
    EXPECT_EQ (compat->getCompatibilityJSON (&stream), kResultOk);
    EXPECT_EQ (stream.bytes, "[]");
    compat->release();
}

TEST (Module, UnknownClassIdsCreateNothing)
{
    ASSERT_NE (module().factory, nullptr);
    // Shares seven of its last eight bytes with the real IDs and differs in the final one, X in
    // place of l.
    const TUID unknown = { 1, 2, 3, 4, 5, 6, 7, 8, 'Q', 'v', 'r', 'd', 'V', 's', 'k', 'X' };
    // Starts as a non-null marker that is never dereferenced. With nullptr here, the last check
    // would pass even if createInstance left obj untouched.
    void* obj = reinterpret_cast<void*> (1);
    EXPECT_NE (module().factory->createInstance (unknown, Vst::IComponent::iid, &obj), kResultOk);
    EXPECT_EQ (obj, nullptr);
}

//==============================================================================
class ComponentTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests below use both pointers
    // unchecked. A non-null processor also means that the component was created and initialised,
    // because Component asks for the processor only after that.
    void SetUp() override { ASSERT_NE (processor, nullptr); }

    /** One 32-bit stereo process call, in place on the given channels. */
    tresult process (std::vector<float>& left, std::vector<float>& right, int32 offset, int32 numSamples)
    {
        // The plug-in gets output buffers distinct from its inputs; copying them back afterwards
        // makes the call look in place to the caller. The range from offset to offset + numSamples
        // must lie inside both channels.
        std::vector<float> outL ((size_t) numSamples), outR ((size_t) numSamples);
        std::vector<float*> inputs { left.data() + offset, right.data() + offset }, outputs { outL.data(), outR.data() };
        const auto result = instance.process (inputs, outputs, numSamples);
        std::copy (outL.begin(), outL.end(), left.begin() + offset);
        std::copy (outR.begin(), outR.end(), right.begin() + offset);
        return result;
    }

    // Must stay the first member: the two pointers below are initialised from it in declaration
    // order. They are borrowed, and instance releases the references in its destructor.
    Component instance;
    Vst::IComponent* component = instance.component;
    Vst::IAudioProcessor* processor = instance.processor;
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
    ASSERT_EQ (component->setActive (true), kResultOk);
    processor->setProcessing (true);

    // A whole number of blocks, so that the last one, at offset 29696, ends exactly at 30720 and
    // the loop never reads past the channels.
    const int total = 30 * 1024;
    // The copy is taken before any processing, so plug-in and reference start from identical
    // samples.
    auto sound = makeStereoSignal (total), expected = sound;

    for (int32 offset = 0; offset < total; offset += 1024)
        ASSERT_EQ (process (sound.left, sound.right, offset, 1024), kResultOk);

    ReferenceChain reference;
    reference.prepare (44100.0);
    // The reference takes the whole signal in one call while the plug-in got 30 blocks. Equal
    // results therefore also show that state carries over correctly from block to block.
    reference.process (expected.left.data(), expected.right.data(), total);

    EXPECT_EQ (firstDifference (sound, expected), std::nullopt);

    processor->setProcessing (false);
    component->setActive (false);
}

TEST_F (ComponentTest, ControllerListsOnlyTheBypassSwitch)
{
    // The ID comes from the component, as a host would get it, and not from a fixed index, so this
    // also checks that the component names a class the factory can create.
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
    // The connection is made in both directions and before the parameter count is read, since the
    // controller has its list only once it is connected.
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
    // sizeof includes the terminating zero, 14 bytes in all, so a longer title that merely begins
    // with Bypass fails too.
    EXPECT_EQ (std::memcmp (info.title, expectedTitle, sizeof (expectedTitle)), 0);

    auto* view = controller->createView ("not-an-editor");
    EXPECT_EQ (view, nullptr);

    // Teardown mirrors the set-up: disconnect both ways, give back the two connection points, then
    // terminate the controller before its last reference goes.
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
}

//==============================================================================
TEST (Lifecycle, TwoHundredInstancesComeAndGo)
{
    for (int i = 0; i < 200; ++i)
    {
        // Created and destroyed within each pass, so a whole life from factory to terminate and
        // release runs 200 times against the one loaded module.
        Component instance;
        ASSERT_NE (instance.processor, nullptr) << i;

        // Every third one is never prepared; the others are activated once.
        if (i % 3 != 0)
        {
            // The rate differs for each prepared instance, from 44200 Hz at i = 1 to 64000 Hz at i
            // = 199. The 67 multiples of three skip this block and go from initialise straight to
            // terminate.
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 44100.0 + 100.0 * i };
            instance.processor->setupProcessing (setup);
            ASSERT_EQ (instance.component->setActive (true), kResultOk);
            ASSERT_EQ (instance.component->setActive (false), kResultOk);
        }
    }
}

TEST (Lifecycle, EveryCommonRateAndBlockSizeProcessesFinitely)
{
    // One instance serves all 42 combinations, so each set-up also has to replace what the
    // previous rate and block size left behind.
    Component instance;
    ASSERT_NE (instance.processor, nullptr);

    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        for (const int blockSize : { 1, 32, 64, 480, 512, 1024, 8192 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (blockSize));
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, rate };
            ASSERT_EQ (instance.processor->setupProcessing (setup), kResultOk);
            ASSERT_EQ (instance.component->setActive (true), kResultOk);
            instance.processor->setProcessing (true);

            // A little over half a second, in blocks of the maximum size.
            auto sound = makeStereoSignal (blockSize);
            std::vector<float> outL ((size_t) blockSize), outR ((size_t) blockSize);
            std::vector<float*> inputs { sound.left.data(), sound.right.data() }, outputs { outL.data(), outR.data() };
            bool finite = true, sounding = false;

            // The same input block is fed again on each pass. At 44100 Hz the limit is about 26460
            // samples: four calls with blocks of 8192, which overshoot it, or one call per sample
            // with blocks of 1.
            for (int done = 0; done < (int) (rate * 0.6); done += blockSize)
            {
                ASSERT_EQ (instance.process (inputs, outputs, blockSize), kResultOk);

                for (size_t i = 0; i < (size_t) blockSize; ++i)
                {
                    // Both flags latch: one bad sample on either side clears finite for good, and
                    // one non-zero left sample sets sounding. The second guards against a plug-in
                    // that passes by writing silence.
                    finite = finite && std::isfinite (outL[i]) && std::isfinite (outR[i]);
                    sounding = sounding || outL[i] != 0.0f;
                }
            }

            EXPECT_TRUE (finite);
            EXPECT_TRUE (sounding);
            instance.processor->setProcessing (false);
            // Deactivation has to come before the next pass, because setupProcessing belongs to
            // the inactive state.
            ASSERT_EQ (instance.component->setActive (false), kResultOk);
        }
    }
}
