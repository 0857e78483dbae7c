#include "AudioFiles.h"

#include "Chain.h"
#include "FlacReader.h"
#include "StreamChecks.h"
#include "UncompressedAudio.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    [[noreturn]] void fail (const juce::String& message) { throw cli::Failure (message); }

    juce::String named (const juce::File& file) { return ": " + file.getFullPathName(); }

    juce::String because (int error) { return error != 0 ? ": " + juce::String (std::strerror (error)) : juce::String(); }

    /** A rate as the shortest decimal that reads back as it: 44100, 44100.5,
        1706630980, 1e+300. */
    juce::String rateText (double rate)
    {
        char text[32];
        const auto end = std::to_chars (text, text + sizeof (text), rate).ptr;
        return juce::String (text, static_cast<size_t> (end - text));
    }

    /** Refuses a rate audio does not use (outside vaskel::chain's audio
        rates), naming it, the range and the file. */
    void checkSampleRate (double rate, const juce::File& file)
    {
        using namespace vaskel::chain;

        if (! isAudioRate (rate))
            fail ("unsupported sample rate " + rateText (rate) + " Hz (" + rateText (lowestSampleRate) + " to " + rateText (highestSampleRate) + " Hz)" + named (file));
    }

    /** The writes of a file's format writer, which owns and deletes its stream,
        passed to the pending file that outlives it. */
    class PendingStream final : public juce::OutputStream
    {
    public:
        explicit PendingStream (PendingFile& f)
            : pending (f)
        {
        }

        bool write (const void* data, size_t size) override { return pending.write (data, size); }
        bool setPosition (juce::int64 position) override { return pending.setPosition (position); }
        juce::int64 getPosition() override { return pending.getPosition(); }
        void flush() override {}

    private:
        PendingFile& pending;
    };

}

//==============================================================================
AudioFileReader::AudioFileReader (const juce::File& fileToRead)
    : file (fileToRead)
{
    if (! file.existsAsFile())
        fail ("no such input file" + named (file));

    // Checked before the decoder is asked, as it refuses many cut or damaged
    // Ogg files outright, and would say no more than that.
    const auto ogg = inspectOgg (file);

    if (ogg.has_value() && ogg->problem.isNotEmpty())
        fail (ogg->problem + named (file));

    if (auto decoder = FlacReader::open (file))
    {
        flac = decoder.get();
        reader = std::move (decoder);

        if (flac->problem().isNotEmpty())
            fail (flac->problem() + named (file));
    }
    else
    {
        // A WAV or AIFF file is shown to its reader as just its audio and the
        // chunk that describes it.
        auto view = viewUncompressedAudio (file);

        if (view.has_value() && view->problem.isNotEmpty())
            fail (view->problem + named (file));

        // The content, not the name, picks the reader, and only a file that
        // starts as its format does reaches one.
        std::unique_ptr<juce::InputStream> stream;
        juce::AudioFormatManager formats;

        if (view.has_value())
        {
            stream = std::move (view->stream);
            formats.registerFormat (new juce::WavAudioFormat(), false);
            formats.registerFormat (new juce::AiffAudioFormat(), false);
        }
        else if (ogg.has_value())
        {
            auto whole = std::make_unique<juce::FileInputStream> (file);

            if (! whole->openedOk())
                fail ("cannot read" + named (file) + ": " + whole->getStatus().getErrorMessage());

            stream = std::move (whole);
            formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
        }

        if (stream != nullptr)
            reader.reset (formats.createReaderFor (std::move (stream)));
    }

    if (reader == nullptr)
        fail ("not a WAV, AIFF, FLAC or Ogg Vorbis file this tool can read" + named (file));

    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail ("unsupported channel count " + juce::String (reader->numChannels) + " (mono or stereo only)" + named (file));

    if (reader->lengthInSamples < 0)
        fail ("unsupported " + reader->getFormatName() + named (file));

    // The rate sizes the tail and the effect's delay memory.
    checkSampleRate (reader->sampleRate, file);

    // A compressed file states its length, and its decoder makes up with
    // silence whatever its real end falls short of that, or leaves out what
    // goes past it. The framework keeps only the low 32 bits of an Ogg
    // stream's length, so the length the last page states is checked as well.
    if (ogg.has_value() && juce::jmax (reader->lengthInSamples, ogg->statedLength) > ogg->mostSamples)
        fail (reason::truncated + named (file));

    if (ogg.has_value() && juce::jmin (reader->lengthInSamples, ogg->statedLength) < ogg->leastSamples)
        fail (reason::holdsMore + named (file));
}

int AudioFileReader::read (juce::AudioBuffer<float>& audio, int frames)
{
    const auto n = static_cast<int> (juce::jmin<juce::int64> (frames, getLength() - position));

    if (n <= 0)
        return 0;

    // Read as the framework reads into a float buffer.
    const auto channels = getNumChannels();
    int* samples[2] {};

    for (int c = 0; c < channels; ++c)
        samples[c] = reinterpret_cast<int*> (audio.getWritePointer (c));

    if (! reader->read (samples, channels, position, n, false))
        fail ((flac != nullptr ? flac->problem() : juce::String ("cannot read the audio")) + named (file));

    if (! reader->usesFloatingPointData)
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::convertFixedToFloat (audio.getWritePointer (c), samples[c], 1.0f / static_cast<float> (0x7fffffff), n);

    position += n;
    return n;
}

