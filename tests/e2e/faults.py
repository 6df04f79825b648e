#!/usr/bin/env python3
"""The real vdr in tmux, given bad input and faults: files that are binary,
huge, unreadable, vanishing or changing; awkward names; broken configuration
files; a terminal that shrinks; signals; escape sequences inside a file.

usage: faults.py VDR [unittest arguments]
"""
import os
import random
import re
import shlex
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import Terminal, VdrTest  # noqa: E402

# The sanitizer the program was built with, when sanitized.py runs these
# tests ("address" or "thread"); None for a plain build.
SANITIZER = None

NOBODY = 65534


class Files(VdrTest):
    def quit(self):
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_binary_file_shows_its_bytes_as_glyphs(self):
        self.write("b.bin", bytes(range(256)) * 64)
        self.start("b.bin")
        self.term.wait_text("b.bin", rows=[1])
        self.term.wait_text("\u263a\u263b\u2665\u2666")
        self.term.keys("End", "Home", "h")
        self.term.wait_rows({2: ("00000000", "00 01 02 03")})
        self.quit()

    def test_a_20_megabyte_single_line(self):
        # Ten-byte numbered pieces, so that every horizontal step shows other text.
        self.write("long.txt", b"".join(b"%09d," % i for i in range(2_000_000)) + b"END")
        self.start("long.txt")
        self.term.wait_for(lambda r: r[1].startswith("000000000,000000001,"), "the line from its start")
        self.term.keys("End")
        self.term.wait_text("End of file", rows=[25])
        for _ in range(20):
            self.term.keys("Right")
        # Twenty steps of ten columns: the line from its twenty-first piece.
        self.term.wait_for(lambda r: re.match(r"^000000020,[0-9,]{70}$", r[1]), "the line 200 columns on")
        # The hex view opens where the page is: byte 200, in the row of 0xC0.
        self.term.keys("h")
        self.term.wait_rows({2: ("000000C0", "30 30 30 30  30 31 39 2C")})
        self.term.keys("End")
        self.term.wait_text("END", rows=[24])
        self.quit()

    def test_random_bytes(self):
        data = random.Random(8).randbytes(300_000)
        self.write("noise", data)
        self.start("noise")
        self.term.wait_for(lambda r: "noise" in r[0], "the view")
        self.term.keys("PageDown", "PageDown", "End", "Right", "Right", "C-Left", "Home", "h", "End", "Home", "h")
        # The full path on the status line: every key before it was handled.
        self.term.keys("C-f")
        self.term.wait_text(os.path.join(self.dir, "noise"), rows=[25])
        self.quit()

    def test_an_unreadable_file_is_reported(self):
        os.chmod(self.dir, 0o755)
        os.chmod(self.home, 0o777)
        self.write("secret.txt", "hidden\n")
        os.chmod(os.path.join(self.dir, "secret.txt"), 0)
        self.lines_file("open.txt", 3)
        if os.geteuid() == 0:
            # Root reads any file whatever its mode, so the program runs as
            # nobody, from a copy that nobody can reach: the checkout may
            # stand in a folder that only its owner may enter.
            program = self.copy_program(os.path.join(self.dir, "program"))
            self.start("open.txt secret.txt", program=program,
                       before="setpriv --reuid=%d --regid=%d --clear-groups" % (NOBODY, NOBODY))
        else:
            self.start("open.txt secret.txt")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("2")
        self.term.wait_text("Permission denied", rows=[25])
        self.term.keys("1")
        self.term.wait_text("line 1", rows=[2])
        self.quit()

    def test_files_that_vanish_or_shrink_before_they_are_loaded(self):
        self.lines_file("a.txt", 3)
        self.lines_file("gone.txt", 3)
        self.lines_file("short.txt", 5000)
        self.start("a.txt gone.txt short.txt")
        self.term.wait_text("line 1", rows=[2])
        os.unlink(os.path.join(self.dir, "gone.txt"))
        with open(os.path.join(self.dir, "short.txt"), "r+b") as f:
            f.truncate(20)
        self.term.keys("2")
        self.term.wait_text("No such file or directory", rows=[25])
        self.term.keys("3")
        self.term.wait_text("short.txt", rows=[1])
        self.term.keys("End", "PageUp", "Home")
        self.term.wait_text("line 1", rows=[2])
        self.quit()

    def test_a_changed_file_is_reloaded_with_star(self):
        path = self.lines_file("a.txt", 30, "old %d")
        self.start("a.txt")
        self.term.wait_text("old 1", rows=[2])
        # A different size and a later time, so that the change shows either way.
        with open(path, "w") as f:
            f.write("".join("new %d\n" % i for i in range(1, 6)))
        os.utime(path, (time.time() + 5, time.time() + 5))
        self.term.keys("*")
        self.term.wait_for(lambda r: "new 1" in r[1] and "new 5" in r[5] and not any("old" in x for x in r),
                           "the new contents in place of the old")
        self.quit()

    def test_a_file_changed_to_empty_is_reloaded(self):
        path = self.lines_file("a.txt", 30, "old %d")
        self.start("a.txt")
        self.term.wait_text("old 1", rows=[2])
        open(path, "w").close()
        self.term.keys("*", "End", "Home", "h", "End")
        self.term.wait_for(lambda r: not any("old" in x for x in r), "the empty file")
        self.quit()


