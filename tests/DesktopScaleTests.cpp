// The desktop's scale as XSETTINGS serves it: the wire format read directly,
// from blocks as settings daemons write them and from damaged ones.
#include "DesktopScale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
    /** Writes an XSETTINGS block in either byte order. */
    struct Block
    {
        // Set this before writing anything: header records it in the first byte, and put consults
        // it for every number.
        bool bigEndian = false;
        std::vector<unsigned char> bytes;

        void card16 (unsigned v) { put (v, 2); }
        void card32 (std::uint32_t v) { put (v, 4); }

        // Writes the low n bytes of v. For 0x0102 in two bytes, little-endian order shifts by 0
        // and then 8, giving 02 01; big-endian order shifts by 8 and then 0, giving 01 02.
        void put (std::uint32_t v, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto shift = 8 * (bigEndian ? n - 1 - i : i);
                bytes.push_back (static_cast<unsigned char> (v >> shift));
            }
        }

        // Fills up to a multiple of four from the block's start, so the seven bytes of Adwaita
        // gain one zero.
        void pad()
        {
            while (bytes.size() % 4 != 0)
                bytes.push_back (0);
        }

        // Starts the block afresh with its 12 bytes, so it must come first. The count is written
        // as given and not checked against the settings that follow.
        void header (std::uint32_t count)
        {
            bytes = { static_cast<unsigned char> (bigEndian ? 1 : 0), 0, 0, 0 };
            card32 (7); // serial
            card32 (count);
        }

        void name (unsigned char type, const std::string& text)
        {
            bytes.push_back (type);
            bytes.push_back (0);
            // The length is that of the text without its padding, which a reader has to work out
            // for itself.
            card16 (static_cast<unsigned> (text.size()));
            bytes.insert (bytes.end(), text.begin(), text.end());
            pad();
            card32 (1); // last change
        }

        void integer (const std::string& text, std::uint32_t value)
        {
            name (0, text);
            card32 (value);
        }

        void string (const std::string& text, const std::string& value)
        {
            name (1, text);
            card32 (static_cast<std::uint32_t> (value.size()));
            bytes.insert (bytes.end(), value.begin(), value.end());
            pad();
        }

        void colour (const std::string& text)
        {
            name (2, text);
            card16 (1), card16 (2), card16 (3), card16 (4);
        }
    };

    constexpr auto scaleName = "Gdk/WindowScalingFactor";

    /** The settings a GNOME or Xfce session serves, the scale among them. */
    Block desktopBlock (bool bigEndian, std::uint32_t scale)
    {
        Block b;
        b.bigEndian = bigEndian;
        // The scale comes last of the four, so a reader must step correctly over a string, a
        // colour and another integer to reach it.
        b.header (4);
        b.string ("Net/ThemeName", "Adwaita");
        b.colour ("Gtk/ColorScheme");
        b.integer ("Xft/DPI", 98304);
        b.integer (scaleName, scale);
        return b;
    }

    int scaleIn (const std::vector<unsigned char>& bytes)
    {
        return findXSettingsInteger (bytes.data(), bytes.size(), scaleName);
    }
}

TEST (DesktopScale, ReadsTheScaleAmongTheDesktopsSettings)
{
    EXPECT_EQ (scaleIn (desktopBlock (false, 2).bytes), 2);
    EXPECT_EQ (scaleIn (desktopBlock (true, 3).bytes), 3);

    // A name that only begins like the one wanted is another setting.
    Block b;
    b.header (2);
    b.integer ("Gdk/WindowScalingFactorX", 5);
    b.integer (scaleName, 2);
    EXPECT_EQ (scaleIn (b.bytes), 2);
}

TEST (DesktopScale, DamagedOrIncompleteBlocksGiveNoScale)
{
    // A sound block in little-endian order, from which the cut and altered cases are made.
    const auto whole = desktopBlock (false, 2).bytes;

    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };

    // The cut at 18 leaves the 12-byte header, 4 bytes of type and length, and 2 bytes of the
    // name.
    std::vector<Case> cases {
        { "empty", {} },
        { "the header alone", { whole.begin(), whole.begin() + 12 } },
        { "cut inside the scale's value", { whole.begin(), whole.end() - 2 } },
        { "cut inside the first name", { whole.begin(), whole.begin() + 18 } },
    };

    auto fewer = whole;
    // Byte 8 is the low byte of the little-endian count, which drops from 4 to 3; the scale is the
    // fourth setting.
    fewer[8] = 3; // the count stops before the scale
    cases.push_back ({ "a count short of the scale", fewer });

    Block unknown;
    unknown.header (2);
    // The length of a value follows from its type, so after an unknown one the next setting cannot
    // be found, though a good scale follows.
    unknown.name (9, "Odd/Type");
    unknown.integer (scaleName, 2);
    cases.push_back ({ "an unknown type before the scale", unknown.bytes });

    Block longString;
    longString.header (2);
    longString.string ("Net/ThemeName", "Adwaita");
    // Past the header come 4 bytes of type and length, the 13-byte name padded to 16, and 4 for
    // the last change. That leads to the low byte of the value's length, raised from 7 to 255.
    longString.bytes[12 + 4 + 16 + 4] = 0xff; // the string's length now runs past the block
    longString.integer (scaleName, 2);
    cases.push_back ({ "a string longer than the block", longString.bytes });

    Block longName;
    longName.header (1);
    longName.name (0, scaleName);
    // The type and a spare byte take offsets 12 and 13, so 14 is the low byte of the name's
    // length.
    longName.bytes[14] = 0xff; // the name's length runs past the block
    cases.push_back ({ "a name longer than the block", longName.bytes });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (scaleIn (c.bytes), 0);
    }
}
