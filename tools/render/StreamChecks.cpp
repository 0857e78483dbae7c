#include "StreamChecks.h"

namespace
{
    /** A cyclic redundancy check as FLAC and Ogg compute theirs: most
        significant bit first, starting from 0, nothing added at the end. */
    template <typename Word>
    class Crc final
    {
    public:
        explicit Crc (Word polynomial)
        {
            constexpr int top = 8 * sizeof (Word) - 1;

            for (unsigned i = 0; i < 256; ++i)
            {
                auto r = static_cast<Word> (i << (top - 7));

                for (int bit = 0; bit < 8; ++bit)
                    r = static_cast<Word> (((r >> top) & 1) != 0 ? (r << 1) ^ polynomial : r << 1);

                table[i] = r;
            }
        }

        Word over (const juce::uint8* data, size_t size) const
        {
            Word crc = 0;

            for (size_t i = 0; i < size; ++i)
                crc = static_cast<Word> ((crc << 8) ^ table[((crc >> (8 * sizeof (Word) - 8)) ^ data[i]) & 0xff]);

            return crc;
        }

    private:
        std::array<Word, 256> table {};
    };

    juce::uint32 bigEndian (const juce::uint8* bytes, int count)
    {
        juce::uint32 value = 0;

        for (int i = 0; i < count; ++i)
            value = (value << 8) | bytes[i];

        return value;
    }

    //==============================================================================
    /** The longest FLAC frame header: 4 fixed bytes, a 7-byte number, 2 bytes
        of block size, 2 of sample rate and its checksum. */
    constexpr size_t longestFrameHeader = 16;

    /** The sample after a FLAC frame whose header starts at frame (with
        available bytes from there, and readable zeros for the longest header
        past them), if the header is one: its fields valid, its own checksum
        right, and room after it for the frame's checksum. Frames of a fixed
        block size count frames, the others count samples. */
    std::optional<juce::int64> flacFrameEnd (const juce::uint8* frame, size_t available, juce::int64 fixedBlockSize)
    {
        if (frame[0] != 0xff || (frame[1] & 0xfe) != 0xf8)
            return std::nullopt;

        const auto variable = (frame[1] & 1) != 0;
        const auto blockCode = frame[2] >> 4, rateCode = frame[2] & 0x0f;

        if (blockCode == 0 || rateCode == 0x0f || (frame[3] >> 4) > 10 || ((frame[3] >> 1) & 7) == 3 || (frame[3] & 1) != 0)
            return std::nullopt;

        // The frame or sample number, coded as UTF-8 codes characters: the
        // leading ones of the first byte count the bytes.
        size_t i = 4;
        int length = 0;

        while (length < 8 && (frame[i] & (0x80 >> length)) != 0)
            ++length;

        if (length == 1 || length > (variable ? 7 : 6))
            return std::nullopt;

        juce::int64 number = length == 0 ? frame[i] : frame[i] & (0xff >> (length + 1));
        ++i;

        for (int b = 1; b < length; ++b, ++i)
        {
            if ((frame[i] & 0xc0) != 0x80)
                return std::nullopt;

            number = (number << 6) | (frame[i] & 0x3f);
        }

        juce::int64 blockSize = 0;

        if (blockCode == 1)
            blockSize = 192;
        else if (blockCode <= 5)
            blockSize = 576 << (blockCode - 2);
        else if (blockCode == 6)
            blockSize = frame[i++] + 1;
        else if (blockCode == 7)
        {
            blockSize = bigEndian (frame + i, 2) + 1;
            i += 2;
        }
        else
            blockSize = 256 << (blockCode - 8);

        if (rateCode == 12)
            i += 1;
        else if (rateCode == 13 || rateCode == 14)
            i += 2;

        static const Crc<juce::uint8> crc8 (0x07);

        if (i + 1 + 2 > available || crc8.over (frame, i) != frame[i])
            return std::nullopt;

        return (variable ? number : number * fixedBlockSize) + blockSize;
    }

