// reqgen: takes an art request and writes "drel.req" in the current folder.
#include "console.h"
#include "failure.h"
#include "common/command_line.h"
#include "launch/launch_host.h"
#include "run.h"

namespace {

// Starts the program: the command line chooses the options, the options make the host, and the
// console is set up on that host before the request form runs. The help text here also records the
// keys and exit codes, so it has to change together with the code that handles them.
constexpr ProgramHelp HELP = {
    "reqgen",
    "Take an art request for the ANSI-art group drel and write it to \"drel.req\".",
    "  any key           leave the title, the closing and the credits screens\n"
    "  Enter             end an answer; in the art type list, take the marked type\n"
    "                    (from the second key on)\n"
    "  Up, Down          move in the art type list\n"
    "  Backspace, Ctrl-S rub out a character\n"
    "  Esc, Ctrl-A       rub out the whole line\n"
    "  Ctrl-D, Ctrl-F    recall one character, or the rest, of the previous line\n"
    "  Ctrl-C            Ctrl-Break: the program ends with \"^C\"\n"
    "  Ctrl-\\            leave at once\n"
    "  Alt+Enter         window: full screen on or off\n",
    "  broadway.fnt      the screen font, read at start\n"
    "  drel.req          the request, written when the form is done\n",
    "  0                 a whole run\n"
    "  1                 no window could be opened (no display: a message on\n"
    "                    stderr), or --help or --version could not be written\n"
    "  2                 a bad command line: one line on stderr, nothing on stdout\n"
    "  2-215             a run-time error: the report \"Runtime error NNN at\n"
    "                    XXXX:XXXX.\" on stdout, stderr empty, NNN the exit code:\n"
    "                    2 file not found, 5 access denied, 100 short read,\n"
    "                    101 disk write, 150-162 device errors, 161 end of input\n"
    "  129, 131, 143     hang-up; the quit key or the window closed; SIGTERM\n"
    "  255               Ctrl-Break\n",
};

}  // namespace

int main(int argc, char** argv)
{
    // Read before any host exists, so a bad command line or a call for help need not open a
    // window.
    LaunchOptions options = read_command_line(argc, argv, HELP, PROGRAM_DEFAULTS);
    auto console_host = make_launch_host(options);
    // Only a bare pointer is handed over: console_host keeps ownership and must stay in scope for
    // as long as the console is used.
    set_host(console_host.get());
    console_init();
    // The run finishes first, and its result is then passed to end_program while the host still
    // exists.
    end_program(reqgen_run());
}