class Names(VdrTest):
    # Blanks, quotes, a newline, an escape sequence and bytes that are no UTF-8.
    NAME = b"a b 'q' \"d\"\nnl \x1b[31mred\x1b]0;TITLE\x07 \xff\xfe.txt"

    def awkward(self):
        path = os.path.join(self.dir.encode(), self.NAME)
        with open(path, "wb") as f:
            f.write(b"awkward contents\n")
        return path

    def test_an_awkward_name_is_shown_as_glyphs_and_viewed(self):
        self.awkward()
        self.start()
        # The newline and the escape byte as their glyphs, cut at the name's column.
        self.term.wait_text("a b 'q' \"d\"\u25d9\u25ba", rows=[5])
        self.term.keys("a", "Enter")
        self.term.wait_text("awkward contents", rows=[2])
        self.assertNotEqual(self.pane_title(), "TITLE")
        self.term.keys("Escape")
        self.term.wait_text("(/)", rows=[2])
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)

    def pane_title(self):
        return self.term.tmux("display-message", "-p", "-t", "t", "#{pane_title}").stdout.strip()

    def test_an_awkward_name_is_copied_and_renamed(self):
        source = self.awkward()
        os.mkdir(os.path.join(self.dir, "sub"))
        self.start()
        self.term.wait_text("(/)", rows=[2])
        self.term.keys("a", "M-c")
        self.term.wait_text("Copy To:[", rows=[25])
        self.term.literal("sub")
        self.term.keys("Enter")
        copy = os.path.join(self.dir.encode(), b"sub", self.NAME)
        self.wait_for_path(copy)
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), b"awkward contents\n")
        self.term.keys("M-r")
        self.term.wait_text("Rename:[", rows=[25])
        # The prompt overwrites from the start of the old name: clear it first.
        self.term.keys("End")
        self.term.tmux("send-keys", "-t", "t", "-N", "80", "BSpace")
        self.term.literal("plain.txt")
        self.term.keys("Enter")
        self.wait_for_path(os.path.join(self.dir.encode(), b"plain.txt"))
        self.assertFalse(os.path.exists(source))
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)

    def wait_for_path(self, path):
        deadline = time.time() + e2e.WAIT
        while time.time() < deadline and not os.path.exists(path):
            time.sleep(0.05)
        self.assertTrue(os.path.exists(path), "%r never appeared; screen:\n%s" % (path, "\n".join(self.term.screen())))


class BigDirectory(VdrTest):
    def setUp(self):
        super().setUp()
        # Reading and sorting the names takes a while on a busy machine.
        self.addCleanup(setattr, e2e, "WAIT", e2e.WAIT)
        e2e.WAIT = 90.0

    def test_a_hundred_thousand_entries(self):
        big = os.path.join(self.dir, "big")
        os.mkdir(big)
        for i in range(100_000):
            os.close(os.open(os.path.join(big, "f%06d" % i), os.O_CREAT | os.O_WRONLY, 0o644))
        self.start("big")
        self.term.wait_text("(/)", rows=[2])
        self.term.keys("Down", "PageDown")
        # The first End goes to the last place on the page, the second to the last entry.
        self.term.keys("End", "End")
        self.term.wait_text("f099999")
        self.term.keys("Home")
        self.term.keys("f", "0", "5", "0", "0", "0", "7")
        self.term.wait_text("f050007")
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)


