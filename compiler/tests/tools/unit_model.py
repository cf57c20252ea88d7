#!/usr/bin/env python3
"""A model of the byte-code unit writer, written from the unit format alone.

It shares nothing with the C++ writer: the constant pool with its back-linked chains, the
constant forms, the sections and the header are rebuilt here in Python from readable recipes
(golden/recipes.json).  `--write DIR` writes DIR/<name>.unit for every recipe; `--check DIR`
rebuilds them and fails on the first unit that differs from the committed file.  The type forms
in DIR/types are written and checked by type_stream_model.py in the same run.

Unit layout (little-endian):
  header (84) | C0 DE, u32 code length, code ending in 00, frame information, ED 0C |
  AB AB | pad AA, CA D1 [count, records] 1D AC | pad AA, FF D1 [count, records] 1D FF |
  F0 01 descriptor block 10 0F (modes 0 and 2) | DE B0 lines, FFFFFFFF, 4 words, 2 texts, 0B ED |
  pad AA, DA DA pool, 00 00 00 FF, AD AD | pad AA to length-2 = 0 mod 4, C0 1B
"""
import json
import os
import struct
import sys

POOL_UTF16 = 0x20000000
POOL_ANSI = 0x10000000


def u16(v):
    return struct.pack('<H', v & 0xFFFF)


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def i64(v):
    return struct.pack('<q', v)


class Unit:
    """The unit being written and its constant pool (a list of entries in insertion order)."""

    def __init__(self):
        self.out = bytearray()
        self.pool = []  # [data, kind, head]
        self.labels = {}  # name -> position
        self.fixups = []  # (operand position, label name)

    def pos(self):
        return len(self.out)

    def put(self, data):
        self.out += data

    def patch32(self, at, value):
        self.out[at:at + 4] = u32(value)

    def jump(self, name):
        """A u32 jump operand to a label, resolved once the code is written."""
        self.fixups.append((self.pos(), name))
        self.put(u32(0))

    def code_offset(self, name):
        """A u32 operand holding a label's offset from the first code byte."""
        self.fixups.append((self.pos(), name, 'code'))
        self.put(u32(0))

    def resolve_jumps(self, code_start):
        for fixup in self.fixups:
            at, name = fixup[0], fixup[1]
            base = code_start if len(fixup) > 2 else at + 4
            self.patch32(at, self.labels[name] - base)
        self.fixups = []

    def pad4(self):
        while len(self.out) % 4:
            self.out.append(0xAA)

    def pool_ref(self, data, kind):
        """Links an operand at the current position into the entry of its data."""
        here = self.pos()
        for entry in self.pool:
            if entry[0] == data:
                previous = entry[2]
                entry[2] = here
                self.put(u32(previous) + u32(0))
                return
        self.pool.append([data, kind, here])
        self.put(u32(0) + u32(0))

    def text(self, s):
        """A UTF-16 string operand; None is the null operand (no entry)."""
        if s is None:
            self.put(bytes(8))
            return
        self.pool_ref(s.encode('utf-16-le') + b'\0\0', POOL_UTF16)

    def ansi(self, s):
        if not s:
            self.put(bytes(8))
            return
        self.pool_ref(s.encode('cp1252') + b'\0', POOL_ANSI)

    def pool_bytes(self):
        out = bytearray()
        for data, kind, head in self.pool:
            out += u32(len(data) | kind) + u32(head) + data
            out += bytes((4 - len(data) % 4) % 4)
        return bytes(out)


def normalised(name):
    # Names in the recipes are plain ASCII: folding case and accents is upper-casing them.
    assert name.isascii(), name
    return name.upper()


def attribute_list_empty():
    return u32(16) + u32(2) + u32(4) + u32(0)


