#!/usr/bin/env python3
"""The real vdr in a real terminal: each test starts it in a detached tmux
session of a private tmux server at a fixed size, with its own HOME and
XDG_CONFIG_HOME, sends keys and reads the screen with capture-pane.

usage: e2e.py VDR [unittest arguments]
"""
import os
import re
import shlex
import shutil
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

    def __init__(self, width=80, height=25):
        # A new server name each time: a killed server may still be going away.
        Terminal.servers += 1
        self.socket = "vdr-e2e-%d-%d" % (os.getpid(), Terminal.servers)
        self.width, self.height = width, height
        # The pane outlives the program, so that its last screen can be read.
        fd, self.config = tempfile.mkstemp(prefix="vdr-e2e-tmux-")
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

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t").stdout.split("\n")[: self.height]

    def screen_with_attributes(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "t").stdout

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

    def start(self, args="", before="", stdin=None, shell="sh"):
        env = "HOME=%s XDG_CONFIG_HOME=%s TERM=tmux-256color LANG=C.UTF-8" % (
            shlex.quote(self.home), shlex.quote(self.config))
        redirect = " < %s" % shlex.quote(stdin) if stdin else ""
        # The shell stays after the program has ended, so that the pane lives on
        # and tmux keeps reading what the program wrote last.
        command = "cd %s; %s env %s %s %s%s; echo $? > %s; sleep 600" % (
            shlex.quote(self.dir), before, env, shlex.quote(VDR), args, redirect, shlex.quote(self.rc_file))
        self.term.start("%s -c %s" % (shell, shlex.quote(command)))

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
        self.start("no-such-file.txt")
        self.assertEqual(self.exit_code(), 1)

    def test_q_leaves_the_last_view(self):
        self.lines_file("a.txt", 5)
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        rows = self.term.wait_text("Terminating...")
        self.assertTrue(any("line 3" in r for r in rows), "\n".join(rows))

    def test_alt_x_restores_the_terminal(self):
        self.lines_file("a.txt", 5)
        self.start("a.txt", before="echo BEFORE-VDR;")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("M-x")
        self.assertEqual(self.exit_code(), 0)
        rows = self.term.wait_for(lambda rows: rows[0] == "BEFORE-VDR", "the screen before the start")
        self.assertFalse(any("line" in r for r in rows), "\n".join(rows))
        self.assertEqual(self.term.cursor(), (0, 1))

    def test_esc_blanks_the_last_row(self):
        self.lines_file("a.txt", 40)
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)
        rows = self.term.wait_for(lambda rows: rows[self.height - 1].strip() == "" and "line 10" in rows[10],
                                  "the last view with its last row blank")
        self.assertEqual(self.term.cursor(), (0, self.height - 2))


