#include "UncompressedAudio.h"

namespace
{
    /** A header held in memory, then a stretch of a file. */
    class SplicedStream final : public juce::InputStream
    {
    public:
        SplicedStream (std::vector<juce::uint8> headerBytes, const juce::File& file, juce::int64 start, juce::int64 length)
            : header (std::move (headerBytes)),
              source (file),
              audioStart (start),
              audioLength (length)
        {
        }

        juce::int64 getTotalLength() override { return static_cast<juce::int64> (header.size()) + audioLength; }
        bool isExhausted() override { return position >= getTotalLength(); }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit (juce::int64 { 0 }, getTotalLength(), newPosition);
            return true;
        }

        int read (void* destination, int bytes) override
        {
            auto* out = static_cast<char*> (destination);
            const auto headerSize = static_cast<juce::int64> (header.size());
            auto done = 0;

            if (position < headerSize)
            {
                done = static_cast<int> (juce::jmin<juce::int64> (bytes, headerSize - position));
                std::memcpy (out, header.data() + position, static_cast<size_t> (done));
                position += done;
            }

            const auto wanted = static_cast<int> (juce::jmin<juce::int64> (bytes - done, getTotalLength() - position));

            if (wanted > 0 && source.setPosition (audioStart + position - headerSize))
            {
                const auto got = juce::jmax (0, source.read (out + done, wanted));
                position += got;
                done += got;
            }

            return done;
        }

    private:
        std::vector<juce::uint8> header;
        juce::FileInputStream source;
        juce::int64 audioStart, audioLength, position = 0;
    };

    /** A file read a block at a time, as the chunk walk reads a few bytes at
        each of many places, mostly close together. (Its memory comes from
        the standard library, which throws when there is none.) */
    class BlockReader final
    {
    public:
        explicit BlockReader (const juce::File& file)
            : in (file)
        {
        }

        bool openedOk() const { return in.openedOk(); }
        juce::int64 size() { return in.getTotalLength(); }

        /** False where the file ends before the bytes. */
        bool read (juce::int64 position, void* destination, size_t count)
        {
            const auto end = position + static_cast<juce::int64> (count);

            if (position < start || end > start + filled)
            {
                start = position;
                filled = in.setPosition (position) ? juce::jmax (0, in.read (block.data(), static_cast<int> (block.size()))) : 0;
            }

            if (end > start + filled)
                return false;

            std::memcpy (destination, block.data() + (position - start), count);
            return true;
        }

    private:
        juce::FileInputStream in;
        std::vector<juce::uint8> block = std::vector<juce::uint8> (1 << 16);
        juce::int64 start = 0, filled = 0;
    };

    /** Numbers and chunk headers in a file's byte order. */
    struct Chunks
    {
        bool bigEndian;

        juce::uint32 word (const juce::uint8* b) const { return bigEndian ? juce::ByteOrder::bigEndianInt (b) : juce::ByteOrder::littleEndianInt (b); }
        juce::uint16 half (const juce::uint8* b) const { return bigEndian ? juce::ByteOrder::bigEndianShort (b) : juce::ByteOrder::littleEndianShort (b); }

        void number (std::vector<juce::uint8>& out, juce::uint64 value, int bytes) const
        {
            for (int b = 0; b < bytes; ++b)
                out.push_back (static_cast<juce::uint8> (value >> (8 * (bigEndian ? bytes - 1 - b : b))));
        }

        void chunk (std::vector<juce::uint8>& out, const char* id, juce::uint64 size) const
        {
            out.insert (out.end(), id, id + 4);
            number (out, size, 4);
        }
    };

    bool oneOf (int value, std::initializer_list<int> values) { return std::find (values.begin(), values.end(), value) != values.end(); }

    bool named (const juce::uint8* id, const char* name) { return std::memcmp (id, name, 4) == 0; }
}

