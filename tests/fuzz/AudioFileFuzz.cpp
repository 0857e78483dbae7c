// Any bytes as an input file, through the same opening, checks and reading as
// a render: the framework's readers of WAV, AIFF and Ogg Vorbis, libFLAC, and
// the renderer's own checks of lengths and chunks.
#include "AudioFiles.h"

#include <unistd.h>

namespace
{
    /** The file each input is written to, removed when the run ends. */
    struct InputFile
    {
        ~InputFile() { file.deleteFile(); }

        const juce::File file = juce::File (juce::File ("/dev/shm").isDirectory() ? "/dev/shm" : "/tmp")
                                    .getChildFile ("vaskel-fuzz-" + juce::String (getpid()) + ".audio");
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const InputFile input;
    input.file.replaceWithData (data, size);

    try
    {
        AudioFileReader reader (input.file);

        // No format gets more than 8,192 frames out of a byte (FLAC at most
        // 65,535 from a frame of 10, Vorbis at most 4,096 from a packet of
        // one): a length past that is one the checks should have refused, and
        // a read would make it up as silence.
        if (reader.getLength() > 8192 * static_cast<juce::int64> (size) + 65536)
            __builtin_trap();

        juce::AudioBuffer<float> chunk (reader.getNumChannels(), 4096);

        while (reader.read (chunk, chunk.getNumSamples()) > 0)
        {
        }

        reader.finish();
    }
    catch (const cli::Failure&)
    {
    }

    return 0;
}
