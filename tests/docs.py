#!/usr/bin/env python3
"""Every key the help text names is named in the manual page too.

A key is taken from the key column of the help text (Alt+1 .. Alt+9, S  s  /,
Shift+Right / Left) and from its prose (Esc, Ctrl+S, Up and Down); the manual
page names it in the tag of a list item or, for a key of more than one
character, anywhere in its text. Both sides are brought to one spelling:
modifiers in a fixed order, the letter after a modifier in upper case, ranges
spelt out. A letter on its own keeps its case: n and N are two keys. A word in
the help text's key column that is no key fails too, so that a new way of
writing keys is not passed over.

usage: docs.py HELP_TEXT MANUAL_PAGE [--reverse]
  --reverse also lists the keys the manual page names and the help text does
            not (for reading; they do not fail the check)
"""
import re
import sys

NAMED = {name.lower(): name for name in (
    "PgDn", "PgUp", "Space", "Enter", "Up", "Down", "Left", "Right", "Home",
    "End", "Esc", "Tab", "Backspace", "Del", "Ins")}
ARROWS = {"Up", "Down", "Left", "Right"}
# Keys that the help text names by words.
WORDS = ("mouse wheel", "mouse drag", "arrows", "letters and digits")
MODIFIERS = ("Ctrl", "Alt", "Shift")
RANGE_WORDS = {"..", "...", "to"}
CONNECTORS = {"and", "or"}
DIGITS = "0123456789"

NAMED_PATTERN = "|".join(sorted(NAMED.values(), key=len, reverse=True))
# A key with modifiers in running text: Alt+Z, Ctrl+PgDn, Shift+F8, Ctrl+-.
MODIFIED_IN_TEXT = re.compile(
    r"(?<![\w+])((?:(?:Shift|Ctrl|Alt)\+)+"
    r"(?:(?:" + NAMED_PATTERN + r"|F\d{1,2})(?![\w])|[A-Za-z0-9](?![A-Za-z0-9])"
    r"|[-=.#*&?/:\\+](?![\w])))")
# A function key or a named key on its own in running text: F1, Esc, End.
PLAIN_IN_TEXT = re.compile(
    r"(?<![\w+])((?:" + NAMED_PATTERN + r"|F\d{1,2}))(?![\w+])")
KEY_IN_TEXT = re.compile(MODIFIED_IN_TEXT.pattern + "|" + PLAIN_IN_TEXT.pattern)


def key(token):
    """The one spelling of a key, or None when the token is no key."""
    mods = set()
    rest = token
    while True:
        m = re.match(r"(shift|ctrl|alt)\+(.+)$", rest, re.I)
        if not m:
            break
        mods.add(m.group(1).capitalize())
        rest = m.group(2)
    if rest.lower() in NAMED:
        base = NAMED[rest.lower()]
    elif re.fullmatch(r"[Ff]\d{1,2}", rest) and 1 <= int(rest[1:]) <= 12:
        base = "F" + str(int(rest[1:]))
    elif len(rest) == 1 and not rest.isspace():
        base = rest.upper() if mods else rest
    else:
        return None
    return "+".join([m for m in MODIFIERS if m in mods] + [base])


def split_key(k):
    mods, _, base = k.rpartition("+")
    if not base:            # Ctrl++ would end here; no such key exists
        return k, ""
    return mods, base


def spell_range(first, last):
    """Alt+1 .. Alt+9, 1 to 0, F2 ... F6: every key between, both included."""
    mods1, a = split_key(first)
    mods2, b = split_key(last)
    if mods1 != mods2:
        return None
    prefix = mods1 + "+" if mods1 else ""
    if a in DIGITS and b in DIGITS and len(a) == len(b) == 1:
        order = DIGITS if a <= b else "1234567890"
        return [prefix + d for d in order[order.index(a):order.index(b) + 1]]
    if re.fullmatch(r"F\d+", a) and re.fullmatch(r"F\d+", b):
        return [prefix + "F%d" % n for n in range(int(a[1:]), int(b[1:]) + 1)]
    return None