class ConfigurationFiles(VdrTest):
    def config_file(self, name, data):
        return self.write(os.path.join("config", "vdr", name), data)

    def test_garbage_and_truncated_settings(self):
        for data in (random.Random(3).randbytes(104), b"\xff" * 104, b"\x07\x00\x00", b"", b"x" * 5000):
            with self.subTest(data=data[:8]):
                self.term.close()
                self.term = Terminal(self.width, self.height)
                if os.path.exists(self.rc_file):
                    os.unlink(self.rc_file)
                self.config_file("vdr.ini", data)
                self.lines_file("a.txt", 40)
                self.start("a.txt")
                self.term.wait_text("a.txt", rows=[1])
                self.term.keys("End", "h", "Tab", "C-s")
                self.term.wait_text("Configuration information saved", rows=[25])
                self.term.keys("q")
                self.assertEqual(self.exit_code(), 0)

    def test_settings_files_that_are_fifos_are_skipped_and_named(self):
        # Nobody writes them: the start used to wait for a writer before it
        # took the terminal. Each is skipped; the first is named at start.
        os.makedirs(os.path.join(self.config, "vdr"))
        for name in ("vdr.ini", "vdr.enc", "vdr.col", "vdr.conf", "vdr.set"):
            os.mkfifo(os.path.join(self.config, "vdr", name))
        self.lines_file("a.txt", 3)
        self.start("a.txt")
        ini = os.path.join(self.config, "vdr", "vdr.ini")
        self.term.wait_rows({2: "line 1", 25: "** %s: not a regular file; ignored **" % ini})
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_styles_file_cut_inside_a_definition(self):
        path = self.config_file("vdr.set", "; styles\nStyle C .c {\n  IDENTCOLOR = ")
        self.lines_file("a.c", 3)
        self.start("a.c")
        self.assertEqual(self.exit_code(), 3)
        self.term.wait_text(path + "(")


