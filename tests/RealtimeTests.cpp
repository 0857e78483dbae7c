// The audio thread allocates nothing and takes no lock: every allocation,
// release and mutex lock of the calling thread is counted while a block runs,
// both in the processor called directly and through the VST3 bundle.
#include "VaskelProcessor.h"

#define VASKEL_DEFINE_VST3_IIDS
#include "host/Vst3Host.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <new>

//==============================================================================
namespace
{
    struct Counts
    {
        long allocations = 0, releases = 0, locks = 0;
    };

    // Per thread, so work done by other threads while a block runs is not charged to the audio
    // call.
    thread_local bool counting = false;
    thread_local Counts counts;

    /** Counts what the calling thread does while it lives. */
    struct ScopedCount
    {
        ScopedCount()
        {
            // Counts start from zero with each scope and stay readable after it ends, until the
            // next one begins. Scopes must not be nested: the inner one would wipe the counts and
            // switch counting off.
            counts = {};
            counting = true;
        }

        ~ScopedCount() { counting = false; }
    };
}

extern "C" {
// The C library's own entry points. The replacements below must call these, as calling malloc from
// within malloc would recurse without end.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    if (counting)
        ++counts.allocations;
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    if (counting)
        ++counts.allocations;
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    // Counted as one allocation whatever happens to the old block; no release is added.
    if (counting)
        ++counts.allocations;
    return __libc_realloc (p, size);
}

void free (void* p)
{
    // Freeing a null pointer does nothing, so it is not counted.
    if (counting && p != nullptr)
        ++counts.releases;
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    // RTLD_NEXT finds the definition after this one, the real lock function. The static keeps it,
    // so the lookup happens once.
    static const auto next = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (counting)
        ++counts.locks;
    return next (mutex);
}
}

//==============================================================================
TEST (Realtime, TheCountersSeeAllocationsAndLocks)
{
    std::mutex mutex;
    {
        ScopedCount scope;
        // Two allocations, the vector object and its 100 floats, and reset releases both. This
        // shows that the counters work, without which the zeros expected below would prove
        // nothing.
        auto block = std::make_unique<std::vector<float>> (100);
        block.reset();
        const std::lock_guard<std::mutex> lock (mutex);
    }
    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.releases, 2);
    EXPECT_EQ (counts.locks, 1);
}

TEST (Realtime, DirectBlocksOfEverySizeAllocateAndLockNothing)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        VaskelProcessor processor;
        processor.prepareToPlay (rate, 8192);

        juce::AudioBuffer<float> buffer (2, 8192);
        juce::MidiBuffer midi;
        juce::Random random (1);
        Counts total;

        for (int size = 1; size <= 8192; ++size)
        {
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, 0, random.nextFloat());

            // Refers to the large buffer's memory instead of owning any, and is built before
            // counting starts.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, size);
            ScopedCount scope;
            processor.processBlock (block, midi);
            // Each scope resets the counts, so they are added up here and checked after the loop,
            // where GoogleTest's own allocations are not counted.
            total.allocations += counts.allocations;
            total.releases += counts.releases;
            total.locks += counts.locks;
        }

        EXPECT_EQ (total.allocations, 0);
        EXPECT_EQ (total.releases, 0);
        EXPECT_EQ (total.locks, 0);
    }
}

TEST (Realtime, PreparingAgainAtTheSameRateAllocatesNothing)
{
    VaskelProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    {
        ScopedCount scope;
        // The first prepare has already sized the memory for this rate, so a larger block size
        // alone must not allocate.
        processor.prepareToPlay (48000.0, 4096);
    }
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.releases, 0);
}

TEST (Realtime, ProcessCallsThroughTheBundleAllocateNothing)
{
    using namespace vst3host;

    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        Component instance;
        ASSERT_NE (instance.processor, nullptr);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 8192, rate };
        // VST3 fixes this order: set up, activate, then start processing. The end of the loop
        // undoes it in reverse.
        instance.processor->setupProcessing (setup);
        instance.component->setActive (true);
        instance.processor->setProcessing (true);

        std::vector<float> inL (8192, 0.25f), inR (8192, -0.25f), outL (8192), outR (8192);
        std::vector<float*> inputs { inL.data(), inR.data() }, outputs { outL.data(), outR.data() };
        Counts total;
        long calls = 0;

        // Every size up to 64, then steps of 61 (125, 186 and so on up to 8177), which makes 197
        // calls per rate.
        for (int size = 1; size <= 8192; size += (size < 64 ? 1 : 61))
        {
            ScopedCount scope;
            instance.process (inputs, outputs, size);
            total.allocations += counts.allocations;
            total.releases += counts.releases;
            total.locks += counts.locks;
            ++calls;
        }

        EXPECT_EQ (total.allocations, 0);
        EXPECT_EQ (total.releases, 0);
        // The framework's wrapper holds the processor's callback lock for each
        // block (uncontended unless the host reconfigures the plug-in
        // meanwhile): exactly one per call; the plug-in's own code takes none.
        EXPECT_EQ (total.locks, calls);

        instance.processor->setProcessing (false);
        instance.component->setActive (false);
    }
}