void AudioFileReader::finish()
{
    // What FLAC's checksum of the whole, and its stated length, show only at
    // the end.
    if (flac == nullptr)
        return;

    flac->finish();

    if (flac->problem().isNotEmpty())
        fail (flac->problem() + named (file));
}

//==============================================================================
PendingFile::PendingFile (const juce::File& fileToWrite)
    : file (fileToWrite),
      temporary (file.getSiblingFile ("." + file.getFileName() + ".part"))
{
    // The temporary belongs to the render that holds its lock, which the
    // system drops when a process dies: one a killed render left is taken
    // over, one another render is writing is refused. Its holder may move or
    // remove it between our open and our lock, so it is opened again until
    // the name still leads to the file locked.
    for (;;)
    {
        descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);

        if (descriptor < 0)
            fail ("cannot write " + file.getFullPathName() + because (errno));

        if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
        {
            const auto reason = errno;
            ::close (std::exchange (descriptor, -1));

            if (reason == EWOULDBLOCK)
                fail ("another render is writing " + file.getFullPathName());

            fail ("cannot write " + file.getFullPathName() + because (reason));
        }

        if (holdsTemporary())
            break;

        ::close (std::exchange (descriptor, -1));
    }

    // A failure here fails the first write.
    if (::ftruncate (descriptor, 0) != 0)
        error = errno;
}

PendingFile::~PendingFile()
{
    if (descriptor >= 0)
    {
        if (holdsTemporary())
            ::unlink (temporary.getFullPathName().toRawUTF8());

        ::close (descriptor);
    }
}

bool PendingFile::holdsTemporary() const
{
    struct stat named = {}, held = {};
    return ::stat (temporary.getFullPathName().toRawUTF8(), &named) == 0 && ::fstat (descriptor, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

std::unique_ptr<juce::OutputStream> PendingFile::makeStream() { return std::make_unique<PendingStream> (*this); }

bool PendingFile::write (const void* data, size_t size)
{
    for (const auto* bytes = static_cast<const char*> (data); size > 0 && error == 0;)
    {
        const auto written = ::write (descriptor, bytes, size);

        if (written < 0)
            error = errno;
        else
        {
            bytes += written;
            size -= static_cast<size_t> (written);
            position += written;
        }
    }

    return error == 0;
}

bool PendingFile::setPosition (juce::int64 newPosition)
{
    if (error != 0)
        return false;

    if (::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) < 0)
    {
        error = errno;
        return false;
    }

    position = newPosition;
    return true;
}

void PendingFile::failed() const { fail ("writing " + file.getFullPathName() + " failed" + because (error)); }

void PendingFile::commit()
{
    // On the disk before it takes the file's name, so that a file in place is
    // always whole.
    if (error == 0 && ::fsync (descriptor) != 0)
        error = errno;

    if (error != 0)
        failed();

    // Moved while the lock is held, and only if the temporary is still this
    // render's own; a failure leaves it to the destructor.
    if (! holdsTemporary())
        fail ("cannot move the finished file to " + file.getFullPathName() + ": its temporary file was removed or replaced");

    if (std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        const auto reason = errno;
        fail ("cannot move the finished file to " + file.getFullPathName() + because (reason));
    }

    ::close (std::exchange (descriptor, -1));
}

//==============================================================================
AudioFileWriter::AudioFileWriter (const juce::File& fileToWrite, double sampleRate, int channels, int bits)
    : pending (fileToWrite)
{
    const auto flac = fileToWrite.hasFileExtension ("flac");
    std::unique_ptr<juce::AudioFormat> format;

    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const auto fileBits = flac && bits == 32 ? 24 : bits;
    auto stream = pending.makeStream();

    // FLAC at its usual compression level; WAV has no options.
    const auto quality = flac ? 5 : 0;
    writer.reset (format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), fileBits, {}, quality));

    if (writer == nullptr)
        fail ("cannot write a " + juce::String (fileBits) + "-bit " + format->getFormatName() + " at " + juce::String (sampleRate) + " Hz" + named (fileToWrite));

    stream.release(); // the writer owns it now
}

void AudioFileWriter::write (const juce::AudioBuffer<float>& audio, int frames)
{
    if (! writer->writeFromAudioSampleBuffer (audio, 0, frames))
        pending.failed();
}

void AudioFileWriter::commit()
{
    // A writer finishes its file (FLAC's last frames, the headers' lengths)
    // as it is deleted.
    writer.reset();
    pending.commit();
}

void writeCompleteFile (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write)
{
    PendingFile pending (file);

    if (! write (*pending.makeStream()))
        pending.failed();

    pending.commit();
}
