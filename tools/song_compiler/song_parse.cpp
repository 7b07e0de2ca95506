// Reads a score: line-based text where a line whose first visible character
// is '#' is a comment. Header lines are `title "..."`, `artist "..."`,
// `tempo N`, `speed N`; `instrument NN recipe "name" key=value ...` defines
// instrument NN (hex 01-1F); `pattern NN` (hex 00-3F) is followed by exactly
// 64 row lines `RR | cell | cell | cell | cell` with the row RR in hex and
// each cell `NOT II EFF` (note such as C-2 or C#3, instrument in hex, effect
// in hex; `---`, `--` or dots for empty); `order NN NN ...` appends to the
// order list. An instrument with `like=NN` takes every parameter it does
// not give from instrument NN, which has the same recipe.
#include "song.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

// Turns score text into a checked Song in two stages: one pass over the lines, then the checks
// that need the whole score. parse_song splits the text into Lines and hands the same cursor to
// parse_rows, which consumes a pattern's rows so that the main loop resumes on the line after
// them. Taking a line advances `at` first, so its new value is also the 1-based number of that
// line, as error messages need it. Faults leave as SongError, so the caller gets a whole Song or
// none. References between instruments, patterns and the order list are settled last, so
// definitions may come in any sequence.
struct Lines {
    std::vector<std::string> text;
    std::size_t at = 0;
};

