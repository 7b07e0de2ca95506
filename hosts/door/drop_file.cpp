// Drop file reading: the text is split into trimmed lines, then each field
// the door uses is taken from its line by number; a number out of range or
// a missing line is an error that names the line.
#include "drop_file.h"

#include "common/whole_number.h"

#include <vector>

namespace {

constexpr int DOOR32_LINES = 11;
constexpr int DOOR_SYS_LINES = 31;  // the original file; the newer one has 52

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The file's lines, without trailing blank lines.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(trimmed(text.substr(0, end)));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Reads numbered fields and keeps the first problem.
struct FieldReader {
    const std::vector<std::string_view>& lines;
    std::string error;

    std::string_view text(int line) const { return lines[static_cast<std::size_t>(line - 1)]; }

    // A whole decimal number from minimum to maximum on a line.
    long number(int line, std::string_view what, long minimum, long maximum)
    {
        const std::string_view field = text(line);
        long value = 0;
        if (read_whole_number(field, minimum, maximum, value))
            return value;
        if (error.empty())
            error = "line " + std::to_string(line) + " (" + std::string(what) + ") is not a number from " +
                    std::to_string(minimum) + " to " + std::to_string(maximum) + ": \"" + std::string(field) + "\"";
        return minimum;
    }
};

DropFileReading finish(DropFile drop, std::string error)
{
    DropFileReading reading;
    reading.ok = error.empty();
    reading.drop = std::move(drop);
    reading.error = std::move(error);
    return reading;
}

DropFileReading parse_door32(const std::vector<std::string_view>& lines)
{
    if (lines.size() < DOOR32_LINES)
        return finish({}, "DOOR32.SYS has " + std::to_string(lines.size()) + " lines, expected " +
                              std::to_string(DOOR32_LINES));
    FieldReader fields{lines, {}};
    DropFile drop;
    drop.comm = static_cast<CommType>(fields.number(1, "comm type", 0, 2));
    drop.handle = static_cast<int>(fields.number(2, "comm or socket handle", 0, 1'000'000'000));
    drop.baud = fields.number(3, "baud rate", 0, 1'000'000'000);
    drop.bbs_name = fields.text(4);
    drop.user_number = fields.number(5, "user record", 0, 1'000'000'000);
    drop.real_name = fields.text(6);
    drop.alias = fields.text(7);
    drop.security_level = static_cast<int>(fields.number(8, "security level", 0, 1'000'000));
    drop.minutes_left = static_cast<int>(fields.number(9, "minutes left", 0, 1'000'000));
    drop.ansi = fields.number(10, "emulation", 0, 4) != 0;
    drop.node = static_cast<int>(fields.number(11, "node number", 0, 1'000'000));
    return finish(std::move(drop), fields.error);
}

DropFileReading parse_door_sys(const std::vector<std::string_view>& lines)
{
    if (lines.size() < DOOR_SYS_LINES)
        return finish({}, "DOOR.SYS has " + std::to_string(lines.size()) + " lines, expected 31 or 52");
    FieldReader fields{lines, {}};
    DropFile drop;
    const std::string_view port = fields.text(1);
    long com = 0;
    if (!read_whole_number(port.substr(3, port.size() - 4), 0L, 255L, com))
        fields.error = "line 1 (comm port) is not COM0: to COM255: \"" + std::string(port) + "\"";
    drop.comm = com == 0 ? CommType::LOCAL : CommType::SERIAL;
    drop.baud = fields.number(2, "baud rate", 0, 1'000'000'000);
    drop.node = static_cast<int>(fields.number(4, "node number", 0, 1'000'000));
    drop.real_name = fields.text(10);
    drop.alias = lines.size() >= 36 ? fields.text(36) : fields.text(10);
    drop.security_level = static_cast<int>(fields.number(15, "security level", 0, 1'000'000));
    drop.minutes_left = static_cast<int>(fields.number(19, "minutes left", 0, 1'000'000));
    const std::string_view graphics = fields.text(20);
    drop.ansi = graphics != "NG" && graphics != "7E";
    drop.user_number = fields.number(26, "user record", 0, 1'000'000'000);
    return finish(std::move(drop), fields.error);
}

bool starts_like_door_sys(std::string_view first_line)
{
    return first_line.size() >= 5 && first_line.substr(0, 3) == "COM" && first_line.back() == ':';
}

}  // namespace

DropFileReading parse_drop_file(std::string_view text)
{
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.empty())
        return finish({}, "the drop file is empty");
    if (starts_like_door_sys(lines[0]))
        return parse_door_sys(lines);
    return parse_door32(lines);
}
