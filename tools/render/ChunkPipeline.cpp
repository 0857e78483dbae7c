/*
 * Runs three steps at once, reading and writing on threads of their own and processing on the
 * caller's, with chunk numbers passed round a ring of three queues: empty to the reader, filled to
 * the caller, processed to the writer, and back to empty. The numbers index buffers allocated
 * once, so a slow step holds the others back instead of letting memory grow. The end of the stream
 * travels by closing queues in turn; a failure in any step stops all of them at once.
 */
#include "ChunkPipeline.h"

#include "Threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
    /** Chunk numbers handed from one step to the next. */
    class Handoff final
    {
    public:
        void push (int chunk)
        {
            {
                const std::scoped_lock lock (mutex);
                waiting.push_back (chunk);
            }
            // One wake-up is enough, as each queue has a single thread taking from it.
            changed.notify_one();
        }

        /** The next chunk; none once the giver has closed and all are taken,
            or at once when the whole pipeline stops. */
        std::optional<int> pop()
        {
            std::unique_lock lock (mutex);
            changed.wait (lock, [this]
                          { return stopped || closed || ! waiting.empty(); });

            // Closed with chunks still waiting, the queue goes on giving them out; stopped, it
            // drops them.
            if (stopped || waiting.empty())
                return std::nullopt;

            const auto chunk = waiting.front();
            waiting.pop_front();
            return chunk;
        }

        void close() { set (closed); }
        void stop() { set (stopped); }

    private:
        void set (bool& flag)
        {
            {
                // Set under the lock, so that a thread about to wait cannot miss the change and
                // sleep on.
                const std::scoped_lock lock (mutex);
                flag = true;
            }
            changed.notify_all();
        }

        std::mutex mutex;
        std::condition_variable changed;
        std::deque<int> waiting;
        bool closed = false, stopped = false;
    };
}

void ChunkPipeline::run (int channels, int chunkFrames) const
{
    // Enough chunks for each step to have one in hand and one waiting.
    constexpr int chunkCount = 6;
    std::vector<juce::AudioBuffer<float>> chunks (chunkCount, juce::AudioBuffer<float> (channels, chunkFrames));
    // Needs no lock of its own: an entry, like its buffer, belongs to the step that holds the
    // chunk's number, and the queue's mutex orders one step's use before the next's.
    std::vector<int> frames (chunkCount, 0);
    Handoff empty, filled, processed;

    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto guarded = [&] (auto&& step)
    {
        try
        {
            step();
        }
        catch (...)
        {
            {
                const std::scoped_lock lock (failureMutex);

                // The first failure is kept; later ones are dropped.
                if (failure == nullptr)
                    failure = std::current_exception();
            }

            for (auto* handoff : { &empty, &filled, &processed })
                handoff->stop();
        }
    };

    for (int i = 0; i < chunkCount; ++i)
        empty.push (i);

    const auto readAll = [&]
    {
        guarded ([&]
                 {
                     while (const auto chunk = empty.pop())
                     {
                         const auto index = static_cast<size_t> (*chunk);
                         frames[index] = read (chunks[index]);

                         // With chunks of 48000 frames, a stream of 100000 comes as 48000, 48000,
                         // 4000 and then 0, which ends the loop. The chunk that came back empty is
                         // not passed on.
                         if (frames[index] == 0)
                             break;

                         filled.push (*chunk);
                     }

                     filled.close(); });
    };
    const auto writeAll = [&]
    {
        guarded ([&]
                 {
                     while (const auto chunk = processed.pop())
                     {
                         const auto index = static_cast<size_t> (*chunk);
                         write (chunks[index], frames[index]);
                         empty.push (*chunk);
                     } });
    };

    // A thread that cannot start (no memory for its stack) fails the run as
    // any step does, once the one already started has stopped.
    std::thread reader, writer;
    guarded ([&]
             {
                 reader = startThread (readAll);
                 writer = startThread (writeAll); });

    // Without a writer nothing would empty the processed queue, so the step is skipped; the failed
    // start has already stopped the queues, which lets the reader leave.
    if (writer.joinable())
    {
        guarded ([&]
                 {
                     while (const auto chunk = filled.pop())
                     {
                         const auto index = static_cast<size_t> (*chunk);
                         process (chunks[index], frames[index]);
                         processed.push (*chunk);
                     }

                     processed.close(); });
    }

    // Joined before the failure is thrown again, as both threads use this function's locals.
    for (auto* thread : { &reader, &writer })
        if (thread->joinable())
            thread->join();

    if (failure != nullptr)
        std::rethrow_exception (failure);
}
