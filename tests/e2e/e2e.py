#!/usr/bin/env python3
"""The real vdr in a real terminal: each test starts it in a detached tmux
session of a private tmux server at a fixed size, with its own HOME and
XDG_CONFIG_HOME, sends keys and reads the screen with capture-pane.

usage: e2e.py VDR [unittest arguments]
"""
import atexit
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

VDR = None
WAIT = 20.0


class Terminal:
    """One tmux server with one session running one command."""

    servers = 0
    # The servers' configuration files, in a folder of their own: made in
    # /tmp, each would change the date of the folder that the file manager
    # lists as the tests' "..", and two screens alike would differ by it.
    config_dir = None

    def __init__(self, width=80, height=25):
        # A new server name each time: a killed server may still be going away.
        Terminal.servers += 1
        self.socket = "vdr-e2e-%d-%d" % (os.getpid(), Terminal.servers)
        self.width, self.height = width, height
        # The pane outlives the program, so that its last screen can be read.
        if Terminal.config_dir is None:
            Terminal.config_dir = tempfile.mkdtemp(prefix="vdr-e2e-tmux-")
            atexit.register(shutil.rmtree, Terminal.config_dir, True)
        fd, self.config = tempfile.mkstemp(prefix="tmux-", dir=Terminal.config_dir)
        os.write(fd, b"set -g remain-on-exit on\nset -g status off\n")
        os.close(fd)
        self.env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}
        self.env["LANG"] = "C.UTF-8"

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", self.config, *args],
                              capture_output=True, text=True, check=check, env=self.env)

    def start(self, shell_command):
        self.tmux("new-session", "-d", "-s", "t", "-x", str(self.width), "-y", str(self.height),
                  shell_command)

    def keys(self, *keys):
        for key in keys:
            self.tmux("send-keys", "-t", "t", key)
            time.sleep(0.05)

    def literal(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def raw(self, data):
        """Bytes as the terminal would send them (a mouse report, say)."""
        self.tmux("send-keys", "-t", "t", "-H", *("%02x" % b for b in data))

    def screen(self):
        # Blank rows while no session runs (a test that started none).
        rows = self.tmux("capture-pane", "-p", "-t", "t", check=False).stdout.split("\n")[: self.height]
        return rows + [""] * (self.height - len(rows))

    def screen_with_attributes(self, whole_rows=False):
        """The screen with its SGR codes; whole_rows keeps the blanks at
        the rows' ends, which show the colours they are in."""
        return self.tmux("capture-pane", "-p", "-e", *(["-N"] if whole_rows else []), "-t", "t").stdout

    def cursor(self):
        out = self.tmux("display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").stdout.split()
        return int(out[0]), int(out[1])

    def wait_for(self, predicate, what):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            rows = self.screen()
            if predicate(rows):
                return rows
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, "\n".join(self.screen())))

    def wait_text(self, text, rows=None):
        def seen(screen):
            chosen = screen if rows is None else [screen[r - 1] for r in rows]
            return any(text in line for line in chosen)
        return self.wait_for(seen, repr(text))

    def wait_rows(self, expected):
        """Waits until each row (numbered from 1) holds its text, or each of
        its texts when a tuple is given; returns the rows."""
        def texts(want):
            return want if isinstance(want, tuple) else (want,)

        def seen(screen):
            return all(t in screen[row - 1] for row, want in expected.items() for t in texts(want))
        return self.wait_for(seen, ", ".join("%r in row %d" % (want, row) for row, want in expected.items()))

    def wait_cursor(self, position):
        """Waits until the cursor stands at (column, row), both from 0."""
        deadline = time.time() + WAIT
        while time.time() < deadline:
            if self.cursor() == position:
                return
            time.sleep(0.05)
        raise AssertionError("timed out waiting for the cursor at %s; it is at %s" % (position, self.cursor()))

    def close(self):
        self.tmux("kill-server", check=False)
        os.unlink(self.config)


class VdrTest(unittest.TestCase):
    width, height = 80, 25

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vdr-e2e-")
        self.home = os.path.join(self.dir, "home")
        self.config = os.path.join(self.dir, "config")
        os.makedirs(self.home)
        self.rc_file = os.path.join(self.dir, "rc")
        self.state = os.path.join(self.home, "state")
        self.term = Terminal(self.width, self.height)

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return path

    def start(self, args="", before="", stdin=None, shell="sh", program=None, after="", term=None):
        """Runs the program in the shell, in self.term unless another
        terminal is given; after is a command of the shell's once it has
        ended, which finds its exit code in $rc."""
        env = "HOME=%s XDG_CONFIG_HOME=%s XDG_STATE_HOME=%s TERM=tmux-256color LANG=C.UTF-8" % (
            shlex.quote(self.home), shlex.quote(self.config), shlex.quote(self.state))
        redirect = " < %s" % shlex.quote(stdin) if stdin else ""
        # The shell stays after the program has ended, so that the pane lives on
        # and tmux keeps reading what the program wrote last.
        command = "cd %s; %s env %s %s %s%s; rc=$?; %s; echo $rc > %s; sleep 600" % (
            shlex.quote(self.dir), before, env, shlex.quote(program or VDR), args, redirect,
            after or ":", shlex.quote(self.rc_file))
        (term or self.term).start("%s -c %s" % (shell, shlex.quote(command)))

    def copy_program(self, folder, files=("vdr.set", "vdr.hlp", "vdr.1")):
        """A copy of the program, its library and the given files beside it, in
        folder (made readable by everyone, as the build folder may not be);
        returns the copy's path."""
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        built = os.path.dirname(VDR)
        for name in os.listdir(built):
            if name.startswith("libpellix.so") or name == os.path.basename(VDR) or name in files:
                copy = os.path.join(folder, name)
                shutil.copy2(os.path.join(built, name), copy, follow_symlinks=False)
                if not os.path.islink(copy):
                    mode = os.stat(copy).st_mode
                    os.chmod(copy, mode | 0o444 | (0o111 if mode & 0o100 else 0))
        return os.path.join(folder, os.path.basename(VDR))

    def eventually(self, check):
        """Runs check, which asserts on what it reads of the screen, until it
        passes or the wait is over; then its last failure stands."""
        deadline = time.time() + WAIT
        while True:
            try:
                return check()
            except AssertionError:
                if time.time() >= deadline:
                    raise
            time.sleep(0.05)

    def exit_code(self):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            if os.path.exists(self.rc_file):
                with open(self.rc_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.05)
        raise AssertionError("vdr did not end; screen:\n" + "\n".join(self.term.screen()))

    def lines_file(self, name, n, fmt="line %d"):
        return self.write(name, "".join((fmt % i) + "\n" for i in range(1, n + 1)))