def keys_of_field(field):
    """The keys of one key column or list tag, and the words in it that are
    no key. Keys are apart by two spaces, a comma, "/", "and" or "or"; a "/"
    is the slash key where it stands first or after a comma."""
    keys, unknown = [], []
    for words in WORDS:
        phrase = re.compile(r"\b" + words.replace(" ", r"\s+") + r"\b", re.I)
        if phrase.search(field):
            keys.append(words)
            field = phrase.sub(" ", field)
    field = re.sub(r" {2,}", ", ", field.strip())
    tokens = []
    after_comma = False
    for raw in field.split():
        if raw == ",":
            after_comma = True
            continue
        word = raw[:-1] if raw.endswith(",") and len(raw) > 1 else raw
        tokens.append((word, after_comma))
        after_comma = raw.endswith(",")
    pending_range = False
    i = 0
    while i < len(tokens):
        word, after = tokens[i]
        nxt = tokens[i + 1][0] if i + 1 < len(tokens) else None
        i += 1
        if word == "/" and not (after or not keys and not unknown
                                or nxt in CONNECTORS or nxt is None):
            continue                      # "Down / Up": a separator
        if word in CONNECTORS:
            continue
        if word in RANGE_WORDS:
            pending_range = bool(keys)
            continue
        k = key(word)
        if k is None:
            m = re.fullmatch(r"(.+?)(\.\.\.?|-)(.+)", word)   # 1..9, 0-9
            spelt = m and key(m.group(1)) and key(m.group(3)) and \
                spell_range(key(m.group(1)), key(m.group(3)))
            if spelt:
                keys.extend(spelt)
            else:
                unknown.append(word)
            continue
        # "Shift+Right / Left": the arrow after the slash keeps the modifiers.
        if i >= 2 and tokens[i - 2][0] == "/" and keys and \
                k in ARROWS and "+" in keys[-1] and split_key(keys[-1])[1] in ARROWS:
            k = split_key(keys[-1])[0] + "+" + k
        if pending_range:
            spelt = spell_range(keys[-1], k)
            if spelt:
                keys.extend(spelt[1:])
                pending_range = False
                continue
        pending_range = False
        keys.append(k)
    return keys, unknown


def keys_of_text(text):
    """The keys of more than one character that running text names, ranges
    ("Alt+1 to Alt+9") spelt out."""
    keys = []
    last = None
    for m in KEY_IN_TEXT.finditer(text):
        k = key(m.group(0))
        if k is None:
            continue
        if last and re.fullmatch(r"\s*(\.\.\.?|to|-)\s*", text[last.end():m.start()]):
            spelt = spell_range(keys[-1], k)
            if spelt:
                keys.extend(spelt[1:])
                last = m
                continue
        keys.append(k)
        last = m
    return keys


def words_of_text(text):
    lowered = re.sub(r"\s+", " ", text.lower())
    return {w for w in WORDS if re.search(r"\b" + w + r"\b", lowered)}


def help_keys(path):
    """{key: first line number} of the help text, and the words of its key
    column that are no key."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    found, unknown = {}, []
    for number, line in enumerate(lines, 1):
        line = re.sub(r".\x08", "", line)       # bold and underline
        field, prose = None, line
        if line.startswith("   ") and not line.startswith("    "):
            for gap in re.finditer(r" {2,}", line):
                if gap.start() > 3 and gap.end() >= 23:
                    field, prose = line[3:gap.start()], line[gap.end():]
                    break
        if field is not None:
            keys, bad = keys_of_field(field)
            unknown += ["line %d: %r" % (number, w) for w in bad]
        else:
            keys = []
        keys += keys_of_text(prose)
        for k in keys:
            found.setdefault(k, number)
    return found, unknown


def roff_text(line):
    """A line of the manual page as it reads: macros' arguments joined as the
    font macros join them, escapes resolved."""
    macro = re.match(r"\.(\S+)\s*(.*)$", line)
    if macro:
        args = [a[0] or a[1] for a in re.findall(r'"([^"]*)"|(\S+)', macro.group(2))]
        joined = macro.group(1) in ("BR", "RB", "BI", "IB", "IR", "RI")
        line = ("" if joined else " ").join(args)
    line = re.sub(r"\\f(\(..|\[[^]]*\]|.)", "", line)
    line = re.sub(r"\\\[u[0-9A-Fa-f]+\]", "?", line)
    for escape, text in (("\\-", "-"), ("\\(aq", "'"), ("\\(lq", '"'),
                         ("\\(rq", '"'), ("\\(dq", '"'), ("\\&", ""), ("\\%", ""),
                         ("\\ ", " "), ("\\e", "\\")):
        line = line.replace(escape, text)
    return line


def manual_keys(path):
    """Every key the manual page names: in the tags of the KEYS section any
    key, in its whole text the keys of more than one character and the words
    that stand for groups of keys."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = set()
    section = None
    text = []
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
        plain = roff_text(line)
        text.append(plain)
        if section == "KEYS" and i > 0 and lines[i - 1].startswith(".TP"):
            found.update(keys_of_field(plain)[0])
    whole = "\n".join(text)
    found.update(keys_of_text(whole))
    found.update(words_of_text(whole))
    return found


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    in_help, unknown = help_keys(args[0])
    in_manual = manual_keys(args[1])
    faults = ["%s: no key in the key column, %s" % (args[0], u) for u in unknown]
    faults += ["%s: key %s (help text line %d) is not in the manual page"
               % (args[1], k, n) for k, n in sorted(in_help.items(), key=lambda kv: kv[1])
               if k not in in_manual]
    for fault in faults:
        print(fault)
    if "--reverse" in sys.argv:
        for k in sorted(in_manual - set(in_help)):
            print("only in the manual page: %s" % k)
    if not in_help:
        print("%s: no keys found" % args[0])
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
