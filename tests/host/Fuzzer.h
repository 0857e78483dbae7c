/*
 * Drives one plug-in instance with a seeded random sequence of host calls and stops at the first
 * broken promise. The run loop draws one action a step; an action the host rules forbid in the
 * present state is skipped, the others go through a shared wrapper that logs them. They also
 * update the flags, rate, block size and channel counts that later actions rely on. Audio blocks
 * are by far the most frequent action, and their output is checked against their input. A failure
 * prints the seed and the recent calls and passes false up to the caller.
 */
#pragma once

// The fuzzer: random but legal host calls on one instance, each checked.
#include "host/FuzzInstance.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

namespace fuzz
{
    // Every random choice comes from one generator, so a seed fixes the whole sequence. One draw
    // more or less anywhere shifts all the later ones and gives the same seed a different run.
    class Fuzzer
    {
    public:
        Fuzzer (unsigned seedToUse)
            : seed (seedToUse),
              random (seedToUse)
        {}

        bool run (long iterations)
        {
            instance = std::make_unique<Instance>();

            if (! instance->valid())
                return failure ("the component could not be created");

            for (long i = 0; i < iterations; ++i)
                if (! step())
                    return false;

            // Destroyed before the summary is printed, so that disconnecting, terminating and
            // releasing have run too by the time it says no fault.
            instance.reset();
            std::printf ("fuzz: seed %u, %ld iterations, %ld process calls, %ld samples, %ld instances: no fault\n",
                         seed, iterations, processCalls, samplesProcessed, instancesCreated);
            return true;
        }

    private:
        //==============================================================================
        bool step()
        {
            // Of 100 draws, 14 go to set-up, activation, layout, state, view and recreation, and
            // 86 to audio. While inactive those 86 activate instead, so an inactive stretch seldom
            // lasts more than a step or two.
            switch (pick (0, 99))
            {
                case 0:
                case 1:
                case 2:
                    return setUp();
                case 3:
                case 4:
                case 5:
                    return setActive (! active);
                case 6:
                case 7:
                    return active ? toggleProcessing() : true;
                case 8:
                case 9:
                    return arrange();
                case 10:
                case 11:
                    return state();
                case 12:
                    return view();
                case 13:
                    return recreate();
                default:
                    return active ? process() : setActive (true);
            }
        }