class TerminalFaults(VdrTest):
    def vdr_pid(self):
        out = self.term.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").stdout.strip()
        children = subprocess.run(["pgrep", "-P", out, "-x", "vdr"], capture_output=True, text=True).stdout.split()
        self.assertEqual(len(children), 1, children)
        return int(children[0])

    def test_signals_restore_the_terminal_and_give_128_plus_their_number(self):
        self.lines_file("a.txt", 40)
        # The view; the file manager; the file manager's menu and the help
        # screen, which take keys of their own and would not obey the quit key
        # the terminal gives them.
        menu = ("/", "View Edit Copy", self.height)
        help_screen = ("?", "Vidrel: keys and commands", 2)
        places = (("a.txt", "line 1", None), ("", "(/)", None), ("", "(/)", menu), ("a.txt", "line 1", help_screen))
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            for args, shown, then in places:
                with self.subTest(sig=sig.name, args=args, then=then):
                    self.signalled(sig, args, shown, then)

    def signalled(self, sig, args, shown, then):
        self.term.close()
        self.term = Terminal(self.width, self.height)
        if os.path.exists(self.rc_file):
            os.unlink(self.rc_file)
        self.start(args)
        self.term.wait_text(shown, rows=[2])
        if then:
            key, answer, row = then
            self.term.keys(key)
            self.term.wait_text(answer, rows=[row])
        self.assertEqual(self.mode("alternate_on"), "1")
        os.kill(self.vdr_pid(), sig)
        self.assertEqual(self.exit_code(), 128 + sig)
        restored = {"alternate_on": "0", "cursor_flag": "1", "keypad_cursor_flag": "0", "mouse_any_flag": "0"}
        self.term.wait_for(lambda r: {name: self.mode(name) for name in restored} == restored,
                           "the terminal's modes as before: %s" % restored)
        # Left the ordinary way, not by giving up on a screen that kept the
        # program from leaving.
        self.assertFalse(any("not obeyed" in row for row in self.term.screen()), self.term.screen())

    def mode(self, name):
        return self.term.tmux("display-message", "-p", "-t", "t", "#{%s}" % name).stdout.strip()

    def test_fatal_signals_restore_the_terminal_and_end_as_the_signal(self):
        self.lines_file("a.txt", 40)
        # SIGBUS passes the guard of the mapped file, which owns only faults
        # inside its mappings.
        for sig in (signal.SIGQUIT, signal.SIGSEGV, signal.SIGBUS, signal.SIGPIPE, signal.SIGUSR1, signal.SIGALRM):
            # The sanitizers keep SIGSEGV and SIGBUS for themselves: they
            # report them and end the program their own way.
            if SANITIZER and sig in (signal.SIGSEGV, signal.SIGBUS):
                continue
            with self.subTest(sig=sig.name):
                self.signalled(sig, "a.txt", "line 1", None)

    def test_signals_the_parent_ignores_stay_ignored(self):
        self.lines_file("a.txt", 40)
        self.start("a.txt", before='trap "" USR1 ALRM;')
        self.term.wait_text("line 1", rows=[2])
        for sig in (signal.SIGUSR1, signal.SIGALRM):
            os.kill(self.vdr_pid(), sig)
        self.term.keys("Down")
        self.term.wait_text("line 2", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_signal_ends_the_reading_of_a_pipe_that_never_ends(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        self.start(stdin=fifo)
        # Opening waits for the reader, which the shell opens for vdr.
        writer = os.open(fifo, os.O_WRONLY)
        try:
            os.write(writer, b"first line\n")
            self.term.wait_text("Reading...", rows=[self.height])
            self.assertEqual(self.mode("alternate_on"), "1")
            os.kill(self.vdr_pid(), signal.SIGTERM)
            self.assertEqual(self.exit_code(), 128 + signal.SIGTERM)
        finally:
            os.close(writer)
        self.term.wait_for(lambda r: self.mode("alternate_on") == "0", "the normal screen")

    def test_a_signal_ends_a_followed_merge(self):
        self.write("a.log", "2024-01-01T00:00:01Z a\n")
        self.write("b.log", "2024-01-01T00:00:02Z b\n")
        self.start("--no-places --merge --follow a.log b.log")
        self.term.wait_text("Following the end", rows=[self.height])
        os.kill(self.vdr_pid(), signal.SIGTERM)
        self.assertEqual(self.exit_code(), 128 + signal.SIGTERM)
        self.term.wait_for(lambda r: self.mode("alternate_on") == "0", "the normal screen")

    def test_escape_sequences_in_a_file_never_reach_the_terminal(self):
        self.write("esc.txt", b"before\x1b]0;HACKED\x07\x1b]2;HACKED\x1b\\\x1b[2J\x1b[H\x1b[31mred\x1b[0m\x1bc after\n"
                              b"second line\n")
        self.start("esc.txt", before="printf '\\033]2;untouched\\007';")
        self.term.wait_for(lambda r: r[1].startswith("before") and all(t in r[1] for t in ("HACKED", "[2J", "after"))
                           and "second line" in r[2] and "esc.txt" in r[0], "the escape sequences as glyphs")
        title = self.term.tmux("display-message", "-p", "-t", "t", "#{pane_title}").stdout.strip()
        self.assertEqual(title, "untouched")
        self.term.keys("h")
        self.term.wait_text("00000000", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.term.tmux("display-message", "-p", "-t", "t", "#{pane_title}").stdout.strip(),
                         "untouched")


class Resizing(VdrTest):
    """Every screen lays itself out again when the terminal changes its size;
    below 80 x 5 a notice stands and only the quit keys act."""

    TOO_SMALL = "Terminal too small: 80 x 5 needed"

    def resize(self, width, height):
        self.term.tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))
        self.term.width, self.term.height = width, height

    def wait_too_small(self):
        self.term.wait_text(self.TOO_SMALL, rows=[1])

    def wait_page(self, top, height):
        """The view at this height: lines top.. fill rows 2..H-1, the banner on row H."""
        last = top + height - 3
        self.term.wait_for(lambda r: len(r) == height and r[1].rstrip() == "line %d" % top
                           and r[height - 2].rstrip() == "line %d" % last
                           and r[height - 1].startswith("Vidrel"),
                           "lines %d-%d on a page of %d rows" % (top, last, height))

    def test_the_view_pages_by_the_height_it_has(self):
        self.lines_file("a.txt", 300)
        self.start("a.txt")
        self.wait_page(1, 25)
        for width, height in ((100, 40), (80, 10), (120, 5), (90, 31)):
            with self.subTest(width=width, height=height):
                self.resize(width, height)
                self.wait_page(1, height)
                self.term.keys("PageDown")
                self.wait_page(height - 1, height)
                self.term.keys("Home")
                self.wait_page(1, height)
        # Too narrow, then too low: keys other than the quit keys are dropped.
        for width, height in ((79, 30), (100, 4)):
            with self.subTest(width=width, height=height):
                self.resize(width, height)
                self.wait_too_small()
                self.term.keys("PageDown", "End", "Down")
        self.resize(80, 25)
        self.wait_page(1, 25)
        self.term.keys("PageDown")
        self.wait_page(24, 25)
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_quit_key_leaves_from_the_notice(self):
        self.lines_file("a.txt", 50)
        self.start("a.txt")
        self.wait_page(1, 25)
        self.resize(60, 10)
        self.wait_too_small()
        self.term.keys("M-x")
        self.assertEqual(self.exit_code(), 0)

    def test_a_storm_of_resizes(self):
        self.lines_file("a.txt", 300)
        self.start("a.txt")
        self.wait_page(1, 25)
        sizes = random.Random(7)
        for _ in range(80):
            self.term.tmux("resize-window", "-t", "t", "-x", str(sizes.randint(2, 200)),
                           "-y", str(sizes.randint(2, 80)))
        self.resize(80, 25)
        self.wait_page(1, 25)
        self.term.keys("PageDown")
        self.wait_page(24, 25)
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def names_shown(self, rows):
        return set(re.findall(r"\bf\d\d\b", "\n".join(rows)))

    def test_the_file_manager_lists_as_many_as_fit(self):
        for i in range(60):
            self.write("f%02d" % i, "x\n")
        self.start()
        self.term.wait_text("(/)", rows=[2])
        # Two columns of H - 3 rows: "..", "home", then the files.
        for height, shown in ((40, 60), (12, 16), (25, 42)):
            with self.subTest(height=height):
                self.resize(80, height)
                self.term.wait_for(lambda r: len(r) == height and r[1].startswith("(/)")
                                   and r[height - 1].startswith("Vidrel")
                                   and self.names_shown(r) == {"f%02d" % i for i in range(shown)},
                                   "f00-f%02d listed on %d rows" % (shown - 1, height))
        self.resize(70, 25)
        self.wait_too_small()
        self.term.keys("Down")
        self.resize(80, 12)
        self.term.wait_for(lambda r: r[1].startswith("(/)") and self.names_shown(r) == {"f%02d" % i for i in range(16)}
                           and r[11].startswith("Vidrel"), "the listing on 12 rows")
        # "..", "home", then the files: the Down typed while the terminal was
        # too small was dropped, so the selection moves from "..".
        self.term.keys(*["Down"] * 15, "Enter")
        self.term.wait_for(lambda r: "f13" in r[0] and r[1].rstrip() == "x", "f13 viewed")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_the_pick_list_follows_the_size(self):
        for i in range(30):
            self.write("t%02d" % i, "text %d\n" % i)
        self.start("t*")
        self.term.wait_text("text 0", rows=[2])
        self.term.keys("b")
        self.term.wait_rows({1: "Select Buffer", 2: "t00"})
        self.resize(80, 40)
        self.term.wait_for(lambda r: len(r) == 40 and "Select Buffer" in r[0]
                           and all("t%02d" % i in "".join(r) for i in range(30)), "all 30 entries")
        self.resize(80, 8)
        self.term.wait_for(lambda r: len(r) == 8 and "Select Buffer" in r[0] and "t00" in r[1]
                           and "t29" not in "".join(r), "the top of the list on 8 rows")
        # The list scrolls by the rows it has now.
        self.term.keys(*["Down"] * 20)
        self.term.wait_for(lambda r: "t20" in "".join(r) and "t00" not in "".join(r), "t20 in view")
        self.term.keys("Enter")
        self.term.wait_for(lambda r: "t20" in r[0] and r[1].rstrip() == "text 20", "t20 viewed")
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_a_prompt_keeps_what_was_typed(self):
        self.write("a.txt", "a\n")
        self.start()
        self.term.wait_text("(/)", rows=[2])
        self.term.keys("a", "M-c")
        self.term.wait_text("Copy To:[", rows=[25])
        self.term.literal("some/target")
        self.term.wait_text("Copy To:[some/target", rows=[25])
        for width, height in ((100, 40), (80, 10), (70, 10), (80, 25)):
            with self.subTest(width=width, height=height):
                self.resize(width, height)
                if width < 80:
                    self.wait_too_small()
                else:
                    self.term.wait_rows({2: "(/)", height: "Copy To:[some/target"})
        # The prompt still takes keys, and its answer.
        self.term.literal("2")
        self.term.wait_text("Copy To:[some/target2", rows=[25])
        self.term.keys(*["BSpace"] * len("some/target2"))
        self.term.literal("b.txt")
        self.term.keys("Enter")
        self.eventually(lambda: self.assertTrue(os.path.exists(os.path.join(self.dir, "b.txt"))))
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)


