// vaskel-render's failures on the way: interrupted renders, a full disk, a
// batch with a bad file, memory or threads running out; nothing left behind.
#include "RenderTest.h"

TEST_F (RenderTest, InterruptedRendersLeaveNothingBehind)
{
    // Long enough that the signal comes while the outputs are being written.
    constexpr double rate = 48000.0;
    const auto second = signal (2, static_cast<int> (rate));
    juce::WavAudioFormat wav;
    write (file ("long.wav"), second, rate, 16, wav, 10 * 60);
    write (file ("short.wav"), second, rate, 16);
    ASSERT_TRUE (file ("long.wav").copyFileTo (file ("long2.wav")));

    const auto path = [this] (const char* name)
    { return file (name).getFullPathName(); };
    const auto parts = [this]
    { return folder.findChildFiles (juce::File::findFiles, true, ".*.part"); };

    struct Case
    {
        juce::StringArray args;
        const char* outputs[2]; // complete when interrupted, then kept
        const char* message;
    };

    const Case cases[] = {
        { { path ("long.wav"), path ("out.wav") }, {}, "interrupted: 0 of 1 files written" },
        { { path ("short.wav"), path ("long.wav"), path ("long2.wav"), "--out-dir", path ("out"), "--jobs", "2" }, { "out/short.wav" }, "interrupted: 1 of 3 files written" },
    };

    for (const auto& c : cases)
    {
        for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        {
            SCOPED_TRACE (c.args.joinIntoString (" ") + ", signal " + juce::String (signal));
            file ("out").deleteRecursively();
            file ("out").createDirectory();
            file ("out.wav").deleteFile();

            juce::StringArray args { "--quiet" };
            args.addArray (c.args);
            ChildProgram tool (toolCommand (args));

            // Once what should be complete is, and an unfinished output has grown.
            const auto ready = [&]
            {
                for (const auto* output : c.outputs)
                    if (output != nullptr && ! file (output).existsAsFile())
                        return false;

                const auto unfinished = parts();
                return ! unfinished.isEmpty() && unfinished[0].getSize() > (1 << 20);
            };
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
            while (! ready() && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::Thread::sleep (2);

            const auto sent = juce::Time::getMillisecondCounterHiRes();
            ASSERT_TRUE (tool.signal (signal));
            const auto status = tool.waitForExit (std::chrono::seconds (10));
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - sent, 500.0);

            ASSERT_EQ (tool.endingSignal(), 0);
            EXPECT_EQ (status, 128 + signal);
            EXPECT_EQ (juce::String (tool.everything()).trim(), juce::String ("vaskel-render: ") + c.message);
            EXPECT_TRUE (parts().isEmpty()) << "no temporary file left";

            // What was complete stays, and nothing else is there.
            int complete = 0;
            for (const auto* output : c.outputs)
                if (output != nullptr)
                {
                    ++complete;
                    EXPECT_TRUE (file (output).existsAsFile()) << output;
                }
            EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") + (file ("out.wav").exists() ? 1 : 0), complete);
        }
    }
}

TEST_F (RenderTest, AFullDiskSaysSoAndLeavesNothing)
{
    // A file-size limit stands for a full disk: the write fails with the
    // system's reason in the same way, on any machine.
    write (file ("in.wav"), signal (2, 480000), 48000.0, 16);
    ChildProgram::Options fullDisk;
    fullDisk.fileSizeLimit = 128 * 1024;
    const auto result = runTool ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() }, fullDisk);

    EXPECT_EQ (result.status, 1);
    EXPECT_EQ (result.output.trim(), "vaskel-render: writing " + file ("out.wav").getFullPathName() + " failed: " + juce::String (std::strerror (EFBIG)));
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
}

