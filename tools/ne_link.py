#!/usr/bin/env python3
"""Links a 16-bit NE program from one `nasm -f bin` output made with
tests/wine/ne.inc: the segments, their fixups (far calls to imported entries
by name or ordinal, selectors of the program's own segments), the imported
module names and the start address are read from the link description that
ne.inc writes at the end of the output.

    ne_link.py program.bin program.exe
"""

import struct
import sys

ALIGN_SHIFT = 4
CODE, DATA = 0, 1
SELECTOR, FAR_ADDRESS, OFFSET = 2, 3, 5
INTERNAL, IMPORT_ORDINAL, IMPORT_NAME = 0, 1, 2
ADDITIVE = 4


class LinkError(Exception):
    pass


def counted(text: bytes) -> bytes:
    if len(text) > 255:
        raise LinkError(f"name too long: {text!r}")
    return bytes([len(text)]) + text


def read_counted(blob: bytes, at: int) -> tuple[bytes, int]:
    size = blob[at]
    return blob[at + 1 : at + 1 + size], at + 1 + size


class Description:
    """What ne.inc wrote: segments, imports, fixups, start, name."""

    def __init__(self, blob: bytes):
        if len(blob) < 8 or blob[-8:-4] != b"QZNE":
            raise LinkError("no link description (was ne.inc's NE_END used?)")
        (at,) = struct.unpack_from("<I", blob, len(blob) - 4)
        (self.cs, self.ip, self.ds, self.stack, self.heap, nsegs, nmods,
         fix_at, fix_size, mods_at, mods_size, segs_at) = struct.unpack_from("<7H5I", blob, at)
        self.name, _ = read_counted(blob, at + struct.calcsize("<7H5I"))
        self.segments = []
        for i in range(nsegs):
            start, size, kind = struct.unpack_from("<IHH", blob, segs_at + 8 * i)
            self.segments.append((kind, blob[start : start + size]))
        self.modules = []
        at, end = mods_at, mods_at + mods_size
        while at < end:
            name, at = read_counted(blob, at)
            self.modules.append(name.upper())
        if len(self.modules) != nmods:
            raise LinkError("imported module list is damaged")
        self.fixups = []  # (segment, place, address kind, target kind, a, b, name)
        at, end = fix_at, fix_at + fix_size
        while at < end:
            seg, place, address, target, a, b = struct.unpack_from("<HHBBHH", blob, at)
            at += 10
            name = b""
            if target == IMPORT_NAME:
                name, at = read_counted(blob, at)
            self.fixups.append((seg, place, address, target, a, b, name.upper()))


def link(blob: bytes) -> bytes:
    d = Description(blob)
    if not 1 <= d.cs <= len(d.segments) or not 1 <= d.ds <= len(d.segments):
        raise LinkError("start or data segment out of range")

    imported = bytearray(b"\0")
    module_offsets = []
    for name in d.modules:
        module_offsets.append(len(imported))
        imported += counted(name)
    name_offsets: dict[bytes, int] = {}

    relocations = [[] for _ in d.segments]
    for seg, place, address, target, a, b, name in d.fixups:
        if not 1 <= seg <= len(d.segments):
            raise LinkError(f"fixup in segment {seg}, which does not exist")
        data = d.segments[seg - 1][1]
        width = 4 if address == FAR_ADDRESS else 2
        if place + width > len(data) or any(data[place : place + width]):
            raise LinkError(f"fixup at {seg}:{place:04X} is not a zero field in the segment")
        if target == INTERNAL:
            if not 1 <= a <= len(d.segments):
                raise LinkError(f"fixup at {seg}:{place:04X} names segment {a}")
            t1, t2 = a, b
        else:
            if not 1 <= a <= len(d.modules):
                raise LinkError(f"fixup at {seg}:{place:04X} names module {a}")
            t1 = a
            if target == IMPORT_NAME:
                if name not in name_offsets:
                    name_offsets[name] = len(imported)
                    imported += counted(name)
                t2 = name_offsets[name]
            else:
                t2 = b
        relocations[seg - 1].append(struct.pack("<BBHHH", address, target | ADDITIVE, place, t1, t2))

    ne_at, ne_size = 0x40, 0x40
    segtab = ne_at + ne_size
    restab = segtab + 8 * len(d.segments)
    resident = counted(d.name.upper()) + b"\0\0" + b"\0"
    modtab = restab + len(resident)
    imptab = modtab + 2 * len(d.modules)
    enttab = imptab + len(imported)
    entries = b"\0\0"
    nonres = enttab + len(entries)
    nonresident = counted(d.name) + b"\0\0" + b"\0"
    header_end = nonres + len(nonresident)

    unit = 1 << ALIGN_SHIFT
    body = bytearray()
    segment_entries = []
    place = (header_end + unit - 1) // unit * unit
    for (kind, data), relocs in zip(d.segments, relocations):
        if len(data) > 0xFFFF:
            raise LinkError("a segment holds at most 65535 bytes")
        flags = 0x0050 | (0x0001 if kind == DATA else 0) | (0x0100 if relocs else 0)
        minimum = max(len(data), 2)
        chunk = bytes(data)
        if relocs:
            chunk += struct.pack("<H", len(relocs)) + b"".join(relocs)
        sector = place // unit if data else 0
        if not data:
            chunk = b""
        segment_entries.append(struct.pack("<4H", sector, len(data), flags, minimum))
        padded = chunk + b"\0" * ((-len(chunk)) % unit)
        body += padded
        place += len(padded)

    if d.ds and len(d.segments[d.ds - 1][1]) + d.stack + d.heap > 0xFFFF:
        raise LinkError("data, stack and heap exceed 64 KiB")

    ne = bytearray(ne_size)
    ne[0:2] = b"NE"
    ne[2], ne[3] = 5, 1
    struct.pack_into("<HH", ne, 0x04, enttab - ne_at, len(entries))
    struct.pack_into("<HHHH", ne, 0x0C, 0x0302, d.ds, d.heap, d.stack)
    struct.pack_into("<HHHH", ne, 0x14, d.ip, d.cs, 0, d.ds)
    struct.pack_into("<HHH", ne, 0x1C, len(d.segments), len(d.modules), len(nonresident))
    struct.pack_into("<5H", ne, 0x22, segtab - ne_at, restab - ne_at, restab - ne_at,
                     modtab - ne_at, imptab - ne_at)
    struct.pack_into("<IHH", ne, 0x2C, nonres, 0, ALIGN_SHIFT)
    ne[0x36] = 2  # Windows
    struct.pack_into("<H", ne, 0x3E, 0x030A)

    total = (header_end + unit - 1) // unit * unit + len(body)
    mz = bytearray(ne_at)
    mz[0:2] = b"MZ"
    struct.pack_into("<HHHH", mz, 2, total % 512, (total + 511) // 512, 0, 4)
    struct.pack_into("<HH", mz, 0x18, 0x40, 0)
    struct.pack_into("<I", mz, 0x3C, ne_at)

    head = bytearray(mz) + ne + b"".join(segment_entries) + resident
    head += b"".join(struct.pack("<H", o) for o in module_offsets)
    head += imported + entries + nonresident
    head += b"\0" * ((-len(head)) % unit)
    return bytes(head + body)


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as f:
            image = link(f.read())
    except (OSError, LinkError, struct.error, IndexError) as e:
        print(f"ne_link: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "wb") as f:
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
