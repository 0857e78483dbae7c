"""Vaskel, the stereo effect (PHASE gain modulation, flanger, feedback echo, mix
and soft clip), bit for bit as the plug-in runs it: on NumPy arrays with
Vaskel, on audio files with render."""
import os

from . import _vaskel
from ._vaskel import SETTINGS, RenderError, Vaskel, __version__

__all__ = ["SETTINGS", "RenderError", "Vaskel", "__version__", "render"]


def render(input, output, *, tail=_vaskel.DEFAULT_TAIL, bits=None, block=_vaskel.DEFAULT_BLOCK, **settings):
    """Renders an audio file (WAV, AIFF, FLAC or Ogg Vorbis) through the effect into
    output (WAV, or FLAC by its name), as vaskel-render does: streamed in
    constant memory, the input's length and checksum checked, the output moved
    into place only once complete. tail is the seconds of silence appended for
    the echo; bits 16 or 24 writes integer samples; block is the frames per
    processing block. Settings are keywords, as for Vaskel. A refused value
    raises ValueError, a snapped one gives a UserWarning, both with the
    program's message. A failure raises RenderError with the renderer's message,
    leaving no output; Ctrl+C stops the render, removes its unfinished output
    and raises KeyboardInterrupt. The GIL is released while it runs."""
    _vaskel.render(os.path.abspath(input), os.path.abspath(output), tail, bits, block, settings)