TEST_F (RenderTest, RendersABatchAndReportsTheFileThatFails)
{
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    write (file ("a.wav"), signal (2, 40000), 48000.0, 16);
    write (file ("b.flac"), signal (1, 30000), 44100.0, 24, flac);
    write (file ("c.aiff"), signal (2, 50000), 48000.0, 24, aiff);
    juce::MemoryBlock whole;
    file ("b.flac").loadFileAsData (whole);
    std::memset (static_cast<char*> (whole.getData()) + whole.getSize() / 2, 0x55, 16);
    file ("bad.flac").replaceWithData (whole.getData(), whole.getSize());
    file ("out").createDirectory();

    const auto path = [this] (const char* name)
    { return file (name).getFullPathName(); };
    const auto result = runTool ({ path ("a.wav"), path ("bad.flac"), path ("b.flac"), path ("c.aiff"), "--out-dir", path ("out"), "--jobs", "2", "--mix", "0.7" });
    EXPECT_EQ (result.status, 1);
    EXPECT_EQ (result.output.trim(), "vaskel-render: the input is truncated or damaged (its audio does not match its checksum): " + path ("bad.flac"));

    // Each output as a single call writes it, under the input's name.
    for (const auto& [input, output] : { std::pair { "a.wav", "out/a.wav" }, std::pair { "b.flac", "out/b.flac" }, std::pair { "c.aiff", "out/c.wav" } })
    {
        SCOPED_TRACE (input);
        ASSERT_EQ (runTool ({ path (input), path ("single.") + file (output).getFileExtension().substring (1), "--mix", "0.7" }).status, 0);
        EXPECT_TRUE (file (output).hasIdenticalContentTo (file ("single" + file (output).getFileExtension())));
    }

    EXPECT_FALSE (file ("out/bad.flac").exists());
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_EQ (file ("out").findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";

    // Refused before anything starts: an output onto an input, two inputs onto
    // one output, a folder that is not there.
    struct Case
    {
        juce::StringArray args;
        int status;
        juce::String message;
    };

    file ("copy").createDirectory();
    file ("a.wav").copyFileTo (file ("copy/a.wav"));
    const Case cases[] = {
        { { path ("b.flac"), path ("copy/a.wav"), "--out-dir", path ("copy") }, 2, "the output would overwrite the input: " + path ("copy/a.wav") },
        { { path ("b.flac"), path ("a.wav"), path ("copy/a.wav"), "--out-dir", path ("out") }, 2, "two inputs would both be written to " + path ("out/a.wav") },
        { { path ("a.wav"), "--out-dir", path ("nowhere") }, 1, "the folder " + path ("nowhere") + " does not exist" },
    };

    file ("out").deleteRecursively();
    file ("out").createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto refused = runTool (c.args);
        EXPECT_EQ (refused.status, c.status);
        EXPECT_EQ (refused.output.trim(), "vaskel-render: " + c.message);
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
        EXPECT_FALSE (file ("copy/b.flac").exists());
    }
}

TEST_F (RenderTest, RunningOutOfMemoryOrThreadsFailsCleanly)
{
    // Under an address-space limit, allocations and thread stacks fail where
    // they fall: each run either completes, or says why in one line, exits 1
    // and leaves nothing, never aborting. One file, and a batch whose workers
    // fail on their own.
    write (file ("a.wav"), signal (2, 5 * 48000), 48000.0, 16);
    ASSERT_TRUE (file ("a.wav").copyFileTo (file ("b.wav")));
    file ("out").createDirectory();

    const auto path = [this] (const char* name)
    { return file (name).getFullPathName(); };
    const juce::StringArray single { path ("a.wav"), path ("out/one.wav") };
    const juce::StringArray batch { path ("a.wav"), path ("b.wav"), "--out-dir", path ("out"), "--jobs", "2" };
    int completed = 0, failed = 0;

    // With the usual 8 MB stacks the threads fail first; with small
    // ones the buffers' allocations do.
    for (const auto* stack : { "8192", "256" })
        for (int megabytes = 20; megabytes <= 80; megabytes += 5)
        {
            for (const auto* args : { &single, &batch })
            {
                SCOPED_TRACE (juce::String (megabytes) + " MB, stack " + stack + ": " + args->joinIntoString (" "));
                file ("out").deleteRecursively();
                file ("out").createDirectory();

                // The limits set by the shell, which then becomes the program.
                std::vector<std::string> command { "/bin/sh", "-c", "ulimit -s " + std::string (stack) + " && ulimit -v " + std::to_string (megabytes * 1024) + " && exec \"$0\" --quiet \"$@\"", VASKEL_RENDER_PATH };

                for (const auto& arg : *args)
                    command.push_back (arg.toStdString());

                ChildProgram tool (command);
                const auto status = tool.waitForExit (std::chrono::minutes (1));
                const auto lines = juce::StringArray::fromLines (juce::String (tool.everything()).trim());
                EXPECT_EQ (tool.endingSignal(), 0) << lines.joinIntoString ("\n");
                const auto outputs = file ("out").getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*");

                if (status == 0)
                {
                    ++completed;
                    EXPECT_EQ (lines.joinIntoString ("\n"), "");
                    EXPECT_EQ (outputs, args == &single ? 1 : 2);
                }
                else
                {
                    ++failed;
                    EXPECT_EQ (status, 1) << lines.joinIntoString ("\n");
                    EXPECT_FALSE (lines.joinIntoString ("").isEmpty());

                    for (const auto& line : lines)
                        EXPECT_TRUE (line == "vaskel-render: out of memory" || line.startsWith ("vaskel-render: cannot start a thread: ")) << line;

                    // A batch keeps what its other worker completed.
                    EXPECT_LT (outputs, args == &single ? 1 : 2);
                }

                EXPECT_EQ (file ("out").findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
            }
        }

    // The limits span both outcomes.
    EXPECT_GT (failed, 0);
    EXPECT_GT (completed, 0);
}
