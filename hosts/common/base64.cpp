/*
 * Encodes three bytes at a time through a 24-bit group cut into four 6-bit digits.
 */
#include "base64.h"

std::string base64(const uint8_t* bytes, std::size_t count)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                               (i + 1 < count ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                               (i + 2 < count ? bytes[i + 2] : 0);
        out += digits[group >> 18];
        out += digits[(group >> 12) & 63];
        // Bytes missing from the last group count as zero and their digits become '=': the single
        // byte 0x4D gives "TQ==".
        out += i + 1 < count ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < count ? digits[group & 63] : '=';
    }
    return out;
}
