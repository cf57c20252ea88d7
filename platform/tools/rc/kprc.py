#!/usr/bin/python3
"""Resource compiler: turns a module's resource script into its resource blob.

The blob layout is documented in platform/coredll/ResourceBlob.h; this is its only writer.
The build runs this script through kp_module_resources() (cmake/KpModule.cmake) and links the
generated C++ file, which defines the exported anchor array, into the module.  Tests may also
ask for the bare blob (--bin) to build damaged copies of it.

Script, one statement a line, '#' starts a comment, texts in double quotes with the escapes
\\r \\n \\t \\0 \\\\ \\" \\xHH \\uHHHH:

  language <number>                     language of the resources that follow (default 1033)
  string <id> "text"                    one string of the string table (type 6, blocks of 16)
  resource <type> <name> [slot <bytes>] <item> ...
                                        type and name: a number, or a word (stored in capitals);
                                        the types STRING, RCDATA and VERSION stand for 6, 10, 16.
                                        Items are laid one after the other:
                                          wtext "..."  UTF-16LE with its terminating zero
                                          atext "..."  code page 1252 with its terminating zero
                                          bytes "4b 50 ..."  hexadecimal bytes
                                          file "path"  the file's bytes (relative to the script)
                                          u8/u16/u32/u64/i32 <number>
                                          zeros <count>
                                        With a slot the data is padded with zeros to that size;
                                        data larger than its slot is an error.
  version [<name>]                      a version block (type 16, name 1 by default) up to "end":
    fileversion a.b.c.d / productversion a.b.c.d / filetype app|dll
    block <8 hex digits: language and code page>   opens a string table
    value <key> "text"                              a string of the current table
    translation <language> <codepage>               added to \\VarFileInfo\\Translation
                                                    (default: one pair per block)
  end
"""
import argparse
import os
import struct
import sys

MAGIC = b"KPRSRC\r\n"
FORMAT_VERSION = 1
HEADER_SIZE = 20
ENTRY_SIZE = 20
NAMED = 0x80000000
ANCHOR = "KpResourceAnchor"
KNOWN_TYPES = {"STRING": 6, "RCDATA": 10, "VERSION": 16}


class ScriptError(Exception):
    pass


def tokenize(line, where):
    """Splits a line into words and quoted texts; texts come back as ('text', value)."""
    tokens = []
    i = 0
    n = len(line)
    while i < n:
        c = line[i]
        if c in " \t\r\n":
            i += 1
        elif c == "#":
            break
        elif c == '"':
            text, i = read_text(line, i + 1, where)
            tokens.append(("text", text))
        else:
            j = i
            while j < n and line[j] not in " \t\r\n\"#":
                j += 1
            tokens.append(("word", line[i:j]))
            i = j
    return tokens


ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "0": "\0", "\\": "\\", '"': '"'}


def read_text(line, i, where):
    out = []
    while i < len(line):
        c = line[i]
        if c == '"':
            return "".join(out), i + 1
        if c != "\\":
            out.append(c)
            i += 1
            continue
        if i + 1 >= len(line):
            break
        e = line[i + 1]
        if e in ESCAPES:
            out.append(ESCAPES[e])
            i += 2
        elif e in "xu":
            width = 2 if e == "x" else 4
            digits = line[i + 2:i + 2 + width]
            try:
                out.append(chr(int(digits, 16)))
            except ValueError:
                raise ScriptError("%s: bad escape \\%s%s" % (where, e, digits))
            if len(digits) != width:
                raise ScriptError("%s: bad escape \\%s%s" % (where, e, digits))
            i += 2 + width
        else:
            raise ScriptError("%s: unknown escape \\%s" % (where, e))
    raise ScriptError("%s: unterminated text" % where)


def number(token, where):
    kind, value = token
    if kind != "word":
        raise ScriptError("%s: number expected" % where)
    try:
        return int(value, 0)
    except ValueError:
        raise ScriptError("%s: bad number %r" % (where, value))


def ref(token, where, types=False):
    """A type or name: an id below 0x10000, or a word kept in capitals."""
    kind, value = token
    if kind == "word" and value[:1].isdigit():
        n = number(token, where)
        if not 0 < n < 0x10000:
            raise ScriptError("%s: id %d out of range" % (where, n))
        return n
    word = value.upper()
    if types and word in KNOWN_TYPES:
        return KNOWN_TYPES[word]
    if not word:
        raise ScriptError("%s: empty name" % where)
    return word


def wide(text):
    return text.encode("utf-16-le") + b"\0\0"


def version_numbers(token, where):
    parts = token[1].replace(",", ".").split(".")
    if len(parts) != 4:
        raise ScriptError("%s: version a.b.c.d expected" % where)
    try:
        a, b, c, d = (int(p, 0) for p in parts)
    except ValueError:
        raise ScriptError("%s: bad version %r" % (where, token[1]))
    return (a << 16) | b, (c << 16) | d


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def version_node(key, value, value_len, is_text, children=b""):
    """One node of a version block: length, value length, type, key, value, children,
    each part starting on a 4-byte boundary of the block."""
    body = struct.pack("<HHH", 0, value_len, 1 if is_text else 0) + wide(key)
    body = pad4(body) + value
    if children:
        body = pad4(body) + children
    return struct.pack("<H", len(body)) + body[2:]


