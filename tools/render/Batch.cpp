/*
 * Renders a list of files on several threads that share one counter of the next file to take, so a
 * worker done with a short file goes straight on to another. An exception is caught around the one
 * file it came from, while a stop is a shared flag that ends the workers' loops. The calling
 * thread renders nothing itself: it starts the workers, redraws the progress line until the count
 * of working threads falls to zero, then ends the line and returns the totals.
 */
#include "Batch.h"

#include "AudioFiles.h"
#include "Threads.h"

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
    // Coarser as the time grows: 12.34 gives "12.3 s", 125 gives "2 min 5 s", and 3725 gives "1 h
    // 2 min", its seconds dropped.
    juce::String audioTime (double seconds)
    {
        const auto whole = static_cast<juce::int64> (seconds);

        if (whole < 60)
            return juce::String (seconds, 1) + " s";

        if (whole < 3600)
            return juce::String (whole / 60) + " min " + juce::String (whole % 60) + " s";

        return juce::String (whole / 3600) + " h " + juce::String (whole / 60 % 60) + " min";
    }

    /** The batch's one line on the terminal, and the failures printed above it. */
    class Report final
    {
    public:
        Report (bool shown, size_t fileCount)
            : show (shown),
              files (fileCount)
        {
        }

        void addAudio (double seconds)
        {
            // Whole microseconds, as a double cannot be added to atomically here.
            microseconds += static_cast<juce::int64> (seconds * 1.0e6);
        }

        void done() { ++finished; }

        // Clears the progress line before printing, so the message takes its place and the next
        // draw() puts the line back below. The lock keeps a message and a redraw from mixing.
        void failed (const juce::String& message)
        {
            ++failures;
            ++finished;
            const std::scoped_lock lock (printing);
            std::cerr << (show ? "\r\x1b[K" : "") << "vaskel-render: " << message << std::endl;
        }

        void draw()
        {
            if (! show)
                return;

            const auto seconds = static_cast<double> (microseconds.load()) / 1.0e6;
            // Wall-clock time since the report was made, over the audio of all workers together:
            // 600 s of audio in 20 s shows as 30.0x.
            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            juce::String line;
            line << finished.load() << "/" << static_cast<int> (files) << " files";

            if (failures > 0)
                line << " (" << failures.load() << " failed)";

            line << ", " << audioTime (seconds) << " of audio";

            if (elapsed > 0.0)
                line << ", " << juce::String (seconds / elapsed, 1) << "x real time";

            const std::scoped_lock lock (printing);
            std::cerr << "\r\x1b[K" << line << std::flush;
        }

        void end()
        {
            draw();

            if (show)
                std::cerr << std::endl;
        }

        // A render that was stopped counts as neither finished nor failed, so after a stop the two
        // counts can add up to less than the number of files.
        int writtenCount() const { return finished - failures; }
        int failedCount() const { return failures; }

    private:
        const bool show;
        const size_t files;
        const double started = juce::Time::getMillisecondCounterHiRes();
        std::atomic<juce::int64> microseconds { 0 };
        std::atomic<int> finished { 0 }, failures { 0 };
        std::mutex printing;
    };

    /** The batch's threads, joined however the batch ends: one still
        joinable as an exception passes would end the program. */
    class Workers final
    {
    public:
        /** Room for them all before any starts, so that keeping one that
            has started cannot fail. */
        explicit Workers (size_t count) { threads.reserve (count); }

        ~Workers()
        {
            for (auto& thread : threads)
                thread.join();
        }

        Workers (const Workers&) = delete;
        Workers& operator= (const Workers&) = delete;

        template <typename Function>
        void start (Function& function)
        {
            threads.push_back (startThread (function));
        }

        bool empty() const { return threads.empty(); }

    private:
        std::vector<std::thread> threads;
    };
}

BatchOutcome renderBatch (const RenderJob& job, const std::vector<RenderFiles>& files, const std::function<bool()>& shouldStop)
{
    Report report (! job.quiet && isatty (STDERR_FILENO), files.size());
    std::atomic<size_t> next { 0 };
    std::atomic<int> working { 0 };
    std::mutex waiting;
    std::condition_variable allDone;
    std::atomic<bool> stopped { false };

    const auto work = [&]
    {
        // The atomic increment gives an index to one worker alone. Each worker steps past the end
        // once as it leaves, which does no harm.
        for (auto i = next++; i < files.size() && ! stopped; i = next++)
        {
            if (shouldStop())
            {
                stopped = true;
                break;
            }

            try
            {
                renderFile (job, files[i], [&] (double seconds)
                            {
                    report.addAudio (seconds);

                    // An exception is the way out of the middle of renderFile; it is caught below,
                    // apart from real failures, so a stopped file is not reported as one.
                    if (shouldStop())
                        throw RenderStopped {}; });
                report.done();
            }
            catch (const RenderStopped&)
            {
                stopped = true;
            }
            catch (const std::exception& failure)
            {
                // A file's own failure, or one of the system's (memory, a
                // thread): either way that file alone.
                report.failed (cli::messageOf (failure));
            }
        }

        {
            // Lowered under the mutex the waiting thread tests it with, so the last worker cannot
            // finish between that test and the sleep and have its wake-up missed.
            const std::scoped_lock lock (waiting);
            --working;
        }
        allDone.notify_all();
    };

    const auto wanted = juce::jlimit (1, static_cast<int> (files.size()), job.jobs > 0 ? job.jobs : juce::SystemStats::getNumCpus());
    // Declared after everything the threads use, so that it is destroyed first and joins them
    // while all of that still exists.
    Workers workers (static_cast<size_t> (wanted));

    // As many workers as the system lets start: those that do share the files.
    try
    {
        for (int j = 0; j < wanted; ++j)
        {
            // Counted before the thread starts, as a quick worker could otherwise lower the count
            // first. A start that fails takes its own count back below.
            ++working;
            workers.start (work);
        }
    }
    catch (const std::exception&)
    {
        --working;

        if (workers.empty())
            throw;
    }

    {
        std::unique_lock lock (waiting);

        while (! allDone.wait_for (lock, std::chrono::milliseconds (250), [&]
                                   { return working == 0; }))
        {
            // Unlocked while drawing, so that a slow terminal does not hold up a worker that is
            // finishing.
            lock.unlock();
            report.draw();
            lock.lock();
        }
    }

    report.end();
    return { report.writtenCount(), report.failedCount(), stopped };
}