class ResizedLikeAFreshStart(VdrTest):
    """After a change of size every cell of each screen, colours included,
    is what a fresh start at the new size shows after the same keys: nothing
    of the old layout stays. The same after Ctrl+Z, a change of size and fg."""

    # The clock's time, with its blinking separator: the one place that may
    # differ between two runs.
    CLOCK = re.compile(r"[ 0-9][0-9][: ][0-9][0-9]")

    # Each screen: the words after vdr, the keys that open it, a text it
    # shows once open, and the sizes before and after the change.
    SCREENS = (
        ("text view, smaller", "a.txt", [], "line 1", (132, 40), (80, 25)),
        ("text view, larger", "a.txt", [], "line 1", (80, 25), (132, 40)),
        ("hex view", "a.txt", ["H"], "00000000", (100, 30), (81, 20)),
        ("file manager", "", [], "(/)", (132, 30), (90, 25)),
        # Down and Up have the help take in that its text is all loaded
        # (its line count loses the "+") and leave it on its first page.
        ("help screen", "a.txt", ["?", "Down", "Up"], "Vidrel: keys and commands", (80, 25), (110, 35)),
        ("buffer picker", "a.txt b.txt c.txt", ["B"], "Select Buffer", (120, 30), (80, 20)),
        ("command menu", "", ["/"], "FileSpec", (132, 30), (85, 20)),
        ("list of every hit", "a.txt b.txt c.txt", ["/", "l", "i", "n", "e", "Enter", "V"], 'Every hit of "line"',
         (120, 30), (80, 20)),
        ("input prompt", "a.txt", ["G", "1", "2"], "Line:[12", (80, 25), (120, 30)),
        ("file manager prompt", "", ["a", "M-c"], "Copy To:[", (90, 25), (132, 28)),
    )

    def setUp(self):
        super().setUp()
        # The file manager lists a folder whose ".." is the test's own, dated
        # as nothing running beside the test (other tests' folders in /tmp)
        # can change it.
        self.outer = self.dir
        self.dir = os.path.join(self.outer, "listed")
        os.makedirs(self.dir)
        # Long rows that reach every column: old text shows wherever it stays.
        for name in ("a.txt", "b.txt", "c.txt"):
            self.write(name, "".join("line %d " % i + "layout (that stays) and " * 7 + "\n" for i in range(1, 300)))
        for i in range(120):
            self.write("f%03d" % i, "x\n")
        self.others = []

    def tearDown(self):
        for term in self.others:
            term.close()
        self.dir = self.outer
        super().tearDown()

    def terminal(self, size):
        term = Terminal(*size)
        self.others.append(term)
        return term

    def cells(self, term):
        rows = term.tmux("capture-pane", "-p", "-e", "-N", "-t", "t").stdout.split("\n")[:term.height]
        clocks = list(self.CLOCK.finditer(rows[-1]))
        if clocks:
            rows[-1] = rows[-1][:clocks[-1].start()] + "hh:mm" + rows[-1][clocks[-1].end():]
        return rows

    def resize(self, term, size):
        term.tmux("resize-window", "-t", "t", "-x", str(size[0]), "-y", str(size[1]))
        term.width, term.height = size

    def assert_like_fresh(self, resized, args, keys, shown, size):
        fresh = self.terminal(size)
        self.start(args, term=fresh)
        fresh.wait_text("Vidrel", rows=[size[1]])
        fresh.keys(*keys)
        fresh.wait_text(shown)

        def same():
            # The clock shows on both, and every other cell is alike.
            now, then = self.cells(resized), self.cells(fresh)
            self.assertIn("hh:mm", then[-1])
            self.assertEqual(now, then)
        self.eventually(same)

    def test_every_screen_after_a_change_of_size(self):
        for name, args, keys, shown, before, after in self.SCREENS:
            with self.subTest(screen=name):
                resized = self.terminal(before)
                self.start(args, term=resized)
                resized.wait_text("Vidrel", rows=[before[1]])
                resized.keys(*keys)
                resized.wait_text(shown)
                self.resize(resized, after)
                self.assert_like_fresh(resized, args, keys, shown, after)

    def test_a_change_of_size_while_stopped_by_ctrl_z(self):
        before, after = (132, 40), (80, 25)
        stopped = self.terminal(before)
        stopped.start("bash --norc --noprofile -i")
        stopped.literal("cd %s && HOME=%s XDG_CONFIG_HOME=%s TERM=tmux-256color LANG=C.UTF-8 %s a.txt" % (
            shlex.quote(self.dir), shlex.quote(self.home), shlex.quote(self.config), shlex.quote(e2e.VDR)))
        stopped.keys("Enter")
        stopped.wait_text("line 1", rows=[2])
        stopped.keys("C-z")
        stopped.wait_text("Stopped")
        self.resize(stopped, after)
        stopped.literal("fg")
        stopped.keys("Enter")
        stopped.wait_text("line 1", rows=[2])
        self.assert_like_fresh(stopped, "a.txt", [], "line 1", after)


