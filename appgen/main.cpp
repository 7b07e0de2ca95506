// appgen: takes a membership application and writes "DrEL.APP" in the current folder.
#include "console.h"
#include "failure.h"
#include "common/command_line.h"
#include "launch/launch_host.h"
#include "player.h"
#include "run.h"

namespace {

// The strings fill ProgramHelp by position, so their order matters: name, summary, keys, files,
// exit codes. Adjacent literals join with nothing between them, so each line of help text carries
// its own newline.
constexpr ProgramHelp HELP = {
    "appgen",
    "Take a membership application for the ANSI-art group drel, with a MOD song\n"
    "playing, and write it to \"DrEL.APP\".",
    "  Up, Down          move in the sound device and music menus\n"
    "  Enter             end an answer; in a menu, take the marked entry\n"
    "                    (from the second key on)\n"
    "  any key           leave the title, the upload and the credits screens\n"
    "  Backspace, Ctrl-S rub out a character\n"
    "  Esc, Ctrl-A       rub out the whole line\n"
    "  Ctrl-D, Ctrl-F    recall one character, or the rest, of the previous line\n"
    "  Ctrl-C            only a key here\n"
    "  Ctrl-\\            leave at once\n"
    "  Alt+Enter         window: full screen on or off\n",
    "  drel1.000 to drel4.000\n"
    "                    the songs of the music menu, read when one is chosen\n"
    "  DrEL.APP          the application, written when the second page is done\n",
    "  0                 a whole run\n"
    "  1                 no window could be opened (no display: a message on\n"
    "                    stderr), or --help or --version could not be written\n"
    "  2                 a bad command line: one line on stderr, nothing on stdout\n"
    "  2-215             a run-time error: the report \"Runtime error NNN at\n"
    "                    XXXX:XXXX.\" on stdout, stderr empty, NNN the exit code:\n"
    "                    2 file not found, 5 access denied, 101 disk write,\n"
    "                    150-162 device errors, 161 end of input\n"
    "  129, 131, 143     hang-up; the quit key or the window closed; SIGTERM\n",
};

}  // namespace

int main(int argc, char** argv)
{
    // Parsed before any host exists, as the help promises that a bad command line leaves stdout
    // empty.
    LaunchOptions options = read_command_line(argc, argv, HELP, PROGRAM_DEFAULTS);
    auto console_host = make_launch_host(options);
    // set_host receives a bare pointer while console_host keeps ownership, so this local has to
    // outlive every use of the host.
    set_host(console_host.get());
    // Must precede appgen_run, because play_module reads this flag when a song starts. In a door
    // run with device 3 the song still loads and counts as playing, but no output is opened.
    set_audio_output(!console_host->headless() && options.door.empty());
    console_init();
    // A full run returns 0 with the music already stopped, so the player's exit hook then finds
    // nothing to do.
    end_program(appgen_run());
}