std::optional<UncompressedAudio> viewUncompressedAudio (const juce::File& file)
{
    BlockReader in (file);
    juce::uint8 head[12] {};

    if (! in.openedOk() || ! in.read (0, head, 12))
        return std::nullopt;

    const auto rf64 = named (head, "RF64");
    const auto aiff = named (head, "FORM") && (named (head + 8, "AIFF") || named (head + 8, "AIFC"));

    if (! aiff && ! ((named (head, "RIFF") || rf64) && named (head + 8, "WAVE")))
        return std::nullopt;

    const Chunks chunks { aiff };
    const auto* const formatId = aiff ? "COMM" : "fmt ";
    const auto* const audioId = aiff ? "SSND" : "data";
    const auto formatName = juce::String (formatId).trimEnd(), audioName = juce::String (audioId);
    UncompressedAudio view;
    const auto refused = [&view] (const juce::String& why)
    {
        view.problem = why;
        return std::move (view);
    };

    const auto fileSize = in.size();
    auto end = rf64 ? fileSize : juce::jmin (fileSize, 8 + static_cast<juce::int64> (chunks.word (head + 4)));
    juce::int64 rf64DataSize = 0, audioStart = 0, audioSize = -1;
    std::vector<juce::uint8> format;

    for (juce::int64 position = 12; position + 8 <= end;)
    {
        juce::uint8 chunk[16] {};

        if (! in.read (position, chunk, 8))
            return refused (reason::truncated);

        auto size = static_cast<juce::int64> (chunks.word (chunk + 4));
        const auto audio = named (chunk, audioId);

        // RF64 gives the real sizes of the file and its audio in its first
        // chunk.
        if (rf64 && audio && rf64DataSize > 0)
            size = rf64DataSize;

        // A chunk that runs past the file is the end of a cut file, or a
        // damaged one after the audio, which is not read.
        if (position + 8 + size > fileSize)
        {
            if (! format.empty() && audioSize >= 0)
                break;

            return refused (reason::truncated);
        }

        if (rf64 && position == 12 && named (chunk, "ds64") && size >= 16 && in.read (position + 8, chunk, 16))
        {
            end = juce::jmin (fileSize, 8 + static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (chunk)));
            rf64DataSize = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (chunk + 8));
        }
        else if (named (chunk, formatId))
        {
            if (! format.empty())
                return refused ("the input is damaged (two " + formatName + " chunks)");

            // As much as the reader reads: an AIFC file's compression type,
            // a WAV file's extensible format.
            format.resize (static_cast<size_t> (juce::jmin<juce::int64> (size, aiff ? 22 : 40)));

            if (format.size() < (aiff ? 18u : 16u) || ! in.read (position + 8, format.data(), format.size()))
                return refused ("the input is damaged (its " + formatName + " chunk is too short)");
        }
        else if (audio)
        {
            if (audioSize >= 0)
                return refused ("the input is damaged (two " + audioName + " chunks)");

            audioStart = position + 8;
            audioSize = size;

            // AIFF's audio starts after an offset of its own.
            if (aiff)
            {
                if (size < 8 || ! in.read (position + 8, chunk, 8) || chunks.word (chunk) > size - 8)
                    return refused ("the input is damaged (its SSND chunk is out of bounds)");

                audioStart += 8 + chunks.word (chunk);
                audioSize -= 8 + chunks.word (chunk);
            }
        }

        // Chunks start on even bytes.
        position += 8 + size + (size & 1);
    }

    if (format.empty() || audioSize < 0)
        return view;

    // Channels, sample size and rate where the two formats keep them.
    const auto channels = chunks.half (format.data() + (aiff ? 0 : 2));
    const auto bits = chunks.half (format.data() + (aiff ? 6 : 14));
    const auto tag = aiff ? 1 : chunks.half (format.data());

    // Encodings other than PCM and floats are for the framework to turn down.
    if (! oneOf (tag, { 1, 3, 0xfffe }))
        return view;

    if (channels == 0 || (! aiff && chunks.word (format.data() + 4) == 0))
        return refused ("the input is damaged (its " + formatName + " chunk is out of reason)");

    // Samples the framework reads: whole bytes of PCM, or 32-bit floats.
    if (! oneOf (bits, { 8, 16, 24, 32 }) || (tag == 3 && bits != 32))
        return refused ("unsupported " + juce::String (bits) + "-bit samples");

    // An AIFF file states its frames apart from its audio.
    const auto bytesPerFrame = static_cast<juce::int64> (channels) * bits / 8;

    if (aiff && static_cast<juce::int64> (chunks.word (format.data() + 2)) * bytesPerFrame > audioSize)
        return refused (reason::truncated);

    // The file again, with just these two chunks: WAV in its 64-bit form, so
    // that one layout holds any size.
    std::vector<juce::uint8> header;
    const auto pad = format.size() & 1;

    if (aiff)
    {
        chunks.chunk (header, "FORM", 4 + 8 + format.size() + pad + 16 + static_cast<juce::uint64> (audioSize));
        header.insert (header.end(), head + 8, head + 12);
        chunks.chunk (header, "COMM", format.size());
        header.insert (header.end(), format.begin(), format.end());
        header.resize (header.size() + pad);
        chunks.chunk (header, "SSND", 8 + static_cast<juce::uint64> (audioSize));
        header.resize (header.size() + 8);
    }
    else
    {
        const auto headerSize = 12 + 36 + 8 + format.size() + pad + 8;
        chunks.chunk (header, "RF64", 0xffffffff);
        header.insert (header.end(), head + 8, head + 12);
        chunks.chunk (header, "ds64", 28);
        chunks.number (header, headerSize - 8 + static_cast<juce::uint64> (audioSize), 8);
        chunks.number (header, static_cast<juce::uint64> (audioSize), 8);
        header.resize (header.size() + 12);
        chunks.chunk (header, "fmt ", format.size());
        header.insert (header.end(), format.begin(), format.end());
        header.resize (header.size() + pad);
        chunks.chunk (header, "data", 0xffffffff);
    }

    view.stream = std::make_unique<SplicedStream> (std::move (header), file, audioStart, audioSize);
    return view;
}