        bool setUp()
        {
            // VST3 allows setupProcessing only on an inactive component; arrange() and recreate()
            // hold back while active as well.
            if (active)
                return true;

            const double commonRates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0, 768000.0 };
            // One time in four the rate is drawn evenly on a logarithmic scale, so 8 to 16 kHz is
            // as likely as 384 to 768 kHz; otherwise it is one of the ten listed.
            rate = pick (0, 3) == 0 ? std::exp (std::uniform_real_distribution<double> (std::log (8000.0), std::log (768000.0)) (random))
                                    : commonRates[pick (0, 9)];
            // One time in four any size from 1 to 8192, otherwise a power of two from 1 << 0 = 1
            // to 1 << 13 = 8192. process() never draws a longer block.
            maxBlock = pick (0, 3) == 0 ? pick (1, 8192) : (1 << pick (0, 13));

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate };
            return call ("setupProcessing (" + std::to_string (rate) + ", " + std::to_string (maxBlock) + ")",
                         [&]
                         { return instance->component.processor->setupProcessing (setup) == kResultOk; });
        }

        bool setActive (bool on)
        {
            // Processing has to stop before the component is deactivated, so it is switched off
            // first if it was left on.
            if (! on && processing)
            {
                processing = false;
                instance->component.processor->setProcessing (false);
            }

            active = on;
            // The count starts again with each change of activation, so the finite-output check
            // has to wait for its two seconds anew.
            samplesSinceBadInput = 0;
            return call (std::string ("setActive (") + (on ? "true" : "false") + ")", [&]
                         { return instance->component.component->setActive (on) == kResultOk; });
        }

        bool toggleProcessing()
        {
            processing = ! processing;
            return call ("setProcessing (" + std::to_string (processing) + ")", [&]
                         {
                instance->component.processor->setProcessing (processing);
                return true; });
        }

        bool arrange()
        {
            if (active)
                return true;

            const auto& in = arrangements[pick (0, 4)];
            const auto& out = arrangements[pick (0, 4)];
            // Copies, because setBusArrangements takes pointers to non-const values and the table
            // is const.
            auto inSpeakers = in.speakers, outSpeakers = out.speakers;

            return call (std::string ("setBusArrangements (") + in.name + ", " + out.name + ")", [&]
                         {
                // A refusal is no failure: the counts stay at the last accepted layout, and
                // process() sizes its buffers from them.
                if (instance->component.processor->setBusArrangements (&inSpeakers, 1, &outSpeakers, 1) == kResultTrue)
                {
                    inputs = in.channels;
                    outputs = out.channels;
                }

                // The plug-in's own answer is the truth; check it agrees with ours.
                Vst::SpeakerArrangement now = 0;
                // This must hold after a refusal too: if stereo is in force and 5.1 is turned
                // down, the input bus has to go on reporting 2 channels.
                instance->component.processor->getBusArrangement (Vst::kInput, 0, now);
                return Vst::SpeakerArr::getChannelCount (now) == inputs; });
        }

        bool state()
        {
            return call ("getState/setState", [&]
                         {
                MemoryStream saved;
                if (instance->component.component->getState (&saved) != kResultOk)
                    return false;

                MemoryStream other;
                const auto kind = pick (0, 2);

                // Kind 0 gives the saved bytes back whole, kind 1 a prefix of anything from none
                // to all of them, kind 2 up to 300 random bytes.
                if (kind == 0)
                    other.bytes = saved.bytes;
                else if (kind == 1)
                    other.bytes = saved.bytes.substr (0, (size_t) pick (0, (int) saved.bytes.size()));
                else
                    for (int i = pick (0, 300); i > 0; --i)
                        other.bytes.push_back ((char) pick (0, 255));

                log.push_back ("  (state kind " + std::to_string (kind) + ", " + std::to_string (other.bytes.size()) + " bytes)");
                // The result is ignored, since refusing damaged bytes is a fair answer; what
                // counts is that getState still succeeds afterwards.
                instance->component.component->setState (&other);

                // Whatever it was given, the plug-in can still say what it holds.
                MemoryStream again;
                return instance->component.component->getState (&again) == kResultOk; });
        }

        bool view()
        {
            return call ("createView (editor) and release", [&]
                         {
                if (auto* view = instance->controller->createView (Vst::ViewType::kEditor))
                    view->release();

                return true; });
        }

        bool recreate()
        {
            if (active)
                return true;

            return call ("recreate the component", [&]
                         {
                // The old instance goes first; a plain assignment would build the new one while
                // the old one still lives.
                instance.reset();
                instance = std::make_unique<Instance>();
                ++instancesCreated;
                processing = false;
                bypassed = false;
                inputs = outputs = 2;
                rate = 44100.0;
                maxBlock = 1024;
                return instance->valid(); });
        }

        //==============================================================================
        bool process()
        {
            const auto numSamples = pick (0, 9) == 0 ? 0 : pick (1, maxBlock);
            const auto kind = pick (0, 9);
            const char* kinds[] = { "silence", "noise", "full-scale noise", "DC", "denormals", "NaN", "infinity", "sine", "sine", "noise" };

            // The extra sample keeps data() a real pointer when the block is empty. Outputs start
            // at 123, so a pass-through channel that the plug-in leaves unwritten differs from its
            // input.
            std::vector<std::vector<float>> in ((size_t) inputs, std::vector<float> ((size_t) numSamples + 1)), out ((size_t) outputs, std::vector<float> ((size_t) numSamples + 1, 123.0f));
            bool badInput = false;

            for (auto& channel : in)
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    auto& x = channel[(size_t) i];
                    switch (kind)
                    {
                        case 0:
                            x = 0.0f;
                            break;
                        case 1:
                        case 9:
                            x = 0.5f * uniform();
                            break;
                        case 2:
                            x = uniform();
                            break;
                        case 3:
                            x = 0.7f;
                            break;
                        case 4:
                            x = std::numeric_limits<float>::denorm_min() * (float) pick (1, 1000);
                            break;
                        case 5:
                            // About one sample in 51 is bad, so a short block may hold none;
                            // badInput therefore goes by the samples themselves, not by the kind.
                            x = pick (0, 50) == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.3f * uniform();
                            break;
                        case 6:
                            x = pick (0, 50) == 0 ? -std::numeric_limits<float>::infinity() : 0.3f * uniform();
                            break;
                        default:
                            x = 0.8f * std::sin (0.03f * (float) (i + sampleClock));
                            break;
                    }
                    badInput = badInput || ! std::isfinite (x);
                }
            }

            // Bypass moves now and then, inside the process call as hosts do it.
            ParameterChanges changes;
            std::unique_ptr<ParameterQueue> queue;
            std::string bypassNote;

            if (pick (0, 9) == 0)
            {
                // Flipped before the call, so the checks below expect the block that carries the
                // change to follow it from its first sample.
                bypassed = ! bypassed;
                queue = std::make_unique<ParameterQueue> (bypassId, bypassed ? 1.0 : 0.0);
                changes.queue = queue.get();
                bypassNote = bypassed ? ", bypass on" : ", bypass off";
            }

            std::vector<float*> inPointers, outPointers;
            for (auto& c : in)
                inPointers.push_back (c.data());
            for (auto& c : out)
                outPointers.push_back (c.data());

            const auto description = "process (" + std::to_string (numSamples) + ", " + kinds[kind] + bypassNote + ") at " + std::to_string (rate) + " Hz, " + std::to_string (inputs) + " in, " + std::to_string (outputs) + " out";

            if (! call (description, [&]
                        { return instance->component.process (inPointers, outPointers, numSamples, &changes) == kResultOk; }))
                return false;

            ++processCalls;
            samplesProcessed += numSamples;
            sampleClock += numSamples;
            samplesSinceBadInput = badInput ? 0 : samplesSinceBadInput + numSamples;

            // The count already includes this block, so more than two seconds of finite input must
            // lie before it: at 44100 Hz with 512 samples it has to pass 88200 + 512 = 88712.
            // Until then, bad values may still linger in the plug-in's memory.
            const auto recentInputFinite = ! badInput && static_cast<double> (samplesSinceBadInput) > 2.0 * rate + numSamples;
            const auto shared = std::min (inputs, outputs);

            for (int c = 0; c < outputs; ++c)
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto y = out[(size_t) c][(size_t) i];

                    if (recentInputFinite && ! std::isfinite (y))
                        return failure ("non-finite output on channel " + std::to_string (c) + " at sample " + std::to_string (i) + " after finite input");

                    // Only channels with both an input and an output can be compared: 6 in and 4
                    // out share channels 0 to 3. Bypass covers all of those; without it just
                    // channels 2 and 3 must come through, as the first two carry the effect.
                    const auto passesThrough = c < shared && (bypassed || c >= 2);

                    if (passesThrough && std::getenv ("FUZZ_DEBUG") != nullptr)
                        std::printf ("c%d i%d in %g out %g\n", c, i, (double) in[(size_t) c][(size_t) i], (double) y);
                    // Compared as bytes, because a NaN passed through correctly is still unequal
                    // to itself under ==.
                    if (passesThrough && std::memcmp (&y, &in[(size_t) c][(size_t) i], sizeof (float)) != 0)
                        return failure (std::string (bypassed ? "a bypassed" : "a third or later") + " channel " + std::to_string (c) + " changed at sample " + std::to_string (i));
                }
            }

            return true;
        }

        //==============================================================================
        template <typename Function>
        bool call (const std::string& description, Function&& function)
        {
            // Logged before the call is made, so a failing call stands in its own report.
            log.push_back (description);

            if (log.size() > 60)
                log.pop_front();

            return function() ? true : failure (description + " failed");
        }

        bool failure (const std::string& what)
        {
            std::printf ("fuzz: FAULT with seed %u: %s\nlast calls, oldest first:\n", seed, what.c_str());
            for (const auto& line : log)
                std::printf ("  %s\n", line.c_str());
            std::printf ("replay: VaskelFuzz --seed %u --iterations <as before>\n", seed);
            return false;
        }

        int pick (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }
        float uniform() { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (random); }

        unsigned seed;
        std::mt19937 random;
        std::unique_ptr<Instance> instance;
        std::deque<std::string> log;

        // The fuzzer's own picture of the plug-in, on which the guards and checks rest. recreate()
        // has to bring it back to these starting values, as a new component knows nothing of
        // earlier calls.
        bool active = false, processing = false, bypassed = false;
        double rate = 44100.0;
        int maxBlock = 1024;
        int inputs = 2, outputs = 2;
        long samplesSinceBadInput = 0, sampleClock = 0;
        long processCalls = 0, samplesProcessed = 0, instancesCreated = 1;
    };
}
