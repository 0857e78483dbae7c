// Renders that share an output: one writer at a time, and a file in place is
// always one whole render.
#include "AudioFiles.h"
#include "support/Blocks.h"
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>

namespace sharedOutputs
{
    class OutputTest : public ::testing::Test
    {
    protected:
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        /** A 16-bit stereo WAV of the test signal, different for each seed. */
        juce::File writeInput (const juce::String& name, int frames, unsigned seed) const
        {
            const auto f = file (name);
            f.getParentDirectory().createDirectory();
            auto stream = std::make_unique<juce::FileOutputStream> (f);
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (makeSignalBuffer (frames, seed), 0, frames);
            return f;
        }

        static juce::MemoryBlock contentOf (const juce::File& f)
        {
            juce::MemoryBlock bytes;
            f.loadFileAsData (bytes);
            return bytes;
        }

        static std::vector<std::string> command (const juce::StringArray& args)
        {
            std::vector<std::string> result { VASKEL_RENDER_PATH, "--quiet", "--bits", "16" };

            for (const auto& arg : args)
                result.push_back (arg.toStdString());

            return result;
        }

        /** The file as one render alone writes it. */
        juce::MemoryBlock renderedAlone (const juce::File& input, const juce::String& extension) const
        {
            const auto output = file ("alone" + extension);
            ChildProgram tool (command ({ input.getFullPathName(), output.getFullPathName() }));
            EXPECT_EQ (tool.waitForExit (std::chrono::minutes (1)), 0) << tool.everything();
            const auto bytes = contentOf (output);
            output.deleteFile();
            return bytes;
        }

        /** A render refused because another holds its output says so in one
            line that names the output. */
        static void expectRefused (ChildProgram& tool, int status, const juce::File& output)
        {
            EXPECT_EQ (status, 1) << tool.everything();
            EXPECT_EQ (juce::String (tool.everything()).trim(), "vaskel-render: another render is writing " + output.getFullPathName());
        }

        /** The hidden temporaries left anywhere in the folder. */
        int temporariesLeft() const { return folder.findChildFiles (juce::File::findFiles, true, "*.part").size(); }

        TempFolder temp;
        const juce::File folder { temp.path.string() };
    };
}

using sharedOutputs::OutputTest;

//==============================================================================
TEST_F (OutputTest, TwoRendersOfOneOutputLeaveOneWholeRender)
{
    // Two processes started together on one output, each with its own input:
    // one may be refused, but whichever exit 0, the file in place is
    // byte for byte one of them rendered alone.
    const juce::File inputs[] { writeInput ("a.wav", 96000, 1), writeInput ("b.wav", 96000, 2) };

    for (const auto* extension : { ".wav", ".flac" })
    {
        const juce::MemoryBlock alone[] { renderedAlone (inputs[0], extension), renderedAlone (inputs[1], extension) };
        const auto output = file (juce::String ("out") + extension);
        int refused = 0;

        for (int pair = 0; pair < 20; ++pair)
        {
            SCOPED_TRACE (juce::String (extension) + " pair " + juce::String (pair));
            output.deleteFile();
            ChildProgram first (command ({ inputs[0].getFullPathName(), output.getFullPathName() }));
            ChildProgram second (command ({ inputs[1].getFullPathName(), output.getFullPathName() }));
            ChildProgram* const tools[] { &first, &second };
            int statuses[2] {};
            std::vector<int> succeeded;

            for (int i = 0; i < 2; ++i)
            {
                statuses[i] = tools[i]->waitForExit (std::chrono::minutes (1));

                if (statuses[i] == 0)
                    succeeded.push_back (i);
                else
                    expectRefused (*tools[i], statuses[i], output);
            }

            ASSERT_FALSE (succeeded.empty());
            refused += 2 - static_cast<int> (succeeded.size());
            const auto content = contentOf (output);
            EXPECT_TRUE (std::any_of (succeeded.begin(), succeeded.end(), [&] (int i)
                                      { return content == alone[i]; }))
                << "the output is no whole render of a process that succeeded";
            EXPECT_EQ (temporariesLeft(), 0);
        }

        // Started together, the two must have met at least once, or this
        // shows nothing.
        EXPECT_GT (refused, 0) << extension;
    }
}