def type_form(kind, payload):
    if isinstance(kind, dict):
        # A declared structure: its kind, then the unit's saved form (the type model writes it).
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import type_stream_model
        return u16(36) + type_stream_model.saved_unit(kind['structure'])
    if kind in (13, 21, 22, 23):
        return u16(kind) + u32(payload)
    if kind in (16, 19, 28):
        if payload == 0:
            return u16(kind)
        return u16({16: 79, 19: 78, 28: 77}[kind]) + u32(payload)
    if kind == 61:
        return u16(61) + u32(8) + u32(1)
    assert kind not in (34, 35, 36, 37, 62, 111, 113, 133, 135, 136, 4130, 4132, 4133, 4207), kind
    return u16(kind)


TYPE_SIZES = {1: 4, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 2, 8: 4, 9: 8, 10: 10, 11: 4, 12: 8, 14: 4, 16: 4,
              17: 1, 19: 4, 24: 18, 25: 20, 26: 8, 27: 8, 28: 4, 31: 32, 81: 2}


def type_size(kind, payload):
    if isinstance(kind, dict):
        return kind['structure'].get('size', 0)
    if kind == 16 and payload:
        return (payload + 1) * 2
    if kind == 19 and payload:
        return payload + 1
    if kind == 28 and payload:
        return payload
    return TYPE_SIZES.get(kind, 0)


def descriptor(unit, var):
    body = u32(var['index']) + bytes([var['mode']]) + type_form(*var['type']) + attribute_list_empty()
    unit.put(u32(len(body)) + body)


def literal(unit, recipe):
    lit = recipe['literal']
    ansi_mode = recipe.get('options', 0) & 4
    if lit[0] == 'int32':
        unit.put(b'\xa3' + u32(lit[1]))
    elif lit[0] == 'null':
        unit.put(b'\x4b' + u16(0x108) + u16(1) + bytes(10))
    elif lit[0] == 'boolean':
        unit.put(b'\x4b' + u16(1) + u16(1) + u32(lit[1]) + bytes(6))
    elif lit[0] == 'text':
        if ansi_mode:
            unit.put(b'\x1f')
            unit.ansi(lit[1])
        else:
            unit.put(b'\x09')
            unit.text(lit[1] if lit[1] else None)
    else:
        raise ValueError(lit)


def boolean(unit, truth):
    unit.put(b'\x4b' + u16(1) + u16(1) + u32(truth) + bytes(6))


