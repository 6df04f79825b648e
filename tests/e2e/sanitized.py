#!/usr/bin/env python3
"""The end-to-end suites once against a vdr built with AddressSanitizer and
UndefinedBehaviorSanitizer. ASan writes its reports to files of a private
folder rather than to the terminal, where no test would read them: a test
fails when its run left a report there or one shows on its last screen, and so
does the whole run.

With --thread the program was built with ThreadSanitizer instead, whose
reports go to the same private folder.

usage: sanitized.py [--thread] VDR
"""
import glob
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import faults  # noqa: E402

LOGS = tempfile.mkdtemp(prefix="vdr-sanitizer-")
# A test may run the program as another user (nobody): its report must still
# have somewhere to go.
os.chmod(LOGS, 0o1777)


def reports():
    """The text of every report written so far, and the files removed."""
    found = sorted(glob.glob(os.path.join(LOGS, "*")))
    texts = []
    for path in found:
        with open(path, errors="replace") as f:
            texts.append("%s:\n%s" % (os.path.basename(path), f.read()))
        os.unlink(path)
    return "\n".join(texts)


def check_reports(test):
    """Fails a test whose program left a sanitizer report."""
    text = reports()
    if text:
        test.fail("sanitizer report:\n" + text)


def tear_down(self, plain=e2e.VdrTest.tearDown):
    # UBSan, linked with ASan, writes to standard error whatever its log_path:
    # its report shows on the screen, and its halt on the program's exit code.
    screen = "\n".join(self.term.screen())
    plain(self)
    if "runtime error:" in screen or "Sanitizer" in screen:
        self.fail("sanitizer report on the screen:\n" + screen)
    check_reports(self)


def main():
    thread = len(sys.argv) > 1 and sys.argv[1] == "--thread"
    if thread:
        sys.argv.pop(1)
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    e2e.VDR = os.path.abspath(sys.argv.pop(1))
    faults.SANITIZER = "thread" if thread else "address"
    shared = None
    # The tmux server, and so every program it starts, inherits these.
    if thread:
        # Beside the reports, where a program run as another user can read it
        # whatever the checkout's own permissions.
        shared = tempfile.mkdtemp(prefix="vdr-tsan-supp-")
        os.chmod(shared, 0o755)
        suppressions = os.path.join(shared, "tsan.supp")
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tsan.supp"), suppressions)
        os.chmod(suppressions, 0o644)
        os.environ["TSAN_OPTIONS"] = "exitcode=99:second_deadlock_stack=1:suppressions=%s:log_path=%s/tsan" % (
            suppressions, LOGS)
    else:
        os.environ["ASAN_OPTIONS"] = "detect_leaks=1:exitcode=99:log_path=%s/asan" % LOGS
        os.environ["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:log_path=%s/ubsan" % LOGS
    # A sanitized program is slower.
    e2e.WAIT = 60.0
    e2e.VdrTest.tearDown = tear_down
    loader = unittest.TestLoader()
    suite = unittest.TestSuite([loader.loadTestsFromModule(e2e), loader.loadTestsFromModule(faults)])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # A program that ended only when its test had finished writes late.
    left = reports()
    shutil.rmtree(LOGS, ignore_errors=True)
    if shared:
        shutil.rmtree(shared, ignore_errors=True)
    if left:
        print("sanitizer reports after the last test:\n" + left)
    sys.exit(0 if result.wasSuccessful() and not left else 1)


if __name__ == "__main__":
    main()
