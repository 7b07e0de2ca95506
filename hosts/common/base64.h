// Standard base64 (RFC 4648) with padding, for what goes out inside
// terminal strings: CTerm fonts, kitty images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string base64(const uint8_t* bytes, std::size_t count);
