"""What the benchmarks share: a program in an 80x25 tmux of a server of its
own, released through a FIFO so that neither tmux's start nor the shell's is
timed, its screen read over a control client, and its memory read from
/proc."""
import os
import shutil
import subprocess
import tempfile
import time

HEIGHT = 25


class Tmux:
    """One session on a private tmux server, read over a control client."""

    ENV = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}

    runs = 0

    def __init__(self):
        # A server of its own for each run.
        Tmux.runs += 1
        self.name = "vdr-follow-%d-%d" % (os.getpid(), Tmux.runs)
        self.base = ["tmux", "-L", self.name, "-f", "/dev/null"]
        self.ctl = None

    def run(self, *args, check=True):
        return subprocess.run(self.base + list(args), capture_output=True, text=True, check=check, env=self.ENV)

    def start(self, argv):
        self.run("new-session", "-d", "-s", self.name, "-x", "80", "-y", str(HEIGHT), "--", *argv)
        self.run("set-option", "-t", self.name, "remain-on-exit", "on")
        self.ctl = subprocess.Popen(self.base + ["-C", "attach-session", "-t", self.name], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, bufsize=0, env=self.ENV)
        self.block()
        self.command("refresh-client -f no-output")

    def block(self):
        out = None
        while True:
            line = self.ctl.stdout.readline()
            if not line:
                raise RuntimeError("the tmux control client ended")
            line = line.decode("utf-8", "replace").rstrip("\n")
            if line.startswith("%begin"):
                out = []
            elif out is not None and (line.startswith("%end") or line.startswith("%error")):
                return out
            elif out is not None:
                out.append(line)

    def command(self, line):
        self.ctl.stdin.write(line.encode() + b"\n")
        return self.block()

    def screen(self):
        return self.command("capture-pane -p -t " + self.name)

    def pid(self):
        return int(self.run("list-panes", "-t", self.name, "-F", "#{pane_pid}").stdout.split()[0])

    def keys(self, *names):
        for name in names:
            self.command("send-keys -t %s %s" % (self.name, name))

    def close(self):
        self.run("kill-server", check=False)
        if self.ctl:
            try:
                self.ctl.stdin.close()
                self.ctl.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                self.ctl.kill()
            self.ctl = None


def status(pid):
    """RssAnon, VmRSS and VmHWM of the process in KiB."""
    values = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("RssAnon", "VmRSS", "VmHWM"):
                    values[key] = int(value.split()[0])
    except OSError:
        pass
    return values


def wait_for(tmux, text, started, timeout):
    """Seconds from started until a capture that shows text on rows 1 to 24
    came back; None on timeout. Polls every 2 ms at first, then every 1% of
    the time waited."""
    deadline = started + timeout
    while True:
        rows = tmux.screen()[:HEIGHT - 1]
        now = time.perf_counter()
        if any(text in row for row in rows):
            return now - started
        if now > deadline:
            return None
        time.sleep(min(max(0.002, 0.01 * (now - started)), 0.1))



class Gated:
    """argv started in a Tmux behind a FIFO: release() starts the clock."""

    def __init__(self, argv, env=None):
        self.tmp = tempfile.mkdtemp(prefix="vdr-bench-")
        self.gate = os.path.join(self.tmp, "gate")
        os.mkfifo(self.gate)
        self.tmux = Tmux()
        env = env or {}
        self.tmux.start(["sh", "-c", 'read _ < "$0" && exec env "$@"', self.gate] +
                        ["%s=%s" % kv for kv in env.items()] + list(argv))
        self.pid = self.tmux.pid()

    def release(self):
        fd = os.open(self.gate, os.O_WRONLY)
        started = time.perf_counter()
        os.write(fd, b"go\n")
        os.close(fd)
        return started

    def close(self):
        self.tmux.close()
        shutil.rmtree(self.tmp, ignore_errors=True)
