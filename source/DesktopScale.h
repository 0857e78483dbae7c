#pragma once

/** The scale of the desktop the editor is shown on, as GTK desktops publish
    it: the GDK_SCALE environment variable, else the XSETTINGS value
    Gdk/WindowScalingFactor that the desktop's settings daemon serves; 1 when
    neither is set or there is no X display; at most 4. Read afresh on each
    call. */
int desktopScale();

#include <cstddef>

struct WindowSize
{
    int width = 0, height = 0;
};

/** A connection of its own to the X display, for asking several times a
    second what size the window holding an editor has; closed with this. */
class ParentWindowProbe final
{
public:
    ParentWindowProbe();
    ~ParentWindowProbe();

    ParentWindowProbe (const ParentWindowProbe&) = delete;
    ParentWindowProbe& operator= (const ParentWindowProbe&) = delete;

    /** The size in physical pixels of the window that holds the given X
        window (its parent), or 0 x 0 when there is none or no X display. */
    WindowSize parentSize (unsigned long window) const;

private:
    void* display = nullptr;
};

/** An integer setting read from a block in the XSETTINGS wire format, or 0
    when it is absent or the block is damaged before it. */
int findXSettingsInteger (const unsigned char* data, size_t size, const char* name);