class StartAndLeave(VdrTest):
    def test_narrow_terminal_is_refused(self):
        self.term.close()
        self.term = Terminal(79, 25)
        self.lines_file("a.txt", 3)
        self.start("a.txt")
        self.assertEqual(self.exit_code(), 3)
        # tmux may still be reading the program's last output when the code is known.
        self.term.wait_text("Vidrel cannot work in less than 80 column mode")

    def test_nothing_to_view_ends_with_code_1(self):
        # Each name is told on standard error, a control code in it as "?";
        # the terminal was never taken, so what it showed before stands above.
        self.start("no-such-file.txt 'z*.none' \"$(printf 'clear\\033[2J')\"", before="echo BEFORE-VDR;")
        self.assertEqual(self.exit_code(), 1)
        expected = ["BEFORE-VDR", "vdr: no-such-file.txt: No such file or directory",
                    "vdr: z*.none: No such file or directory", "vdr: clear?[2J: No such file or directory"]
        self.term.wait_for(lambda rows: rows[:4] == expected, "the names on standard error")
        self.assertEqual(self.term.tmux("display-message", "-p", "-t", "t", "#{alternate_on}").stdout.strip(), "0")

    def test_c1_controls_in_names_never_reach_standard_error(self):
        # U+009B (CSI) in UTF-8 and a raw 0x9B, which an 8-bit terminal takes
        # for CSI: both show as "?"; in the C locale every byte 0x80-0x9F is C1.
        name = b"a\xc2\x9b31mb\x9bc"
        for lang, shown in (("C.UTF-8", b"a?31mb?c"), ("C", b"a\xc2?31mb?c")):
            with self.subTest(lang=lang):
                env = dict(os.environ, LANG=lang, LC_ALL="", LC_CTYPE="", COLUMNS="80", LINES="25",
                           HOME=self.home, XDG_CONFIG_HOME=self.config)
                done = subprocess.run([VDR.encode(), name], stdin=subprocess.DEVNULL, capture_output=True,
                                      start_new_session=True, timeout=WAIT, cwd=self.dir, env=env)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, b"vdr: " + shown + b": No such file or directory\n")
                self.assertNotIn(b"\x9b", done.stderr)

    def test_names_that_give_no_file_are_told_after_the_end(self):
        self.lines_file("a.txt", 3)
        errors = os.path.join(self.dir, "errors")
        self.start("gone.txt a.txt 2> %s" % shlex.quote(errors))
        self.term.wait_rows({1: "a.txt", 2: "line 1"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        with open(errors) as f:
            self.assertEqual(f.read(), "vdr: gone.txt: No such file or directory\n")

    def test_help_and_version_need_no_terminal(self):
        cases = ((["--help"], r"^Usage: vdr .*\n  \+N .*\n  \+/TEXT .*\n  --help .*\n  --version .*\n  -- "),
                 (["a.txt", "--version", "--help"], r"^Vidrel for Linux, v\d+\.\d+, .*\n$"))
        for args, output in cases:
            with self.subTest(args=args):
                # A session of its own has no controlling terminal.
                done = subprocess.run([VDR, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                      start_new_session=True, timeout=WAIT, cwd=self.dir)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertRegex(done.stdout, re.compile(output, re.S))

    def test_two_dashes_end_the_options(self):
        self.write("--help", "a file called --help\n")
        self.write("-n", "a file called -n\n")
        self.start("-n -- --help")
        self.term.wait_rows({1: "/-n", 2: "a file called -n"})
        self.term.keys("2")
        self.term.wait_rows({1: "/--help", 2: "a file called --help"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_each_leave_key_leaves_the_shell_a_clean_row(self):
        """`vdr a.txt; echo rc=$rc`: the shell's next output stands on a row
        of its own, under the view the key keeps (which the terminal scrolls
        up as the shell writes), or under what the terminal showed before."""
        self.lines_file("a.txt", 40)
        # The rows from the view's second one to the row above the shell's
        # output, the last row of text first.
        kept_view = ["line 23", "line 22", "line 21"]
        cases = (("q", ["Terminating..."] + kept_view), ("Q", ["Terminating..."] + kept_view),
                 ("x", ["Terminating..."] + kept_view), ("X", ["Terminating..."] + kept_view),
                 ("M-q", ["Terminating..."] + kept_view),
                 ("Escape", kept_view), ("C-x", kept_view), ("M-a", kept_view),
                 ("M-x", ["BEFORE-VDR"]))
        for key, above in cases:
            with self.subTest(key=key):
                self.term.close()
                self.term = Terminal(self.width, self.height)
                if os.path.exists(self.rc_file):
                    os.unlink(self.rc_file)
                self.start("a.txt", before="echo BEFORE-VDR;", after="echo rc=$rc")
                self.term.wait_rows({2: "line 1", 24: "line 23"})
                self.term.keys(key)
                self.assertEqual(self.exit_code(), 0)

                def check():
                    rows = [r.rstrip() for r in self.term.screen()]
                    self.assertIn("rc=0", rows, "\n".join(rows))
                    at = rows.index("rc=0")
                    self.assertEqual(rows[max(at - len(above), 0):at][::-1], above, "\n".join(rows))
                    # Nothing of the view under the shell's output, and with
                    # Alt+X nothing of it at all.
                    self.assertFalse(any(rows[at + 1:]), "\n".join(rows))
                    if key == "M-x":
                        self.assertFalse(any("line" in r for r in rows), "\n".join(rows))
                self.eventually(check)


class InAPipe(VdrTest):
    """With its standard output a pipe or a file, vdr copies what it would
    show, as a pager does, and never takes the terminal."""

    def run_vdr(self, args, stdout=subprocess.PIPE, **options):
        env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, LANG="C.UTF-8")
        if "input" not in options:
            options.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.run([VDR, *args], stdout=stdout, stderr=subprocess.PIPE, env=env, cwd=self.dir,
                              timeout=WAIT, **options)

    def test_files_are_copied_byte_for_byte_in_the_order_of_the_words(self):
        # Bytes a view would change: a NUL, CR LF, overstrikes, a C1 control,
        # a colour sequence, an invalid UTF-8 byte.
        odd = self.write("odd.txt", b"a\0b\r\nX\bX \x93\x1b[31mred\x1b[0m \xff\n")
        self.write("logs/2.log", "second\n")
        self.write("logs/1.log", "first\n")
        last = self.write("last.txt", "no line end")
        os.makedirs(os.path.join(self.dir, "folder"))
        # Standard input is not read while files are named: this one never ends.
        endless, writer = os.pipe()
        try:
            done = self.run_vdr(["odd.txt", "missing.txt", "logs/*.log", "folder", "last.txt", "o*.txt"],
                                stdin=endless)
        finally:
            os.close(endless)
            os.close(writer)
        with open(odd, "rb") as a, open(last, "rb") as b:
            self.assertEqual(done.stdout, a.read() + b"first\nsecond\n" + b.read())
        self.assertEqual(done.stderr.decode(), "vdr: missing.txt: No such file or directory\n"
                                               "vdr: folder: Is a directory\n")
        self.assertEqual(done.returncode, 0)

    def test_standard_input_is_copied_when_no_file_is_named(self):
        data = bytes(range(256)) * 4096
        with tempfile.TemporaryFile() as out:
            done = self.run_vdr([], stdout=out, input=data)
            out.seek(0)
            self.assertEqual(out.read(), data, "a file as standard output")
        self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_nothing_to_copy_ends_with_code_1(self):
        os.makedirs(os.path.join(self.dir, "folder"))
        cases = ((["gone.txt"], "vdr: gone.txt: No such file or directory\n"),
                 (["folder"], "vdr: folder: Is a directory\n"),
                 ([], "vdr: nothing to copy: name a file, or pipe something in (try --help)\n"))
        for args, message in cases:
            with self.subTest(args=args):
                done = self.run_vdr(args)
                self.assertEqual((done.returncode, done.stdout, done.stderr.decode()), (1, b"", message))

    def test_a_reader_that_stops_ends_it_quietly(self):
        self.lines_file("big.txt", 2000000)
        # SIGPIPE as a shell leaves it, which ends the program; and ignored,
        # as some parents have it, when the write's error ends it instead.
        for restore, code in ((True, -signal.SIGPIPE), (False, 128 + signal.SIGPIPE)):
            with self.subTest(restore_signals=restore):
                vdr = subprocess.Popen([VDR, "big.txt"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, cwd=self.dir, restore_signals=restore)
                self.assertEqual(vdr.stdout.read(7), b"line 1\n")
                vdr.stdout.close()
                self.assertEqual(vdr.wait(timeout=WAIT), code)
                self.assertEqual(vdr.stderr.read(), b"")
                vdr.stderr.close()

    def test_a_write_error_is_named(self):
        self.lines_file("a.txt", 3)
        with open("/dev/full", "wb") as full:
            done = self.run_vdr(["a.txt"], stdout=full)
        self.assertEqual((done.returncode, done.stderr), (1, b"vdr: write error: No space left on device\n"))

    def test_without_a_controlling_terminal_a_missing_file_still_ends_with_code_1(self):
        # Standard output a terminal, but none the program could open: a
        # session of its own has no controlling terminal.
        self.lines_file("a.txt", 3)
        master, slave = os.openpty()
        try:
            done = self.run_vdr(["gone.txt"], stdout=slave, start_new_session=True)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual((done.returncode, done.stderr), (1, b"vdr: gone.txt: No such file or directory\n"))

    def test_dash_h_says_to_try_help_unless_a_file_has_that_name(self):
        done = self.run_vdr(["a.txt", "-h"])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (1, b"", b"vdr: unknown option -h; try --help\n"))
        self.write("-h", "a file called -h\n")
        done = self.run_vdr(["-h"])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"a file called -h\n", b""))


class Viewing(VdrTest):
    def test_pages_through_a_file(self):
        self.lines_file("a.txt", 100)
        self.start("a.txt")
        self.term.wait_rows({1: "a.txt", 2: "line 1", 24: "line 23"})
        self.term.keys("PageDown")
        self.term.wait_text("line 24", rows=[2])
        self.term.keys("End")
        self.term.wait_rows({2: "line 78", 24: "line 100"})
        self.term.keys("Home")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("Up")
        self.term.wait_text("** Begining of file **", rows=[25])
        self.term.keys("Down")
        self.term.wait_text("line 2", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_burst_of_keys_ends_on_the_screen_of_the_same_keys_one_at_a_time(self):
        # Lines of different lengths and colours of their own, so that a row
        # drawn at the wrong place or left over shows.
        self.write("a.txt", "".join("line %d %s\n" % (i, "=" * (i * 7 % 60)) for i in range(1, 400)))
        keys = ["Down"] * 30 + ["Up"] * 3 + ["PageDown"] * 5 + ["Down"] * 7 + ["Up"] * 2 + ["Right", "Left"]
        # Each run from the first page, not where the last one left the file.
        self.start("--no-places a.txt")
        self.term.wait_text("line 1 ", rows=[2])
        self.term.keys(*keys)
        single = self.term.wait_for(lambda rows: rows[1].startswith("line 148 ") and
                                    rows[23].startswith("line 170 "), "the keys one at a time")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

        burst = Terminal(self.width, self.height)
        try:
            os.remove(self.rc_file)
            self.start("--no-places a.txt", term=burst)
            burst.wait_text("line 1 ", rows=[2])
            burst.tmux("send-keys", "-t", "t", *keys)
            # The rows of the page and the top line; the status row has the clock.
            burst.wait_for(lambda rows: rows[:24] == single[:24], "the screen of the keys one at a time")
        finally:
            burst.close()

    def test_w_wraps_a_long_line_over_the_rows_below(self):
        words = "".join("word%05d " % i for i in range(30))
        self.write("long.txt", "first\n" + words + "\nlast\n")
        self.start("long.txt")
        self.term.wait_rows({2: "first", 3: words[:80].strip(), 4: "last"})
        self.term.keys("W")
        self.term.wait_rows({3: words[:80].strip(), 4: words[80:160].strip(), 5: words[160:240].strip(),
                             6: words[240:].strip(), 7: "last", 25: "rap on"})
        self.term.keys("W")
        self.term.wait_rows({4: "last", 25: "rap off"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_long_line_is_read_to_its_end(self):
        long = "a" * 2000 + "needle" + "b" * 1000 + "THE-END"
        self.write("long.txt", "first\n" + long + "\nlast\n")
        self.start("long.txt")
        self.term.wait_rows({2: "first", 3: "a" * 80, 4: "last"})
        # A match past the 1024th column is brought into view, selected.
        self.term.keys("S")
        self.term.wait_text("Scan\u2193:[", rows=[25])
        self.term.literal("needle")
        self.term.keys("Enter")
        self.term.wait_for(lambda rows: "a" * 10 + "needle" + "b" * 4 in rows[2], "the match far into the line")
        # Half screens sideways go on to where the line ends at the edge.
        self.term.keys(*["S-Right"] * 30)
        self.term.wait_rows({3: long[-80:], 1: "+2933"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_wildcard_pattern_and_hex_view(self):
        self.write("d/one.txt", "first file\n")
        self.write("d/two.txt", "second file\n")
        self.write("d/other.log", "not matched\n")
        self.start("'d/*.txt'")
        self.term.wait_rows({1: "one.txt", 2: "first file"})
        self.term.keys("h")
        self.term.wait_rows({2: ("00000000", "66 69 72 73", "first file")})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_name_that_exists_comes_before_the_pattern(self):
        self.write("a\\b.txt", "backslash in the name\n")
        self.write("a/b.txt", "b in folder a\n")
        self.write("x[1].txt", "brackets in the name\n")
        self.write("x1.txt", "x one\n")
        # Words that name no file are patterns, as before.
        self.write("c/d.txt", "d in folder c\n")
        self.write("y1.txt", "y one\n")
        self.start("'a\\b.txt' 'x[1].txt' 'c\\d.txt' 'y[1].txt'")
        self.term.wait_rows({1: "/a\\b.txt", 2: "backslash in the name"})
        self.term.keys("C-f")
        self.term.wait_text(self.dir + "/a\\b.txt", rows=[self.height])
        self.term.keys("b")
        self.term.wait_rows({1: "Select Buffer", 2: self.dir + "/a\\b.txt", 3: self.dir + "/x[1].txt",
                             4: self.dir + "/c/d.txt", 5: self.dir + "/y1.txt"})
        self.term.keys("Down", "Enter")
        self.term.wait_rows({1: "/x[1].txt", 2: "brackets in the name"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_standard_input_and_keys_after_it(self):
        data = self.lines_file("in.txt", 60, "piped %d")
        self.start("", stdin=data)
        self.term.wait_rows({1: "<stdin>", 2: "piped 1"})
        self.term.keys("End")
        self.term.wait_text("piped 60", rows=[24])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_process_substitution(self):
        self.start("<(printf 'from a pipe\\n')", shell="bash")
        self.term.wait_text("from a pipe", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_ctrl_s_saves_the_settings(self):
        self.lines_file("a.txt", 3)
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("C-s")
        self.term.wait_text("Configuration information saved", rows=[25])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        saved = os.path.join(self.config, "vdr", "vdr.ini")
        self.assertEqual(os.path.getsize(saved), 104)


class BackgroundLoading(VdrTest):
    """Files and streams load behind the view: the first page shows before the
    rest has come, keys work meanwhile, a stream stops at Ctrl+C or at the
    read limit, and a file that shrinks under the view never ends the program."""

    def start_piped(self, producer):
        # vdr's own exit code, written as soon as it ends: the shell would
        # wait for the producer before the code after the pipeline.
        inner = os.path.join(self.dir, "vdr-rc")
        self.start("; echo $? > %s; }" % shlex.quote(inner), before="%s | {" % producer)
        self.rc_file = inner

    def read_limit(self, size):
        path = os.path.join(self.config, "vdr", "vdr.conf")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("read-limit = %s\n" % size)

    def vdr_pid(self):
        """The one vdr under the pane, however deep in its shells."""
        pane = int(self.term.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").stdout)
        parents = {}
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            parents[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), name)

        def under_pane(pid):
            while pid > 1:
                if pid == pane:
                    return True
                pid = parents.get(pid, (0, ""))[0]
            return False
        found = [pid for pid, (_, name) in parents.items() if name == "vdr" and under_pane(pid)]
        self.assertEqual(len(found), 1, found)
        return found[0]

    def mode(self, name):
        return self.term.tmux("display-message", "-p", "-t", "t", "#{%s}" % name).stdout.strip()

    @staticmethod
    def position(rows):
        """The top line's line number, its count and whether a "+" follows it."""
        found = re.match(r"^\s*(\d+) \u2502\s+(\d+)(\+?) \u2502", rows[0])
        return (int(found.group(1)), int(found.group(2)), found.group(3) == "+") if found else None

    def wait_position(self, check, what):
        return self.term.wait_for(lambda r: self.position(r) is not None and check(*self.position(r)), what)

    def quit(self):
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        self.term.wait_for(lambda r: self.mode("alternate_on") == "0", "the normal screen")

    def test_a_slow_pipe_shows_its_first_line_before_it_ends(self):
        self.start_piped("(echo first line; sleep 600; echo second line)")
        rows = self.term.wait_for(lambda r: r[1].rstrip() == "first line" and "Reading..." in r[-1]
                                  and self.position(r) == (1, 1, True), "the first line while the pipe is read")
        self.assertFalse(any("second line" in row for row in rows), rows)
        # The producer still sleeps: q must not wait for it.
        self.quit()

    def test_an_endless_pipe_stops_at_the_read_limit(self):
        self.read_limit("16M")
        self.start_piped("yes")
        self.term.wait_text("** Reading stopped at the read limit of 16 MiB **", rows=[self.height])
        rows = self.wait_position(lambda top, count, more: not more, "the count without a \"+\"")
        # The bytes and their index share the limit; the index keeps a
        # block of lines in a few bytes: nearly two bytes a line of "y\n",
        # every line whole.
        lines = self.position(rows)[1]
        self.assertTrue((16 << 20) * 99 // 200 < lines <= (16 << 20) // 2, rows[0])
        with open("/proc/%d/status" % self.vdr_pid()) as f:
            peak = int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1)) * 1024
        # The limit with a quarter more, and the program itself; a
        # sanitizer's own memory would swamp the sum.
        if not any(name in os.environ for name in ("ASAN_OPTIONS", "TSAN_OPTIONS")):
            self.assertLess(peak, (16 << 20) * 5 // 4 + (40 << 20))
        self.term.keys("End")
        self.wait_position(lambda top, count, more: top == lines - (self.height - 3), "the last page")
        self.quit()

    def spilled_pipe(self):
        """vdr reading a pipe well past a first part of 64 KiB, with a TMPDIR
        of its own, at End; returns that TMPDIR."""
        tmp = os.path.join(self.dir, "tmp")
        os.mkdir(tmp)
        path = os.path.join(self.config, "vdr", "vdr.conf")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("stream-memory = 64K\n")
        self.start_piped("export TMPDIR=%s; seq -f 'spilled line %%06g' 1 100000" % shlex.quote(tmp))
        self.term.wait_text("spilled line 000001", rows=[2])
        self.wait_position(lambda top, count, more: count == 100000 and not more, "all lines read")
        self.term.keys("End")
        self.term.wait_text("spilled line 100000", rows=[self.height - 1])
        # The bytes are in a file of TMPDIR that has no name there.
        fds = "/proc/%d/fd" % self.vdr_pid()
        targets = [os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds)]
        self.assertTrue(any(t.startswith(tmp + "/") and t.endswith("(deleted)") for t in targets), targets)
        self.assertEqual(os.listdir(tmp), [])
        return tmp

    def test_a_spilled_pipe_leaves_nothing_after_q(self):
        tmp = self.spilled_pipe()
        self.quit()
        self.assertEqual(os.listdir(tmp), [])

    def test_a_spilled_pipe_leaves_nothing_after_sigkill(self):
        tmp = self.spilled_pipe()
        os.kill(self.vdr_pid(), signal.SIGKILL)
        self.assertEqual(self.exit_code(), 128 + signal.SIGKILL)
        self.assertEqual(os.listdir(tmp), [])

    def test_sigterm_ends_the_reading_of_an_endless_pipe(self):
        # Room enough, and a pipe slow enough (a few MB a second), that the
        # signal comes while the pipe is still read, however busy the machine.
        self.read_limit("256M")
        self.start_piped("while :; do printf 'y\\ny\\ny\\ny\\ny\\ny\\ny\\ny\\n'; done")
        self.term.wait_for(lambda r: "<stdin>" in r[0] and "Reading..." in r[-1], "the pipe being read")
        self.assertEqual(self.mode("alternate_on"), "1")
        os.kill(self.vdr_pid(), signal.SIGTERM)
        self.assertEqual(self.exit_code(), 128 + signal.SIGTERM)
        restored = {"alternate_on": "0", "cursor_flag": "1", "keypad_cursor_flag": "0", "mouse_any_flag": "0"}
        self.term.wait_for(lambda r: {name: self.mode(name) for name in restored} == restored,
                           "the terminal's modes as before: %s" % restored)

    def test_a_file_truncated_while_shown(self):
        path = self.lines_file("big.txt", 1_000_000, "numbered line %07d")
        self.start("big.txt")
        self.term.wait_text("numbered line 0000001", rows=[2])
        self.term.keys("End")
        self.term.wait_text("numbered line 1000000", rows=[self.height - 1])
        # End shows the last page at once; its numbers follow.
        self.wait_position(lambda top, count, more: not more, "the line numbers")
        with open(path, "w") as f:
            f.write("short 1\nshort 2\nshort 3\n")
        # Until * the program knows the file as it was: each key moves the
        # view over what it knew, reading the gone pages as nothing.
        moves = (("PageUp", lambda top, was: top < was), ("Up", lambda top, was: top < was),
                 ("Home", lambda top, was: top == 1), ("End", lambda top, was: top > 1))
        for key, moved in moves:
            with self.subTest(key=key):
                was = self.position(self.term.screen())[0]
                self.term.keys(key)
                self.wait_position(lambda top, count, more: moved(top, was), "the view moved by " + key)
        self.term.keys("*")
        self.term.wait_for(lambda r: [row.rstrip() for row in r[1:5]] == ["short 1", "short 2", "short 3", ""]
                           and self.position(r) == (1, 3, False), "the three new lines")
        self.quit()

    def test_end_on_a_big_file_shows_its_last_line_and_exact_count(self):
        path = os.path.join(self.dir, "big.txt")
        block = 100_000
        with open(path, "wb") as f:
            for first in range(1, 10_000_001, block):
                f.write(b"".join(b"line %09d\n" % i for i in range(first, first + block)))
        # Finding ten million lines takes a while on a busy machine.
        self.addCleanup(globals().__setitem__, "WAIT", WAIT)
        globals()["WAIT"] = max(WAIT, 60.0)
        self.start("big.txt")
        self.term.wait_text("line 000000001", rows=[2])
        self.term.keys("End")
        self.term.wait_text("line 010000000", rows=[self.height - 1])
        self.wait_position(lambda top, count, more: count == 10_000_000 and not more, "the count of 10000000")
        self.quit()

    def test_a_fifo_waits_for_its_writer(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        self.start("fifo")
        self.term.wait_text("Waiting for a writer...", rows=[self.height])
        # Opened without waiting: it fails unless the program holds the
        # FIFO open for reading.
        writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        os.write(writer, b"from the writer 1\nfrom the writer 2\n")
        os.close(writer)
        self.term.wait_for(lambda r: r[1].rstrip() == "from the writer 1" and r[2].rstrip() == "from the writer 2"
                           and self.position(r) == (1, 2, False), "both lines, all read")
        self.quit()

    def test_q_leaves_a_fifo_nobody_writes(self):
        os.mkfifo(os.path.join(self.dir, "fifo"))
        self.start("fifo")
        self.term.wait_text("Waiting for a writer...", rows=[self.height])
        self.quit()

    def test_ctrl_c_stops_reading_a_pipe(self):
        self.start_piped("(echo a; echo b; sleep 600)")
        self.term.wait_for(lambda r: r[1].rstrip() == "a" and r[2].rstrip() == "b" and "Reading..." in r[-1],
                           "both lines while the pipe is read")
        self.term.keys("C-c")
        self.term.wait_for(lambda r: "** Reading stopped **" in r[-1] and r[1].rstrip() == "a"
                           and r[2].rstrip() == "b" and self.position(r) == (1, 2, False),
                           "the lines kept and the reading stopped")
        self.quit()


class Configuration(VdrTest):
    def config_file(self, name, data):
        return self.write(os.path.join("config", "vdr", name), data)

    def test_a_styles_syntax_error_ends_with_code_3(self):
        path = self.config_file("vdr.set", "; styles\nStyle Broken .c ) {\n}\n")
        self.lines_file("a.c", 3)
        self.start("a.c")
        self.assertEqual(self.exit_code(), 3)
        self.term.wait_text("%s(2): '(' expected" % path)

    def test_settings_are_read_at_start(self):
        record = bytearray()
        defaults = [0, 0, 7, 0, 0, 7, 0, 7, 3, 1, 0, 0, 0, 1, 15, 3, 10, 0, 0, 7, 15, 7, 7, 0, 0, 7]
        defaults[12] = 2  # the top line starts with the date
        for value in defaults:
            record += value.to_bytes(4, "little", signed=True)
        self.config_file("vdr.ini", bytes(record))
        self.lines_file("a.txt", 3)
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])
        self.term.wait_for(lambda rows: re.match(r"^\d\d-\d\d-\d{4} │", rows[0]), "the date first in the top line")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_bad_line_in_vdr_conf_is_told_at_start(self):
        # Wide enough for the whole notice: the path of the temporary folder is long.
        self.term.close()
        self.term = Terminal(160, self.height)
        path = self.config_file("vdr.conf", "# limits\nread-limit = 64MiB\nread-limit = 12 parsecs\ncolour = red\n")
        notice = '** %s line 3: "read-limit" needs a size such as 512M; ignored **' % path
        self.lines_file("a.txt", 3)
        self.start("a.txt")
        self.term.wait_for(lambda rows: rows[-1].startswith(notice), "the notice on the status line")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_compressed_file_reads_as_its_text(self):
        shutil.copy(os.path.join(os.path.dirname(VDR), "vdr.set"), self.config_file("vdr.set", ""))
        self.lines_file("log", 30, "compressed %d")
        subprocess.run(["gzip", os.path.join(self.dir, "log")], check=True)
        self.start("log.gz")
        self.term.wait_text("compressed 1", rows=[2])
        self.term.keys("End")
        self.term.wait_text("compressed 30", rows=[24])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_decoding_library_that_cannot_load_is_told_on_its_files_only(self):
        # Files that the dynamic loader finds first and cannot load: the
        # program still starts, a plain file shows, and a compressed one
        # says which library it needs.
        broken = os.path.join(self.dir, "broken")
        formats = (("gz", "gzip", "libz.so.1"), ("bz2", "bzip2", "libbz2.so.1.0"),
                   ("xz", "xz", "liblzma.so.5"), ("zst", "zstd", "libzstd.so.1"))
        for _, _, soname in formats:
            self.write(os.path.join(broken, soname), "not a library\n")
        self.lines_file("plain.txt", 3, "plain %d")
        for extension, tool, soname in formats:
            with self.subTest(tool):
                self.term.close()
                self.term = Terminal(self.width, self.height)
                if os.path.exists(self.rc_file):
                    os.unlink(self.rc_file)
                self.lines_file("app.log", 5, extension + " entry %d")
                subprocess.run([tool, "-q", "-f", os.path.join(self.dir, "app.log")], check=True)
                self.start("plain.txt app.log." + extension,
                           before="export LD_LIBRARY_PATH=%s;" % shlex.quote(broken))
                self.term.wait_text("plain 1", rows=[2])
                self.term.keys("2")
                self.term.wait_text("%s data cannot be decoded: %s cannot be loaded" % (tool, soname),
                                    rows=[self.height])
                self.term.keys("q")
                self.assertEqual(self.exit_code(), 0)


class GlobalKeys(VdrTest):
    def three_files(self):
        self.write("one.txt", "first file\n")
        self.write("two.txt", "second file\n")
        self.write("three.txt", "third\tfile\n")
        self.start("one.txt two.txt three.txt")
        self.term.wait_text("first file", rows=[2])

    def test_b_picks_a_buffer_from_the_list(self):
        self.three_files()
        self.term.keys("b")
        # One entry per buffer, in the order of the arguments.
        self.term.wait_rows({1: "Select Buffer", 2: "one.txt", 3: "two.txt", 4: "three.txt"})
        self.term.keys("Down", "Down", "Enter")
        self.term.wait_rows({1: "three.txt", 2: "third"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_number_switches_to_that_buffer(self):
        self.three_files()
        self.term.keys("2")
        self.term.wait_rows({1: "two.txt", 2: "second file"})
        self.term.keys("9")
        self.term.wait_text("** Cannot jump to file 9 **", rows=[25])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_tab_widens_the_tabs(self):
        self.three_files()
        self.term.keys("3")
        self.term.wait_for(lambda rows: rows[1].startswith("third file"), "tabs 3 wide")
        self.term.keys("Tab")
        self.term.wait_text("Tab width set to 4", rows=[25])
        self.term.wait_for(lambda rows: rows[1].startswith("third   file"), "tabs 4 wide")
        self.term.keys("BTab")
        self.term.wait_text("Tab width set to 3", rows=[25])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_question_mark_shows_the_help_and_esc_comes_back(self):
        self.three_files()
        self.term.keys("?")
        self.term.wait_for(lambda rows: "vdr.hlp" in rows[0] and "Vidrel: keys and commands" in rows[1]
                           and not any("first file" in r for r in rows), "the help in place of the file")
        self.term.keys("Escape")
        self.term.wait_rows({1: "one.txt", 2: "first file"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class ChildPrograms(VdrTest):
    def recorder(self, name, then=""):
        """A program that writes its arguments, one a line, to name.args, then runs then."""
        path = self.write(name, '#!/bin/sh\nfor a; do printf "%%s\\n" "$a"; done > "$0.args"\n%s\n' % then)
        os.chmod(path, 0o755)
        return path

    def recorded(self, path):
        deadline = time.time() + WAIT
        while not os.path.exists(path + ".args") and time.time() < deadline:
            time.sleep(0.05)
        with open(path + ".args") as f:
            return f.read().split("\n")[:-1]

    def test_alt_e_edits_a_file_with_an_awkward_name_and_shows_it_again(self):
        name = "it's a \"$HOME\" file; $(touch pwned) a\\b.txt"
        path = self.lines_file(name, 3)
        editor = self.recorder("editor", 'echo "line 4 from the editor" >> "$1"')
        self.start(shlex.quote(name), before="VISUAL= EDITOR=%s" % shlex.quote(editor))
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("M-e")
        self.assertEqual(self.recorded(editor), [path])
        self.term.wait_rows({2: "line 1", 5: "line 4 from the editor", self.height: "Vidrel for Linux"})
        self.assertFalse(os.path.exists(os.path.join(self.dir, "pwned")))
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_alt_o_runs_the_shell_and_comes_back(self):
        self.lines_file("a.txt", 5)
        shell = self.recorder("my shell", "exit 0")
        self.start("a.txt", before="SHELL=%s" % shlex.quote(shell))
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("M-o")
        self.assertEqual(self.recorded(shell), [])
        self.term.wait_for(lambda rows: "a.txt" in rows[0] and "line 1" in rows[1]
                           and "Use the EXIT command" not in "\n".join(rows), "the view after the shell")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_the_shell_starts_on_a_clear_screen(self):
        self.lines_file("a.txt", 5)
        shell = self.recorder("my shell", "echo SHELL-OUTPUT; read answer")
        self.start("a.txt", before="SHELL=%s" % shlex.quote(shell))
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("M-o")
        self.term.wait_for(lambda rows: rows[0].startswith("Use the EXIT command to return to Vidrel")
                           and rows[1].strip() == "" and "SHELL-OUTPUT" in rows[2]
                           and not any(r.strip() for r in rows[3:]),
                           "the shell's output on a clear screen")
        self.term.keys("Enter")
        self.term.wait_for(lambda rows: "a.txt" in rows[0] and "line 3" in rows[3], "the view after the shell")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class SearchAndGoTo(VdrTest):
    # 200 lines, "needle here 150" the only one that is not "line N".
    def start_needle_file(self):
        self.write("a.txt", "".join(("needle here %d" % i if i == 150 else "line %d" % i) + "\n"
                                    for i in range(1, 201)))
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])

    def test_scan_and_go_to_line(self):
        self.start_needle_file()
        self.term.keys("S")
        self.term.wait_text("Scan\u2193:[" + " " * 62 + "]", rows=[25])
        self.term.wait_cursor((7, 24))
        self.term.literal("needle")
        self.term.keys("Enter")
        # The match lands on the third row from the bottom of the page.
        self.term.wait_for(lambda rows: "needle here 150" in rows[21] and rows[1].startswith("line 130")
                           and "Vidrel" in rows[24], "the match on row 22 and the banner")
        self.term.keys("a")
        self.term.wait_text("** Not found **", rows=[25])
        self.term.keys("G")
        self.term.wait_text("Line:[          ]", rows=[25])
        self.term.literal("42")
        self.term.keys("Enter")
        self.term.wait_text("line 42", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_the_page_follows_the_typed_text_and_esc_brings_it_back(self):
        self.start_needle_file()
        self.term.keys("S")
        self.term.wait_text("Scan\u2193:[", rows=[25])
        self.term.literal("needle")
        self.term.wait_for(lambda rows: "needle here 150" in rows[21] and rows[24].startswith("Scan\u2193:[needle "),
                           "the match on the page while the prompt is open")
        self.term.keys("Escape")
        self.term.wait_for(lambda rows: rows[1].rstrip() == "line 1" and "Vidrel" in rows[24],
                           "the page as it was and the banner")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_hex_view_searches_bytes_and_goes_to_an_offset(self):
        data = b"".join(b"line %d\n" % i for i in range(1, 300)) + b"\xff\xd8\xffJPEG\n"
        self.write("a.bin", data)
        match = data.index(b"\xff\xd8")
        self.start("a.bin")
        self.term.keys("h")
        self.term.wait_rows({2: ("00000000", "6C 69 6E 65")})
        self.term.keys("/")
        self.term.wait_text("Scan\u2193:[", rows=[25])
        self.term.literal("#FF d8ff")
        self.term.keys("Enter")
        row = "%08X" % (match // 16 * 16)
        self.term.wait_for(lambda rows: any(r.startswith(row) and "JPEG" in r for r in rows[1:24])
                           and "Vidrel" in rows[24], "the match's row on the page")
        self.term.keys("g")
        self.term.wait_text("Offset:[", rows=[25])
        self.term.literal("0x100")
        self.term.keys("Enter")
        self.term.wait_rows({1: "  00000100 \u2502", 2: "00000100"})
        self.term.keys("G")
        self.term.wait_text("Offset:[", rows=[25])
        self.term.literal("99999")
        self.term.keys("Enter")
        self.term.wait_text("** Offset 99999 is past the end (%d bytes) **" % len(data), rows=[25])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_the_command_line_starts_at_a_line_or_a_match(self):
        self.write("a.txt", "".join(("needle here %d" % i if i in (150, 170) else "line %d" % i) + "\n"
                                    for i in range(1, 201)))
        for args, top in (("+5 a.txt", "line 5"), ("a.txt +/needle", None), ("+500 a.txt", "line 1")):
            with self.subTest(args=args):
                self.term.close()
                self.term = Terminal(self.width, self.height)
                if os.path.exists(self.rc_file):
                    os.unlink(self.rc_file)
                self.start(args)
                if top:
                    self.term.wait_text(top, rows=[2])
                else:
                    self.term.wait_for(lambda rows: any("needle here 150" in r for r in rows[1:24]),
                                       "the first match on the page")
                    self.term.keys("n")
                    self.term.wait_for(lambda rows: any("needle here 170" in r for r in rows[1:24]),
                                       "the next match after n")
                if args.startswith("+500"):
                    self.term.wait_text("** Line 500 is past the end (200 lines) **", rows=[25])
                self.term.keys("q")
                self.assertEqual(self.exit_code(), 0)

    # 200 lines, every thirtieth "needle N", the others "line N".
    def start_needles_file(self):
        self.write("a.txt", "".join(("needle %d" % i if i % 30 == 0 else "line %d" % i) + "\n"
                                    for i in range(1, 201)))
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])

    def test_n_and_n_search_again_both_ways_and_g_takes_a_percentage(self):
        self.start_needles_file()
        self.term.keys("S")
        self.term.wait_text("Scan\u2193:[", rows=[25])
        self.term.literal("needle")
        self.term.keys("Enter")
        # Each match lands on the third row from the bottom of the page.
        self.term.wait_rows({2: "line 10", 22: "needle 30"})
        self.term.keys("n")
        self.term.wait_rows({2: "line 40", 22: "needle 60"})
        self.term.keys("N")
        self.term.wait_rows({2: "needle 30"})
        self.term.keys("n")
        self.term.wait_rows({2: "line 40", 22: "needle 60"})
        self.term.keys("G")
        self.term.wait_text("Line:[          ]", rows=[25])
        self.term.literal("50%")
        self.term.keys("Enter")
        self.term.wait_rows({2: "line 100"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_every_match_on_the_page_is_lit_and_m_turns_it_off(self):
        self.write("a.txt", "apple pie\nno fruit\napple tart, apple\n")
        self.start("a.txt")
        self.term.wait_text("apple pie", rows=[2])
        self.term.keys("S")
        self.term.wait_text("Scan\u2193:[", rows=[25])
        self.term.literal("apple")
        self.term.keys("Enter")
        lit = (30, 103)  # black on yellow

        def colours():
            rows = attributed_rows(self.term.screen_with_attributes())
            return colours_of(rows[1], "apple"), colours_of(rows[3], "apple"), colours_of(rows[3][7:], "apple")

        self.term.wait_for(lambda rows: "Vidrel" in rows[24] and colours() == ({SELECTED}, {lit}, {lit}),
                           "the selected match in the selection colours, the others lit")
        self.term.keys("M")
        self.term.wait_text("Match highlighting off", rows=[25])
        self.term.wait_for(lambda rows: colours() == ({SELECTED}, {NORMAL}, {NORMAL}), "only the selection")
        self.term.keys("M")
        self.term.wait_text("Match highlighting on", rows=[25])
        self.term.wait_for(lambda rows: colours() == ({SELECTED}, {lit}, {lit}), "lit again")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_the_filter_shows_the_matching_lines_and_searches_among_them(self):
        self.start_needles_file()
        self.term.keys("&")
        self.term.wait_text("Filter:[", rows=[25])
        self.term.literal("needle")
        self.term.keys("Enter")
        # The six matching lines, each under its own number on the top line.
        self.term.wait_for(lambda rows: [r.rstrip() for r in rows[1:8]] ==
                           ["needle %d" % i for i in range(30, 181, 30)] + [""]
                           and rows[0].startswith("        30 ") and "&needle: 6 of 200 lines" in rows[24],
                           "the matching lines only")
        # A search in the filtered view selects on the page, in the selected colours.
        self.term.keys("S")
        self.term.wait_text("Scan\u2193:[", rows=[25])
        self.term.literal("needle 9")
        self.term.keys("Enter")

        def check():
            rows = coloured_rows(self.term.screen_with_attributes())
            line = "".join(ch for ch, _ in rows[3])
            self.assertTrue(line.startswith("needle 90"), line)
            self.assertEqual({fg for _, fg in rows[3][:8]}, {ANSI_FOREGROUND["BLACK"]})
            self.assertNotIn(ANSI_FOREGROUND["BLACK"], {fg for _, fg in rows[2][:9]})
            self.assertTrue("".join(ch for ch, _ in rows[2]).startswith("needle 60"))
        self.eventually(check)
        # &! shows the other lines: line 30 is gone from among them.
        self.term.keys("G")
        self.term.wait_text("Line:[", rows=[25])
        self.term.literal("25")
        self.term.keys("Enter")
        self.term.keys("&")
        self.term.wait_text("Filter:[", rows=[25])
        self.term.literal("!needle")
        self.term.keys("Enter")
        self.term.wait_rows({2: "line 31", 24: "line 53", 25: "&!needle: 194 of 200 lines"})
        self.term.keys("Home")
        self.term.wait_rows({2: "line 1", 24: "line 23"})
        self.term.keys("G")
        self.term.wait_text("Line:[", rows=[25])
        self.term.literal("25")
        self.term.keys("Enter")
        self.term.wait_for(lambda rows: [r.rstrip() for r in rows[1:7]] ==
                           ["line 25", "line 26", "line 27", "line 28", "line 29", "line 31"], "line 30 left out")
        # An empty answer shows every line again, from the same line.
        self.term.keys("&")
        self.term.wait_text("Filter:[", rows=[25])
        self.term.keys("Enter")
        self.term.wait_rows({2: "line 25", 7: "needle 30"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

# The console's colour numbers as the terminal's SGR foreground codes.
ANSI_FOREGROUND = {"BLACK": 30, "BLUE": 34, "GREEN": 32, "CYAN": 36, "RED": 31, "MAGENTA": 35, "BROWN": 33,
                   "LIGHTGRAY": 37, "DARKGRAY": 90, "LIGHTBLUE": 94, "LIGHTGREEN": 92, "LIGHTCYAN": 96,
                   "LIGHTRED": 91, "LIGHTMAGENTA": 95, "YELLOW": 93, "WHITE": 97}


def coloured_rows(captured):
    """Each row of capture-pane -e as a list of (character, SGR foreground)."""
    rows = []
    for line in captured.split("\n"):
        cells, fg = [], None
        for sgr, ch in re.findall(r"\x1b\[([0-9;]*)m|(.)", line):
            if ch:
                cells.append((ch, fg))
                continue
            for code in (int(c) if c else 0 for c in sgr.split(";")):
                if code in (0, 39):
                    fg = None
                elif 30 <= code <= 37 or 90 <= code <= 97:
                    fg = code
        rows.append(cells)
    return rows


def style_colours(styles_file, name):
    """The syntax colours that a style of the styles file names."""
    colours, inside = {}, False
    with open(styles_file) as f:
        for line in f:
            words = line.split()
            if words[:2] == ["Style", name]:
                inside = True
            elif inside and words[:1] == ["}"]:
                break
            elif inside and len(words) == 3 and words[0].endswith("COLOR"):
                colours[words[0]] = ANSI_FOREGROUND[words[2]]
    return colours


C_SOURCE = '#include <stdio.h>\nint count = 0x1F; /* note */\nchar *s = "text";\n'


def assert_c_colours(test, styles_file):
    """Waits until the C_SOURCE on test's screen shows the colours of the
    styles file's style C, each piece in its own."""
    colours = style_colours(styles_file, "C")
    test.term.wait_text('"text"', rows=[4])

    def check():
        rows = coloured_rows(test.term.screen_with_attributes())

        def colour_of(row, text):
            line = "".join(ch for ch, _ in rows[row - 1])
            test.assertIn(text, line)
            at = line.index(text)
            return {fg for _, fg in rows[row - 1][at:at + len(text)]}

        test.assertEqual(colour_of(2, "#include <stdio.h>"), {colours["PREPROCESSORCOLOR"]})
        test.assertEqual(colour_of(3, "int"), {colours["RESERVEDCOLOR"]})
        test.assertEqual(colour_of(3, "count"), {colours["IDENTCOLOR"]})
        test.assertEqual(colour_of(3, "0x1F"), {colours["NUMBERCOLOR"]})
        test.assertEqual(colour_of(3, ";"), {colours["SYMBOLSCOLOR"]})
        test.assertEqual(colour_of(3, "/* note */"), {colours["COMMENTCOLOR"]})
        test.assertEqual(colour_of(4, '"text"'), {colours["STRINGCOLOR"]})
    test.eventually(check)


class LitTerms(VdrTest):
    """I lights terms, each in its own colours, and counts them; ] selects
    the next match of any term."""

    def test_terms_show_their_colours_and_counts_and_bracket_selects(self):
        self.write("app.log", "start\nERROR at req=42 ERROR\nok req=42\nok req=7\n")
        self.start("app.log")
        self.term.wait_rows({2: "start"})
        self.term.keys("I")
        self.term.wait_text("Light:[", rows=[25])
        self.term.literal("ERROR")
        self.term.keys("Enter")
        self.term.wait_text("1 ERROR 2", rows=[25])
        self.term.keys("I")
        self.term.literal("req=42")
        self.term.keys("Enter")
        self.term.wait_text("1 ERROR 2 \u00b7 2 req=42 2", rows=[25])
        # Term 1 black on light green, term 2 black on light cyan; the rest
        # of the line in the text's colours.
        def lit():
            rows = attributed_rows(self.term.screen_with_attributes())
            self.assertEqual(colours_of(rows[2], "ERROR"), {(30, 102)})
            self.assertEqual(colours_of(rows[2], "req=42"), {(30, 106)})
            self.assertEqual(colours_of(rows[2], " at "), {NORMAL})
            self.assertEqual(colours_of(rows[3], "req=42"), {(30, 106)})
            self.assertEqual(colours_of(rows[4], "req=7"), {NORMAL})
        self.eventually(lit)
        self.term.keys("]", "]")
        self.eventually(lambda: self.assertEqual(
            colours_of(attributed_rows(self.term.screen_with_attributes())[2], "req=42"), {SELECTED}))
        self.term.keys("=")
        self.term.wait_text("1 ERROR 2 \u00b7 2 req=42 2", rows=[25])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class EveryHit(VdrTest):
    """V lists every line of every loaded file that holds a match of the
    last search; Enter shows the hit's file with the match selected."""

    def test_v_lists_the_hits_of_every_file_and_enter_shows_one(self):
        self.write("a.log", "start\nERROR one\nok\n")
        self.write("b.log", "quiet\n")
        self.write("c.log", "".join("line %d\n" % i for i in range(1, 60)) + "late ERROR here\n")
        self.start("a.log b.log c.log")
        self.term.wait_rows({2: "start"})
        self.term.keys("/")
        self.term.literal("ERROR")
        self.term.keys("Enter")
        self.term.keys("V")
        # The files in their order, then their lines; b.log has no hit.
        self.term.wait_rows({1: 'Every hit of "ERROR"', 2: "a.log:2: ERROR one", 3: "c.log:60: late ERROR here"})
        self.term.wait_text("2 hits in 2 of 3 files", rows=[25])
        self.eventually(lambda: self.assertEqual(
            colours_of(attributed_rows(self.term.screen_with_attributes())[2], "ERROR"), {(30, 103)}))
        self.term.keys("Down", "Enter")
        # c.log, its line 60 in view with the match selected.
        self.term.wait_text("c.log", rows=[1])
        def selected():
            rows = attributed_rows(self.term.screen_with_attributes())
            late = [r for r in rows if "late ERROR here" in "".join(ch for ch, _, _ in r)]
            self.assertEqual(len(late), 1)
            self.assertEqual(colours_of(late[0], "ERROR"), {SELECTED})
        self.eventually(selected)
        # V again: the list as it was left, its cursor on the second hit;
        # Esc goes back to the file shown.
        self.term.keys("V")
        self.term.wait_text("\u25bac.log:60:", rows=[3])
        self.term.keys("Escape")
        self.term.wait_text("c.log", rows=[1])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class SyntaxColours(VdrTest):
    def shipped_styles(self):
        path = os.path.join(os.path.dirname(VDR), "vdr.set")
        shutil.copy(path, self.write(os.path.join("config", "vdr", "vdr.set"), ""))
        return path

    def test_a_c_source_shows_its_colours(self):
        styles = self.shipped_styles()
        self.write("a.c", C_SOURCE)
        self.start("a.c")
        assert_c_colours(self, styles)
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_compressed_files_open_as_text(self):
        self.shipped_styles()
        for extension, tool in (("bz2", "bzip2"), ("xz", "xz"), ("zst", "zstd")):
            with self.subTest(extension):
                self.term.close()
                self.term = Terminal(self.width, self.height)
                if os.path.exists(self.rc_file):
                    os.unlink(self.rc_file)
                # End goes to the end of the text however far the
                # decoding has come.
                self.lines_file("app.log", 200000, extension + " entry %d")
                subprocess.run([tool, "-q", "-f", os.path.join(self.dir, "app.log")], check=True)
                self.start("app.log." + extension)
                self.term.wait_text(extension + " entry 1", rows=[2])
                self.term.keys("End")
                self.term.wait_text(extension + " entry 200000", rows=[24])
                self.term.keys("q")
                self.assertEqual(self.exit_code(), 0)


def line_colours(styles_file, name):
    """The LINECOLOR entries of a style: (text a line begins with, SGR code)."""
    entries, inside = [], False
    with open(styles_file) as f:
        for line in f:
            words = line.split()
            if words[:2] == ["Style", name]:
                inside = True
            elif inside and words[:1] == ["}"]:
                break
            elif inside and words[:2] == ["LINECOLOR", "=>"] and len(words) >= 4:
                value = line.split("=>", 1)[1].lstrip(" ").rstrip("\n")
                colour, text = value.split(" ", 1)
                entries.append((text, ANSI_FOREGROUND[colour.upper()]))
    return entries


class DiffColours(VdrTest):
    GIT_LOG = ("commit 0123456789abcdef0123456789abcdef01234567\nAuthor: A U Thor <a@example.org>\n\n"
               "    Change a line\n\ndiff --git a/x b/x\nindex 1111111..2222222 100644\n--- a/x\n+++ b/x\n"
               "@@ -1,2 +1,2 @@\n same\n-old\n+new\n")

    def test_a_piped_diff_shows_each_kind_of_line_in_its_colour(self):
        styles = os.path.join(os.path.dirname(VDR), "vdr.set")
        entries = line_colours(styles, "Diff")
        self.write("log.txt", self.GIT_LOG)
        for producer in ("printf 'diff --git a/x b/x\\n--- a/x\\n+++ b/x\\n@@ -1 +1 @@\\n-old\\n+new\\n' |",
                         "cat log.txt |"):
            with self.subTest(producer=producer):
                self.term.close()
                self.term = Terminal(self.width, self.height)
                if os.path.exists(self.rc_file):
                    os.unlink(self.rc_file)
                self.start("", before=producer)
                self.term.wait_text("+new")

                def check():
                    rows = coloured_rows(self.term.screen_with_attributes())[1:24]
                    seen = set()
                    for cells in rows:
                        text = "".join(ch for ch, _ in cells).rstrip()
                        want = next((c for start, c in entries if text.startswith(start)), None)
                        if not text or want is None:
                            continue
                        self.assertEqual({fg for _, fg in cells[:len(text)]}, {want}, text)
                        seen.add(want)
                    # Removed, added and hunk lines each in a colour of their own.
                    colour = dict((start, c) for start, c in reversed(entries))
                    self.assertTrue({colour["-"], colour["+"], colour["@@"]} <= seen)
                    self.assertEqual(len({colour["-"], colour["+"], colour["@@"]}), 3)
                self.eventually(check)
                self.term.keys("q")
                self.assertEqual(self.exit_code(), 0)


def attributed_rows(captured):
    """Each row of capture-pane -e as a list of (character, SGR foreground,
    SGR background); a combining mark is an entry of its own. tmux writes
    only the changes, and a row starts with the colours the last one ended in."""
    rows, fg, bg = [], None, None
    for line in captured.split("\n"):
        cells = []
        for sgr, ch in re.findall(r"\x1b\[([0-9;]*)m|(.)", line):
            if ch:
                cells.append((ch, fg, bg))
                continue
            for code in (int(c) if c else 0 for c in sgr.split(";")):
                if code == 0:
                    fg = bg = None
                elif code == 39:
                    fg = None
                elif code == 49:
                    bg = None
                elif 30 <= code <= 37 or 90 <= code <= 97:
                    fg = code
                elif 40 <= code <= 47 or 100 <= code <= 107:
                    bg = code
        rows.append(cells)
    return rows


def colours_of(cells, text):
    """The (foreground, background) pairs that text takes where it first
    stands in a row of attributed_rows."""
    line = "".join(ch for ch, _, _ in cells)
    if text not in line:
        raise AssertionError("%r not in %r" % (text, line))
    at = line.index(text)
    return {(fg, bg) for _, fg, bg in cells[at:at + len(text)]}


# The default text and selection colours as the terminal's SGR codes:
# light grey on black, and black on light grey.
NORMAL = (37, 40)
SELECTED = (30, 47)
BANNER = re.compile(r"Vidrel for Linux, v\d+\.\d+, free software for text terminals$")


class Follow(VdrTest):
    """T (or --follow) keeps the view on a file's end while a writer adds to
    it, reads it again by its name when it is rotated, and ends on a key."""

    def append(self, name, text):
        with open(os.path.join(self.dir, name), "a") as f:
            f.write(text)

    def test_follow_shows_appended_lines_and_a_rotated_log(self):
        self.write("app.log", "".join("line %d\n" % i for i in range(1, 41)))
        self.start("app.log")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("T")
        self.term.wait_for(lambda rows: rows[23].rstrip() == "line 40" and "Following the end" in rows[24],
                           "the end, and the status saying it is followed")
        self.append("app.log", "line 41\nline 42\n")
        self.term.wait_rows({24: "line 42"})
        # logrotate's way: the log moves aside and a new one takes its name.
        os.rename(os.path.join(self.dir, "app.log"), os.path.join(self.dir, "app.log.1"))
        self.append("app.log", "fresh 1\n")
        self.term.wait_rows({2: "fresh 1"})
        self.append("app.log", "fresh 2\n")
        self.term.wait_rows({3: "fresh 2"})
        # Any key stops following, then acts: q quits.
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_the_follow_option_starts_on_the_end(self):
        self.write("app.log", "".join("line %d\n" % i for i in range(1, 41)))
        self.start("--follow app.log")
        self.term.wait_for(lambda rows: rows[23].rstrip() == "line 40" and "Following the end" in rows[24],
                           "the end followed from the start")
        self.append("app.log", "line 41\n")
        self.term.wait_rows({24: "line 41"})
        self.term.keys("Up")
        self.term.wait_for(lambda rows: rows[23].rstrip() == "line 40" and "Following" not in rows[24],
                           "Up moved the page and ended the following")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_the_follow_option_on_a_file_bigger_than_the_read_limit_shows_its_end(self):
        path = os.path.join(self.config, "vdr", "vdr.conf")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("read-limit = 4M\n")
        # 16 MB: four times the limit. The line index is what counts.
        self.write("big.log", "".join("line %d %s\n" % (i, "x" * 90) for i in range(1, 160001)))
        self.start("--follow big.log")
        self.term.wait_for(lambda rows: rows[23].startswith("line 160000 x") and rows[1].startswith("line 159978 x")
                           and "Following the end" in rows[24], "the last page, followed")
        self.append("big.log", "appended 1\n")
        self.term.wait_for(lambda rows: rows[23].rstrip() == "appended 1" and rows[22].startswith("line 160000 x"),
                           "the appended line at the end")
        self.term.keys("Up")
        self.term.wait_for(lambda rows: rows[23].startswith("line 160000 x") and "Following" not in rows[24]
                           and "read limit" not in rows[24], "Up moved the page and ended the following")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def logs(self, *names):
        for name in names:
            self.write(name + ".log", "".join("%s %d\n" % (name, i) for i in range(1, 41)))

    def test_alt_t_follows_every_file(self):
        self.logs("a", "b", "c")
        self.start("a.log b.log c.log")
        self.term.wait_text("a 1", rows=[2])
        self.term.keys("M-t")
        self.term.wait_for(lambda rows: rows[23].rstrip() == "a 40" and "Following every file" in rows[24],
                           "the shown file's end, and every file followed")
        # A writer adds to a file not shown: the status line names it.
        self.append("b.log", "b 41\nb 42\n")
        self.term.wait_text("b.log +2", rows=[25])
        self.term.keys("2")
        self.term.wait_for(lambda rows: rows[23].rstrip() == "b 42" and "Following every file" in rows[24],
                           "the second file on its end, still following")
        # A file not shown rotated: read again by its name.
        os.rename(os.path.join(self.dir, "c.log"), os.path.join(self.dir, "c.log.1"))
        self.append("c.log", "fresh 1\n")
        self.term.wait_text("c.log +1", rows=[25])
        self.term.keys("M-n")
        self.term.wait_rows({2: "fresh 1"})
        # SIGTERM while every file is followed: the program ends, the
        # terminal as it was.
        os.kill(BackgroundLoading.vdr_pid(self), signal.SIGTERM)
        self.assertEqual(self.exit_code(), 128 + signal.SIGTERM)
        self.term.wait_for(lambda r: BackgroundLoading.mode(self, "alternate_on") == "0", "the main screen back")

    def test_the_follow_option_with_several_files_follows_them_all(self):
        self.logs("a", "b")
        self.start("--follow a.log b.log")
        self.term.wait_for(lambda rows: rows[23].rstrip() == "a 40" and "Following every file" in rows[24],
                           "every file followed from the start")
        self.append("b.log", "b 41\n")
        self.term.wait_text("b.log +1", rows=[25])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

class MergedView(VdrTest):
    """--merge shows several logs as one, by the times of their lines, each
    line's source in a gutter; = and J reach a line's own file, and with
    --follow the lines that writers add come in as they are written."""

    def test_three_logs_merged_with_their_sources(self):
        self.write("app.log", "2024-01-01T00:00:01Z app start\n2024-01-01T00:00:04Z app error\n"
                              "  at f()\n2024-01-01T00:00:06Z app end\n")
        self.write("db.log", "2024-01-01T00:00:02Z db open\n2024-01-01T00:00:05Z db close\n")
        self.write("web.log", "[01/Jan/2024:00:00:03 +0000] GET /\n")
        self.start("--no-places --merge app.log db.log web.log")
        self.term.wait_rows({1: "merged (3 files)",
                             2: "app.log 2024-01-01T00:00:01Z app start",
                             3: "db.log  2024-01-01T00:00:02Z db open",
                             4: "web.log [01/Jan/2024:00:00:03 +0000] GET /",
                             5: "app.log 2024-01-01T00:00:04Z app error",
                             6: "app.log   at f()",
                             7: "db.log  2024-01-01T00:00:05Z db close",
                             8: "app.log 2024-01-01T00:00:06Z app end"})
        # A search selects the line: = and J take it, else the top line.
        self.term.keys("/")
        self.term.literal("db close")
        self.term.keys("Enter", "=")
        self.term.wait_text("db.log line 2 (merged line 6)", rows=[25])
        self.term.keys("J")
        self.term.wait_rows({1: "db.log", 2: "2024-01-01T00:00:02Z db open"})
        self.term.keys("'", "C", "=")
        self.term.wait_text("app.log line 1 (merged line 1)", rows=[25])
        # $ hides the sources; the files themselves are buffers 2 to 4.
        self.term.keys("$")
        self.term.wait_rows({2: "2024-01-01T00:00:01Z app start", 25: "Sources hidden"})
        self.term.keys("4")
        self.term.wait_rows({1: "web.log"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_alt_m_merges_the_files_named(self):
        self.write("a.log", "2024-01-01T00:00:02Z a\n")
        self.write("b.log", "2024-01-01T00:00:03Z b\n")
        self.write("c.log", "2024-01-01T00:00:01Z c\n")
        self.start("--no-places a.log b.log c.log")
        self.term.wait_text("2024-01-01T00:00:02Z a", rows=[2])
        self.term.keys("M-m")
        self.term.wait_text("Merge files")
        self.term.literal("3 9")
        self.term.keys("Enter")
        self.term.wait_text("No file 9", rows=[25])
        self.term.keys("M-m")
        self.term.wait_text("Merge files")
        self.term.literal("3 1")
        self.term.keys("Enter")
        self.term.wait_rows({1: "merged (2 files)", 2: "c.log 2024-01-01T00:00:01Z c",
                             3: "a.log 2024-01-01T00:00:02Z a"})
        self.assertNotIn("b.log", "\n".join(self.term.screen()))

    def test_writers_that_number_their_lines_each_come_once_in_order(self):
        writers, each = 4, 1500
        for w in range(writers):
            self.write("w%d.log" % w, "")
        self.start("--no-places --merge --follow w0.log w1.log w2.log w3.log")
        self.term.wait_text("merged (4 files)", rows=[1])
        # Each writer appends its numbered lines, stamped with the time, in
        # bursts of 30 a few milliseconds apart.
        script = ("import sys, time, datetime\n"
                  "w, n = sys.argv[1], int(sys.argv[2])\n"
                  "with open(sys.argv[3], 'a') as f:\n"
                  "    for i in range(n):\n"
                  "        t = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.%fZ')\n"
                  "        f.write('%s %s %06d\\n' % (t, w, i))\n"
                  "        if i % 30 == 29:\n"
                  "            f.flush(); time.sleep(0.005)\n")
        procs = [subprocess.Popen([sys.executable, "-c", script, "w%d" % w, str(each),
                                   os.path.join(self.dir, "w%d.log" % w)]) for w in range(writers)]
        for p in procs:
            p.wait()
        total = writers * each
        # The count on the top line ("6000+" while the files are followed).
        self.term.wait_for(lambda rows: re.search(r"│ +%d\+? │" % total, rows[0]), "%d lines" % total)
        # Copied out whole (Y), the merged text holds each line once, each
        # writer's in its order.
        self.term.keys("Y")
        self.term.wait_text("Copy lines:")
        self.term.literal("1-%d" % total)
        self.term.keys("Enter")
        self.term.wait_text("Copy to: Clipboard File Pipe")
        self.term.keys("f")
        self.term.wait_text("Copy to file")
        self.term.literal(os.path.join(self.dir, "merged.txt"))
        self.term.keys("Enter")
        self.term.wait_text("written to")
        with open(os.path.join(self.dir, "merged.txt")) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), total)
        seen = {"w%d" % w: [] for w in range(writers)}
        for line in lines:
            _, writer, number = line.split()
            seen[writer].append(int(number))
        for writer, numbers in seen.items():
            self.assertEqual(numbers, list(range(each)), writer)


class Mouse(VdrTest):
    """The program asks for the mouse's reports (drags too) in SGR form and
    takes the wheel: three lines a notch in the viewer, one entry in the file manager;
    the terminal's mouse is its own again once the program has ended."""

    def mode(self, name):
        return self.term.tmux("display-message", "-p", "-t", "t", "#{%s}" % name).stdout.strip()

    def test_the_wheel_scrolls_the_view_and_moves_the_file_managers_cursor(self):
        self.write("a.txt", "".join("line %d\n" % i for i in range(1, 101)))
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])
        self.term.wait_for(lambda rows: self.mode("mouse_sgr_flag") == "1" and self.mode("mouse_button_flag") == "1",
                           "mouse reports asked for, with drags, in SGR form")
        self.term.raw(b"\x1b[<65;10;5M\x1b[<65;10;5M")
        self.term.wait_rows({2: "line 7"})
        self.term.raw(b"\x1b[<64;10;5M")
        self.term.wait_rows({2: "line 4"})
        # A click and its release do nothing.
        self.term.raw(b"\x1b[<0;10;5M\x1b[<0;10;5m")
        self.term.keys("Down")
        self.term.wait_rows({2: "line 5"})
        # In the file manager one entry a notch.
        # The title names the current entry: ".." first, then "home", then "a.txt".
        self.term.keys("+")
        self.term.wait_text("a.txt", rows=[5])
        title = self.term.screen()[0]
        self.term.raw(b"\x1b[<65;10;5M")
        self.term.wait_for(lambda rows: rows[0] != title, "the cursor on the next entry")
        self.term.raw(b"\x1b[<64;10;5M")
        self.term.wait_for(lambda rows: rows[0] == title, "the cursor back on the entry before")
        self.term.keys("Escape")
        self.term.wait_rows({2: "line 5"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        self.term.wait_for(lambda rows: self.mode("mouse_sgr_flag") == "0" and self.mode("mouse_standard_flag") == "0"
                           and self.mode("mouse_button_flag") == "0", "the mouse given back")

class CopyOut(VdrTest):
    """Y copies a range of lines, and a drag of the mouse copies the rows
    it passed, to the clipboard: in a tmux that takes the clipboard
    sequence, its buffer holds the text."""

    def setUp(self):
        super().setUp()
        with open(self.term.config, "a") as f:
            f.write("set -s set-clipboard on\n")

    def buffer(self):
        return subprocess.run(["tmux", "-L", self.term.socket, "show-buffer"], capture_output=True,
                              env=self.term.env).stdout

    def wait_buffer(self, expected):
        deadline = time.time() + WAIT
        while self.buffer() != expected and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.buffer(), expected)

    def test_a_range_reaches_tmuxs_buffer_byte_for_byte(self):
        path = self.write("a.txt", "".join("%d\tl\u00e9ne %d %s\n" % (i, i, "x" * (i % 90)) for i in range(1, 301)))
        self.start("a.txt")
        self.term.wait_text("léne 1 ", rows=[2])
        self.term.keys("Y")
        self.term.wait_text("Copy lines:")
        self.term.literal("120-180")
        self.term.keys("Enter")
        self.term.wait_text("Copy to: Clipboard File Pipe")
        self.term.keys("c")
        self.term.wait_text("61 lines copied to the clipboard")
        expected = subprocess.run(["sed", "-n", "120,180p", path], capture_output=True).stdout
        self.wait_buffer(expected)

    def test_a_drag_over_three_rows_copies_their_lines(self):
        self.write("a.txt", "".join("line %d\n" % i for i in range(1, 101)))
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])
        self.term.wait_for(lambda rows: self.term.tmux("display-message", "-p", "-t", "t",
                                                       "#{mouse_button_flag}").stdout.strip() == "1",
                           "drags reported")
        # Rows 5 to 7 (from 1) show lines 4 to 6.
        self.term.raw(b"\x1b[<0;10;5M\x1b[<32;11;6M\x1b[<32;12;7M")
        self.term.wait_text("Lines 4-6")
        self.term.raw(b"\x1b[<0;12;7m")
        self.term.wait_text("3 lines copied to the clipboard")
        self.wait_buffer(b"line 4\nline 5\nline 6\n")
        # The wheel still scrolls.
        self.term.raw(b"\x1b[<65;10;5M")
        self.term.wait_rows({2: "line 4"})


class ColouredOutput(VdrTest):
    """Coloured output read from a pipe shows its colours; E shows the
    escape codes instead."""

    def test_ls_color_output_shows_its_colours_and_e_its_codes(self):
        os.makedirs(os.path.join(self.dir, "d", "sub"))
        self.write("d/plain.txt", "x\n")
        self.start(before="ls --color=always d |")
        # A folder is bold blue: bright blue on the text's background.
        self.term.wait_for(lambda rows: rows[2].rstrip() == "sub" and colours_of(
            attributed_rows(self.term.screen_with_attributes())[2], "sub") == {(94, 40)},
            "the folder's name in its colour, its codes taking no cells")
        self.assertEqual(colours_of(attributed_rows(self.term.screen_with_attributes())[1], "plain.txt"), {NORMAL})
        self.term.keys("E")
        self.term.wait_text("ANSI colours off", rows=[25])
        self.term.wait_for(lambda rows: rows[2].startswith("\u2190[0m\u2190[01;34msub\u2190[0m"),
                           "the escape codes as glyphs")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_file_of_coloured_output_shows_its_colours_without_e(self):
        self.write("build.log", "compiling\n\x1b[1;31merror:\x1b[0m it broke\n")
        self.start("build.log")
        self.term.wait_rows({3: "error: it broke"})
        self.eventually(lambda: self.assertEqual(
            colours_of(attributed_rows(self.term.screen_with_attributes())[2], "error:"), {(91, 40)}))
        self.term.keys("E")
        self.term.wait_text("ANSI colours off", rows=[25])
        self.term.wait_text("\u2190[1;31merror:", rows=[3])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class Utf8Text(VdrTest):
    """Buffers shown as UTF-8 under a UTF-8 locale, and the key U that shows
    them as Latin-1 or as bytes."""

    LINES = ["caf\u00e9 cr\u00e8me br\u00fbl\u00e9e",
             "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac: \u03c3\u03bf\u03c6\u03af\u03b1",
             "\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430: \u0442\u0435\u043a\u0441\u0442",
             "\u4e2d\u6587 \u65e5\u672c\u8a9e \ud55c\uad6d\uc5b4|",
             "emoji \U0001F600 end|",
             "e\u0301 and n\u0303 marks|"]
    # 91 cells: a wide character stands across column 80 of the row.
    WIDE = "a" + "\u4e2d" * 45

    def restart(self):
        self.term.close()
        self.term = Terminal(self.width, self.height)
        if os.path.exists(self.rc_file):
            os.unlink(self.rc_file)

    def text_rows(self, rows, n):
        return [r.rstrip() for r in rows[1:1 + n]]

    def test_every_script_shows_as_written_and_u_cycles_the_encoding(self):
        self.write("a.txt", "".join(line + "\n" for line in self.LINES + [self.WIDE]))
        self.start("a.txt")
        # tmux gives a combining mark back after the character it joins, as
        # the file has it; "|" after a wide character shows it took two cells.
        shown = self.LINES + ["a" + "\u4e2d" * 39]
        self.term.wait_for(lambda rows: self.text_rows(rows, 7) == shown, "the lines as written")
        # Ten cells to the right: both halves of the cut characters are blank.
        self.term.keys("Right")
        self.term.wait_for(lambda rows: rows[7].rstrip() == " " + "\u4e2d" * 39 and rows[4].startswith("  \ud55c"),
                           "the wide characters scrolled by cells")
        self.term.keys("Left")
        self.term.wait_for(lambda rows: self.text_rows(rows, 7) == shown, "the lines as written again")

        first = self.LINES[0].encode()
        for key, name, row in (("U", "Latin-1", first.decode("latin-1")),
                               ("U", "bytes", first.decode("cp437")),
                               ("U", "UTF-8", self.LINES[0])):
            with self.subTest(name):
                self.term.keys(key)
                self.term.wait_text("Text shown as " + name, rows=[self.height])
                # The other scripts as written in UTF-8 only.
                self.term.wait_for(lambda rows: rows[1].startswith(row) and all(
                    (seen == line) == (name == "UTF-8") for line, seen in zip(self.LINES, self.text_rows(rows, 6))),
                    "the lines as %s" % name)
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_joined_emoji_sequence_leaves_no_old_cells_when_scrolled(self):
        # A zero-width joiner would have the terminal draw the family in one
        # cell pair, the rest of the row four columns left of where curses
        # has it; the pictures stand side by side in their own cells instead.
        digits = "".join(str(i % 10) for i in range(150))
        family = "\U0001F468\u200d\U0001F469\u200d\U0001F467"
        self.write("a.txt", "A" + family + "B " + digits + "\n" + "x" * 150 + "\n")
        self.start("a.txt")
        first = "A\U0001F468\U0001F469\U0001F467B " + digits[:71]
        self.term.wait_rows({2: first, 3: "x" * 80})
        self.term.keys("Right")
        self.term.wait_for(lambda rows: rows[1] == digits[1:81], "the row ten cells on, every cell anew")
        self.term.keys("Left")
        self.term.wait_for(lambda rows: rows[1] == first, "the row as at first")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_an_invalid_byte_shows_reversed_once_u_asks_for_utf8(self):
        # Not valid UTF-8: the buffer starts as bytes.
        self.write("a.txt", b"caf\xc3\xa9 bad\xffbyte \xd0\xb4\xd0\xb0\n")
        self.start("a.txt")
        self.term.wait_text("caf\u251c\u2310 bad\u00a0byte", rows=[2])
        self.term.keys("U")
        self.term.wait_text("Text shown as UTF-8", rows=[self.height])
        self.term.wait_text("caf\u00e9 bad\ufffdbyte \u0434\u0430", rows=[2])

        def check():
            row = attributed_rows(self.term.screen_with_attributes())[1]
            self.assertEqual(colours_of(row, "\ufffd"), {SELECTED})
            self.assertEqual(colours_of(row, "caf\u00e9 bad"), {NORMAL})
            self.assertEqual(colours_of(row, "byte \u0434\u0430"), {NORMAL})
        self.eventually(check)
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_overstruck_text_on_standard_input_takes_the_bold_and_underline_colours(self):
        # As a manual page comes through MANPAGER; "\u0441" and "\u0442" hold
        # bytes 0x81 and 0x82, which are no layout codes in UTF-8.
        page = ("N\bNA\bAM\bME\bE\n"
                "    " + "".join("_\b" + c for c in "\u0442\u0435\u043a\u0441\u0442") + " and \u0436\b\u0436\n"
                "plain \u0440\u0441\u0442\n")
        self.write("page", page)
        self.start("", before="cat page |")
        self.term.wait_rows({1: "<stdin>"})
        self.term.wait_for(lambda rows: self.text_rows(rows, 3) ==
                           ["NAME", "    \u0442\u0435\u043a\u0441\u0442 and \u0436", "plain \u0440\u0441\u0442"],
                           "the overstruck text whole, without its backspaces")

        def check():
            rows = attributed_rows(self.term.screen_with_attributes())
            bold, underline = ANSI_FOREGROUND["WHITE"], ANSI_FOREGROUND["CYAN"]
            self.assertEqual({fg for fg, _ in colours_of(rows[1], "NAME")}, {bold})
            self.assertEqual({fg for fg, _ in colours_of(rows[2], "\u0442\u0435\u043a\u0441\u0442")}, {underline})
            self.assertEqual(colours_of(rows[2], " and "), {NORMAL})
            self.assertEqual({fg for fg, _ in colours_of(rows[2], "\u0436")}, {bold})
            self.assertEqual(colours_of(rows[3], "plain \u0440\u0441\u0442"), {NORMAL})
        self.eventually(check)
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_latin1_controls_show_as_reversed_marks_and_are_no_layout_codes(self):
        # Quotes of Windows-1252 read as Latin-1: 0x93 and 0x94 are C1
        # controls there, and 0x82 and 0x93 would be layout codes in bytes.
        self.write(os.path.join("config", "vdr", "vdr.enc"), "Latin-1\n")
        self.write("a.txt", b"\x93quoted\x94 caf\xe9\n\x82plain after\n")
        self.start("a.txt")
        self.term.wait_rows({2: "<93>quoted<94> caf\u00e9", 3: "<82>plain after"})

        def check():
            rows = attributed_rows(self.term.screen_with_attributes())
            for row, mark in ((1, "<93>"), (1, "<94>"), (2, "<82>")):
                # The reverse of the text's colours: black on light grey.
                self.assertEqual(colours_of(rows[row], mark), {SELECTED})
            self.assertEqual(colours_of(rows[1], "quoted"), {NORMAL})
            self.assertEqual(colours_of(rows[1], " caf\u00e9"), {NORMAL})
            self.assertEqual(colours_of(rows[2], "plain after"), {NORMAL})
        self.eventually(check)
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_selected_match_in_bold_or_underlined_text_takes_the_selection_colours(self):
        # A manual page's heading and an underlined word, with the same
        # words in plain text below: a match reads alike in all of them.
        page = ("N\bNA\bAM\bME\bE\n"
                "    " + "".join("_\b" + c for c in "seealso") + " seealso\n"
                "NAME again\n")
        self.write("page", page)
        self.start("", before="cat page |")
        self.term.wait_for(lambda rows: self.text_rows(rows, 3) == ["NAME", "    seealso seealso", "NAME again"],
                           "the overstruck text whole")
        bold = (ANSI_FOREGROUND["WHITE"], 40)
        underline = (ANSI_FOREGROUND["CYAN"], 40)
        lit = (30, 103)  # black on yellow
        # The text found, the row it is selected on, a piece beside it with
        # its colours, and where the other match (in plain text, lit) stands.
        cases = (("AM", 1, "E", bold, 3, 0), ("also", 2, "see", underline, 2, 12))
        for text, row, beside, beside_colours, other, other_from in cases:
            with self.subTest(text=text):
                self.term.keys("F")
                self.term.wait_text("Find\u2193:[", rows=[self.height])
                self.term.literal(text)
                self.term.keys("Enter")

                def check():
                    rows = attributed_rows(self.term.screen_with_attributes())
                    self.assertEqual(colours_of(rows[row], text), {SELECTED})
                    self.assertEqual(colours_of(rows[row], beside), {beside_colours})
                    self.assertEqual(colours_of(rows[other][other_from:], text), {lit})
                self.eventually(check)
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_find_folds_cyrillic_and_greek_where_scan_takes_exact_bytes(self):
        lines = ["line %d" % i for i in range(1, 201)]
        lines[149] = "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440"
        lines[169] = "\u03b7 \u03c3\u03bf\u03c6\u03b9\u03b1 \u03ba\u03b1\u03b9"
        self.write("a.txt", "".join(line + "\n" for line in lines))
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])

        def search(key, prompt, text):
            self.term.keys(key)
            self.term.wait_text(prompt + "\u2193:[", rows=[self.height])
            self.term.literal(text)
            self.term.keys("Enter")

        def selected(found, rest):
            def check():
                rows = attributed_rows(self.term.screen_with_attributes())
                row = next((r for r in rows[1:self.height - 1] if found + rest in "".join(c for c, _, _ in r)), None)
                self.assertIsNotNone(row, "\n".join(self.term.screen()))
                self.assertEqual(colours_of(row, found), {SELECTED})
                self.assertEqual(colours_of(row, rest), {NORMAL})
            self.eventually(check)

        search("S", "Scan", "\u043f\u0440\u0438\u0432\u0435\u0442")
        self.term.wait_text("** Not found **", rows=[self.height])
        search("F", "Find", "\u043f\u0440\u0438\u0432\u0435\u0442")
        selected("\u041f\u0440\u0438\u0432\u0435\u0442", " \u043c\u0438\u0440")
        search("F", "Find", "\u03a3\u039f\u03a6\u0399\u0391")
        selected("\u03c3\u03bf\u03c6\u03b9\u03b1", " \u03ba\u03b1\u03b9")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_ctrl_s_keeps_the_encoding_for_the_next_start(self):
        self.write("a.txt", "caf\u00e9 cr\u00e8me\n")
        enc = os.path.join(self.config, "vdr", "vdr.enc")
        self.start("a.txt")
        self.term.wait_text("caf\u00e9 cr\u00e8me", rows=[2])
        self.term.keys("U")
        self.term.wait_text("Text shown as Latin-1", rows=[self.height])
        self.term.keys("C-s")
        self.term.wait_text("Configuration information saved", rows=[self.height])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        with open(enc) as f:
            self.assertEqual(f.read(), "Latin-1\n")

        # Latin-1 as saved, bytes as written by hand, each shown with no key.
        for text, row in (("Latin-1\n", "caf\u00c3\u00a9 cr\u00c3\u00a8me"),
                          ("bytes\n", "caf\u251c\u2310 cr\u251c\u00bfme")):
            with self.subTest(text):
                self.restart()
                self.write(enc, text)
                self.start("a.txt")
                self.term.wait_text(row, rows=[2])
                self.term.keys("q")
                self.assertEqual(self.exit_code(), 0)

    def test_a_vdr_enc_naming_no_encoding_is_told_and_utf8_kept(self):
        self.write("a.txt", "caf\u00e9\n")
        enc = self.write(os.path.join("config", "vdr", "vdr.enc"), "Klingon\n")
        notice = "** %s names no encoding: UTF-8 kept **" % enc
        # Wide enough for the whole notice, and the usual 80 columns, where it
        # runs into the clock's place.
        for width in (132, 80):
            with self.subTest(width=width):
                self.term.close()
                self.term = Terminal(width, self.height)
                if os.path.exists(self.rc_file):
                    os.unlink(self.rc_file)
                self.start("a.txt")
                self.term.wait_for(lambda rows: rows[-1].startswith(notice[:min(len(notice), 70)]),
                                   "the notice on the status line")
                self.term.wait_text("caf\u00e9", rows=[2])
                # When the banner comes back, nothing of the notice is left.
                self.term.wait_for(lambda rows: BANNER.match(rows[-1][:70].rstrip()) and not rows[-1][width - 3:].strip(),
                                   "the banner in place of the notice")
                self.term.keys("q")
                self.assertEqual(self.exit_code(), 0)


class Installed(VdrTest):
    """The program installed to a prefix of its own, with nothing moved, finds
    its files there: HOME and XDG_CONFIG_HOME are empty folders."""

    def install(self):
        prefix = os.path.join(self.dir, "prefix")
        subprocess.run(["cmake", "--install", os.path.dirname(VDR), "--prefix", prefix],
                       check=True, capture_output=True)
        return prefix

    def test_an_install_anywhere_shows_its_help_and_colours(self):
        prefix = self.install()
        self.write("a.c", C_SOURCE)
        self.start("a.c", program=os.path.join(prefix, "bin", "vdr"))
        assert_c_colours(self, os.path.join(prefix, "share", "vdr", "vdr.set"))
        self.term.keys("?")
        self.term.wait_rows({1: "/vdr.hlp", 2: "Vidrel: keys and commands"})
        # The help text's full path: the one installed with the program.
        self.term.keys("C-f")
        self.term.wait_text(os.path.join(prefix, "share", "vdr", "vdr.hlp"), rows=[self.height])
        self.term.keys("Escape")
        self.term.wait_rows({1: "a.c", 2: "#include"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_f1_shows_the_installed_manual_page(self):
        prefix = self.install()
        # A pager that keeps the page and waits for Enter; no other manual
        # page is known by name.
        pager = self.write("pager", '#!/bin/sh\ncat > "$0.page"\necho PAGER-DONE\nread answer < /dev/tty\n')
        os.chmod(pager, 0o755)
        self.lines_file("a.txt", 3)
        self.start("a.txt", program=os.path.join(prefix, "bin", "vdr"),
                   before="MANPATH=%s MANPAGER=%s" % (shlex.quote(self.home), shlex.quote(pager)))
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("F1")
        self.term.wait_text("PAGER-DONE")
        with open(pager + ".page") as f:
            self.assertIn("VDR(1)", f.read())
        self.term.keys("Enter")
        self.term.wait_rows({1: "a.txt", 2: "line 1"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class FileManager(VdrTest):
    def wait_file(self, name, text):
        path = os.path.join(self.dir, name)
        deadline = time.time() + WAIT
        while time.time() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    if f.read() == text:
                        return
            time.sleep(0.05)
        self.fail("%s never held %r; screen:\n%s" % (name, text, "\n".join(self.term.screen())))

    def test_no_arguments_opens_the_file_manager_and_esc_comes_back(self):
        self.write("a.txt", "alpha\n")
        self.write("b.txt", "beta\n")
        self.start()
        self.term.wait_for(lambda rows: "(/)" in rows[1] and (" " + self.dir + "/* \u2502 ") in rows[0]
                           and "\u2191.." in rows[2], "the listing of the current directory")
        # Type-ahead goes to a.txt; Enter views it.
        self.term.keys("a", "Enter")
        self.term.wait_text("alpha", rows=[2])
        self.term.keys("Escape")
        self.term.wait_for(lambda rows: "(/)" in rows[1] and any(r.startswith("b.txt") for r in rows),
                           "the listing again")
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)

    def test_copy_replaces_and_rename_refuses_an_existing_file(self):
        self.write("a.txt", "new\n")
        self.write("b.txt", "b\n")
        self.write("sub/a.txt", "old\n")
        self.start("sub/..")
        self.term.wait_text("(/)", rows=[2])
        self.term.keys("a", "M-c")
        self.term.wait_text("Copy To:[", rows=[25])
        self.term.literal("sub")
        self.term.keys("Enter")
        self.term.wait_text('Replace "a.txt"? Yes/No', rows=[25])
        self.term.keys("y")
        self.wait_file("sub/a.txt", "new\n")
        self.term.keys("M-r")
        self.term.wait_text("Rename:[a.txt", rows=[25])
        self.term.literal("b.txt")
        self.term.keys("Enter")
        self.term.wait_text("** File exists **", rows=[25])
        self.wait_file("a.txt", "new\n")
        self.wait_file("b.txt", "b\n")
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)


    def test_utf8_typed_at_a_prompt_and_in_the_type_ahead(self):
        self.write("a.txt", "hello\n")
        self.write("b.txt", "other\n")
        self.start()
        self.term.wait_text("(/)", rows=[2])
        self.term.keys("a", "M-r")
        self.term.wait_text("Rename:[a.txt", rows=[25])
        self.term.keys("End", *["BSpace"] * 5)
        self.term.wait_cursor((8, 24))
        # Whole characters: the cursor counts cells, Backspace takes the \u00e9.
        self.term.literal("\u00e9t\u00e9\u4e2d")
        self.term.wait_cursor((13, 24))
        self.term.keys("Left", "BSpace", "End")
        self.term.literal(".txt")
        self.term.wait_text("Rename:[\u00e9t", rows=[25])
        self.term.wait_cursor((16, 24))
        self.term.keys("Enter")
        self.eventually(lambda: self.assertTrue(os.path.exists(os.path.join(self.dir, "\u00e9t\u4e2d.txt"))))
        # The type-ahead finds the new name by its first letters.
        self.term.literal("\u00e9t")
        self.term.keys("Enter")
        self.term.wait_text("hello", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class WideTerminal(VdrTest):
    width, height = 132, 30

    def test_the_status_row_and_the_title_bars_span_the_row(self):
        self.write("w.txt", "x\n")
        grey = 47
        # The view's top line and status row; the file manager's title,
        # drive bar and status row.
        for args, rows in (("w.txt", (1, 30)), ("", (1, 2, 30))):
            with self.subTest(args=args):
                self.term.close()
                self.term = Terminal(self.width, self.height)
                self.start(args)
                self.term.wait_text("Vidrel", rows=[30])

                def check():
                    screen = attributed_rows(self.term.screen_with_attributes(whole_rows=True))
                    # The clock shows: the whole row is drawn.
                    self.assertRegex("".join(ch for ch, _, _ in screen[29]), r"[0-9][: ][0-9][0-9] *$")
                    for row in rows:
                        cells = screen[row - 1]
                        self.assertEqual(len(cells), self.width)
                        # The current drive, "(/)", in the highlight colours.
                        plain = cells[3:] if row == 2 else cells
                        self.assertEqual({bg for _, _, bg in plain}, {grey}, "row %d" % row)
                self.eventually(check)

    def test_hex_view_uses_80_columns(self):
        self.write("w.txt", "x" * 300 + "\n")
        self.start("w.txt")
        self.term.wait_for(lambda rows: rows[1].rstrip() == "x" * 132, "the line across all 132 columns")
        self.term.keys("h")
        self.term.wait_for(lambda rows: "00000000" in rows[1] and all(len(r.rstrip()) <= 80 for r in rows[1:29]),
                           "the hex view within 80 columns")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class FileManagerListing(VdrTest):
    width, height = 132, 30

    @staticmethod
    def entry(rows, name):
        """The list row of name (behind its marker for a directory), or ""."""
        for row in rows[2:28]:
            if row.startswith(name + " ") or row[1:].startswith(name + " "):
                return row
        return ""

    def test_awkward_names_links_sizes_marking_and_the_title(self):
        # A folder of its own: the test's folder holds the home folder too.
        folder = os.path.join(self.dir, "list")
        names = ["a\\b.txt", "c[1].txt", "star*.txt", "Case.txt", "case.txt"]
        for name in names:
            self.write("list/" + name, "bracket one\n" if name == "c[1].txt" else name + "\n")
        os.makedirs(os.path.join(folder, "sub"))
        os.symlink("Case.txt", os.path.join(folder, "link.txt"))
        with open(os.path.join(folder, "big.bin"), "wb") as f:
            f.truncate(200000000)
        self.start("list")
        expected = ["\u2191..", "\u2193sub", "a\\b.txt", "big.bin", "Case.txt", "case.txt", "c[1].txt",
                    "link.txt", "star*.txt", ""]
        self.term.wait_for(lambda rows: [r.split(" ")[0] for r in rows[2:12]] == expected, "every name listed")
        # A size too wide for its column in K; a link marked behind its name.
        rows = self.term.screen()
        self.assertEqual(self.entry(rows, "big.bin")[13:23], "  195313K ")
        self.assertEqual(self.entry(rows, "link.txt")[13], "@")
        self.assertEqual(self.entry(rows, "case.txt")[13], " ")

        # Type-ahead to the link: the title shows the typed text and the target.
        self.term.literal("li")
        self.term.wait_for(lambda rows: "\u2502 li " in rows[0] and "\u2502 link.txt 9 " in rows[0]
                           and rows[0].rstrip().endswith("-> Case.txt"), "the link in the title")

        # Alt+T marks it and goes down; Alt+G with "*" marks all but "..".
        self.term.keys("M-t")
        self.term.wait_for(lambda rows: "1 marked, 9 bytes \u2502 star*.txt 10 " in rows[0]
                           and self.entry(rows, "link.txt")[39:40] == "\u221a", "link.txt marked")
        self.term.keys("M-g")
        self.term.wait_text("Mark:[", rows=[30])
        self.term.literal("*")
        self.term.keys("Enter")
        total = sum(os.stat(os.path.join(folder, n)).st_size for n in names + ["link.txt", "big.bin"])
        self.term.wait_text("8 marked, %d bytes" % total, rows=[1])
        self.term.keys("M-g")
        self.term.wait_text("Mark:[", rows=[30])
        self.term.keys("Enter")
        self.term.wait_for(lambda rows: "marked" not in rows[0] and "\u221a" not in "".join(rows),
                           "the marks to go")

        # Into sub and back up: the cursor stands on sub again.
        self.term.keys("S", "Enter")
        self.term.wait_text(os.path.join(folder, "sub") + "/* ", rows=[1])
        self.term.keys("Enter")
        self.term.wait_text("\u2502 sub <DIR> ", rows=[1])

        # c[1].txt viewed, changed on disk, and read again with "*".
        self.term.literal("c[")
        self.term.wait_text("\u2502 c[1].txt 12 ", rows=[1])
        self.term.keys("Enter")
        self.term.wait_text("bracket one", rows=[2])
        self.write("list/c[1].txt", "bracket two, longer\n")
        self.term.keys("*")
        self.term.wait_text("bracket two, longer", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_utf8_names_are_listed_in_their_columns_and_named_on_the_top_line(self):
        folder = os.path.join(self.dir, "list")
        for name in ["caf\u00e9.txt", "\u4e2d\u6587.txt", "plain.txt"]:
            self.write("list/" + name, "12345\n")
        self.start("list")
        self.term.wait_for(lambda rows: self.entry(rows, "caf\u00e9.txt") and self.entry(rows, "plain.txt"),
                           "the names listed")
        rows = self.term.screen()
        # The size stands in the same column as for an ASCII name.
        self.assertEqual(self.entry(rows, "caf\u00e9.txt")[13:23], self.entry(rows, "plain.txt")[13:23])
        self.assertEqual(self.entry(rows, "plain.txt")[13:23], "        6 ")
        self.assertTrue(self.entry(rows, "\u4e2d\u6587.txt"), "\n".join(rows))
        self.term.literal("caf")
        self.term.wait_text("\u2502 caf\u00e9.txt 6 ", rows=[1])
        self.term.keys("Enter")
        self.term.wait_text("12345", rows=[2])
        self.term.wait_text(os.path.join(folder, "caf\u00e9.txt"), rows=[1])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class FileOperations(VdrTest):
    """Copy, move and delete as the help and the manual page tell them."""

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def wait_until(self, condition, what):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            if condition():
                return
            time.sleep(0.05)
        self.fail("%s never came; screen:\n%s" % (what, "\n".join(self.term.screen())))

    def leftovers(self, folder):
        return [n for n in os.listdir(self.path(folder)) if n.startswith(".vdr-")]

    def copy_to(self, answer):
        self.term.keys("M-c")
        self.term.wait_text("Copy To:[", rows=[25])
        self.term.literal(answer)
        self.term.keys("Enter")

    def test_copy_asks_before_replacing_a_file(self):
        self.write("a.txt", "new\n")
        self.write("sub/a.txt", "old\n")
        os.chmod(self.path("a.txt"), 0o600)
        os.chmod(self.path("sub/a.txt"), 0o644)
        self.start()
        self.term.wait_text("(/)", rows=[2])
        self.term.keys("a")
        self.copy_to("sub")
        self.term.wait_text('Replace "a.txt"? Yes/No', rows=[25])
        self.term.keys("n")
        # The next prompt shows that the answer was taken.
        self.copy_to("sub")
        self.term.wait_text('Replace "a.txt"? Yes/No', rows=[25])
        self.assertEqual(self.read("sub/a.txt"), "old\n")
        self.term.keys("y")
        self.term.wait_text("Copied 1 file, 0 directories", rows=[25])
        self.assertEqual(self.read("sub/a.txt"), "new\n")
        self.assertEqual(os.stat(self.path("sub/a.txt")).st_mode & 0o777, 0o600)
        self.assertEqual(self.leftovers("sub"), [])
        # Under a new name, and a whole directory.
        self.copy_to("b.txt")
        self.wait_until(lambda: os.path.exists(self.path("b.txt")), "the copy b.txt")
        self.assertEqual(self.read("b.txt"), "new\n")
        self.term.literal("S")
        self.copy_to("copy")
        self.term.wait_text("Copied 1 file, 1 directory", rows=[25])
        self.assertEqual(self.read("copy/a.txt"), "new\n")
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)

    def test_delete_a_directory_tree_after_saying_what_it_holds(self):
        self.write("tree/a", "a")
        self.write("tree/sub/b", "b")
        self.write("outside/kept", "kept")
        os.symlink("../outside", self.path("tree/link"))
        self.start()
        self.term.wait_text("(/)", rows=[2])
        self.term.literal("T")
        self.term.keys("DC")
        self.term.wait_text('Delete directory "tree" Yes/No', rows=[25])
        self.term.keys("y")
        self.term.wait_text('Delete "tree" and all it holds (3 files, 1 directory)? Yes/No', rows=[25])
        self.term.keys("n")
        self.term.keys("DC")
        self.term.wait_text('Delete directory "tree" Yes/No', rows=[25])
        self.assertTrue(os.path.exists(self.path("tree/sub/b")))
        self.term.keys("y")
        self.term.wait_text("and all it holds", rows=[25])
        self.term.keys("y")
        self.wait_until(lambda: not os.path.exists(self.path("tree")), "the removal of tree")
        self.term.wait_for(lambda rows: not any("tree" in r for r in rows[2:24]), "a listing without tree")
        self.assertEqual(self.read("outside/kept"), "kept")
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)


class JumpsAndPlaces(VdrTest):
    """J follows the file and line a line names, ' comes back; each file
    opens where it was left, in a later run too; -r starts the last run again."""

    def numbered(self, name, n, word):
        return self.write(name, "".join("%s %d\n" % (word, i) for i in range(1, n + 1)))

    def run_again(self, args, after=""):
        self.term.close()
        self.term = Terminal(self.width, self.height)
        if os.path.exists(self.rc_file):
            os.unlink(self.rc_file)
        self.start(args, after=after)

    def test_j_from_grep_output_and_back_to_the_same_page(self):
        self.numbered("src/one.c", 300, "one")
        self.numbered("src/two.c", 300, "two")
        for i in range(1, 60):
            self.write("src/more%02d.c" % i, "needle %d\n" % i)
        self.write("src/one.c", "".join(("needle %d\n" if i == 250 else "one %d\n") % i for i in range(1, 301)))
        # grep -rn's lines, piped in: paths relative to the start directory.
        self.start("", before="grep -rn needle src | sort |")
        self.term.wait_text("src/more01.c:1:needle 1")
        self.term.keys("/")
        self.term.literal("one.c")
        self.term.keys("Enter")
        self.term.wait_text("src/one.c:250:needle 250")
        before = self.term.screen()
        self.term.keys("J")
        rows = self.term.wait_rows({1: "/one.c"})
        # Line 250 a third of the way down the page, the lines before it above.
        self.assertEqual(rows[1 + 23 // 3].rstrip(), "needle 250")
        self.assertEqual(rows[1].rstrip(), "one %d" % (250 - 23 // 3))
        self.term.keys("'")
        self.term.wait_for(lambda rows: rows[1:23] == before[1:23], "the page J left, cell for cell")
        self.assertEqual(self.term.screen()[0], before[0])
        # What J would take is underlined now.
        self.assertIn("\x1b[4m", self.term.screen_with_attributes())
        self.term.keys("'")
        self.term.wait_text("No earlier place")

    def test_a_later_run_opens_the_file_at_its_page(self):
        self.numbered("log.txt", 500, "entry")
        self.start("log.txt")
        self.term.wait_rows({2: "entry 1"})
        self.term.keys("PageDown", "PageDown", "Down", "M-3")
        self.term.wait_rows({2: "entry 48"})
        first = self.term.screen()
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        self.assertTrue(os.path.exists(os.path.join(self.state, "vdr", "places")))

        self.run_again("log.txt")
        self.term.wait_rows({2: "entry 48"})
        self.assertEqual(self.term.screen()[1:24], first[1:24])
        # Its bookmark came back with it.
        self.term.keys("Home", "M-g", "3")
        self.term.wait_rows({2: "entry 48"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

        # A start that says where to go, and --no-places, start where they say.
        for args in ("+5 log.txt", "--no-places log.txt"):
            with self.subTest(args=args):
                self.run_again(args)
                self.term.wait_rows({2: "entry 5" if args.startswith("+") else "entry 1"})
                self.term.keys("q")
                self.assertEqual(self.exit_code(), 0)

    def test_resume_starts_the_last_run_again(self):
        for name in ("a.txt", "b.txt", "c.txt"):
            self.numbered(name, 200, name[0])
        self.start("a.txt b.txt c.txt")
        self.term.wait_rows({2: "a 1"})
        self.term.keys("2", "PageDown")
        self.term.wait_rows({1: "/b.txt", 2: "b 24"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        os.unlink(os.path.join(self.dir, "c.txt"))

        errors = os.path.join(self.dir, "errors")
        self.run_again("-r 2> %s" % shlex.quote(errors))
        self.term.wait_rows({1: "/b.txt", 2: "b 24"})
        self.term.keys("M-p")
        self.term.wait_rows({1: "/a.txt", 2: "a 1"})
        self.term.keys("M-p")
        self.term.wait_rows({1: "/b.txt"})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        with open(errors) as f:
            self.assertEqual(f.read(), "vdr: %s: no longer exists\n" % os.path.join(os.path.realpath(self.dir), "c.txt"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    VDR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
