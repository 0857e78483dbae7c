/*
 * Renders one file by wiring a reader, the effect and a writer into a pipeline of chunks. The read
 * step pads the input with the silent tail, the process step changes each chunk in place and feeds
 * the plot summaries, and the write step stores it. The output is committed only after the whole
 * run, and the plot is drawn last.
 */
#include "Render.h"

#include "AudioFiles.h"
#include "ChunkPipeline.h"
#include "Plot.h"
#include "VaskelProcessor.h"

#include <cmath>
#include <optional>

void renderFile (const RenderJob& job, const RenderFiles& files, const std::function<void (double seconds)>& progress)
{
    AudioFileReader input (files.input);
    const auto channels = input.getNumChannels();
    const auto rate = input.getSampleRate();
    // Rounded up, so a tail that ends within a frame keeps that frame.
    const auto total = input.getLength() + static_cast<juce::int64> (std::ceil (job.tailSeconds * rate));
    AudioFileWriter output (files.output, rate, channels, job.bits);

    // Bypassed, the audio passes untouched: no processor at all.
    std::optional<VaskelProcessor> processor;

    if (! job.bypass)
    {
        processor.emplace();
        const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);
        processor->setBusesLayout (buses);
        job.settings.applyTo (*processor);
        // Comes after the layout and the settings, so that the processor prepares with both in
        // place.
        processor->prepareToPlay (rate, job.blockSize);
    }

    std::optional<PlotSummary> inputSummary, outputSummary;

    if (files.plot != juce::File())
    {
        inputSummary.emplace (total, channels, rate);
        outputSummary.emplace (total, channels, rate);
    }

    // Whole blocks to a chunk, so the processor sees the blocks it would see
    // if the file were one long buffer.
    const auto chunkFrames = job.blockSize * juce::jmax (1, 16384 / job.blockSize);
    juce::int64 position = 0;
    bool inputChecked = false;
    juce::MidiBuffer midi;

    ChunkPipeline pipeline;
    pipeline.read = [&] (juce::AudioBuffer<float>& chunk)
    {
        const auto wanted = static_cast<int> (juce::jmin<juce::int64> (chunkFrames, total - position));
        auto frames = position < input.getLength() ? input.read (chunk, wanted) : 0;

        // The flag is needed: when a chunk ends exactly at the input's end, the next read, with no
        // frames, meets this condition again. An empty input is checked on the first read.
        if (! inputChecked && position + frames == input.getLength())
        {
            input.finish();
            inputChecked = true;
        }

        // The tail: silence after the input's last frame.
        chunk.clear (frames, wanted - frames);

        frames = wanted;
        position += frames;
        return frames;
    };
    pipeline.process = [&] (juce::AudioBuffer<float>& chunk, int frames)
    {
        // Before the processor runs, as it overwrites the chunk.
        if (inputSummary)
            inputSummary->add (chunk, frames);

        for (int start = 0; processor && start < frames; start += job.blockSize)
        {
            // Refers to the chunk's own samples, without a copy; the last block may be shorter.
            juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), channels, start, juce::jmin (job.blockSize, frames - start));
            processor->processBlock (block, midi);
        }

        if (outputSummary)
            outputSummary->add (chunk, frames);

        progress (frames / rate);
    };
    pipeline.write = [&] (const juce::AudioBuffer<float>& chunk, int frames)
    { output.write (chunk, frames); };

    // Blocks of 1000 frames make chunks of 16 blocks, 16000 frames; a block above 16384 is a chunk
    // by itself.
    pipeline.run (channels, chunkFrames);
    // An exception from the run, such as RenderStopped from progress, skips this.
    output.commit();

    if (inputSummary && outputSummary)
    {
        inputSummary->finish();
        outputSummary->finish();
        drawPlot (files.plot, *inputSummary, *outputSummary);
    }
}
