"""A model of the library's path rules, for the path oracle test.

Reads one path per line (UTF-8) from the file named as the first argument and prints, per
path, the results of the library's path functions as the documented rules give them.  Where
the rules coincide with Python's own ntpath (drive and share roots, folding of an absolute
path, extensions of ordinary names) the model is checked against ntpath as well, and a
disagreement is printed as a line starting with "NTPATH-MISMATCH".

With "wildcard" as the first argument it prints, for every pattern of the alphabet the test
uses, one character per name: 1 where fnmatchcase (which, for '*' and '?' alone, follows the
documented matching rules) matches.

With "relative" and a file of tab-separated rows it prints, per row, the relative form of a
path against a base ("make<TAB>path<TAB>base<TAB>strict") or a relative path resolved against
a base ("resolve<TAB>relative<TAB>base<TAB>mode", modes 0 and 2): "1|result" or "0|".
"""
import fnmatch
import itertools
import ntpath
import sys

PROGRAM_DIR = "\\Program Files\\App"
CAPACITY = 260
MAX_PATH = 260
SEPS = "\\/"


def root_of(p):
    """Drive "X:", or "\\\\server\\share" with either separator doubled; else empty."""
    if len(p) < 2:
        return ""
    if p[1] == ":":
        return p[:2]
    if p[0] in SEPS and p[1] == p[0]:
        i = 2
        while i < len(p) and p[i] not in SEPS:
            i += 1
        if i == len(p):
            return ""
        i += 1
        while i < len(p) and p[i] not in SEPS:
            i += 1
        return p[:i]
    return ""


def directory_of(t):
    for i in range(len(t) - 1, -1, -1):
        if t[i] in SEPS:
            return t[: i + 1]
    return ""


def device_fold(s):
    """The device's folding of a path's text: split at either separator, empty and "." parts
    dropped, ".." taking the part before it (an absolute path stays at its root, a relative one
    keeps the ".." that climb above it), the parts joined by "\\"; a leading separator, a
    share's two (while its server part stays) and a trailing one are kept; nothing left of a
    relative path is "."."""
    absolute = s[:1] in SEPS and s != ""
    share = len(s) > 1 and s[0] in SEPS and s[1] == s[0]
    parts, climbs, first_gone = [], 0, False
    for part in s.replace("/", "\\").split("\\"):
        if part in ("", "."):
            continue
        if part == "..":
            if len(parts) > climbs:
                parts.pop()
                first_gone = first_gone or not parts
                continue
            if absolute:
                continue
            climbs += 1
        parts.append(part)
    out = "\\".join(parts)
    if absolute:
        out = ("\\\\" if share and parts and not first_gone else "\\") + out
    if len(s) > 1 and s[-1] in SEPS and parts:
        out += "\\"
    return out if out or s == "" else "."


def make_absolute(p):
    """(result, text): the length or needed length, and the text when it fitted."""
    if p == "":
        return 0, ""
    if p[0] == "\\" or ":" in p:
        if len(p) > CAPACITY:
            return len(p), None
        if ":" in p:
            return len(p), p
        r = device_fold(p)
        return len(r), r
    if len(PROGRAM_DIR) + len(p) + 2 > CAPACITY:
        return len(PROGRAM_DIR) + len(p) + 2, None
    r = device_fold(PROGRAM_DIR + "\\" + p)
    return len(r), r


def split_core(p):
    if len(p) > MAX_PATH:
        return "", "", ""
    root = root_of(p)
    rest = p[len(root):]
    d = directory_of(rest)
    name = rest[len(d):]
    dot = name.rfind(".")
    return root, d, ("" if dot < 0 else name[dot:])


def split_ext(p):
    if len(p) > MAX_PATH:
        return "", "", "", ""
    root = root_of(p)
    rest = p[len(root):]
    d = directory_of(rest)
    rest = rest[len(d):]
    dot = rest.rfind(".")
    if dot < 0:
        return root, d, rest, ""
    return root, d, rest[:dot], rest[dot:]


def root_length(p):
    if p == "":
        return 0
    if len(p) >= 2 and p[1] == ":":
        return 2
    if not p.startswith("\\\\"):
        return 0
    i = p.find("\\", 2)
    if i < 0:
        return 0
    j = p.find("\\", i + 1)
    return len(p) if j < 0 else j


def fold_segments(s):
    return device_fold(s)


