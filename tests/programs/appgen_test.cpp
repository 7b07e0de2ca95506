/*
 * Drives the appgen program from outside: feeds it a prepared string of key bytes inside a scratch
 * folder, then checks the exit code, the printed output and the bytes of DrEL.APP. The key strings
 * and expected_file describe the same 19 fields in the same order, so a change to the form has to
 * be made in both. A folder must have its files prepared before the run, as the program works on
 * what it finds there.
 */
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace {

const std::string DOWN = "\x1b[B", UP = "\x1b[A", CTRL_C = "\x03";

const char* const LABELS[19] = {
    "Handle",     "Real Name",  "Phone Number", "City/State", "Birthdate",  "Position",   "Experience",
    "Years BBSing", "Affiliations", "Past Affils", "Internet Address", "Why Join 1", "Why Join 2", "Why Join 3",
    "Why Join 4", "Can Do 1",   "Can Do 2",     "Can Do 3",   "Can Do 4",
};

// Menus (No Sound, first song), the marquee key, 19 answers, the upload
// and credits keys.
std::string whole_run(const std::string& answer_keys) { return UP + "\r" + "\r\r" + "x" + answer_keys + "xx"; }

std::string empty_answers(int count) { return std::string(static_cast<std::size_t>(count), '\r'); }

// Answers may stop early: fields past the end of the list count as empty, so {"zed"} gives
// "Handle: zed", then "Real Name: " and 17 more bare labels, each line ending in CR LF.
std::string expected_file(const std::vector<std::string>& answers)
{
    std::string file;
    for (int k = 0; k < 19; ++k)
        file += std::string(LABELS[k]) + ": " + (static_cast<std::size_t>(k) < answers.size() ? answers[k] : "") + "\r\n";
    return file;
}

struct AppgenFolder : ScratchFolder {
    AppgenFolder() { copy_from_dist({"appgen", "drel1.000", "drel2.000", "drel3.000", "drel4.000"}); }
};

}  // namespace

// Guards against the application file differing by a byte from the typed
// answers: labels, separator, line ends, the 80-character cut, recall.
TEST(Appgen, AnswersGiveExactFile)
{
    struct Case {
        const char* what;
        std::string keys;
        std::vector<std::string> answers;
    };
    // The keys of each case must hold 19 Enters for the form, or later keys land in the wrong
    // screen. In "both pages" that is 2 + 9 + 1 + 3 + 1 + 3, which puts "why" at index 11 (Why
    // Join 1) and "can" at index 15 (Can Do 1).
    const Case cases[] = {
        {"every answer empty", whole_run(empty_answers(19)), {}},
        {"zed as handle", whole_run("zed\r" + empty_answers(18)), {"zed"}},
        {"100 characters keep 80", whole_run(std::string(100, 'w') + "\r" + empty_answers(18)), {std::string(80, 'w')}},
        {"recall brings field 1 back in field 2", whole_run("zed\r\x06\r" + empty_answers(17)), {"zed", "zed"}},
        {"nothing to recall in field 1", whole_run("\x06\x04\r" + empty_answers(18)), {}},
        {"both pages", whole_run("a\rb\r" + empty_answers(9) + "why\r" + empty_answers(3) + "can\r" + empty_answers(3)),
         {"a", "b", "", "", "", "", "", "", "", "", "", "why", "", "", "", "can"}},
        {"Ctrl-C is only a key: ends the waits, ignored by menus and lines",
         UP + CTRL_C + "\r" + CTRL_C + "\r" + CTRL_C + "z" + CTRL_C + "ed\r" + empty_answers(18) + CTRL_C + CTRL_C,
         {"zed"}},
        {"an extended key on the upload screen ends the credits too",
         UP + "\r" + "\r\r" + "x" + empty_answers(19) + "\x1bOP", {}},
        {"arrows move the menus", DOWN + DOWN + UP + UP + UP + "\r" + DOWN + DOWN + DOWN + DOWN + "\r" + "x" +
                                      empty_answers(19) + "xx",
         {}},
    };
    for (const Case& c : cases) {
        AppgenFolder folder;
        // An old file longer than any expected result, so leftover bytes show up if it is not
        // replaced whole.
        folder.write("DrEL.APP", std::string(3000, 'o'));
        ProgramRun run = run_program(folder, "appgen", c.keys);
        EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.output;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_EQ(folder.read("DrEL.APP"), expected_file(c.answers)) << c.what;
    }
}

// Guards against a missing or broken song stopping the run: it goes on in
// silence.
TEST(Appgen, RunsWithoutItsSong)
{
    AppgenFolder folder;
    std::filesystem::remove(folder.path() / "drel1.000");
    folder.write("drel2.000", "not a module");
    // The first pass stays on the first song, whose file is gone; DOWN picks the second, whose
    // file holds no module. Without an arrow the menu is given two Enters, after DOWN only one.
    for (const std::string& menu : {std::string("\r\r"), DOWN + "\r"}) {
        ProgramRun run = run_program(folder, "appgen", UP + "\r" + menu + "x" + empty_answers(19) + "xx");
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(folder.read("DrEL.APP"), expected_file({}));
    }
}

// Guards against a failing application file not ending with its DOS error
// number and report.
TEST(Appgen, FailuresEndWithRunTimeErrors)
{
    expect_failures({"appgen", "drel1.000"}, "appgen", whole_run(empty_answers(19)), output_file_failures("DrEL.APP"));
    AppgenFolder folder;
    // With empty answers the file is 263 bytes (187 of labels, 19 times 4 of separators and line
    // ends), so a limit of 200 stops the write partway, and the first 200 bytes must still be
    // there.
    ProgramRun run = run_program(folder, "appgen", whole_run(empty_answers(19)), {.file_size_limit = 200});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(folder.read("DrEL.APP"), expected_file({}).substr(0, 200));
}

// Guards against end of input hanging instead of error 161.
TEST(Appgen, EndOfInputIsError161)
{
    AppgenFolder folder;
    // The input stops after the first answer, with 18 fields still waiting for keys.
    ProgramRun run = run_program(folder, "appgen", UP + "\r\r\rx" + "zed\r");
    EXPECT_EQ(run.exit_code, 161);
    EXPECT_TRUE(is_run_time_error_report(run.output, 161)) << run.output;
}
