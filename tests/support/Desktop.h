#pragma once

// After the test framework, whose names the X headers' macros would hit.
#include "support/ChildProgram.h"
#include "support/TempFolder.h"
#include "support/WindowManagerAtoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** Windows on an X display as the tests see them: found by name, measured and
    read back pixel by pixel, on the shared display or on one at desktop scale 2. */
namespace desktop
{
    using namespace std::chrono_literals;

    //==============================================================================
    /** The top-level window whose name is `name` on the display, with its size
        and a copy of its pixels. */
    struct FoundWindow
    {
        int width = 0, height = 0;
        std::vector<unsigned long> pixels;

        unsigned long at (int x, int y) const { return pixels[static_cast<size_t> (y * width + x)] & 0xFFFFFF; }
    };

    /** The process that made a window, as it says in _NET_WM_PID; 0 if unsaid. */
    inline long windowProcess (Display* d, Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        long pid = 0;

        if (XGetWindowProperty (d, w, XInternAtom (d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining, &data) == Success && data != nullptr)
        {
            if (format == 32 && items == 1)
                pid = *reinterpret_cast<const long*> (data);

            XFree (data);
        }

        return pid;
    }

    /** The first window under w with that name made by that process (by any,
        for 0): on a shared display other tests' windows may bear the same name. */
    inline Window findNamed (Display* d, Window w, const char* name, long pid)
    {
        // The framework names its windows in UTF-8, which XFetchName does not return.
        XTextProperty property {};

        if (XGetWMName (d, w, &property) != 0 && property.value != nullptr)
        {
            const bool same = std::string (reinterpret_cast<const char*> (property.value), property.nitems) == name;
            XFree (property.value);

            if (same && (pid == 0 || windowProcess (d, w) == pid))
                return w;
        }

        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        Window result = 0;

        if (XQueryTree (d, w, &root, &parent, &children, &n) != 0)
        {
            for (unsigned int i = 0; i < n && result == 0; ++i)
                result = findNamed (d, children[i], name, pid);

            if (children != nullptr)
                XFree (children);
        }

        return result;
    }

    inline std::optional<FoundWindow> waitForWindow (const char* displayName, const char* name, std::chrono::milliseconds timeout, long pid = 0)
    {
        auto* d = XOpenDisplay (displayName);

        if (d == nullptr)
            return std::nullopt;

        // Other programs' windows come and go on a shared display while the
        // tree is walked: a window gone meanwhile is no error of the test's.
        XSetErrorHandler ([] (Display*, XErrorEvent*)
                          { return 0; });

        const auto end = std::chrono::steady_clock::now() + timeout;
        std::optional<FoundWindow> result;

        while (! result && std::chrono::steady_clock::now() < end)
        {
            XWindowAttributes a {};
            const auto w = findNamed (d, DefaultRootWindow (d), name, pid);

            if (w != 0 && XGetWindowAttributes (d, w, &a) != 0 && a.map_state == IsViewable)
            {
                // Give it a moment to paint after it appears.
                std::this_thread::sleep_for (1500ms);
                XGetWindowAttributes (d, w, &a);

                if (auto* image = XGetImage (d, w, 0, 0, static_cast<unsigned> (a.width), static_cast<unsigned> (a.height), AllPlanes, ZPixmap))
                {
                    FoundWindow f { a.width, a.height, {} };

                    for (int y = 0; y < a.height; ++y)
                        for (int x = 0; x < a.width; ++x)
                            f.pixels.push_back (XGetPixel (image, x, y));

                    XDestroyImage (image);
                    result = f;
                }
            }
            else
            {
                std::this_thread::sleep_for (100ms);
            }
        }

        XCloseDisplay (d);
        return result;
    }

    /** Where the editor sits in the window: its header, a band of the
        palette's surface colour across the editor's whole width, gives its top,
        left and right; the window's border, as wide at the bottom as at the
        sides, gives its bottom. */
    struct EditorArea
    {
        int top = -1, headerHeight = 0, width = 0, height = 0;
    };

    inline EditorArea findEditor (const FoundWindow& w)
    {
        constexpr unsigned long surface = 0x252528;
        EditorArea e;
        const auto x = w.width / 2;

        for (int y = 0; y < w.height; ++y)
        {
            if (w.at (x, y) == surface)
            {
                if (e.top < 0)
                    e.top = y;

                ++e.headerHeight;
            }
            else if (e.top >= 0)
            {
                break;
            }
        }

        if (e.top < 0)
            return e;

        const auto row = e.top + 2; // above the title's letters
        int left = x, right = x;

        while (left > 0 && w.at (left - 1, row) == surface)
            --left;

        while (right < w.width - 1 && w.at (right + 1, row) == surface)
            ++right;

        e.width = right - left + 1;
        e.height = w.height - left - e.top;
        return e;
    }

    /** A display of its own at desktop scale 2: Xvfb with an XSETTINGS daemon
        that gives the scaling factor, as a desktop at 200 % does. */
    struct ScaledDisplay
    {
        ScaledDisplay()
        {
            // A display number nobody holds, found afresh each time.
            for (int n = 150 + getpid() % 500;; ++n)
            {
                if (! std::filesystem::exists ("/tmp/.X" + std::to_string (n) + "-lock") && ! std::filesystem::exists ("/tmp/.X11-unix/X" + std::to_string (n)))
                {
                    name = ":" + std::to_string (n);
                    break;
                }
            }

            std::ofstream (folder.path / "xsettingsd.conf") << "Gdk/WindowScalingFactor 2\nXft/DPI 196608\n";
            server = std::make_unique<ChildProgram> (std::vector<std::string> { "Xvfb", name, "-screen", "0", "2600x1600x24", "-nolisten", "tcp", "-noreset" });

            // Ready once a client can connect.
            Display* d = nullptr;

            for (int i = 0; i < 100 && d == nullptr; ++i)
                if ((d = XOpenDisplay (name.c_str())) == nullptr)
                    std::this_thread::sleep_for (50ms);

            if (d == nullptr)
                return;

            internWindowManagerAtoms (name.c_str());

            // A desktop's window manager publishes the work area; the framework
            // reads the screens' scale only where it finds one.
            const long area[] { 0, 0, 2600, 1600 };
            XChangeProperty (d, DefaultRootWindow (d), XInternAtom (d, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (area), 4);

            settings = std::make_unique<ChildProgram> (std::vector<std::string> { "xsettingsd", "-c", (folder.path / "xsettingsd.conf").string() },
                                                       ChildProgram::Options { { "DISPLAY=" + name } });

            // The settings are served once the daemon owns their selection.
            const auto selection = XInternAtom (d, "_XSETTINGS_S0", False);

            for (int i = 0; i < 100 && XGetSelectionOwner (d, selection) == None; ++i)
                std::this_thread::sleep_for (50ms);

            XCloseDisplay (d);
        }

        ~ScaledDisplay()
        {
            // Stopped, not killed, so that the display's lock and socket go too.
            settings.reset();

            if (server != nullptr)
            {
                server->signal (SIGTERM);
                server->waitForExit (3s);
            }
        }

        TempFolder folder;
        std::string name;
        std::unique_ptr<ChildProgram> server, settings;
    };
}