// Only a '#' that comes before any other visible character makes a comment, so the '#' in a note
// such as C#3 does no harm. An empty line counts as blank.
bool blank_or_comment(const std::string& line)
{
    for (char c : line) {
        if (c == '#')
            return true;
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Split a line into words, keeping a double-quoted text as one word with its quotes.
std::vector<std::string> words(const std::string& line, int at)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        // A quote opens a text only at the start of a word, so a quoted value after key= would
        // still be split at its spaces.
        std::size_t start = i;
        if (line[i] == '"') {
            std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                throw SongError(at, "unterminated quoted text");
            // Scanning resumes right after the closing quote, so text stuck to it becomes a word
            // of its own. There is no escape for a quote inside the text.
            i = end + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                ++i;
        }
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::string unquote(const std::string& word, int at)
{
    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
        throw SongError(at, "expected a quoted text, got " + word);
    return word.substr(1, word.size() - 2);
}

// The width must match exactly, so neither '1' nor '001' passes where two digits are due. Callers
// ask for 2 or 3 digits, which keeps the result far from overflow: '1F' gives 1 * 16 + 15 = 31.
int hex_value(const std::string& word, int digits, int at)
{
    if (static_cast<int>(word.size()) != digits)
        throw SongError(at, "expected " + std::to_string(digits) + " hex digits, got '" + word + "'");
    int v = 0;
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw SongError(at, "expected hex digits, got '" + word + "'");
        v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    return v;
}

int int_value(const std::string& word, int at)
{
    // Six digits at most always fit an int, so std::stoi cannot throw its own exception type past
    // the SongError handling. Signs fail the digit test below.
    if (word.empty() || word.size() > 6)
        throw SongError(at, "expected a number, got '" + word + "'");
    for (char c : word)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            throw SongError(at, "expected a number, got '" + word + "'");
    return std::stoi(word);
}

// Accepts any mix of dashes and dots, and also an empty string, so callers check the length first.
bool empty_field(const std::string& word)
{
    for (char c : word)
        if (c != '-' && c != '.')
            return false;
    return true;
}


Cell parse_cell(const std::string& text, int at)
{
    std::istringstream in(text);
    std::string note, instrument, effect, extra;
    // The fourth read must fail: a cell with a word left over is refused instead of being cut
    // short.
    if (!(in >> note >> instrument >> effect) || (in >> extra))
        throw SongError(at, "a cell is 'NOTE II EFF', got '" + trim(text) + "'");
    Cell cell;
    cell.note = static_cast<uint8_t>(parse_note(note, at));
    if (instrument.size() != 2)
        throw SongError(at, "bad instrument '" + instrument + "'");
    // No instrument is written with dashes or dots. A literal 00 goes through the range check and
    // is refused.
    if (!empty_field(instrument)) {
        int n = hex_value(instrument, 2, at);
        if (n < 1 || n > song_instruments)
            throw SongError(at, "instrument " + instrument + " is outside 01 to 1F");
        cell.instrument = static_cast<uint8_t>(n);
    }
    if (effect.size() != 3)
        throw SongError(at, "bad effect '" + effect + "'");
    if (!empty_field(effect)) {
        int e = hex_value(effect, 3, at);
        // The first hex digit is the effect and the other two its parameter: C40 is 0xC40, giving
        // effect 12 and parameter 64.
        cell.effect = static_cast<uint8_t>(e >> 8);
        cell.param = static_cast<uint8_t>(e & 0xFF);
    }
    return cell;
}

// Read the 64 rows that follow a pattern line.
Pattern parse_rows(Lines& lines)
{
    Pattern pattern{};
    int row = 0;
    while (row < song_rows) {
        // The cursor now equals the number of lines, so the error points at the last line of the
        // score.
        if (lines.at >= lines.text.size())
            throw SongError(static_cast<int>(lines.at), "pattern ends after " + std::to_string(row) + " of 64 rows");
        const std::string& line = lines.text[lines.at++];
        const int at = static_cast<int>(lines.at);
        if (blank_or_comment(line))
            continue;
        std::vector<std::string> parts;
        std::size_t start = 0, bar;
        while ((bar = line.find('|', start)) != std::string::npos) {
            parts.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        // The piece after the last bar is added here, so four bars give the five parts a row
        // needs, and a closing bar at the end of the line would make six.
        parts.push_back(line.substr(start));
        // A line without any bar is taken as the start of something else, hence the message about
        // a short pattern rather than a malformed row.
        if (parts.size() == 1)
            throw SongError(at, "pattern ends after " + std::to_string(row) + " of 64 rows");
        if (parts.size() != 1 + song_channels)
            throw SongError(at, "a row is 'RR | cell | cell | cell | cell'");
        // Row labels must run 00 to 3F without gaps, so a missing, repeated or swapped row is
        // caught where it happens. Row 16 is labelled 10.
        if (hex_value(trim(parts[0]), 2, at) != row)
            throw SongError(at, "expected row " + std::to_string(row) + " here");
        for (int ch = 0; ch < song_channels; ++ch)
            pattern[row][ch] = parse_cell(parts[ch + 1], at);
        ++row;
    }
    return pattern;
}

Instrument parse_instrument(const std::vector<std::string>& w, int at)
{
    if (w.size() < 4)
        throw SongError(at, "an instrument is 'instrument NN recipe \"name\" key=value ...'");
    Instrument ins;
    ins.line = at;
    ins.number = hex_value(w[1], 2, at);
    // Later code uses the number as an index, into `defined` here and as number - 1 into the 31
    // samples, so it must be settled before the instrument is stored.
    if (ins.number < 1 || ins.number > song_instruments)
        throw SongError(at, "instrument number " + w[1] + " is outside 01 to 1F");
    ins.recipe = w[2];
    ins.name = unquote(w[3], at);
    // 22 bytes is the width of a name in the module's instrument record; write_module would cut a
    // longer one silently.
    if (ins.name.size() > 22)
        throw SongError(at, "instrument name is longer than 22 characters");
    for (std::size_t i = 4; i < w.size(); ++i) {
        // The first '=' divides the word, so a value may hold further ones, but neither side may
        // be empty.
        std::size_t eq = w[i].find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == w[i].size())
            throw SongError(at, "expected key=value, got '" + w[i] + "'");
        // emplace does not overwrite, and its false result reveals a key that is already there.
        if (!ins.params.emplace(w[i].substr(0, eq), w[i].substr(eq + 1)).second)
            throw SongError(at, "parameter '" + w[i].substr(0, eq) + "' given twice");
    }
    return ins;
}

// Fill in the parameters an instrument does not give from the one its `like=NN` names.
void take_likeness(Instrument& ins, const std::vector<Instrument>& all)
{
    auto it = ins.params.find("like");
    if (it == ins.params.end())
        return;
    const int number = hex_value(it->second, 2, ins.line);
    const Instrument* model = nullptr;
    // `all` is the vector that holds `ins` itself, so the address test keeps an instrument from
    // being its own model. Nothing is added to the vector meanwhile, so the pointer stays valid.
    for (const Instrument& other : all)
        if (other.number == number && &other != &ins && !other.params.count("like"))
            model = &other;
    if (!model || model->recipe != ins.recipe)
        throw SongError(ins.line, "like must name another " + ins.recipe + " without a like, got '" + it->second + "'");
    ins.params.erase(it);
    // emplace skips keys already present, so the instrument's own values win over the model's.
    for (const auto& [key, value] : model->params)
        ins.params.emplace(key, value);
}

}  // namespace

int parse_note(const std::string& word, int at)
{
    if (word.size() != 3)
        throw SongError(at, "bad note '" + word + "'");
    if (empty_field(word))
        return 0;
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    const std::string name = word.substr(0, 2);
    for (int i = 0; i < 12; ++i) {
        if (name == names[i]) {
            if (word[2] < '1' || word[2] > '3')
                throw SongError(at, "note '" + word + "' is outside octaves 1 to 3");
            // Notes count up in semitones from C-1 = 1: C#3 gives 2 * 12 + 1 + 1 = 26, and B-3
            // gives 36, the last entry of the period table.
            return (word[2] - '1') * 12 + i + 1;
        }
    }
    throw SongError(at, "bad note '" + word + "'");
}

Song parse_song(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline removes only the line feed, so the carriage return of a CRLF file is dropped
        // here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.text.push_back(line);
    }
    Song song;
    bool have_title = false, have_artist = false;
    // One slot more than there are instruments, so that numbers 1 to 31 index it directly.
    std::vector<bool> defined(song_instruments + 1, false);
    while (lines.at < lines.text.size()) {
        const std::string& line = lines.text[lines.at++];
        const int at = static_cast<int>(lines.at);
        if (blank_or_comment(line))
            continue;
        const std::vector<std::string> w = words(line, at);
        // A line that is not blank yields at least one word, so w[0] exists.
        const std::string& key = w[0];
        if (key == "title" || key == "artist") {
            if (w.size() != 2)
                throw SongError(at, key + " takes one quoted text");
            std::string value = unquote(w[1], at);
            if (key == "title") {
                if (value.empty() || value.size() > 20)
                    throw SongError(at, "title must be 1 to 20 characters");
                song.title = value;
                have_title = true;
            } else {
                if (value.empty())
                    throw SongError(at, "artist must not be empty");
                song.artist = value;
                have_artist = true;
            }
        } else if (key == "message") {
            if (w.size() != 2)
                throw SongError(at, "message takes one quoted text");
            std::string value = unquote(w[1], at);
            if (value.size() > 22)
                throw SongError(at, "a message line holds at most 22 characters (an instrument name)");
            song.messages.push_back(value);
        } else if (key == "tempo" || key == "speed") {
            if (w.size() != 2)
                throw SongError(at, key + " takes one number");
            int v = int_value(w[1], at);
            // Both settings are written to the module as F effects, where a parameter below 32
            // means speed and one from 32 up means tempo. The two ranges must therefore not
            // overlap, and both fit a byte.
            if (key == "tempo" && (v < 32 || v > 255))
                throw SongError(at, "tempo must be 32 to 255");
            if (key == "speed" && (v < 1 || v > 31))
                throw SongError(at, "speed must be 1 to 31");
            (key == "tempo" ? song.tempo : song.speed) = v;
        } else if (key == "instrument") {
            Instrument ins = parse_instrument(w, at);
            if (defined[ins.number])
                throw SongError(at, "instrument " + w[1] + " is defined twice");
            defined[ins.number] = true;
            song.instruments.push_back(ins);
        } else if (key == "pattern") {
            if (w.size() != 2)
                throw SongError(at, "pattern takes one hex number");
            int n = hex_value(w[1], 2, at);
            if (n >= song_max_patterns)
                throw SongError(at, "pattern number must be 00 to 3F");
            if (song.patterns.count(n))
                throw SongError(at, "pattern " + w[1] + " is defined twice");
            song.patterns[n] = parse_rows(lines);
        } else if (key == "order") {
            // Several order lines add up to one list. Any value up to FF is accepted here; the
            // check after the loop refuses patterns that do not exist.
            for (std::size_t i = 1; i < w.size(); ++i)
                song.order.push_back(hex_value(w[i], 2, at));
        } else {
            throw SongError(at, "unknown line '" + key + "'");
        }
    }
    // Runs once all lines are read, so `like` may name an instrument defined further down.
    for (Instrument& ins : song.instruments)
        take_likeness(ins, song.instruments);
    if (!have_title || !have_artist)
        throw SongError(0, "the song needs a title and an artist");
    // The highest number counts, not the instrument defined last. With 1C (28) as the highest,
    // three slots remain for messages, which keeps the caller's samples.at() within its 31
    // entries.
    int last_instrument = 0;
    for (const Instrument& ins : song.instruments)
        last_instrument = std::max(last_instrument, ins.number);
    if (static_cast<int>(song.messages.size()) > song_instruments - last_instrument)
        throw SongError(0, "the message lines do not fit in the " + std::to_string(song_instruments - last_instrument) +
                               " instrument names after instrument " + std::to_string(last_instrument));
    // write_module reads the first and the largest entry without testing for an empty list, and
    // its order table has 128 places.
    if (song.order.empty() || song.order.size() > song_max_order)
        throw SongError(0, "the order list must have 1 to 128 entries");
    for (int p : song.order)
        if (!song.patterns.count(p))
            throw SongError(0, "the order list plays pattern " + std::to_string(p) + ", which is not defined");
    // Covers every defined pattern, even one the order list does not play.
    for (const auto& [number, pattern] : song.patterns)
        for (int r = 0; r < song_rows; ++r)
            for (const Cell& c : pattern[r])
                if (c.instrument && !defined[c.instrument])
                    throw SongError(0, "pattern " + std::to_string(number) + " row " + std::to_string(r) +
                                           " plays instrument " + std::to_string(c.instrument) + ", which is not defined");
    return song;
}
