#!/usr/bin/env python3
"""A model of the serialised type forms, written from the formats alone.

It shares nothing with the C++ code: type descriptors (every row of the form table and the
envelopes), array and container type information, attribute lists with the four value kinds
(value records of types 0, 1, 8, 12 and 16), and saved compiled units in version 95 as written
and in the older layouts (81 to 94) are rebuilt here from readable recipes
(golden/types/recipes.json).  `--write DIR` writes DIR/<name>.bin for every recipe; `--check DIR`
rebuilds them and fails on the first one that differs.  unit_model.py runs the check too.

Forms (little-endian):
  text        FF CE 88 F1 | u32 UTF-8 length + 13 | UTF-8, 00 | FE ED 98 E1; empty: 00
  block       u32 length counting itself | content
  list        block { u32 2 | block {} | u32 count | items }
  item        block { u32 value kind | block { u32 id | text } | value }
  value       u16 8001 | u32 L | u16 4 | u16 type | payload
  unit (95)   u16 A1C1 | u16 95 | u16 94 | block { u64 0 | header | sections } | u16 1C1A
"""
import json
import os
import struct
import sys


def u8(v):
    return struct.pack('<B', v & 0xFF)


def u16(v):
    return struct.pack('<H', v & 0xFFFF)


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def text(s):
    if not s:
        return b'\x00'
    data = s.encode('utf-8')
    return b'\xff\xce\x88\xf1' + u32(len(data) + 13) + data + b'\x00' + b'\xfe\xed\x98\xe1'


def block(content):
    return u32(len(content) + 4) + content


# ---- Value records ---------------------------------------------------------------------------

def value_record(value):
    kind = value[0]
    if kind == 'null':
        code, payload = 0, b''
    elif kind == 'boolean':
        code, payload = 1, u32(value[1])
    elif kind == 'int32':
        code, payload = 8, struct.pack('<i', value[1])
    elif kind == 'real8':
        code, payload = 12, struct.pack('<d', value[1])
    elif kind == 'text':
        code, payload = 16, value[1].encode('utf-16-le') + b'\x00\x00'
    else:
        raise ValueError(kind)
    return u16(0x8001) + u32(4 + len(payload)) + u16(4) + u16(code) + payload


# ---- Attribute lists -------------------------------------------------------------------------

def attribute_list(attributes):
    items = b''
    for value_kind, ident, label, value in attributes:
        body = u32(value_kind) + block(u32(ident) + text(label))
        if value_kind == 2:
            body += u32(value)
        elif value_kind == 3:
            body += text(value)
        elif value_kind == 4:
            body += value_record(value)
        items += block(body)
    return block(u32(2) + block(b'') + u32(len(attributes)) + items)


# ---- Descriptors -----------------------------------------------------------------------------

def descriptor(desc):
    """desc: [kind, payload] for plain kinds, or a dict for the structured ones."""
    if isinstance(desc, dict):
        if 'array' in desc:
            return array(desc['array'])
        if 'container' in desc:
            return container(desc['container'])
        if 'name' in desc:   # kinds written with a name: classes, elements, host classes
            return u16(desc['kind']) + text(desc['name'])
        raise ValueError(desc)
    kind, payload = desc
    if kind in (13, 21, 22, 23):
        return u16(kind) + u32(payload)
    if kind in (16, 19, 28):
        if payload == 0:
            return u16(kind)
        return u16({16: 79, 19: 78, 28: 77}[kind]) + u32(payload)
    if kind == 61:
        return u16(61) + u32(8) + u32(1)
    if kind in (34, 36, 62, 113, 133, 4130):   # a null payload (and 133 always): nothing at all
        return b''
    if kind in (35, 4132, 111, 4207):           # a null payload: the undetermined kind
        return u16(50)
    if kind in (37, 4133, 72, 137, 4168, 4233):  # a null payload: the empty name
        return u16(kind) + text('')
    if kind in (135, 136):
        return u16(kind) + u32(payload)
    return u16(kind)


def array(shape):
    plain = u8(len(shape['dims'])) + b''.join(u32(d) for d in shape['dims']) + descriptor(shape['element'])
    flags = shape.get('flags', 0)
    attributes = shape.get('attributes', [])
    if not flags and not attributes:
        return u16(shape['kind']) + plain
    return u16(87) + block(u16(shape['kind']) + plain + u32(flags) + attribute_list(attributes))


def container(shape):
    inner = block(u32(shape['container']) + u32(2) + descriptor(shape['element']) + u32(0)
                  + attribute_list(shape.get('attributes', [])))
    return u16(87) + block(u16(113) + inner)


# ---- Saved units -----------------------------------------------------------------------------

UNIT_POSITIONS = {0: 0, 1: 1, 3: 2, 6: 6, 7: 7}
MEMBER_POSITIONS = {0: 0, 1: 1, 3: 3, 6: 6, 7: 7}


def layouts(value):
    """A size or offset for the eight layouts: one number for all, or eight numbers."""
    if isinstance(value, list):
        return value
    return [value, value, 0, value, 0, 0, value, value]


