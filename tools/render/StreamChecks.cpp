#include "StreamChecks.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

juce::int64 mostFlacSamples (juce::int64 audioBytes) { return 65535 * (audioBytes / 10 + 1); }

bool startsFlacFrame (const juce::uint8* bytes) { return bytes[0] == 0xff && (bytes[1] & 0xfe) == 0xf8; }

//==============================================================================
std::optional<OggStream> inspectOgg (const juce::File& file)
{
    juce::FileInputStream in (file);
    char magic[4] {};

    if (! in.openedOk() || in.read (magic, 4) != 4 || std::memcmp (magic, "OggS", 4) != 0)
        return std::nullopt;

    in.setPosition (0);
    ogg_sync_state sync;
    ogg_stream_state stream {};
    vorbis_info info;
    vorbis_comment comment;
    ogg_sync_init (&sync);
    vorbis_info_init (&info);
    vorbis_comment_init (&comment);
    const juce::ScopeGuard cleared { [&]
                                     {
                                         ogg_stream_clear (&stream);
                                         vorbis_comment_clear (&comment);
                                         vorbis_info_clear (&info);
                                         ogg_sync_clear (&sync);
                                     } };

    OggStream ogg;
    const auto refused = [&ogg] (const juce::String& why)
    {
        ogg.problem = why;
        return ogg;
    };

    // The samples the packets decode to, counted from their block sizes as
    // the decoder counts them: each packet after the first gives a quarter
    // of its block and of the one before.
    int headers = 0;
    long previousBlock = 0;
    juce::int64 decoded = 0, lastPacket = 0, trimmedAtStart = -1, reached = 0;
    bool started = false, ended = false;
    ogg_page page {};

    for (;;)
    {
        const auto got = ogg_sync_pageout (&sync, &page);

        // Bytes skipped: a page that does not match its checksum, or no page.
        if (got < 0)
            return refused ("the input is damaged (a page does not match its checksum)");

        if (got == 0)
        {
            constexpr int chunk = 1 << 16;
            auto* buffer = ogg_sync_buffer (&sync, chunk);

            if (buffer == nullptr)
                throw std::bad_alloc();

            const auto bytes = in.read (buffer, chunk);

            if (bytes <= 0)
                break;

            ogg_sync_wrote (&sync, bytes);
            continue;
        }

        // One stream from one encoder: a second, chained or beside it, counts
        // its positions apart.
        if (! std::exchange (started, true))
        {
            if (ogg_stream_init (&stream, ogg_page_serialno (&page)) != 0)
                throw std::bad_alloc();
        }
        else if (ended || ogg_page_serialno (&page) != stream.serialno)
            return refused ("unsupported Ogg file (more than one stream)");

        ogg_stream_pagein (&stream, &page);
        ogg_packet packet;

        for (int out; (out = ogg_stream_packetout (&stream, &packet)) != 0;)
        {
            if (out < 0)
                return refused ("the input is damaged (a page is missing)");

            // Not Vorbis: for the decoder to turn down.
            if (headers < 3)
            {
                if (vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
                    return std::nullopt;

                ++headers;
                continue;
            }

            // The decoder skips a packet that is not audio.
            if (const auto block = vorbis_packet_blocksize (&info, &packet); block > 0)
            {
                lastPacket = previousBlock == 0 ? 0 : (previousBlock + block) / 4;
                decoded += lastPacket;
                previousBlock = block;
            }
        }

        ended = ogg_page_eos (&page) != 0;

        // A page on which no packet ends has no position (-1); one that goes
        // back leaves out what came between.
        if (const auto granule = static_cast<juce::int64> (ogg_page_granulepos (&page)); granule >= 0 && headers == 3)
        {
            if (granule < reached)
                return refused (reason::holdsMore);

            // The first position may start the stream late, by at most the
            // last packet's samples, unless it also ends it.
            if (trimmedAtStart < 0 && decoded > 0)
                trimmedAtStart = ended ? 0 : juce::jlimit (juce::int64 { 0 }, lastPacket, decoded - granule);

            reached = granule;
        }
    }

    // A page begun but not finished, or none marked as the last.
    if (sync.fill > sync.returned || ! ended || headers < 3)
        return refused (reason::truncated);

    // The last position may cut the end, by at most the last packet's
    // samples.
    ogg.statedLength = reached;
    ogg.mostSamples = decoded;
    ogg.leastSamples = decoded - juce::jmax (juce::int64 { 0 }, trimmedAtStart) - lastPacket;
    return ogg;
}
