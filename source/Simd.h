#pragma once

#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#elif defined(__wasm_simd128__)
    #include <wasm_simd128.h>
#endif

/** The few vector operations the chain's passes use, on GCC's and Clang's
    vector extensions (WebAssembly's SIMD where the module is built with it),
    with SSE2's or WebAssembly's own instructions where a plain expression
    would take several, and a plain fallback elsewhere. */
namespace vaskel::simd
{
    /** Four floats or ints in one vector register, four doubles in two (GCC
        and Clang vector extensions): either left and right of one frame in the
        first two lanes, or four consecutive frames of one channel. Lane-wise
        arithmetic rounds exactly as the scalar operations do. */
    using Float4 = float __attribute__ ((vector_size (16)));
    using Int4 = int __attribute__ ((vector_size (16)));
    using Double4 = double __attribute__ ((vector_size (32)));

    template <typename Vector, typename Element>
    inline Vector loadVector (const Element* source) noexcept
    {
        Vector v;
        std::memcpy (&v, source, sizeof (v));
        return v;
    }

    template <typename Vector, typename Element>
    inline void storeVector (Element* destination, Vector v) noexcept
    {
        std::memcpy (destination, &v, sizeof (v));
    }

    inline Float4 splat (float value) noexcept { return Float4 { value, value, value, value }; }

    inline Float4 gather (const float* memory, const int* index) noexcept
    {
        return Float4 { memory[index[0]], memory[index[1]], memory[index[2]], memory[index[3]] };
    }

    /** Each lane held between low and high; NaN becomes low. */
    inline Float4 clamp (Float4 value, float low, float high) noexcept
    {
#if defined(__SSE2__)
        // maxps gives its second operand when the first is NaN.
        return _mm_min_ps (_mm_max_ps (value, splat (low)), splat (high));
#elif defined(__wasm_simd128__)
        // pmax (a, b) is a < b ? b : a, pmin (a, b) b < a ? b : a: NaN gives a.
        return wasm_f32x4_pmin (splat (high), wasm_f32x4_pmax (splat (low), value));
#else
        const Float4 atLeastLow = value > low ? value : splat (low);
        return atLeastLow < high ? atLeastLow : splat (high);
#endif
    }

    inline float clamp (float value, float low, float high) noexcept
    {
        const auto atLeastLow = value > low ? value : low;
        return atLeastLow < high ? atLeastLow : high;
    }

    /** Sample counts, truncated toward zero from the 64-bit products
        (rate * x) * scale; a scale of 1 leaves the product exact. */
    inline Int4 sampleCounts (double rate, Float4 x, double scale) noexcept
    {
        return __builtin_convertvector((rate * __builtin_convertvector(x, Double4)) * scale, Int4);
    }

    inline int sampleCounts (double rate, float x, double scale) noexcept
    {
        return static_cast<int> ((rate * static_cast<double> (x)) * scale);
    }

    /** A memory index one wrap below zero brought back inside the memory; the
        vector form adds the length under a mask, so no sum can overflow. */
    inline Int4 wrapIndex (Int4 index, int length) noexcept { return index + ((index < 0) & length); }
    inline int wrapIndex (int index, int length) noexcept { return index < 0 ? index + length : index; }

    inline bool anyLane (Int4 mask) noexcept
    {
#if defined(__SSE2__)
        return _mm_movemask_ps ((__m128) mask) != 0;
#elif defined(__wasm_simd128__)
        return wasm_v128_any_true (mask);
#else
        return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
    }

    inline bool allLanes (Int4 mask) noexcept
    {
        return ! anyLane (~mask);
    }
}
