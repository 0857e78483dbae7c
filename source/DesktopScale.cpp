/*
 * Works out an integer scale for the desktop and measures the parent of a given X window. The
 * scale comes from the environment first, then from a property block fetched over a short-lived X
 * connection and decoded by a parser that needs no X calls itself. Scale lookup and window probe
 * reach Xlib through one shared table of functions loaded at run time, and give neutral answers
 * when it is unavailable. The probe keeps its connection open between queries, while each scale
 * lookup that gets as far as X opens and closes its own. Builds for other platforms get fixed
 * answers.
 */
#include "DesktopScale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// The XSETTINGS wire format: a byte order, a serial and a count, then per
// setting its type, name and value, each padded to four bytes.
int findXSettingsInteger (const unsigned char* data, size_t size, const char* wanted)
{
    // The header fills 12 bytes: the byte order at 0, the serial at 4 and the count at 8.
    if (size < 12)
        return 0;

    const auto bigEndian = data[0] == 1;
    const auto card16 = [&] (size_t at) -> unsigned
    { return bigEndian ? (unsigned) (data[at] << 8 | data[at + 1]) : (unsigned) (data[at] | data[at + 1] << 8); };
    const auto card32 = [&] (size_t at) -> unsigned
    {
        return bigEndian ? (unsigned) data[at] << 24 | (unsigned) data[at + 1] << 16 | (unsigned) data[at + 2] << 8 | data[at + 3]
                         : (unsigned) data[at] | (unsigned) data[at + 1] << 8 | (unsigned) data[at + 2] << 16 | (unsigned) data[at + 3] << 24;
    };
    // Rounds up to a multiple of four: 5 becomes 8, while 8 stays 8.
    const auto padded = [] (size_t n)
    { return (n + 3) & ~size_t (3); };

    const auto count = card32 (8);
    size_t at = 12;

    // The count comes from the block itself, so the size test also has to hold before the four
    // bytes of type and name length are read.
    for (unsigned i = 0; i < count && at + 4 <= size; ++i)
    {
        const auto type = data[at];
        const auto nameLength = card16 (at + 2);
        const auto nameAt = at + 4;
        // For a 23-byte name in the first setting, nameAt is 16 and the value starts at 16 + 24 +
        // 4 = 44.
        at = nameAt + padded (nameLength) + 4; // the name, then the last-change serial

        if (at > size)
            return 0;

        // Comparing lengths first matters because the stored name has no terminator; the check
        // above has already shown that its bytes lie inside the block.
        const auto isWanted = nameLength == std::strlen (wanted) && std::memcmp (data + nameAt, wanted, nameLength) == 0;

        if (type == 0) // an integer
        {
            if (at + 4 > size)
                return 0;

            // Only an integer setting can match: a string or colour of the same name is stepped
            // over.
            if (isWanted)
                return (int) card32 (at);

            at += 4;
        }
        else if (type == 1) // a string
        {
            if (at + 4 > size)
                return 0;

            // A string is its length, then its padded bytes. A length that runs past the block
            // ends the loop, so nothing is read there.
            at += 4 + padded (card32 (at));
        }
        else if (type == 2) // a colour
        {
            at += 8;
        }
        else
        {
            // The size of an unknown type's value is unknown, so the next setting cannot be found.
            return 0;
        }
    }

    return 0;
}

#if defined(__linux__) || defined(__FreeBSD__)
    #include <X11/Xatom.h>
    #include <X11/Xlib.h>
    #include <dlfcn.h>

namespace
{
    /** The few Xlib calls needed, opened at run time: the plug-in modules link
        no X library, as hosts with no display load them too. */
    struct Xlib
    {
        decltype (&XOpenDisplay) openDisplay = nullptr;
        decltype (&XCloseDisplay) closeDisplay = nullptr;
        decltype (&XInternAtom) internAtom = nullptr;
        decltype (&XGetSelectionOwner) getSelectionOwner = nullptr;
        decltype (&XGetWindowProperty) getWindowProperty = nullptr;
        decltype (&XFree) free = nullptr;
        decltype (&XDefaultScreen) defaultScreen = nullptr;
        decltype (&XQueryTree) queryTree = nullptr;
        decltype (&XGetGeometry) getGeometry = nullptr;

