#!/usr/bin/env python3
"""Long lines in a terminal: vdr beside less, each in a detached 80x25 tmux
session on a tmux server of its own.

usage: bench/longlines.py [--vdr PATH] [--reps N] [--dir DIR] [--keep]

  first page   a 50 MB JSON file on one line (minified): seconds from the
               program's start until its first record is on screen; vdr and
               less in turn, the median of N runs each.
  keys         a file whose only line is 1 GiB (words and blanks, a marker
               far along it): the time of each key until the screen stops
               changing (rows 1-24; the clock row is not looked at), for
               Shift+Right, W, PgDn and End wrapped, W, a search for the
               marker, Shift+Left from its page (a far row) and H; then the
               program's own memory (RssAnon) and the time Alt+X takes to end it.
  typing       in the JSON file, s and nine characters typed at once: the
               time until the prompt shows them all, and until the screen
               stops changing.

The files are written into DIR (default: a new folder in the system's temp
folder) and removed at the end unless --keep. Needs tmux; less is optional.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 80, 25
MARKER = b"QzxFarMarker"
MARKER_AT = 600 * 1000 * 1000


class Session:
    """One program in a detached tmux session, watched over a control client."""

    def __init__(self, argv):
        self.tag = "vdr-longlines-%d" % os.getpid()
        self.base = ["tmux", "-L", self.tag, "-f", "/dev/null"]
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}
        if "UTF-8" not in env.get("LANG", ""):
            env["LANG"] = "C.UTF-8"
        # Settings and styles of no user.
        self.home = tempfile.mkdtemp(prefix="vdr-longlines-home-")
        env["HOME"] = env["XDG_CONFIG_HOME"] = self.home
        self.env = env
        self.gate = tempfile.mktemp(prefix="vdr-longlines-gate-")
        os.mkfifo(self.gate)
        subprocess.run(self.base + ["new-session", "-d", "-s", "s", "-x", str(WIDTH), "-y", str(HEIGHT),
                                    "--", "sh", "-c", 'read _ < "$0" && exec "$@"', self.gate] + argv,
                       check=True, env=env)
        subprocess.run(self.base + ["set-option", "-t", "s", "remain-on-exit", "on"], check=True, env=env)
        self.pid = int(subprocess.run(self.base + ["list-panes", "-t", "s", "-F", "#{pane_pid}"],
                                      capture_output=True, text=True, check=True, env=env).stdout.split()[0])
        # The most RssAnon seen at a look at the screen.
        self.most_anon = 0.0
        self.ctl = subprocess.Popen(self.base + ["-C", "attach-session", "-t", "s"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, bufsize=0, env=env)
        self.command_block()
        self.command("refresh-client -f no-output")

    def command_block(self):
        out = None
        while True:
            line = self.ctl.stdout.readline()
            if not line:
                raise RuntimeError("the tmux control client ended")
            line = line.decode("utf-8", "replace").rstrip("\n")
            if line.startswith("%begin"):
                out = []
            elif out is not None and line.startswith("%end"):
                return out
            elif out is not None and line.startswith("%error"):
                raise RuntimeError("tmux: " + " ".join(out))
            elif out is not None:
                out.append(line)

    def command(self, line):
        self.ctl.stdin.write(line.encode() + b"\n")
        return self.command_block()

    def start(self):
        fd = os.open(self.gate, os.O_WRONLY)
        started = time.perf_counter()
        os.write(fd, b"go\n")
        os.close(fd)
        return started

    def screen(self):
        if self.watch_memory:
            self.most_anon = max(self.most_anon, self.anon_mib() or 0.0)
        return self.command("capture-pane -p -t s")[:HEIGHT]

    watch_memory = False

    def send(self, key, literal=False):
        self.command("send-keys -t s %s-- '%s'" % ("-l " if literal else "", key))

    def alive(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def anon_mib(self):
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith("RssAnon:"):
                        return int(line.split()[1]) / 1024.0
        except OSError:
            pass
        return None

    def wait_for(self, texts, since, timeout=60.0, rows=None):
        """Seconds from since until every text is on screen (rows 1-24)."""
        while True:
            shown = "\n".join(self.screen()[: rows or HEIGHT - 1])
            now = time.perf_counter()
            if all(t in shown for t in texts):
                return now - since
            if now - since > timeout or not self.alive():
                return None
            time.sleep(0.002)

    def settle(self, before, since, quiet=0.25, timeout=60.0):
        """Seconds from since to the last change of rows 1-24, once they have
        changed from before and then stayed for quiet seconds."""
        last_screen, last_change = before, None
        while True:
            screen = self.screen()[: HEIGHT - 1]
            now = time.perf_counter()
            if screen != last_screen:
                last_screen, last_change = screen, now
            if last_change is not None and now - last_change >= quiet:
                return last_change - since
            if now - since > timeout:
                return None if last_change is None else last_change - since
            time.sleep(0.002)

    def close(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True, env=self.env)
        try:
            self.ctl.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.ctl.kill()
        os.unlink(self.gate)
        shutil.rmtree(self.home, ignore_errors=True)


def write_json(path):
    import random
    rnd = random.Random(5)
    with open(path, "wb") as f:
        f.write(b"[")
        size = 1
        first = True
        while size < 50 * 1000 * 1000:
            record = b'{"id":%d,"name":"%s","ok":true,"tags":["x","y"],"v":0.%d}' % (
                rnd.randrange(10 ** 6), rnd.choice([b"alpha", b"beta", b"gamma"]), rnd.randrange(10 ** 9))
            if not first:
                f.write(b",")
                size += 1
            f.write(record)
            size += len(record)
            first = False
        f.write(b"]\n")


def write_long_line(path):
    import random
    rnd = random.Random(11)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta", b"iota", b"kappa"]
    chunk = b" ".join(rnd.choice(words) for _ in range(200000)) + b" "
    chunk = chunk[: 1 << 20]
    total = 1 << 30
    with open(path, "wb") as f:
        done = 0
        while done < total:
            piece = chunk[: total - done]
            if done <= MARKER_AT < done + len(piece):
                at = MARKER_AT - done
                piece = piece[:at] + MARKER + piece[at + len(MARKER):]
            f.write(piece)
            done += len(piece)
        f.seek(total - 1)
        f.write(b"\n")


def first_page(argv, text):
    s = Session(argv)
    try:
        return s.wait_for([text], s.start(), timeout=120)
    finally:
        s.close()


def ms(seconds):
    return "-" if seconds is None else "%.1f ms" % (seconds * 1000)


def keys_on_long_line(vdr, path):
    s = Session([vdr, path])
    results = []
    try:
        with open(path, "rb") as f:
            start_text = f.read(20).decode()
        started = s.start()
        if s.wait_for([start_text], started, timeout=120) is None:
            return [("first page", None)], None, None
        results.append(("first page", time.perf_counter() - started))
        time.sleep(0.5)
        s.watch_memory = True
        steps = [("Shift+Right", "S-Right"), ("Shift+Right", "S-Right"), ("Shift+Right", "S-Right"),
                 ("W (wrap on)", "W"), ("PgDn wrapped", "PageDown"), ("PgDn wrapped", "PageDown"),
                 ("End wrapped", "End"), ("Home wrapped", "Home"), ("W (wrap off)", "W")]
        for name, key in steps:
            before = s.screen()[: HEIGHT - 1]
            t = time.perf_counter()
            s.send(key)
            results.append((name, s.settle(before, t)))
        # A search for the marker far along the line, then a far row and H.
        before = s.screen()[: HEIGHT - 1]
        t = time.perf_counter()
        s.send("s")
        s.send(MARKER.decode(), literal=True)
        s.send("Enter")
        results.append(("search for a text 600 MB along the line", s.settle(before, t, quiet=0.5)))
        for name, key in [("Shift+Left far along the line", "S-Left"), ("H (hex view at the match)", "H"),
                          ("H (text view)", "H")]:
            before = s.screen()[: HEIGHT - 1]
            t = time.perf_counter()
            s.send(key)
            results.append((name, s.settle(before, t)))
        anon = (s.anon_mib(), s.most_anon)
        t = time.perf_counter()
        s.send("M-x")
        while s.alive() and time.perf_counter() - t < 120:
            time.sleep(0.002)
        quit_time = time.perf_counter() - t if not s.alive() else None
        return results, anon, quit_time
    finally:
        s.close()


def typing(vdr, path):
    s = Session([vdr, path])
    try:
        started = s.start()
        if s.wait_for(['[{"id"'], started, timeout=120) is None:
            return None, None
        time.sleep(1.5)
        typed = 'gamma","o'
        before = s.screen()[: HEIGHT - 1]
        t = time.perf_counter()
        s.send("s")
        s.send(typed, literal=True)
        echoed = s.wait_for([":[" + typed], t, rows=HEIGHT)
        settled = s.settle(before, t)
        s.send("Escape")
        return echoed, settled
    finally:
        s.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--vdr", default=os.environ.get("VDR", "build/vdr"))
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--dir")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    if not shutil.which("tmux"):
        print("longlines: tmux is not installed; skipped")
        return 0
    vdr = os.path.abspath(args.vdr)
    folder = args.dir or tempfile.mkdtemp(prefix="vdr-longlines-")
    os.makedirs(folder, exist_ok=True)
    json_path = os.path.join(folder, "oneline.json")
    line_path = os.path.join(folder, "oneline.txt")
    try:
        if not os.path.exists(json_path):
            write_json(json_path)
        if not os.path.exists(line_path):
            write_long_line(line_path)
        for p in (json_path, line_path):
            subprocess.run(["cat", p], stdout=subprocess.DEVNULL)
        print("## Long lines in a terminal (%s)" % vdr)
        print()
        print("First page of a 50 MB one-line JSON file, median of %d:" % args.reps)
        programs = [("vdr", [vdr, json_path])]
        if shutil.which("less"):
            programs.append(("less", ["less", json_path]))
        times = {name: [] for name, _ in programs}
        for _ in range(args.reps):
            for name, argv in programs:
                times[name].append(first_page(argv, '[{"id":'))
        for name, _ in programs:
            got = [t for t in times[name] if t is not None]
            print("  %-5s %s (of %d runs)" % (name, ms(statistics.median(got)) if got else "-", len(got)))
        print()
        print("Keys on a file whose only line is 1 GiB (each until the screen stops changing):")
        results, anon, quit_time = keys_on_long_line(vdr, line_path)
        for name, seconds in results:
            print("  %-42s %s" % (name, ms(seconds)))
        print("  %-42s %s" % ("the program's own memory (RssAnon) after", "-" if not anon or anon[0] is None
                              else "%.1f MiB (the most seen while the keys ran: %.1f MiB)" % anon))
        print("  %-42s %s" % ("Alt+X until the program has ended", ms(quit_time)))
        print()
        echoed, settled = typing(vdr, json_path)
        print("Nine characters typed at once into the search prompt of the JSON file:")
        print("  %-42s %s" % ("until the prompt shows them all", ms(echoed)))
        print("  %-42s %s" % ("until the screen stops changing", ms(settled)))
    finally:
        if not args.keep and not args.dir:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