def expression(unit, e):
    """The code of a typed expression, from its shape:
      ["int", n]                    A3 n
      ["bool", 0|1], ["null"]       the typed literals
      ["op", [bytes], operands...]  the operands in order, then the opcode bytes
      ["in", value, [items]]        7 61 n, value, items, F7 n
      ["in_null", value, [items]]   value, False; per item F6 01, (16 | item 34), A5;
                                    9C to F, 46, True, 14 to E; F: 46, False; E:
      ["switch", index, [items], default or null]
                                    index, 7 50 n, n + 1 offsets from the table's start
                                    (0 for no default), each item then 14 to the end
      ["call", family, number, overload, dynamic, flags, [arguments]]
                                    0B, the arguments, A3 count, 20 family u16 number
                                    overload dynamic, u32 call flags
      ["late_call", index, flags, [arguments]]
                                    0B, the arguments, A3 count, 5A u32 index, u32 call flags
      ["host_call", name, [arguments]]
                                    0B, the arguments, A3 count, E1 25 00, the name
      ["ref", index]                50 u16 index: an element-reference record
      ["value", path]               the path, then 24: the value of its last step
      ["property_call", index, flags]
                                    07 3E u32 index, u32 call flags: a shared property read
                                    through an external reference
      ["property_write", index, flags, value]
                                    the value, then 07 3F u32 index, u32 call flags
      ["seq", e...]                 each in order (a statement of several parts)
      ["create", storage, index]    54 storage u16 index: a variable created
      ["local_int", index]          A2 u16 index: an integer local's value
      ["store_local", index, value] the value, then 9E u16 index
      ["copy_local", source, target]
                                    9A u16 source u16 target
      ["local_operator", index, op, value]
                                    the value, then 40 u32 0 u16 index (the local's
                                    reference), then the operator byte
      ["increment_local_int", index]
                                    D8 u16 index
      ["bytes", [b...]]             the bytes as they stand (an opcode and its fixed operands)
      ["string", text]              09 and the text's pool operand
      ["text", text]                the text's pool operand alone (a name the machine binds)
      ["at", label]                 no code: the label names the current position
      ["jump", [b...], label]       the bytes, then a u32 jump operand to the label (before
                                    or after it in the code)
      ["code_offset", label]        a u32: the label's offset from the first code byte (the
                                    handler operand of 1E 00)
    Jump operands are target - (operand + 4)."""
    kind = e[0]
    if kind == 'int':
        unit.put(b'\xa3' + u32(e[1]))
    elif kind == 'bool':
        boolean(unit, e[1])
    elif kind == 'null':
        unit.put(b'\x4b' + u16(0x108) + u16(1) + bytes(10))
    elif kind == 'op':
        for operand in e[2:]:
            expression(unit, operand)
        unit.put(bytes(e[1]))
    elif kind == 'in':
        unit.put(b'\x07\x3d' + u32(len(e[2])))
        expression(unit, e[1])
        for item in e[2]:
            expression(unit, item)
        unit.put(b'\xf7' + u32(len(e[2])))
    elif kind == 'in_null':
        expression(unit, e[1])
        boolean(unit, 0)
        for item in e[2]:
            unit.put(b'\xf6\x01')
            if item == ['null']:
                unit.put(b'\x16')
            else:
                expression(unit, item)
                unit.put(b'\x34')
            unit.put(b'\xa5')
        unit.put(b'\x9c')
        to_false = unit.pos()
        unit.put(u32(0) + b'\x46')
        boolean(unit, 1)
        unit.put(b'\x14')
        to_end = unit.pos()
        unit.put(u32(0))
        unit.patch32(to_false, unit.pos() - to_false - 4)
        unit.put(b'\x46')
        boolean(unit, 0)
        unit.patch32(to_end, unit.pos() - to_end - 4)
    elif kind == 'switch':
        expression(unit, e[1])
        items, default = e[2], e[3]
        unit.put(b'\x07\x32' + u32(len(items)))
        table = unit.pos()
        unit.put(bytes(4 * (len(items) + 1)))
        ends = []
        for i, item in enumerate(items):
            unit.patch32(table + 4 * i, unit.pos() - table)
            expression(unit, item)
            unit.put(b'\x14')
            ends.append(unit.pos())
            unit.put(u32(0))
        if default is not None:
            unit.patch32(table + 4 * len(items), unit.pos() - table)
            expression(unit, default)
        for at in ends:
            unit.patch32(at, unit.pos() - at - 4)
    elif kind == 'ref':
        unit.put(b'\x50' + u16(e[1]))
    elif kind == 'value':
        expression(unit, e[1])
        unit.put(b'\x24')
    elif kind == 'property_call':
        unit.put(b'\x07\x3e' + u32(e[1]) + u32(e[2]))
    elif kind == 'property_write':
        expression(unit, e[3])
        unit.put(b'\x07\x3f' + u32(e[1]) + u32(e[2]))
    elif kind == 'seq':
        for part in e[1:]:
            expression(unit, part)
    elif kind == 'create':
        unit.put(b'\x54' + bytes([e[1]]) + u16(e[2]))
    elif kind == 'local_int':
        unit.put(b'\xa2' + u16(e[1]))
    elif kind == 'store_local':
        expression(unit, e[2])
        unit.put(b'\x9e' + u16(e[1]))
    elif kind == 'copy_local':
        unit.put(b'\x9a' + u16(e[1]) + u16(e[2]))
    elif kind == 'local_operator':
        expression(unit, e[3])
        unit.put(b'\x40' + u32(0) + u16(e[1]) + bytes([e[2]]))
    elif kind == 'increment_local_int':
        unit.put(b'\xd8' + u16(e[1]))
    elif kind == 'bytes':
        unit.put(bytes(e[1]))
    elif kind == 'string':
        unit.put(b'\x09')
        unit.text(e[1])
    elif kind == 'text':
        unit.text(e[1])
    elif kind == 'at':
        assert e[1] not in unit.labels, e[1]
        unit.labels[e[1]] = unit.pos()
    elif kind == 'jump':
        unit.put(bytes(e[1]))
        unit.jump(e[2])
    elif kind == 'code_offset':
        unit.code_offset(e[1])
    elif kind in ('call', 'late_call', 'host_call'):
        arguments = e[-1]
        unit.put(b'\x0b')
        for argument in arguments:
            expression(unit, argument)
        unit.put(b'\xa3' + u32(len(arguments)))
        if kind == 'call':
            family, number, overload, dynamic, flags = e[1:6]
            unit.put(b'\x20' + bytes([family]) + u16(number) + bytes([overload, dynamic]) + u32(flags))
        elif kind == 'late_call':
            unit.put(b'\x5a' + u32(e[1]) + u32(e[2]))
        else:
            unit.put(b'\xe1' + u16(37))
            unit.text(e[1])
    else:
        raise ValueError(e)


