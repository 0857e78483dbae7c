#include "FlacReader.h"

#include "StreamChecks.h"

namespace
{
    const juce::String damaged = "the input is truncated or damaged (its audio does not match its checksum)";
}

std::unique_ptr<FlacReader> FlacReader::open (const juce::File& file)
{
    // libFLAC would search any file for something that looks like a frame.
    char magic[4] {};

    if (juce::FileInputStream in (file); ! in.openedOk() || in.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0)
        return nullptr;

    std::unique_ptr<FlacReader> reader (new FlacReader (file));

    if (! reader->start())
        reader->fail (damaged);

    return reader;
}

FlacReader::FlacReader (const juce::File& f)
    : juce::AudioFormatReader (nullptr, juce::FlacAudioFormat().getFormatName()),
      file (f),
      decoder (FLAC__stream_decoder_new())
{
}

bool FlacReader::start()
{
    if (decoder == nullptr)
        throw std::bad_alloc();

    FLAC__stream_decoder_set_md5_checking (decoder.get(), true);

    const auto init = FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), written, metadata, failed, this);

    if (init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();

    // libFLAC sets aside the room a metadata block states: one that states
    // more than there is was damaged.
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || fault.isNotEmpty() || sampleRate <= 0)
        return false;

    // The frames' room set aside while nothing else is, not in a callback.
    frame.resize (numChannels);

    for (auto& samples : frame)
        samples.reserve (largestFrame);

    const auto stated = static_cast<juce::int64> (FLAC__stream_decoder_get_total_samples (decoder.get()));
    FLAC__uint64 audioStart = 0;

    if (! FLAC__stream_decoder_get_decode_position (decoder.get(), &audioStart))
        return false;

    if (stated > mostFlacSamples (file.getSize() - static_cast<juce::int64> (audioStart)))
        return fail (reason::truncated);

    if (stated > 0)
    {
        lengthInSamples = stated;
        return true;
    }

    // Measured by decoding it all; then from the start again, its checksum
    // begun anew.
    measuring = true;
    const auto whole = processed (FLAC__stream_decoder_process_until_end_of_stream (decoder.get())) && fault.isEmpty();
    measuring = false;
    lengthInSamples = measured;

    return whole && FLAC__stream_decoder_reset (decoder.get()) && processed (FLAC__stream_decoder_process_until_end_of_metadata (decoder.get())) && fault.isEmpty();
}

bool FlacReader::processed (bool result)
{
    // A callback cannot throw through the library: it stops it instead.
    if (outOfMemory || FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();

    return result;
}

bool FlacReader::fail (const juce::String& why)
{
    if (fault.isEmpty())
        fault = why;

    return false;
}

bool FlacReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples)
{
    // Read from start to end only.
    jassert (startSampleInFile == position);
    juce::ignoreUnused (startSampleInFile);

    while (numSamples > 0)
    {
        if (frameRead == frameSize && ! decodeFrame())
            return false;

        const auto n = juce::jmin (numSamples, frameSize - frameRead);

        for (int c = 0; c < juce::jmin (numDestChannels, static_cast<int> (numChannels)); ++c)
            if (destChannels[c] != nullptr)
                std::copy_n (frame[static_cast<size_t> (c)].data() + frameRead, n, destChannels[c] + startOffsetInDestBuffer);

        frameRead += n;
        position += n;
        startOffsetInDestBuffer += n;
        numSamples -= n;
    }

    return true;
}

bool FlacReader::decodeFrame()
{
    frameSize = frameRead = 0;

    // A call may only skip data in search of a frame; it reports that as an
    // error, which ends the read.
    while (frameSize == 0)
    {
        const auto decoded = processed (FLAC__stream_decoder_process_single (decoder.get()));

        if (fault.isNotEmpty())
            return false;

        if (frameSize > 0)
            break;

        if (FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
            return fail (reason::truncated);

        if (! decoded)
            return fail (damaged);
    }

    return true;
}

void FlacReader::finish()
{
    if (fault.isNotEmpty())
        return;

    // Whether a frame goes on after the stated length: libFLAC stops at it,
    // so what follows the last frame read is looked at.
    auto longer = frameRead < frameSize;
    FLAC__uint64 end = 0;

    if (! longer && FLAC__stream_decoder_get_decode_position (decoder.get(), &end))
    {
        juce::FileInputStream in (file);
        juce::uint8 next[2] {};
        longer = in.openedOk() && in.setPosition (static_cast<juce::int64> (end)) && in.read (next, 2) == 2 && startsFlacFrame (next);
    }

    // False when the samples decoded do not match the checksum the stream
    // holds.
    if (! FLAC__stream_decoder_finish (decoder.get()))
        fail (damaged);
    else if (longer)
        fail (reason::holdsMore);
}

//==============================================================================
FLAC__StreamDecoderWriteStatus FlacReader::written (const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const buffer[], void* client)
{
    auto& reader = *static_cast<FlacReader*> (client);
    const auto size = static_cast<int> (f->header.blocksize);

    if (f->header.channels != reader.numChannels || f->header.bits_per_sample != reader.bitsPerSample)
    {
        reader.fail (damaged);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    if (reader.measuring)
    {
        reader.measured += size;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    const auto shift = 32 - static_cast<int> (reader.bitsPerSample);

    for (size_t c = 0; c < reader.frame.size(); ++c)
    {
        auto& samples = reader.frame[c];

        try
        {
            samples.resize (static_cast<size_t> (size));
        }
        catch (const std::bad_alloc&)
        {
            reader.outOfMemory = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        for (int i = 0; i < size; ++i)
            samples[static_cast<size_t> (i)] = static_cast<int> (static_cast<juce::uint32> (buffer[c][i]) << shift);
    }

    reader.frameSize = size;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacReader::metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
{
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    auto& reader = *static_cast<FlacReader*> (client);
    const auto& info = block->data.stream_info;
    reader.sampleRate = info.sample_rate;
    reader.numChannels = info.channels;
    reader.bitsPerSample = info.bits_per_sample;
    reader.largestFrame = info.max_blocksize;
}

void FlacReader::failed (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    static_cast<FlacReader*> (client)->fail (damaged);
}