class LongSearches(VdrTest):
    """A regular expression that tries every place of a 200 KB line to its
    end: Esc stops it and the program takes keys again; SIGTERM ends it."""

    def start_search(self):
        self.write("long.txt", "first\n" + "b" * 200000 + "\nlast\n")
        self.start("long.txt")
        self.term.wait_text("first", rows=[2])
        self.term.keys("R")
        self.term.wait_text("Regular expressions on", rows=[self.height])
        self.term.keys("S")
        self.term.wait_text("Scan", rows=[self.height])
        self.term.literal("\\(b*\\)[XY]")
        self.term.keys("Enter")
        self.term.wait_text("Searching...", rows=[self.height])

    def test_esc_stops_the_search_and_the_view_stays(self):
        self.start_search()
        self.term.keys("Escape")
        self.term.wait_text("Search stopped", rows=[self.height])
        self.assertIn("first", self.term.screen()[1])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)

    def test_sigterm_ends_the_search_and_the_program(self):
        self.start_search()
        pane = self.term.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").stdout.strip()
        pid = subprocess.run(["pgrep", "-P", pane, "-x", "vdr"], capture_output=True, text=True).stdout
        os.kill(int(pid.split()[0]), signal.SIGTERM)
        self.assertEqual(self.exit_code(), 128 + signal.SIGTERM)
        self.term.wait_for(lambda r: self.term.tmux("display-message", "-p", "-t", "t",
                                                    "#{alternate_on}").stdout.strip() == "0",
                           "the normal screen")


