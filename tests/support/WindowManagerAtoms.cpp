#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

bool internWindowManagerAtoms (const char* displayName)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    for (const char* name : { "KWM_WIN_DECORATION", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_STATE",
                              "WM_TAKE_FOCUS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_MOVERESIZE", "_NET_WM_PING", "_NET_WM_STATE",
                              "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS" })
        XInternAtom (display, name, False);

    // The connection stays open for the life of the process: an X server may
    // reset, forgetting its atoms, when its last client leaves.
    return true;
}
