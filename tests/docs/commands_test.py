#!/usr/bin/env python3
"""Runs the shell commands of the README and the guides as a reader pastes them.

usage: commands_test.py SOURCE_DIR BUILD_DIR

Every fenced block whose info string starts with sh (or bash, shell) is a
command; the words after it say how it is run (docs/development.md lists
them). Commands run in document order in a scratch copy of the repository's
root (its entries linked, build/ the build under test), with HOME in the
scratch folder and stdin empty. The scratch folder and every program started
go away at the end.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SHELL_LANGUAGES = {"sh", "bash", "shell"}
NOT_RUN = {
    "ci": "the CI's own command (.ci/run runs ./setup, then ./test)",
    "needs-bbs": "needs a BBS to start it",
    "needs-root": "changes the system as root",
}
MARKS = set(NOT_RUN) | {"interactive", "server", "web"}
COMMAND_SECONDS = 1500
SCREEN_SECONDS = 120
QUIT_EXIT_CODE = 131


def blocks(path):
    """The shell blocks of a Markdown file as (line, marks, text)."""
    found = []
    fence = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if fence is None:
                opening = re.match(r"^(`{3,}|~{3,})\s*(.*)$", stripped)
                if opening:
                    fence = opening.group(1)
                    words = opening.group(2).split()
                    start, text = number, []
            elif stripped.startswith(fence) and stripped.strip(fence[0]) == "":
                if words and words[0] in SHELL_LANGUAGES:
                    found.append((start, words[1:], "".join(text)))
                fence = None
            else:
                text.append(line)
    return found


def scratch_root(source, build, scratch):
    """A folder that looks like the repository's root, its build/ the one under test."""
    root = os.path.join(scratch, "root")
    os.makedirs(root)
    for entry in os.listdir(source):
        if entry not in ("build", ".git"):
            os.symlink(os.path.join(source, entry), os.path.join(root, entry))
    os.symlink(build, os.path.join(root, "build"))
    os.makedirs(os.path.join(scratch, "home"))
    return root


def environment(scratch):
    env = dict(os.environ)
    env.update(HOME=os.path.join(scratch, "home"), TMPDIR=scratch, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for name in ("DREL_COLOUR", "DREL_CHARSET", "DREL_PICTURE"):
        env.pop(name, None)
    return env


def run_plain(command, root, env):
    result = subprocess.run(["bash", "-euo", "pipefail", "-c", command], cwd=root, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=COMMAND_SECONDS, start_new_session=True)
    if result.returncode != 0:
        return "exit code %d:\n%s" % (result.returncode, result.stdout.decode(errors="replace")[-3000:])
    return None


def run_in_terminal(command, root, env, scratch):
    """In tmux until the program's screen shows, then the quit key: exit code 131."""
    if not shutil.which("tmux"):
        return "skip", "tmux is not installed"
    status = os.path.join(scratch, "status")
    if os.path.exists(status):
        os.remove(status)
    tmux = ["tmux", "-u", "-f", "/dev/null", "-L", "drel-commands-%d" % os.getpid()]
    script = "cd %s && { %s\n}; echo $? > %s; sleep 600" % (quote(root), command, quote(status))
    try:
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "bash", "-c", script],
                       env=env, check=True)
        deadline = time.monotonic() + SCREEN_SECONDS
        while time.monotonic() < deadline and not os.path.exists(status):
            shown = subprocess.run(tmux + ["display-message", "-p", "#{alternate_on}"], env=env,
                                   stdout=subprocess.PIPE).stdout.decode().strip()
            screen = subprocess.run(tmux + ["capture-pane", "-p"], env=env, stdout=subprocess.PIPE).stdout
            if shown == "1" and len(screen.split()) > 0:
                break
            time.sleep(0.2)
        else:
            if not os.path.exists(status):
                return "fail", "the program's screen did not show within %d s" % SCREEN_SECONDS
        if not os.path.exists(status):
            subprocess.run(tmux + ["send-keys", "C-\\"], env=env, check=True)
        deadline = time.monotonic() + SCREEN_SECONDS
        while time.monotonic() < deadline and not (os.path.exists(status) and open(status).read().strip()):
            time.sleep(0.2)
        code = open(status).read().strip() if os.path.exists(status) else "none"
        if code != str(QUIT_EXIT_CODE):
            screen = subprocess.run(tmux + ["capture-pane", "-p"], env=env, stdout=subprocess.PIPE).stdout
            return "fail", "exit code %s, not %d after the quit key; the screen:\n%s" % (
                code, QUIT_EXIT_CODE, screen.decode(errors="replace"))
        return "pass", None
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, stderr=subprocess.DEVNULL)


