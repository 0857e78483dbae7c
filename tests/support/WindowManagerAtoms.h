#pragma once

/** Creates, on the X server named (by default the one DISPLAY names), the
    window-manager atoms that the framework looks up without creating them. A desktop's window manager always
    provides them; a bare Xvfb does not, and a window property set with a
    missing atom is a fatal X error. Returns false when there is no display. */
bool internWindowManagerAtoms (const char* displayName = nullptr);