class Viewing(VdrTest):
    def test_pages_through_a_file(self):
        self.lines_file("a.txt", 100)
        self.start("a.txt")
        rows = self.term.wait_text("line 1", rows=[2])
        self.assertIn("a.txt", rows[0])
        self.assertIn("line 23", rows[23])
        self.term.keys("PageDown")
        self.term.wait_text("line 24", rows=[2])
        self.term.keys("End")
        rows = self.term.wait_text("line 100", rows=[24])
        self.assertIn("line 78", rows[1])
        self.term.keys("Home")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("Up")
        self.term.wait_text("** Begining of file **", rows=[25])
        self.term.keys("Down")
        self.term.wait_text("line 2", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_wildcard_pattern_and_hex_view(self):
        self.write("d/one.txt", "first file\n")
        self.write("d/two.txt", "second file\n")
        self.write("d/other.log", "not matched\n")
        self.start("'d/*.txt'")
        rows = self.term.wait_text("first file", rows=[2])
        self.assertIn("one.txt", rows[0])
        self.term.keys("h")
        rows = self.term.wait_text("00000000", rows=[2])
        self.assertIn("66 69 72 73", rows[1])
        self.assertIn("first file", rows[1])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_standard_input_and_keys_after_it(self):
        data = self.lines_file("in.txt", 60, "piped %d")
        self.start("", stdin=data)
        rows = self.term.wait_text("piped 1", rows=[2])
        self.assertIn("<stdin>", rows[0])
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
        rows = self.term.wait_text("line 1", rows=[2])
        self.assertRegex(rows[0], r"^\d\d-\d\d-\d{4} │")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_compressed_file_reads_through_its_filter(self):
        shutil.copy(os.path.join(os.path.dirname(VDR), "vdr.set"), self.config_file("vdr.set", ""))
        self.lines_file("log", 30, "compressed %d")
        subprocess.run(["gzip", os.path.join(self.dir, "log")], check=True)
        self.start("log.gz")
        self.term.wait_text("compressed 1", rows=[2])
        self.term.keys("End")
        self.term.wait_text("compressed 30", rows=[24])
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
        rows = self.term.wait_text("Select Buffer", rows=[1])
        # One entry per buffer, in the order of the arguments.
        self.assertIn("one.txt", rows[1])
        self.assertIn("two.txt", rows[2])
        self.assertIn("three.txt", rows[3])
        self.term.keys("Down", "Down", "Enter")
        rows = self.term.wait_text("third", rows=[2])
        self.assertIn("three.txt", rows[0])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_number_switches_to_that_buffer(self):
        self.three_files()
        self.term.keys("2")
        rows = self.term.wait_text("second file", rows=[2])
        self.assertIn("two.txt", rows[0])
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
        rows = self.term.wait_text("vdr.hlp", rows=[1])
        self.assertFalse(any("first file" in r for r in rows), "\n".join(rows))
        self.term.keys("Escape")
        rows = self.term.wait_text("first file", rows=[2])
        self.assertIn("one.txt", rows[0])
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
        name = "it's a \"$HOME\" file; $(touch pwned).txt"
        path = self.lines_file(name, 3)
        editor = self.recorder("editor", 'echo "line 4 from the editor" >> "$1"')
        self.start(shlex.quote(name), before="VISUAL= EDITOR=%s" % shlex.quote(editor))
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("M-e")
        self.assertEqual(self.recorded(editor), [path])
        rows = self.term.wait_text("line 4 from the editor", rows=[5])
        self.assertIn("line 1", rows[1])
        self.assertIn("Vidrel for Linux", rows[self.height - 1])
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
        rows = self.term.wait_for(lambda rows: "a.txt" in rows[0] and "line 1" in rows[1],
                                  "the view after the shell")
        self.assertNotIn("Use the EXIT command", "\n".join(rows))
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_the_shell_starts_under_the_view(self):
        self.lines_file("a.txt", 5)
        shell = self.recorder("my shell", "echo SHELL-OUTPUT; read answer")
        self.start("a.txt", before="SHELL=%s" % shlex.quote(shell))
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("M-o")
        rows = self.term.wait_text("SHELL-OUTPUT", rows=[3])
        self.assertTrue(rows[0].startswith("Use the EXIT command to return to Vidrel"), rows[0])
        self.assertIn("line 1", rows[1])
        self.assertIn("line 3", rows[3])
        self.term.keys("Enter")
        self.term.wait_for(lambda rows: "a.txt" in rows[0] and "line 3" in rows[3], "the view after the shell")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class SearchAndGoTo(VdrTest):
    def test_scan_and_go_to_line(self):
        self.write("a.txt", "".join(("needle here %d" % i if i == 150 else "line %d" % i) + "\n"
                                    for i in range(1, 201)))
        self.start("a.txt")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("S")
        self.term.wait_text("Scan\u2193:[" + " " * 62 + "]", rows=[25])
        self.assertEqual(self.term.cursor(), (7, 24))
        self.term.literal("needle")
        self.term.keys("Enter")
        # The match lands on the third row from the bottom of the page.
        rows = self.term.wait_text("needle here 150", rows=[22])
        self.assertTrue(rows[1].startswith("line 130"), rows[1])
        self.assertIn("Vidrel", rows[24])
        self.term.keys("a")
        self.term.wait_text("** Not found **", rows=[25])
        self.term.keys("G")
        self.term.wait_text("Line:[          ]", rows=[25])
        self.term.literal("42")
        self.term.keys("Enter")
        self.term.wait_text("line 42", rows=[2])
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


class SyntaxColours(VdrTest):
    def shipped_styles(self):
        path = os.path.join(os.path.dirname(VDR), "vdr.set")
        shutil.copy(path, self.write(os.path.join("config", "vdr", "vdr.set"), ""))
        return path

    def test_a_c_source_shows_its_colours(self):
        colours = style_colours(self.shipped_styles(), "C")
        self.write("a.c", '#include <stdio.h>\nint count = 0x1F; /* note */\nchar *s = "text";\n')
        self.start("a.c")
        self.term.wait_text("text", rows=[4])
        rows = coloured_rows(self.term.screen_with_attributes())

        def colour_of(row, text):
            line = "".join(ch for ch, _ in rows[row - 1])
            at = line.index(text)
            return {fg for _, fg in rows[row - 1][at:at + len(text)]}

        self.assertEqual(colour_of(2, "#include <stdio.h>"), {colours["PREPROCESSORCOLOR"]})
        self.assertEqual(colour_of(3, "int"), {colours["RESERVEDCOLOR"]})
        self.assertEqual(colour_of(3, "count"), {colours["IDENTCOLOR"]})
        self.assertEqual(colour_of(3, "0x1F"), {colours["NUMBERCOLOR"]})
        self.assertEqual(colour_of(3, ";"), {colours["SYMBOLSCOLOR"]})
        self.assertEqual(colour_of(3, "/* note */"), {colours["COMMENTCOLOR"]})
        self.assertEqual(colour_of(4, '"text"'), {colours["STRINGCOLOR"]})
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
                self.lines_file("app.log", 40, extension + " entry %d")
                subprocess.run([tool, "-q", "-f", os.path.join(self.dir, "app.log")], check=True)
                self.start("app.log." + extension)
                self.term.wait_text(extension + " entry 1", rows=[2])
                self.term.keys("End")
                self.term.wait_text(extension + " entry 40", rows=[24])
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
        rows = self.term.wait_text("(/)", rows=[2])
        self.assertIn(" " + self.dir + "/* \u2502 ", rows[0])
        self.assertIn("\u2191..", rows[2])
        # Type-ahead goes to a.txt; Enter views it.
        self.term.keys("a", "Enter")
        self.term.wait_text("alpha", rows=[2])
        self.term.keys("Escape")
        rows = self.term.wait_text("(/)", rows=[2])
        self.assertTrue(any(r.startswith("b.txt") for r in rows), "\n".join(rows))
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


class WideTerminal(VdrTest):
    width, height = 132, 30

    def test_hex_view_uses_80_columns(self):
        self.write("w.txt", "x" * 300 + "\n")
        self.start("w.txt")
        self.term.wait_text("xxxx", rows=[2])
        rows = self.term.screen()
        self.assertEqual(rows[1].rstrip(), "x" * 132)
        self.term.keys("h")
        rows = self.term.wait_text("00000000", rows=[2])
        self.assertTrue(all(len(r.rstrip()) <= 80 for r in rows[1:29]), "\n".join(rows))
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
        self.term.wait_text("Copied 1 file", rows=[25])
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


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    VDR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
