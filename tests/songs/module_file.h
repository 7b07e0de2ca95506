// A 4-channel 31-instrument Protracker module as read from its bytes.
//
// ModuleFile holds the title, the 31 samples (name, default volume, loop in
// bytes, signed 8-bit data), the order list and every stored pattern as
// 64 rows of 4 cells. A cell keeps the raw Amiga period (0 for no note),
// the instrument number (0 for none) and the effect with its parameter.
// Reading checks only that the file is long enough for what its header says.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ModuleCell {
    int period = 0;
    int instrument = 0;
    int effect = 0;
    int param = 0;
};

using ModuleRow = std::array<ModuleCell, 4>;
using ModulePattern = std::array<ModuleRow, 64>;

struct ModuleSample {
    std::string name;
    int volume = 0;
    std::size_t loop_start = 0;
    std::size_t loop_length = 0;  // 0 for a sound that plays once
    std::vector<int8_t> data;
};

struct ModuleFile {
    std::string title;
    std::array<ModuleSample, 31> samples;
    std::vector<int> order;
    std::vector<ModulePattern> patterns;
    std::array<std::size_t, 31> sample_offsets{};  // where each sample's data starts in the file
};

// Read a module's bytes; nothing when the file is shorter than its header says.
std::optional<ModuleFile> read_module(const std::vector<uint8_t>& bytes);

// Read a whole file; empty when it cannot be read.
std::vector<uint8_t> read_bytes(const std::string& path);
