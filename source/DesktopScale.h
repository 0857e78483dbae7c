#pragma once

/** The scale of the desktop the editor is shown on, as GTK desktops publish
    it: the GDK_SCALE environment variable, else the XSETTINGS value
    Gdk/WindowScalingFactor that the desktop's settings daemon serves; 1 when
    neither is set or there is no X display; at most 4. Read afresh on each
    call. */
int desktopScale();

/** The size in physical pixels of the window that holds the given X window
    (its parent), or 0 x 0 when there is none or no X display. */
struct WindowSize
{
    int width = 0, height = 0;
};

WindowSize parentWindowSize (unsigned long window);