class MissingEditor(VdrTest):
    def test_an_editor_that_cannot_be_started_says_so(self):
        self.lines_file("a.txt", 40)
        self.start("a.txt", before="VISUAL= EDITOR=vdr-no-such-editor")
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("M-e")
        self.term.wait_text("Cannot start the editor: vdr-no-such-editor", rows=[self.height])
        self.term.wait_text("line 1", rows=[2])
        self.term.keys("q")
        self.assertEqual(self.exit_code(), 0)


class JobControl(VdrTest):
    def test_ctrl_z_gives_the_shell_the_terminal_and_fg_draws_the_view_again(self):
        self.lines_file("a.txt", 40)
        self.term.start("bash --norc --noprofile -i")
        self.term.wait_for(lambda r: any(row.strip() for row in r), "the shell's prompt")
        self.term.literal("cd %s && HOME=%s XDG_CONFIG_HOME=%s TERM=tmux-256color %s a.txt" % (
            self.dir, self.home, self.config, e2e.VDR))
        self.term.keys("Enter")
        self.term.wait_text("line 1", rows=[2])
        alternate = lambda: self.term.tmux("display-message", "-p", "-t", "t", "#{alternate_on}").stdout.strip()
        self.term.keys("C-z")
        self.term.wait_for(lambda r: alternate() == "0" and any("Stopped" in row for row in r),
                           "the shell with the program stopped")
        self.term.literal("fg")
        self.term.keys("Enter")
        self.term.wait_for(lambda r: alternate() == "1" and "line 1" in r[1] and "line 2" in r[2],
                           "the view drawn again")
        self.term.keys("q")
        self.term.wait_for(lambda r: alternate() == "0", "the normal screen")