def table95(value, positions):
    per = layouts(value)
    words = [0] * 8
    for layout, position in positions.items():
        words[position] = per[layout]
    return block(b''.join(u32(w) for w in words))


def unit_tables(version, size, base):
    s, b = layouts(size), layouts(base)
    if version < 85:
        return b''
    if version <= 90:
        out = b''.join(u32(w) for w in (s[1], s[0], 0, s[3], b[1], b[0], 0, b[3]))
        if version >= 86:
            out += u32(s[6]) + u32(b[6])
        return out
    if version <= 92:
        return b''.join(block(b''.join(u32(w) for w in (v[1], v[0], 0, v[3], v[6], v[7]))) for v in (s, b))
    if version <= 94:
        return b''.join(block(b''.join(u32(w) for w in (0, v[1], v[3], 0, 0, 0, v[6], v[7]))) for v in (s, b))
    return table95(size, UNIT_POSITIONS) + table95(base, UNIT_POSITIONS)


def item(version, content):
    return content if version < 82 else block(content)


def section(tag, items):
    return u16(tag) + u16(len(items)) + b''.join(items)


def saved_unit(shape):
    v = shape.get('version', 95)
    attrs = lambda a: attribute_list(a) if v >= 90 else b''

    def prop_section():
        items = []
        for p in shape.get('properties', []):
            items.append(item(v, text(p['name']) + u32(p['ids'][0]) + u32(p['ids'][1]) + descriptor(p['type'])
                              + u8(p['read']) + u8(p['write']) + u32(p.get('word', 0))
                              + attrs(p.get('attributes', []))))
        return section(0xA7C1, items)

    header = text(shape.get('name', '')) + u32(shape.get('ids', [0, 0])[0]) + u32(shape.get('ids', [0, 0])[1])
    header += u16(0) + u32(0) + unit_tables(v, shape.get('size', 0), shape.get('base_size', 0))
    if v == 88:
        header += prop_section()
    header += attrs(shape.get('attributes', []))
    body = u32(0) + u32(0) + u16(0xA2C1) + item(v, header)

    body += section(0xA3C1, [item(v, text(name) + u8(access)) for name, access in shape.get('links', [])])

    fields = []
    for f in shape.get('fields', []):
        off = layouts(f.get('offset', 0))
        content = text(f['name'])
        if v < 91:
            content += u32(off[1]) + u8(f['access']) + descriptor(f['type'])
            if v >= 83:
                content += u32(off[0])
            if v >= 84:
                content += u32(off[3]) + u32(0)
            if v >= 86:
                content += u32(off[6])
        elif v <= 92:
            content += u8(f['access']) + descriptor(f['type'])
            content += block(b''.join(u32(w) for w in (off[1], off[0], off[3], 0, off[6], off[7])))
        elif v <= 94:
            content += u8(f['access']) + descriptor(f['type'])
            content += block(b''.join(u32(w) for w in (0, off[1], 0, off[3], 0, 0, off[6], off[7])))
        else:
            content += u8(f['access']) + descriptor(f['type']) + table95(f.get('offset', 0), MEMBER_POSITIONS)
        fields.append(item(v, content + attrs(f.get('attributes', []))))
    body += section(0xA4C1, fields)

    methods = []
    for m in shape.get('methods', []):
        content = text(m['name']) + u32(m['ids'][0]) + u32(m['ids'][1]) + u32(m['kind']) + u8(m['access'])
        content += attrs(m.get('attributes', []))
        if v >= 92:
            subitems = m.get('subitems', [])
            content += u32(len(subitems)) + b''.join(block(u32(a) + u32(b) + u32(c)) for a, b, c in subitems)
        methods.append(item(v, content))
    body += section(0xA6C1, methods)

    body += section(0xA5C1, [item(v, text(c['name']) + u8(c['access']) + value_record(c['value']))
                             for c in shape.get('constants', [])])
    if v == 87 or v >= 89:
        body += prop_section()

    out = u16(0xA1C1) + u16(v)
    if v >= 82:
        out += u16(shape.get('min_version', 94 if v == 95 else v))
    out += block(body) if v >= 89 else body
    return out + u16(0x1C1A)


# ---- Recipes ---------------------------------------------------------------------------------

def build(recipe):
    if 'descriptor' in recipe:
        return descriptor(recipe['descriptor'])
    if 'attributes' in recipe:
        return attribute_list(recipe['attributes'])
    if 'unit' in recipe:
        return saved_unit(recipe['unit'])
    raise ValueError(recipe['name'])


def recipes(directory):
    with open(os.path.join(directory, 'recipes.json'), encoding='utf-8') as f:
        return json.load(f)['forms']


def run(mode, directory):
    failed = 0
    for recipe in recipes(directory):
        data = build(recipe)
        path = os.path.join(directory, recipe['name'] + '.bin')
        if mode == '--write':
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
    return failed


def main(argv):
    if len(argv) != 3 or argv[1] not in ('--write', '--check'):
        print('usage: type_stream_model.py --write|--check GOLDEN_TYPES_DIR', file=sys.stderr)
        return 2
    return 1 if run(argv[1], argv[2]) else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