TEST_F (OutputTest, ARenderKilledMidWriteLeavesItsTemporaryToTheNext)
{
    // A long render is killed while it writes. Another render of the same
    // output either starts as it is killed, and takes its temporary over
    // (or is refused if the system has not yet dropped the dead one's lock),
    // or runs to its end while the first is paused mid-write, which then
    // writes on before it is killed. Whichever exits 0 leaves its whole
    // render; a render started after both takes over what is left.
    const auto longInput = writeInput ("long.wav", 48000 * 120, 3);
    const auto shortInput = writeInput ("short.wav", 48000, 4);

    for (const auto* extension : { ".wav", ".flac" })
    {
        const auto alone = renderedAlone (shortInput, extension);
        const auto output = file (juce::String ("out") + extension);
        const auto temporary = file (juce::String (".out") + extension + ".part");
        const auto renderShort = [&]
        { return std::make_unique<ChildProgram> (command ({ shortInput.getFullPathName(), output.getFullPathName() })); };

        for (int round = 0; round < 5; ++round)
        {
            const auto meanwhile = round % 2 == 1;
            SCOPED_TRACE (juce::String (extension) + (meanwhile ? " meanwhile" : " as it dies") + ", round " + juce::String (round));
            output.deleteFile();
            ChildProgram killed (command ({ longInput.getFullPathName(), output.getFullPathName() }));

            // Mid-write: audio in the temporary, well short of the whole.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);

            while (temporary.getSize() < 1 << 20 && std::chrono::steady_clock::now() < end)
                usleep (1000);

            ASSERT_GE (temporary.getSize(), 1 << 20);
            std::unique_ptr<ChildProgram> other;
            int status = -1;

            if (meanwhile)
            {
                ASSERT_TRUE (killed.signal (SIGSTOP));
                other = renderShort();
                status = other->waitForExit (std::chrono::minutes (1));
                ASSERT_TRUE (killed.signal (SIGCONT));
                usleep (50000);
            }

            ASSERT_TRUE (killed.signal (SIGKILL));

            if (! meanwhile)
            {
                other = renderShort();
                status = other->waitForExit (std::chrono::minutes (1));
            }

            EXPECT_EQ (killed.waitForExit (std::chrono::minutes (1)), -1);
            EXPECT_EQ (killed.endingSignal(), SIGKILL) << "finished before it was killed";

            if (status == 0)
            {
                EXPECT_EQ (contentOf (output), alone);
            }
            else
            {
                expectRefused (*other, status, output);
            }

            const auto next = renderShort();
            EXPECT_EQ (next->waitForExit (std::chrono::minutes (1)), 0) << next->everything();
            EXPECT_EQ (contentOf (output), alone);
            EXPECT_EQ (temporariesLeft(), 0);
        }
    }
}

TEST_F (OutputTest, TwoBatchesIntoOneFolderLeaveWholeRenders)
{
    // Two batches of same-named inputs into one folder at once: each output
    // is one whole render of one of its two inputs, and each file a batch
    // was refused is named.
    const juce::StringArray names { "x", "y", "z" };
    juce::StringArray batches[2];
    std::map<juce::String, std::vector<juce::MemoryBlock>> alone;

    for (unsigned b = 0; b < 2; ++b)
        for (const auto& name : names)
        {
            const auto input = writeInput ("in" + juce::String (b) + "/" + name + ".wav", 48000, 10 * b + static_cast<unsigned> (names.indexOf (name)));
            batches[b].add (input.getFullPathName());
            alone[name].push_back (renderedAlone (input, ".wav"));
        }

    const auto out = file ("out");
    int refused = 0;

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        out.deleteRecursively();
        out.createDirectory();
        std::optional<ChildProgram> tools[2];

        for (int b = 0; b < 2; ++b)
        {
            auto args = batches[b];
            args.addArray ({ "--out-dir", out.getFullPathName(), "--jobs", "2" });
            tools[b].emplace (command (args));
        }

        for (auto& tool : tools)
        {
            const auto status = tool->waitForExit (std::chrono::minutes (1));
            const auto lines = juce::StringArray::fromLines (juce::String (tool->everything()).trim());
            EXPECT_EQ (status, lines[0].isEmpty() ? 0 : 1) << tool->everything();

            for (const auto& line : lines)
                if (line.isNotEmpty())
                {
                    ++refused;
                    EXPECT_TRUE (line.startsWith ("vaskel-render: another render is writing " + out.getFullPathName())) << line;
                }
        }

        for (const auto& name : names)
        {
            const auto content = contentOf (out.getChildFile (name + ".wav"));
            EXPECT_TRUE (content == alone[name][0] || content == alone[name][1]) << name;
        }

        EXPECT_EQ (temporariesLeft(), 0);
    }

    EXPECT_GT (refused, 0);
}

TEST_F (OutputTest, OneProcessHoldsAnOutputOnce)
{
    // Two writers of one file in one process, as two threads of a Python
    // program may be: the second is refused without touching the first's
    // temporary, and once the first is done the file is free again.
    const auto output = file ("out.wav");

    {
        PendingFile first (output);
        ASSERT_TRUE (first.write ("first", 5));

        try
        {
            PendingFile second (output);
            FAIL() << "a second writer of one file was let in";
        }
        catch (const cli::Failure& failure)
        {
            EXPECT_EQ (juce::String (failure.what()), "another render is writing " + output.getFullPathName());
        }

        first.commit();
    }

    EXPECT_EQ (output.loadFileAsString(), "first");
    writeCompleteFile (output, [] (juce::OutputStream& stream)
                       { return stream.write ("second", 6); });
    EXPECT_EQ (output.loadFileAsString(), "second");
    EXPECT_EQ (temporariesLeft(), 0);
}

TEST_F (OutputTest, ATemporaryNoLongerItsOwnIsNeverMovedIntoPlace)
{
    // The first writer's temporary is removed under it, and a second writer
    // makes a new one by that name: the first fails naming the file, and
    // neither moves nor removes the second's.
    const auto output = file ("out.wav");
    const auto temporary = file (".out.wav.part");
    std::optional<PendingFile> first (std::in_place, output);
    ASSERT_TRUE (temporary.deleteFile());
    PendingFile second (output);
    ASSERT_TRUE (second.write ("second", 6));

    try
    {
        first->commit();
        FAIL() << "a temporary no longer its own was moved into place";
    }
    catch (const cli::Failure& failure)
    {
        EXPECT_EQ (juce::String (failure.what()), "cannot move the finished file to " + output.getFullPathName() + ": its temporary file was removed or replaced");
    }

    first.reset();
    EXPECT_FALSE (output.exists());
    second.commit();
    EXPECT_EQ (output.loadFileAsString(), "second");
    EXPECT_EQ (temporariesLeft(), 0);
}
