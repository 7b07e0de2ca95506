// Reads the Protracker layout: a 1084-byte header (title, 31 sample records
// of 30 bytes, song length, restart byte, 128 order entries, signature),
// the patterns up to the highest one the order table names, 1024 bytes each,
// then the sample data in instrument order. Lengths and loops are big-endian
// counts of 2-byte words; a loop of one word or less means no loop.
#include "module_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

std::size_t word_at(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<std::size_t>((b[at] << 8) | b[at + 1]) * 2;
}

std::string text_at(const std::vector<uint8_t>& b, std::size_t at, std::size_t width)
{
    std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + width));
    return s.substr(0, s.find('\0'));
}

ModuleCell cell_at(const std::vector<uint8_t>& b, std::size_t at)
{
    ModuleCell c;
    c.period = ((b[at] & 0x0F) << 8) | b[at + 1];
    c.instrument = (b[at] & 0xF0) | (b[at + 2] >> 4);
    c.effect = b[at + 2] & 0x0F;
    c.param = b[at + 3];
    return c;
}

}  // namespace

std::optional<ModuleFile> read_module(const std::vector<uint8_t>& b)
{
    if (b.size() < 1084)
        return std::nullopt;
    ModuleFile m;
    m.title = text_at(b, 0, 20);
    const int length = b[950];
    int highest = 0;
    for (int i = 0; i < 128; ++i)
        highest = std::max<int>(highest, b[952 + i]);
    for (int i = 0; i < length; ++i)
        m.order.push_back(b[952 + i]);
    std::size_t at = 1084;
    if (b.size() < at + static_cast<std::size_t>(highest + 1) * 1024)
        return std::nullopt;
    m.patterns.resize(static_cast<std::size_t>(highest + 1));
    for (ModulePattern& p : m.patterns)
        for (ModuleRow& row : p)
            for (ModuleCell& cell : row) {
                cell = cell_at(b, at);
                at += 4;
            }
    for (int i = 0; i < 31; ++i) {
        const std::size_t record = 20 + static_cast<std::size_t>(i) * 30;
        ModuleSample& s = m.samples[static_cast<std::size_t>(i)];
        s.name = text_at(b, record, 22);
        s.volume = b[record + 25];
        const std::size_t size = word_at(b, record + 22);
        const std::size_t loop_length = word_at(b, record + 28);
        if (loop_length > 2) {
            s.loop_start = word_at(b, record + 26);
            s.loop_length = loop_length;
        }
        if (b.size() < at + size)
            return std::nullopt;
        m.sample_offsets[static_cast<std::size_t>(i)] = at;
        s.data.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + size));
        at += size;
    }
    return m;
}

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
