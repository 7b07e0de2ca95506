// Whole decimal numbers read from words of text (command lines, drop files).
#pragma once

#include <charconv>
#include <string_view>

// Read `word` whole as a decimal number from minimum to maximum; false if
// it is anything else.
template <typename Number>
bool read_whole_number(std::string_view word, Number minimum, Number maximum, Number& number)
{
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    return error == std::errc{} && end == word.data() + word.size() && number >= minimum && number <= maximum;
}
