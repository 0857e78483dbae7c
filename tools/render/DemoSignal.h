#pragma once

/** A few seconds of synthetic plucks over a click pattern, made here, apart
    from any framework: vaskel-render writes it, and the web page plays it. */
namespace vaskel::demo
{
    /** The signal's length in frames at this rate. */
    int frames (double rate) noexcept;

    /** Writes the signal into two channels of frames (rate) samples each. */
    void make (double rate, float* left, float* right) noexcept;
}
