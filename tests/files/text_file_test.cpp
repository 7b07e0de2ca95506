#include "text_files.h"

#include "../support/scripted_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Guards against the 128-byte buffer reaching the disk one write late: a
// line that fills the buffer must fail at its own check, not at the next
// line's or at the close.
TEST(TextFileDeathTest, FullDiskShowsAtTheLineThatFillsTheBuffer)
{
    struct Case {
        std::size_t line_bytes;
        int exit_code;  // 0: the check after the line passes
    };
    const Case cases[] = {{127, 0}, {128, 101}, {129, 101}, {300, 101}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                fresh_console();
                TextFile file;
                text_file_create(file, "/dev/full");
                text_file_write(file, std::string(c.line_bytes, 'x'));
                text_file_check(file);
                std::exit(0);
            },
            testing::ExitedWithCode(c.exit_code), "")
            << c.line_bytes << " bytes";
    }
}