    /** Where the frames of a FLAC stream end, from its last frame: the last
        header before the end of the file from which the frame's checksum,
        its last two bytes, covers the rest of the file. */
    std::optional<juce::int64> flacFramesEnd (juce::FileInputStream& stream, juce::int64 audioStart, juce::int64 fixedBlockSize)
    {
        // No frame of at most two channels of 65,535 samples of 32 bits
        // (33 in a side channel) is longer than this.
        constexpr juce::int64 longestFrame = 1 << 20;
        const auto fileSize = stream.getTotalLength();

        if (fileSize == audioStart)
            return juce::int64 { 0 };

        const auto windowStart = juce::jmax (audioStart, fileSize - longestFrame);
        const auto size = static_cast<size_t> (fileSize - windowStart);
        std::vector<juce::uint8> window (size + longestFrameHeader);

        if (size < 2 || ! stream.setPosition (windowStart) || stream.read (window.data(), static_cast<int> (size)) != static_cast<int> (size))
            return std::nullopt;

        static const Crc<juce::uint16> crc16 (0x8005);
        const auto stored = static_cast<juce::uint16> (bigEndian (window.data() + size - 2, 2));

        // A few sync codes with a right header checksum turn up by chance in
        // the last frame's data; a file full of them is damaged.
        int headersTried = 0;

        for (auto p = size - 2; p-- > 0 && headersTried < 64;)
        {
            const auto end = flacFrameEnd (window.data() + p, size - p, fixedBlockSize);

            if (! end.has_value())
                continue;

            ++headersTried;

            if (crc16.over (window.data() + p, size - 2 - p) == stored)
                return end;
        }

        return std::nullopt;
    }
}

std::optional<FlacStream> inspectFlac (const juce::File& file)
{
    juce::FileInputStream stream (file);
    std::array<juce::uint8, 4 + 4 + 34> head {};

    // "fLaC", then the stream information first: a 4-byte block header and
    // 34 bytes.
    if (! stream.openedOk() || stream.read (head.data(), static_cast<int> (head.size())) != static_cast<int> (head.size()) || std::memcmp (head.data(), "fLaC", 4) != 0 || (head[4] & 0x7f) != 0)
        return std::nullopt;

    const auto* info = head.data() + 8;
    FlacStream flac;
    flac.statedLength = (static_cast<juce::int64> (info[13] & 0x0f) << 32) | bigEndian (info + 14, 4);

    if (std::any_of (info + 18, info + 34, [] (juce::uint8 b)
                     { return b != 0; }))
    {
        flac.checksum.emplace();
        std::copy (info + 18, info + 34, flac.checksum->begin());
    }

    // The frames follow the last metadata block.
    auto blockHeader = head.data() + 4;
    juce::int64 position = 4;

    for (;;)
    {
        position += 4 + bigEndian (blockHeader + 1, 3);

        if ((blockHeader[0] & 0x80) != 0)
            break;

        if (! stream.setPosition (position) || stream.read (head.data(), 4) != 4)
            return flac;

        blockHeader = head.data();
    }

    if (position > stream.getTotalLength())
        return flac;

    // No frame is shorter than 10 bytes or holds more than 65,535 samples: a
    // last frame numbered past that is damaged, however right its checksums.
    const auto end = flacFramesEnd (stream, position, bigEndian (info + 2, 2));

    if (end.has_value() && *end <= 65535 * ((stream.getTotalLength() - position) / 10 + 1))
        flac.framesEnd = end;

    return flac;
}