def frame_info(unit, recipe, mode):
    if mode != 0:
        unit.put(u16(0xFAFA) + u16(0) + u32(0) + u16(0) + u32(0) + bytes(3))
        unit.put(u16(0xAEAE) + u16(0xADAD) + u16(0xAFAF))
        return
    list1 = recipe.get('routine_variables', [])
    list2 = recipe.get('unit_variables', [])
    params = recipe.get('parameters', [])
    count = recipe.get('parameter_count', 0)
    defaults = recipe.get('default_count', 0)
    size2 = sum(type_size(*v['type']) for v in list2)
    unit.put(u16(0xFAFA) + u16(len(list1)) + u32(recipe.get('frame_size', 0)) + u16(len(list2)) + u32(size2))
    unit.put(bytes([count - defaults, count, 1]) + u16(0xAEAE))
    for var in list1:
        unit.text(var['name'])
        unit.text(normalised(var['name']))
        unit.put(u32(0))
        index = 0xFFFF
        for i, rec in enumerate(params):
            if rec[1] == 0 and rec[2] == var['index']:
                index = i
                break
        unit.put(u16(index))
        descriptor(unit, var)
    unit.put(u16(0xADAD))
    for var in list2:
        unit.put(u16(0xFFFF))
        unit.text(var['name'])
        unit.text(normalised(var['name']))
        unit.put(u16(0xFFFF))
        descriptor(unit, var)
    unit.put(u16(0xAFAF))


def element_refs(unit, refs):
    unit.pad4()
    unit.patch32(20, unit.pos())
    unit.put(u16(0xD1CA))
    if refs:
        unit.put(u16(len(refs)))
    for ref in refs:
        unit.put(u32(ref['category']))
        form = ref['form']
        if form == 0:
            unit.text(ref.get('name') or '')
            unit.text(ref.get('second') or '')
        elif form == 1:
            unit.put(i64(ref['first']))
            unit.text(ref.get('name') or '')
        elif form == 2:
            unit.put(i64(ref['first']) + i64(ref['second_value']))
        else:
            unit.put(bytes(16))
    unit.put(u16(0xAC1D))


def external_refs(unit, refs):
    unit.pad4()
    unit.patch32(56, unit.pos())
    unit.put(u16(0xD1FF))
    if refs:
        unit.put(u16(len(refs)))
    for ref in refs:
        unit.put(u32(ref['kind']) + b''.join(u32(w) for w in ref['words']))
        unit.text(ref.get('text1') or '')
        unit.text(ref.get('text2') or '')
        unit.put(bytes(8))
    unit.put(u16(0xFF1D))


