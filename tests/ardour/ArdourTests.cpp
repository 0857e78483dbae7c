// Vaskel in Ardour, the workstation most Linux musicians use: headless
// sessions (ardour7-lua, the dummy audio backend) render a signal through the
// VST3 and through the LV2 and export it, and each export equals the reference
// chain bit for bit once aligned to the silence Ardour ran through the plug-in
// before the take.
#include "Product.h"
#include "support/Alignment.h"
#include "support/ChildProgram.h"
#include "support/FloatWav.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace
{
    using namespace std::chrono_literals;

    constexpr double rate = 48000.0;
    constexpr long signalFrames = 96000; // two seconds, as test-signal.lua makes it
    constexpr long exportFrames = 144000;
    constexpr long cycle = 1024; // frames per cycle of the dummy backend, as render.lua sets it

    /** test-signal.lua's sample n of channel c: a square wave and noise, every
        value a multiple of 2^-17 and so exact in a 32-bit float. */
    float ardourSignal (long n, int c)
    {
        if (n >= signalFrames)
            return 0.0f;

        auto state = (static_cast<std::uint64_t> (n) * 2654435761u + static_cast<std::uint64_t> (c) * 40503u + 12345u) % 4294967296u;
        state = (state * 1664525u + 1013904223u) % 4294967296u;
        const auto noise = (static_cast<double> ((state >> 12) % 32768) - 16384.0) / 131072.0;
        const auto square = (n / (100 + 37 * c)) % 2 == 0 ? 0.25 : -0.25;
        return static_cast<float> (square + noise);
    }

    /** A home for Ardour with the test's signal script and export preset, and
        the built bundle where Ardour looks for plug-ins. */
    void prepareHome (const std::filesystem::path& home, const std::string& format)
    {
        namespace fs = std::filesystem;
        const fs::path here (VASKEL_ARDOUR_TEST_DIR);
        fs::create_directories (home / ".config/ardour7/scripts");
        fs::create_directories (home / ".config/ardour7/export");
        fs::copy_file (here / "test-signal.lua", home / ".config/ardour7/scripts/test-signal.lua");
        fs::copy_file (here / "float-wav.format", home / ".config/ardour7/export/float-wav.format");
        fs::copy_file (here / "float-wav.preset", home / ".config/ardour7/export/float-wav.preset");

        const fs::path bundle (format == "VST3" ? VASKEL_BUNDLE_PATH : VASKEL_LV2_BUNDLE_PATH);
        const auto folder = home / (format == "VST3" ? ".vst3" : ".lv2");
        fs::create_directories (folder);
        fs::create_directory_symlink (bundle, folder / bundle.filename());
    }

    std::vector<std::string> linesStartingWith (const std::string& text, const std::string& prefix)
    {
        std::vector<std::string> lines;
        size_t at = 0;

        while ((at = text.find (prefix, at)) != std::string::npos)
        {
            if (at == 0 || text[at - 1] == '\n')
                lines.push_back (text.substr (at + prefix.size(), text.find ('\n', at) - at - prefix.size()));

            at += prefix.size();
        }

        return lines;
    }
}

TEST (Ardour, RendersBothFormatsLikeTheReference)
{
    struct Case
    {
        const char* format;
        const char* parameter; // the one a user can set, as Ardour names it
    };

    for (const auto& c : { Case { "VST3", "Bypass" }, Case { "LV2", "Enabled" } })
    {
        SCOPED_TRACE (c.format);

        // Ardour 7.3 now and then corrupts its own heap as an export ends (its
        // audio thread and the script's thread both tear the export down):
        // sessions with no Vaskel in them die so about one time in four. A
        // session that dies of a signal is run again in a fresh home, and
        // each death is reported.
        constexpr int attempts = 4;
        std::optional<TempFolder> home;
        std::optional<ChildProgram> ardour;
        int status = -1;
        double seconds = 0.0;

        for (int attempt = 1; attempt <= attempts; ++attempt)
        {
            home.emplace();
            prepareHome (home->path, c.format);

            // Ardour reads VST3 plug-ins from the cache its scanner writes.
            if (std::string (c.format) == "VST3")
            {
                ChildProgram scanner ({ "/usr/lib/ardour7/ardour-vst3-scanner", "-q", (home->path / ".vst3/Vaskel.vst3").string() },
                                      { { "HOME=" + home->path.string(), "LD_LIBRARY_PATH=/usr/lib/ardour7" } });
                ASSERT_EQ (scanner.waitForExit (60s), 0) << scanner.everything();
            }

            const auto started = std::chrono::steady_clock::now();
            ardour.emplace (std::vector<std::string> { "ardour7-lua", std::string (VASKEL_ARDOUR_TEST_DIR) + "/render.lua" },
                            ChildProgram::Options { { "HOME=" + home->path.string(), "VASKEL_SESSION=" + (home->path / "session").string(),
                                                      std::string ("VASKEL_FORMAT=") + c.format, "VASKEL_FRAMES=" + std::to_string (exportFrames) } });
            status = ardour->waitForExit (180s);
            seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

            if (ardour->endingSignal() == 0 || attempt == attempts)
                break;

            std::cout << "[ again    ] " << c.format << ": Ardour died of signal " << ardour->endingSignal() << " after " << seconds
                      << " s; run again" << std::endl;
        }

        ASSERT_EQ (status, 0) << ardour->everything();
        const auto session = home->path / "session";
        const auto& said = ardour->everything();

        EXPECT_EQ (linesStartingWith (said, "listed: "), std::vector<std::string> { std::string ("name=") + product::name + " maker=" + product::maker + " inputs=2 outputs=2" }) << said;
        EXPECT_EQ (linesStartingWith (said, "parameter: "), std::vector<std::string> { c.parameter }) << said;

        std::optional<std::vector<std::vector<float>>> take;

        for (const auto& entry : std::filesystem::directory_iterator (session / "out"))
            if (entry.path().extension() == ".wav")
                take = readFloatWav (entry.path());

        ASSERT_TRUE (take.has_value() && take->size() == 2) << "no 32-bit float stereo export in " << session / "out";
        ASSERT_EQ ((*take)[0].size(), static_cast<size_t> (exportFrames));

        std::vector<float> left, right;

        for (long n = 0; n < exportFrames; ++n)
        {
            left.push_back (ardourSignal (n, 0));
            right.push_back (ardourSignal (n, 1));
        }

        // Ardour runs the plug-in on silence, whole cycles of its backend, from
        // the moment it is added until the export starts, in real time with
        // the dummy backend: at most as many frames as the session ran for.
        const auto mostFrames = static_cast<long> (seconds * rate);
        const auto preroll = findPreroll (rate, ReferenceSettings {}, ReferenceSettings {}, left, right, (*take)[0], (*take)[1], 1, mostFrames);
        ASSERT_TRUE (preroll.has_value()) << "no preroll up to " << mostFrames << " frames makes the reference equal the export";
        EXPECT_GT (preroll->frames, 0) << "Ardour runs the plug-in before the take";
        EXPECT_EQ (preroll->frames % cycle, 0) << "whole cycles";
        std::cout << "[ preroll  ] " << c.format << ": " << preroll->frames << " frames of silence before the take, in a run of "
                  << seconds << " s (at most " << mostFrames << ")" << std::endl;
    }
}