def check_ntpath(p, root, absolute):
    mismatches = []
    mixed = len(p) >= 2 and p[0] in SEPS and p[1] in SEPS and p[0] != p[1]
    unc = len(p) >= 2 and p[0] == p[1] and p[0] in SEPS
    server_share = unc and root != "" and len(root.split(p[0])) >= 4 and all(root.split(p[0])[2:4])
    if (len(p) >= 2 and p[1] == ":") or (server_share and not mixed and p[2:3] not in ("\\", "/")):
        if len(p) <= MAX_PATH and ntpath.splitdrive(p)[0] != root:
            mismatches.append("root %r vs %r" % (ntpath.splitdrive(p)[0], root))
    # An absolute path without a share or drive folds as ntpath folds it, doubled and mixed
    # separators, "." before "..", ".." above the root and all; ntpath drops a trailing
    # separator where the library keeps it.
    simple = (len(p) >= 1 and p[0] in SEPS and not (len(p) > 1 and p[1] in SEPS) and p[0] == "\\"
              and ":" not in p and len(p) < CAPACITY)
    if simple:
        expected = ntpath.normpath(p)
        if len(p) > 1 and p[-1] in SEPS and expected != "\\":
            expected += "\\"
        if expected != absolute:
            mismatches.append("normpath %r vs %r" % (expected, absolute))
    name = split_ext(p)[2] + split_ext(p)[3]
    if len(p) <= MAX_PATH and name and not name.startswith(".") and ntpath.splitext(p)[1] != split_ext(p)[3]:
        mismatches.append("splitext %r vs %r" % (ntpath.splitext(p)[1], split_ext(p)[3]))
    return mismatches


def paths(path_file):
    with open(path_file, encoding="utf-8") as f:
        for line in f:
            p = line.rstrip("\n")
            n, text = make_absolute(p)
            out = ["abs=%d|%s" % (n, "" if text is None else text),
                   "root=" + root_of(p) if len(p) <= MAX_PATH else "root=-",
                   "split=" + "|".join(split_core(p)),
                   "splitw=" + "|".join(split_ext(p)),
                   "rootlen=%d" % root_length(p),
                   "fold=" + fold_segments(p)]
            print("\t".join(out))
            for m in check_ntpath(p, root_of(p), text):
                print("NTPATH-MISMATCH %r: %s" % (p, m))


def wildcard():
    names = ["".join(t) for k in range(5) for t in itertools.product("ab.", repeat=k)]
    patterns = ["".join(t) for k in range(5) for t in itertools.product("ab.*?", repeat=k)]
    for pat in patterns:
        print("".join("1" if fnmatch.fnmatchcase(n, pat) else "0" for n in names))


def relative_root(b):
    """The drive or share root of a base with its trailing backslash: "X:\\", "\\\\s\\h\\", else "\\"."""
    if len(b) >= 2 and b[1] == ":":
        return b[:2] + "\\"
    if b.startswith("\\\\"):
        parts = b[2:].split("\\")
        if len(parts) >= 2:
            return "\\\\" + parts[0] + "\\" + parts[1] + "\\"
    return "\\"


def parent_folder(b):
    """The folder of a path without trailing separators, as the split gives it: its root (a
    drive or a share, never climbed above) and its directory up to the last separator."""
    root = root_of(b)
    rest = b[len(root):]
    i = max(rest.rfind("\\"), rest.rfind("/"))
    return root + (rest[: i + 1] if i >= 0 else "")


def make_relative(path, base, strict):
    if base == "":
        return path if len(path) <= MAX_PATH else None
    if len(path) > MAX_PATH or len(base) > MAX_PATH:
        return None
    p = path.upper().rstrip(" \t\r\n\v\f")
    b = base.upper().rstrip(" \t\r\n\v\f")
    if not b.endswith("\\"):
        b += "\\"
    root = relative_root(b)
    if not p.startswith(root):
        return None
    levels = 0
    while not p.startswith(b):
        before = len(b)
        b = parent_folder(b.rstrip(SEPS))
        levels += 1
        if len(b) >= before or (strict and len(b) <= len(root)):
            return None
    rest = path[len(b):len(p)]
    out = ("..\\" * levels if levels else ".\\") + rest
    return out if len(out) <= MAX_PATH else None


def resolve_relative(rel, base, mode):
    if len(base) > MAX_PATH:
        return None
    if rel == ".":
        return base
    if mode == 0 and not rel.startswith("."):
        return rel if len(rel) <= MAX_PATH else None
    if rel.startswith(".\\"):
        out = base.rstrip(SEPS) + rel[1:]
        return out if len(out) <= MAX_PATH else None
    b = base
    while rel.startswith(".."):
        b = parent_folder(b.rstrip(SEPS))
        rel = rel[2:] if len(rel) == 2 else rel[3:]
    if b and not b.endswith("\\"):  # an empty base (climbed above "\\") stays empty
        b += "\\"
    out = b + rel
    return out if len(out) <= MAX_PATH else None


def relative(row_file):
    with open(row_file, encoding="utf-8") as f:
        for line in f:
            kind, a, b, flag = line.rstrip("\n").split("\t")
            r = make_relative(a, b, flag == "1") if kind == "make" else resolve_relative(a, b, int(flag))
            print("0|" if r is None else "1|" + r)


if __name__ == "__main__":
    if sys.argv[1] == "wildcard":
        wildcard()
    elif sys.argv[1] == "relative":
        relative(sys.argv[2])
    else:
        paths(sys.argv[1])
