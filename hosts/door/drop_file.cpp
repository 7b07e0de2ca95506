// Drop file reading: the text is split into trimmed lines, then each field
// the door uses is taken from its line by number; a number out of range or
// a missing line is an error that names the line.
#include "drop_file.h"

#include "common/whole_number.h"

#include <algorithm>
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

// Reads numbered fields and keeps the first problem, named with the file's format.
struct FieldReader {
    const std::vector<std::string_view>& lines;
    std::string_view format;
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
            error = std::string(format) + " line " + std::to_string(line) + " (" + std::string(what) + ") is not a number from " +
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
    FieldReader fields{lines, "DOOR32.SYS", {}};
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

// A DOOR.SYS port, "COM0:" to "COM255:" with or without the colon.
bool read_com_port(std::string_view field, long& port)
{
    if (!field.starts_with("COM"))
        return false;
    field.remove_prefix(3);
    if (field.ends_with(':'))
        field.remove_suffix(1);
    return read_whole_number(field, 0L, 255L, port);
}

DropFileReading parse_door_sys(const std::vector<std::string_view>& lines)
{
    if (lines.size() < DOOR_SYS_LINES)
        return finish({}, "DOOR.SYS has " + std::to_string(lines.size()) + " lines, expected 31 or 52");
    FieldReader fields{lines, "DOOR.SYS", {}};
    DropFile drop;
    const std::string_view port = fields.text(1);
    long com = 0;
    if (!read_com_port(port, com))
        fields.error = "DOOR.SYS line 1 (comm port) is not COM0: to COM255: \"" + std::string(port) + "\"";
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

// Whether a file name, in any case and without its folder, is a name.
bool named(std::string_view path, std::string_view name)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::equal(base.begin(), base.end(), name.begin(), name.end(),
                      [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 32 : a) == b; });
}

// Whether a file is a DOOR.SYS: its first line names a port ("COM1:", or
// "COM1" as some BBSes write it), where a DOOR32.SYS has a number; a first
// line that is neither goes by the file's name.
bool is_door_sys(std::string_view first_line, std::string_view file_name)
{
    if (first_line.starts_with("COM"))
        return true;
    long number = 0;
    if (read_whole_number(first_line, 0L, 1'000'000'000L, number))
        return false;
    return named(file_name, "DOOR.SYS");
}

}  // namespace

DropFileReading parse_drop_file(std::string_view text, std::string_view file_name)
{
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.empty())
        return finish({}, "the drop file is empty");
    if (is_door_sys(lines[0], file_name))
        return parse_door_sys(lines);
    return parse_door32(lines);
}
