#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/** MD5 over data given a piece at a time, so that a long stream is checked
    without holding it (the framework's MD5 wants all of it at once). */
class Md5 final
{
public:
    void add (const void* data, size_t size);

    /** The digest of everything added; adds nothing more after. */
    std::array<uint8_t, 16> finish();

private:
    void transform (const uint8_t* block);

    std::array<uint32_t, 4> state { 0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u };
    std::array<uint8_t, 64> pending {};
    size_t pendingSize = 0;
    uint64_t totalBytes = 0;
};
