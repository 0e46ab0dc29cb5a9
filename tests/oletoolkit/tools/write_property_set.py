# Writes a property-set stream as the open format lays it out, independently of the toolkit:
# a code-page property, zero padding, a dictionary padded to 4 bytes, two sections and vectors.
import struct
import sys


def pad(b):
    return b + b"\0" * ((-len(b)) % 4)


def value(vt, data):
    return pad(struct.pack("<I", vt) + data)


def section(props, names):
    dictionary = struct.pack("<I", len(names))
    for pid, name in names:
        text = name.encode("cp1252") + b"\0"
        dictionary += struct.pack("<II", pid, len(text)) + text
    items = [(0, pad(dictionary))] + props
    table, body = b"", b""
    start = 8 + 8 * len(items)
    for pid, data in items:
        table += struct.pack("<II", pid, start + len(body))
        body += data
    return struct.pack("<II", start + len(body), len(items)) + table + body


first = section([
    (1, value(2, struct.pack("<h", 1252))),
    (2, value(30, struct.pack("<I", 6) + b"Hello\0")),
    (3, value(3, struct.pack("<i", -7))),
    (4, value(0x1003, struct.pack("<Iiii", 3, 10, 20, 30))),
    (5, value(0x101E, struct.pack("<I", 2) + struct.pack("<I", 3) + b"ab\0" + struct.pack("<I", 2) + b"c\0")),
    (6, value(31, struct.pack("<I", 3) + "xy\0".encode("utf-16le"))),
    (7, value(64, struct.pack("<Q", 0x01BF53EB243C1300))),
], [(2, "Greeting"), (3, "Number")])
second = section([
    (1, value(2, struct.pack("<h", 1252))),
    (9, value(11, struct.pack("<H", 0xFFFF))),
    (10, value(65, struct.pack("<I", 5) + b"\1\2\3\4\5")),
], [])
fmtids = [bytes(range(16)), bytes(range(16, 32))]
sections = [first, second]
out = struct.pack("<HHI", 0xFFFE, 0, 0x00020005) + bytes(16) + struct.pack("<I", 2)
offset = 28 + 20 * 2
for fmtid, body in zip(fmtids, sections):
    out += fmtid + struct.pack("<I", offset)
    offset += len(body)
out += first + second
open(sys.argv[1], "wb").write(out)