class InterruptedCopy(VdrTest):
    """A long copy stopped by Esc, or by SIGINT, SIGTERM or SIGHUP sent to the
    program, or the program killed, leaves the old target whole and no
    temporary file behind."""

    def setUp(self):
        super().setUp()
        # Sparse: it takes no room until it is copied.
        with open(os.path.join(self.dir, "big"), "wb") as f:
            f.truncate(2 << 30)

    def leftovers(self):
        return [n for n in os.listdir(self.dir) if n.startswith(".vdr-")]

    def start_copy(self):
        self.write("target", "old\n")
        self.start()
        self.term.wait_text("(/)", rows=[2])
        self.term.keys("b", "M-c")
        self.term.wait_text("Copy To:[", rows=[25])
        self.term.literal("target")
        self.term.keys("Enter")
        self.term.wait_text('Replace "target"? Yes/No', rows=[25])
        self.term.keys("y")
        # Said before the first block is read, once the copy in the making is there.
        self.term.wait_text('Copying "big" (Esc stops)', rows=[25])

    def vdr_pid(self):
        pane = self.term.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").stdout.strip()
        pid = subprocess.run(["pgrep", "-P", pane, "-x", "vdr"], capture_output=True, text=True).stdout
        return int(pid.split()[0])

    def assert_target_untouched(self):
        with open(os.path.join(self.dir, "target")) as f:
            self.assertEqual(f.read(), "old\n")
        self.assertEqual(self.leftovers(), [])

    def test_esc_stops_a_long_copy(self):
        self.start_copy()
        self.term.keys("Escape")
        self.term.wait_text("Copy stopped", rows=[25])
        self.assert_target_untouched()
        self.term.keys("Escape")
        self.assertEqual(self.exit_code(), 0)

    def test_signals_stop_a_long_copy_and_end_the_program(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig=sig.name):
                self.term.close()
                self.term = Terminal(self.width, self.height)
                if os.path.exists(self.rc_file):
                    os.unlink(self.rc_file)
                self.start_copy()
                os.kill(self.vdr_pid(), sig)
                self.assertEqual(self.exit_code(), 128 + sig)
                self.assert_target_untouched()
                self.term.wait_for(lambda r: self.term.tmux("display-message", "-p", "-t", "t",
                                                            "#{alternate_on}").stdout.strip() == "0",
                                   "the normal screen")

    def test_a_copy_killed_leaves_no_temporary_file(self):
        # The copy is written as a file without a name until it is whole.
        self.start_copy()
        os.kill(self.vdr_pid(), signal.SIGKILL)
        self.assertEqual(self.exit_code(), 128 + signal.SIGKILL)
        self.assert_target_untouched()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    e2e.VDR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