class VersionBlock:
    def __init__(self):
        self.file_version = (0, 0)
        self.product_version = (0, 0)
        self.file_type = 2
        self.tables = []  # [(block key, [(name, value)])]
        self.translations = []

    def encode(self):
        fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000,
                            self.file_version[0], self.file_version[1],
                            self.product_version[0], self.product_version[1],
                            0x3F, 0, 0x4, self.file_type, 0, 0, 0)
        tables = b""
        for key, values in self.tables:
            strings = b""
            for name, text in values:
                strings = pad4(strings) + version_node(name, wide(text), len(text) + 1, True)
            tables = pad4(tables) + version_node(key, b"", 0, True, pad4(strings))
        children = b""
        if self.tables:
            children += version_node("StringFileInfo", b"", 0, True, pad4(tables))
        pairs = self.translations or [(int(k[:4], 16), int(k[4:], 16)) for k, _ in self.tables]
        if pairs:
            value = b"".join(struct.pack("<HH", lang, cp) for lang, cp in pairs)
            var = version_node("Translation", value, len(value), False)
            children = pad4(children) + version_node("VarFileInfo", b"", 0, True, pad4(var))
        return version_node("VS_VERSION_INFO", fixed, len(fixed), False, pad4(children))


class Compiler:
    def __init__(self, script_path):
        self.script_path = script_path
        self.base_dir = os.path.dirname(os.path.abspath(script_path))
        self.language = 1033
        self.resources = []  # [(type, name, language, bytes)]
        self.strings = {}    # (language, id) -> text
        self.depends = []

    def compile(self):
        with open(self.script_path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        i = 0
        while i < len(lines):
            where = "%s:%d" % (self.script_path, i + 1)
            tokens = tokenize(lines[i], where)
            i += 1
            if not tokens:
                continue
            keyword = tokens[0][1].lower()
            if keyword == "language" and len(tokens) == 2:
                self.language = number(tokens[1], where)
            elif keyword == "string" and len(tokens) == 3 and tokens[2][0] == "text":
                sid = number(tokens[1], where)
                if not 0 <= sid < 0x10000 or (self.language, sid) in self.strings:
                    raise ScriptError("%s: bad or repeated string id %d" % (where, sid))
                self.strings[(self.language, sid)] = tokens[2][1]
            elif keyword == "resource" and len(tokens) >= 3:
                self.resource(tokens, where)
            elif keyword == "version":
                name = ref(tokens[1], where) if len(tokens) > 1 else 1
                i = self.version(lines, i, name)
            else:
                raise ScriptError("%s: unknown statement" % where)
        self.add_string_tables()
        return self.resources

    def resource(self, tokens, where):
        rtype = ref(tokens[1], where, types=True)
        name = ref(tokens[2], where)
        rest = tokens[3:]
        slot = None
        if len(rest) >= 2 and rest[0] == ("word", "slot"):
            slot = number(rest[1], where)
            rest = rest[2:]
        data = b""
        while rest:
            item = rest[0][1].lower()
            if len(rest) < 2:
                raise ScriptError("%s: %s needs a value" % (where, item))
            arg = rest[1]
            rest = rest[2:]
            data += self.item(item, arg, where)
        if slot is not None:
            if len(data) > slot:
                raise ScriptError("%s: %d bytes do not fit a slot of %d" % (where, len(data), slot))
            data += b"\0" * (slot - len(data))
        self.add(rtype, name, self.language, data, where)

    def item(self, item, arg, where):
        formats = {"u8": "<B", "u16": "<H", "u32": "<I", "u64": "<Q", "i32": "<i"}
        if item == "wtext" and arg[0] == "text":
            return wide(arg[1])
        if item == "atext" and arg[0] == "text":
            try:
                return arg[1].encode("cp1252") + b"\0"
            except UnicodeEncodeError:
                raise ScriptError("%s: text not in code page 1252" % where)
        if item == "bytes" and arg[0] == "text":
            try:
                return bytes.fromhex(arg[1])
            except ValueError:
                raise ScriptError("%s: bad hexadecimal bytes" % where)
        if item == "file" and arg[0] == "text":
            path = os.path.join(self.base_dir, arg[1])
            self.depends.append(path)
            try:
                with open(path, "rb") as f:
                    return f.read()
            except OSError as e:
                raise ScriptError("%s: %s" % (where, e))
        if item in formats:
            try:
                return struct.pack(formats[item], number(arg, where))
            except struct.error:
                raise ScriptError("%s: %s out of range" % (where, item))
        if item == "zeros":
            return b"\0" * number(arg, where)
        raise ScriptError("%s: unknown item %s" % (where, item))

    def version(self, lines, i, name):
        block = VersionBlock()
        table = None
        start = i
        while i < len(lines):
            where = "%s:%d" % (self.script_path, i + 1)
            tokens = tokenize(lines[i], where)
            i += 1
            if not tokens:
                continue
            keyword = tokens[0][1].lower()
            if keyword == "end":
                self.add(16, name, self.language, block.encode(), where)
                return i
            if keyword in ("fileversion", "productversion") and len(tokens) == 2:
                numbers = version_numbers(tokens[1], where)
                if keyword == "fileversion":
                    block.file_version = numbers
                else:
                    block.product_version = numbers
            elif keyword == "filetype" and len(tokens) == 2 and tokens[1][1] in ("app", "dll"):
                block.file_type = 1 if tokens[1][1] == "app" else 2
            elif keyword == "block" and len(tokens) == 2 and len(tokens[1][1]) == 8:
                try:
                    int(tokens[1][1], 16)
                except ValueError:
                    raise ScriptError("%s: block key of 8 hexadecimal digits expected" % where)
                table = []
                block.tables.append((tokens[1][1].upper(), table))
            elif keyword == "value" and len(tokens) == 3 and tokens[2][0] == "text" and table is not None:
                table.append((tokens[1][1], tokens[2][1]))
            elif keyword == "translation" and len(tokens) == 3:
                block.translations.append((number(tokens[1], where), number(tokens[2], where)))
            else:
                raise ScriptError("%s: unknown version statement" % where)
        raise ScriptError("%s:%d: version without end" % (self.script_path, start))

    def add_string_tables(self):
        blocks = {}
        for (language, sid), text in self.strings.items():
            blocks.setdefault((language, sid // 16 + 1), [""] * 16)[sid % 16] = text
        for (language, block_id), texts in sorted(blocks.items(), key=lambda kv: (kv[0][1], kv[0][0])):
            data = b"".join(struct.pack("<H", len(t.encode("utf-16-le")) // 2) + t.encode("utf-16-le")
                            for t in texts)
            self.add(6, block_id, language, data, "string table %d" % block_id)

    def add(self, rtype, name, language, data, where):
        for r in self.resources:
            if r[0] == rtype and r[1] == name and r[2] == language:
                raise ScriptError("%s: resource %s/%s language %d repeated" % (where, rtype, name, language))
        self.resources.append((rtype, name, language, data))


def align(n, a):
    return n + (-n % a)


def build_blob(resources):
    """Header, directory, names, then the data, each item on an 8-byte boundary."""
    names = {}
    name_bytes = b""
    directory_end = HEADER_SIZE + ENTRY_SIZE * len(resources)
    for rtype, name, _, _ in resources:
        for r in (rtype, name):
            if isinstance(r, str) and r not in names:
                names[r] = directory_end + len(name_bytes)
                units = r.encode("utf-16-le")
                name_bytes += struct.pack("<H", len(units) // 2) + units

    def encode_ref(r):
        return names[r] | NAMED if isinstance(r, str) else r

    offset = align(directory_end + len(name_bytes), 8)
    entries = b""
    data = b""
    for rtype, name, language, payload in resources:
        entries += struct.pack("<5I", encode_ref(rtype), encode_ref(name), language, offset + len(data), len(payload))
        data += payload + b"\0" * (-len(payload) % 8)
    body = entries + name_bytes
    body += b"\0" * (align(HEADER_SIZE + len(body), 8) - HEADER_SIZE - len(body))
    total = HEADER_SIZE + len(body) + len(data)
    return MAGIC + struct.pack("<3I", FORMAT_VERSION, len(resources), total) + body + data


def write_cpp(path, blob, source):
    lines = ["/* Generated by platform/tools/rc/kprc.py from %s: do not edit. */" % os.path.basename(source),
             "extern \"C\" __attribute__((visibility(\"default\"), used, aligned(16)))",
             "const unsigned char %s[%d] = {" % (ANCHOR, len(blob))]
    for i in range(0, len(blob), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in blob[i:i + 16]) + ",")
    lines.append("};")
    write_if_changed(path, ("\n".join(lines) + "\n").encode())


def write_if_changed(path, content):
    try:
        with open(path, "rb") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(content)
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Compile a resource script into a resource blob.")
    parser.add_argument("script")
    parser.add_argument("-o", "--output", help="C++ file defining the anchor array")
    parser.add_argument("--bin", help="also write the bare blob to this file")
    parser.add_argument("--depfile", help="make-style list of the files the script reads")
    args = parser.parse_args(argv)
    try:
        compiler = Compiler(args.script)
        blob = build_blob(compiler.compile())
    except (ScriptError, OSError) as e:
        print("kprc: %s" % e, file=sys.stderr)
        return 1
    if args.output:
        write_cpp(args.output, blob, args.script)
    if args.bin:
        write_if_changed(args.bin, blob)
    if args.depfile and args.output:
        deps = " ".join(d.replace(" ", "\\ ") for d in [os.path.abspath(args.script)] + compiler.depends)
        write_if_changed(args.depfile, ("%s: %s\n" % (args.output, deps)).encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