def run_server(command, root, env):
    """In the background until http://localhost:PORT/ answers; PORT is the command's last number."""
    ports = re.findall(r"\b(\d{2,5})\b", command)
    if not ports:
        return "fail", "a server command names no port"
    port = int(ports[-1])
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", port)) == 0:
            return "skip", "port %d is taken on this machine" % port
    server = subprocess.Popen(["bash", "-c", "exec " + command], cwd=root, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.monotonic() + SCREEN_SECONDS
        while time.monotonic() < deadline and server.poll() is None:
            try:
                with urllib.request.urlopen("http://localhost:%d/" % port, timeout=5) as answer:
                    if answer.status == 200:
                        return "pass", None
            except OSError:
                time.sleep(0.2)
        return "fail", "no page at http://localhost:%d/ (the server %s)" % (
            port, "ended" if server.poll() is not None else "did not answer")
    finally:
        os.killpg(server.pid, 15)
        server.wait()


def web_build_missing(build):
    if not shutil.which("emcc"):
        return "Emscripten is not installed (./setup --tests installs it)"
    deps = os.path.join(build, "web-deps")
    if not os.path.isdir(deps) or not any(e.startswith("libxmp-") for e in os.listdir(deps)):
        return "the libxmp source is not in build/web-deps (./setup --tests fetches it)"
    return None


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source, build = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    files = [os.path.join(source, "README.md")]
    guides = os.path.join(source, "docs")
    files += sorted(os.path.join(guides, n) for n in os.listdir(guides) if n.endswith(".md"))
    scratch = tempfile.mkdtemp(prefix="drel-commands-")
    ran = skipped = 0
    failures = []
    try:
        root = scratch_root(source, build, scratch)
        env = environment(scratch)
        for path in files:
            name = os.path.relpath(path, source)
            for line, marks, command in blocks(path):
                where = "%s:%d" % (name, line)
                first = command.strip().splitlines()[0] if command.strip() else ""
                unknown = [m for m in marks if m not in MARKS]
                if unknown:
                    failures.append("%s: unknown mark %s" % (where, " ".join(unknown)))
                    continue
                reason = next((NOT_RUN[m] for m in marks if m in NOT_RUN), None)
                if reason is None and "web" in marks:
                    reason = web_build_missing(build)
                if reason:
                    print("skip %s (%s): %s" % (where, first, reason))
                    skipped += 1
                    continue
                started = time.monotonic()
                if "interactive" in marks:
                    outcome, why = run_in_terminal(command, root, env, scratch)
                elif "server" in marks:
                    outcome, why = run_server(command, root, env)
                else:
                    try:
                        why = run_plain(command, root, env)
                    except subprocess.TimeoutExpired:
                        why = "still running after %d s" % COMMAND_SECONDS
                    outcome = "fail" if why else "pass"
                seconds = time.monotonic() - started
                if outcome == "skip":
                    print("skip %s (%s): %s" % (where, first, why))
                    skipped += 1
                elif outcome == "fail":
                    failures.append("%s (%s): %s" % (where, first, why))
                else:
                    print("ran  %s (%s): %.1f s" % (where, first, seconds))
                    ran += 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    print("%d commands ran, %d skipped, %d failed" % (ran, skipped, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