def build(recipe):
    mode = recipe['mode']
    element = recipe.get('element')
    unit = Unit()
    # Header: every slot 0 until its section is written.
    unit.put(u16(0x0CB1) + u16(521) + bytes(24))
    shown = element and element['name'] and element['kind'] not in (1, 0x101, 0x1001, 0x10001)
    unit.text(element['name'] if shown else '')
    e = element or {'id_low': 0, 'id_high': 0, 'value': 0, 'kind': 0, 'name': None, 'second': None}
    unit.put(u32(e['id_low']) + u32(e['id_high']) + u32(e['value']) + u32(0xFFFFFFFF) * 2 + bytes(28))
    assert unit.pos() == 84
    # Code section.
    code_tag = unit.pos()
    unit.patch32(4, code_tag)
    unit.put(u16(0xDEC0) + u32(0))
    code_start = unit.pos()
    lines = []
    if mode in (1, 3) and 'expression' in recipe:
        expression(unit, recipe['expression'])
    elif mode in (1, 3):
        literal(unit, recipe)
    elif mode == 0:
        # Statements: a line record (line + 1, offset) before each, then the routine's end.  A
        # line of -1 is the gap record (line 0) that a jump over an else part or out of a case
        # block stands under.
        for line, statement in recipe.get('statements', []):
            lines.append((line + 1, unit.pos() - code_start))
            expression(unit, statement)
        lines.append((65535, unit.pos() - code_start))
    unit.resolve_jumps(code_start)
    # The closing, error and exception sections: their labels' code-relative starts.
    for slot, key in ((60, 'end_section'), (64, 'error_section'), (68, 'exception_section')):
        if key in recipe:
            unit.patch32(slot, unit.labels[recipe[key]] - code_start)
    unit.put(b'\x00')
    unit.patch32(code_tag + 2, unit.pos() - code_tag)
    frame_info(unit, recipe, mode)
    unit.put(u16(0x0CED))
    unit.put(u16(0xABAB))
    element_refs(unit, recipe.get('element_refs', []))
    external_refs(unit, recipe.get('external_refs', []))
    if mode in (0, 2):
        body = u32(1) + type_form(0, 0) + attribute_list_empty()
        block = u32(4 + len(body)) + body
        unit.patch32(72, unit.pos())
        unit.put(u16(0x01F0) + u32(len(block)) + block + u16(0x0F10))
    unit.patch32(16, unit.pos())
    unit.put(u16(0xB0DE))
    for line, offset in lines:
        unit.put(u32(line) + u32(offset))
    unit.put(u32(0xFFFFFFFF) + u32(e['id_low']) + u32(e['id_high']) + u32(e['value']) + u32(e['kind']))
    unit.text(e['second'] or '')
    unit.text(e['name'])
    unit.put(u16(0xED0B))
    unit.pad4()
    if unit.pool:
        unit.patch32(12, unit.pos())
        unit.put(u16(0xDADA) + unit.pool_bytes())
    unit.put(u32(0xFF000000) + u16(0xADAD))
    unit.put(b'\xaa' * {0: 2, 1: 1, 2: 0, 3: 3}[unit.pos() % 4])
    unit.patch32(24, unit.pos())
    unit.put(u16(0x1BC0))
    return bytes(unit.out)


def recipes(directory):
    with open(os.path.join(directory, 'recipes.json'), encoding='utf-8') as f:
        return json.load(f)['units']


def main(argv):
    if len(argv) != 3 or argv[1] not in ('--write', '--check'):
        print('usage: unit_model.py --write|--check GOLDEN_DIR', file=sys.stderr)
        return 2
    directory = argv[2]
    failed = 0
    for recipe in recipes(directory):
        data = build(recipe)
        path = os.path.join(directory, recipe['name'] + '.unit')
        if argv[1] == '--write':
            with open(path, 'wb') as f:
                f.write(data)
            continue
        with open(path, 'rb') as f:
            golden = f.read()
        if golden != data:
            where = next((i for i in range(min(len(golden), len(data))) if golden[i] != data[i]),
                         min(len(golden), len(data)))
            print(f'{recipe["name"]}: differs at byte {where} (model {len(data)} bytes, golden {len(golden)})')
            failed += 1
    # The serialised type forms (descriptors, attribute lists, saved units) have their own model.
    types = os.path.join(directory, 'types')
    if os.path.isdir(types):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import type_stream_model
        failed += type_stream_model.run(argv[1], types)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
