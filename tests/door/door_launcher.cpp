// A stand-in BBS for the door tests: it listens on a loopback TCP port,
// and for each caller that connects it negotiates telnet as a BBS does
// (WILL ECHO, WILL SUPPRESS-GO-AHEAD), writes a DOOR32.SYS with comm type 2
// and the socket's descriptor into that node's folder, and starts the door
// there with the socket inherited. When the door ends, its exit code goes
// to "exit-code" in the node's folder, and the text of the environment
// variable DREL_BBS_AFTER (if set) goes to the caller, as a BBS writes its
// menu again; that line stays open until the caller hangs up.
//
//   door_launcher FOLDER NODES MINUTES PROGRAM [ARGS...]
//
// The port is printed on stdout once the launcher listens. Caller n gets
// node n and FOLDER/noden; "{drop}" in ARGS stands for the drop file's path.
// The launcher ends when all NODES callers' doors have ended.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "door_launcher: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

int listen_on_loopback()
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 4) != 0)
        fail("listen");
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    return server;
}

void write_drop_file(const std::string& path, int socket, int node, int minutes)
{
    std::ofstream drop(path, std::ios::binary);
    drop << "2\r\n" << socket << "\r\n115200\r\nLoopback BBS\r\n" << node << "\r\nTest Caller\r\ncaller"
         << node << "\r\n50\r\n" << minutes << "\r\n1\r\n" << node << "\r\n";
}

// Start the door for one caller; returns its process id.
pid_t start_door(int caller, int node, int minutes, const std::string& folder, char** program)
{
    static const unsigned char negotiation[] = {255, 251, 1, 255, 251, 3};
    if (::write(caller, negotiation, sizeof negotiation) != sizeof negotiation)
        fail("write");
    const std::string node_folder = folder + "/node" + std::to_string(node);
    ::mkdir(node_folder.c_str(), 0755);
    const std::string drop = node_folder + "/door32.sys";
    write_drop_file(drop, caller, node, minutes);
    const pid_t door = ::fork();
    if (door < 0)
        fail("fork");
    if (door == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a launcher killed takes its doors along
        if (::chdir(node_folder.c_str()) != 0)
            fail("chdir");
        std::vector<std::string> arguments;
        for (char** argument = program; *argument; ++argument)
            arguments.push_back(std::string(*argument) == "{drop}" ? drop : *argument);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        fail("exec");
    }
    return door;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: door_launcher FOLDER NODES MINUTES PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int nodes = std::atoi(argv[2]);
    const int minutes = std::atoi(argv[3]);
    const int server = listen_on_loopback();
    const char* after = std::getenv("DREL_BBS_AFTER");
    struct Door {
        pid_t pid;
        int node;
        int caller;  // kept for the text after the door; -1 when closed at once
    };
    std::vector<Door> doors;
    for (int node = 1; node <= nodes; ++node) {
        const int caller = ::accept(server, nullptr, nullptr);  // inherited by the door: no CLOEXEC
        if (caller < 0)
            fail("accept");
        doors.push_back({start_door(caller, node, minutes, folder, argv + 4), node, after ? caller : -1});
        if (!after)
            ::close(caller);
    }
    for (const Door& door : doors) {
        int status = 0;
        ::waitpid(door.pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::ofstream(folder + "/node" + std::to_string(door.node) + "/exit-code") << code << "\n";
        if (door.caller >= 0) {
            const std::string text = after;
            if (::write(door.caller, text.data(), text.size()) < 0)
                std::fprintf(stderr, "door_launcher: write after the door: %s\n", std::strerror(errno));
            char ignored[256];
            while (::read(door.caller, ignored, sizeof ignored) > 0) {  // the caller stays until it hangs up
            }
            ::close(door.caller);
        }
    }
    return 0;
}