//==============================================================================
std::optional<OggStream> inspectOgg (const juce::File& file)
{
    juce::FileInputStream source (file);
    juce::BufferedInputStream stream (source, 1 << 16);
    constexpr int fixedHeader = 27;
    std::vector<juce::uint8> page (fixedHeader + 255 + 255 * 255);

    if (! source.openedOk() || stream.read (page.data(), 4) != 4 || std::memcmp (page.data(), "OggS", 4) != 0)
        return std::nullopt;

    stream.setPosition (0);
    static const Crc<juce::uint32> crc32 (0x04c11db7);
    OggStream ogg;
    const auto ended = [&ogg] (OggStream::Pages pages)
    {
        ogg.pages = pages;
        return ogg;
    };

    // The largest block a Vorbis stream may use, until its identification
    // header says which it uses; a packet adds at most half a block.
    juce::int64 largestBlock = 8192, reached = 0, packets = 0;
    bool first = true, markedEnd = false;

    while (! stream.isExhausted())
    {
        if (stream.read (page.data(), fixedHeader) != fixedHeader)
            return ended (OggStream::Pages::cutShort);

        if (std::memcmp (page.data(), "OggS", 4) != 0)
            return ended (OggStream::Pages::damaged);

        const auto segments = static_cast<int> (page[26]);

        if (stream.read (page.data() + fixedHeader, segments) != segments)
            return ended (OggStream::Pages::cutShort);

        auto body = 0, packetsEnding = 0;

        for (int s = 0; s < segments; ++s)
        {
            const auto lacing = page[static_cast<size_t> (fixedHeader + s)];
            body += lacing;
            packetsEnding += lacing < 255 ? 1 : 0;
        }

        auto* const bodyStart = page.data() + fixedHeader + segments;

        if (stream.read (bodyStart, body) != body)
            return ended (OggStream::Pages::cutShort);

        // The checksum covers the page with its own four bytes read as zero.
        const auto stored = juce::ByteOrder::littleEndianInt (page.data() + 22);
        std::fill (page.begin() + 22, page.begin() + 26, juce::uint8 { 0 });

        if (crc32.over (page.data(), static_cast<size_t> (fixedHeader + segments + body)) != stored)
            return ended (OggStream::Pages::damaged);

        if (first && body > 28 && bodyStart[0] == 1 && std::memcmp (bodyStart + 1, "vorbis", 6) == 0)
            largestBlock = juce::int64 { 1 } << (bodyStart[28] >> 4);

        // Positions can be damaged as consistently as the last one: the
        // packets alone bound the whole too.
        first = false;
        packets += packetsEnding;
        ogg.mostSamples = juce::jmin (reached + packetsEnding * largestBlock / 2, packets * largestBlock / 2);

        // A page on which no packet ends has no position (all ones).
        if (const auto granule = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (page.data() + 6)); granule >= 0)
            reached = granule;

        ogg.statedLength = reached;

        markedEnd = (page[5] & 0x04) != 0;
    }

    return ended (markedEnd ? OggStream::Pages::whole : OggStream::Pages::cutShort);
}

//==============================================================================
bool chunksFitInFile (const juce::File& file)
{
    juce::FileInputStream stream (file);
    char header[12] {};

    if (! stream.openedOk() || stream.read (header, 12) != 12)
        return true;

    const auto kind = juce::String (header, 4);
    const auto bigEndian = kind == "FORM" || kind == "RIFX";

    if (kind != "RIFF" && kind != "RIFX" && kind != "RF64" && kind != "FORM")
        return true;

    const auto total = stream.getTotalLength();

    for (juce::int64 position = 12; position + 8 <= total;)
    {
        juce::uint8 chunk[8] {};
        stream.setPosition (position);

        if (stream.read (chunk, 8) != 8)
            return false;

        const auto size = static_cast<juce::int64> (bigEndian ? juce::ByteOrder::bigEndianInt (chunk + 4) : juce::ByteOrder::littleEndianInt (chunk + 4));

        // RF64 gives the real sizes of its large chunks in its ds64 chunk.
        if (kind == "RF64" && size == 0xffffffff)
            return true;

        if (position + 8 + size > total)
            return false;

        // An AIFF file's markers and comments are read for as many as their
        // chunk counts, each at least 8 bytes, whatever the chunk's size.
        if (bigEndian && (std::memcmp (chunk, "MARK", 4) == 0 || std::memcmp (chunk, "COMT", 4) == 0))
        {
            juce::uint8 count[2] {};

            if (size < 2 || stream.read (count, 2) != 2 || 2 + 8 * static_cast<juce::int64> (juce::ByteOrder::bigEndianShort (count)) > size)
                return false;
        }

        // Chunks start on even bytes.
        position += 8 + size + (size & 1);
    }

    return true;
}