        // Loads the table on the first call and returns the same one afterwards, or null unless
        // all the functions were found. A failed load is not retried.
        static const Xlib* get()
        {
            static const Xlib lib = []
            {
                Xlib x;

                // The handle is never closed, so the function pointers stay valid for the rest of
                // the process.
                if (auto* handle = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
                {
                    x.openDisplay = reinterpret_cast<decltype (x.openDisplay)> (dlsym (handle, "XOpenDisplay"));
                    x.closeDisplay = reinterpret_cast<decltype (x.closeDisplay)> (dlsym (handle, "XCloseDisplay"));
                    x.internAtom = reinterpret_cast<decltype (x.internAtom)> (dlsym (handle, "XInternAtom"));
                    x.getSelectionOwner = reinterpret_cast<decltype (x.getSelectionOwner)> (dlsym (handle, "XGetSelectionOwner"));
                    x.getWindowProperty = reinterpret_cast<decltype (x.getWindowProperty)> (dlsym (handle, "XGetWindowProperty"));
                    x.free = reinterpret_cast<decltype (x.free)> (dlsym (handle, "XFree"));
                    x.defaultScreen = reinterpret_cast<decltype (x.defaultScreen)> (dlsym (handle, "XDefaultScreen"));
                    x.queryTree = reinterpret_cast<decltype (x.queryTree)> (dlsym (handle, "XQueryTree"));
                    x.getGeometry = reinterpret_cast<decltype (x.getGeometry)> (dlsym (handle, "XGetGeometry"));
                }

                return x;
            }();

            const auto complete = lib.openDisplay != nullptr && lib.closeDisplay != nullptr && lib.internAtom != nullptr && lib.getSelectionOwner != nullptr && lib.getWindowProperty != nullptr && lib.free != nullptr && lib.defaultScreen != nullptr && lib.queryTree != nullptr && lib.getGeometry != nullptr;
            return complete ? &lib : nullptr;
        }
    };

    int xsettingsScale()
    {
        const auto* x = Xlib::get();

        if (x == nullptr)
            return 0;

        auto* display = x->openDisplay (nullptr);

        if (display == nullptr)
            return 0;

        int scale = 0;
        // The selection is named per screen, for example _XSETTINGS_S0 for screen 0; its owner is
        // the window that carries the settings property.
        const auto selection = "_XSETTINGS_S" + std::to_string (x->defaultScreen (display));
        const auto owner = x->getSelectionOwner (display, x->internAtom (display, selection.c_str(), False));
        const auto settingsAtom = x->internAtom (display, "_XSETTINGS_SETTINGS", False);

        if (owner != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;

            // The length is counted in 32-bit units, so up to 256 KiB are fetched.
            if (x->getWindowProperty (display, owner, settingsAtom, 0, 65536, False, settingsAtom, &type, &format, &items, &remaining, &data) == Success && data != nullptr)
            {
                // With format 8 the item count is a byte count, which is what the parser takes as
                // its size.
                if (format == 8)
                    scale = findXSettingsInteger (data, items, "Gdk/WindowScalingFactor");

                x->free (data);
            }
        }

        x->closeDisplay (display);
        return scale;
    }
}

ParentWindowProbe::ParentWindowProbe()
{
    if (const auto* x = Xlib::get())
        display = x->openDisplay (nullptr);
}

ParentWindowProbe::~ParentWindowProbe()
{
    // A non-null display was opened through the table, so get() cannot return null here.
    if (display != nullptr)
        Xlib::get()->closeDisplay (static_cast<Display*> (display));
}

WindowSize ParentWindowProbe::parentSize (unsigned long window) const
{
    const auto* x = Xlib::get();
    auto* const connection = static_cast<Display*> (display);

    if (x == nullptr || connection == nullptr || window == 0)
        return {};

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (x->queryTree (connection, window, &root, &parent, &children, &count) == 0)
        return {};

    // Xlib allocates the child list, which the caller must free even though only the parent is
    // wanted.
    if (children != nullptr)
        x->free (children);

    int px = 0, py = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;

    // A window directly under the root has no holder to measure, so it gives 0 x 0 rather than the
    // size of the screen.
    if (parent == 0 || parent == root || x->getGeometry (connection, parent, &root, &px, &py, &width, &height, &border, &depth) == 0)
        return {};

    return { static_cast<int> (width), static_cast<int> (height) };
}

int desktopScale()
{
    // A broken setting must not blow the window up past any screen.
    constexpr int largest = 4;

    // GDK_SCALE=2 gives 2 and 8 is cut to 4; text that is not a number, or 0, falls through to the
    // X settings.
    if (const auto* gdkScale = std::getenv ("GDK_SCALE"))
        if (const auto scale = std::atoi (gdkScale); scale > 0)
            return std::min (scale, largest);

    const auto scale = xsettingsScale();
    return scale > 0 ? std::min (scale, largest) : 1;
}

#else

int desktopScale()
{
    // The editor creates its probe only for a scale above 1, so with this answer it never follows
    // a desktop scale.
    return 1;
}

ParentWindowProbe::ParentWindowProbe() = default;
ParentWindowProbe::~ParentWindowProbe() = default;

WindowSize ParentWindowProbe::parentSize (unsigned long) const
{
    return {};
}

#endif
