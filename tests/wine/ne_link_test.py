#!/usr/bin/env python3
"""The NE linker (tools/ne_link.py) on small nasm programs: the header and
tables a 16-bit loader reads, each fixup as an additive relocation record,
and the descriptions it refuses. Exits 77 when nasm is missing."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import ne_link  # noqa: E402

PROGRAM = """%include "ne.inc"
NE_IMPORT 1, 'QZUTIL'
NE_IMPORT 2, 'KERNEL'
NE_SEGMENT 1, CODE
start:
    MOVSEG ax, 2
    FARCALL 1, 'QZECODE'
    FARCALL_ORD 2, 102
    PUSHSEG 3
NE_SEGMENT 2, DATA
    times 16 db 0
    dw start
    DWSEG 1
NE_SEGMENT 3, DATA
    db 1, 2, 3
NE_END 1, start, 2, 4096, 256, 'SMALL'
"""


def assemble(work, source):
    path = os.path.join(work, "p.asm")
    with open(path, "w") as f:
        f.write(source)
    subprocess.run(["nasm", "-f", "bin", "-I", HERE + "/", "-o", path + ".bin", path], check=True)
    with open(path + ".bin", "rb") as f:
        return f.read()


def main():
    if not shutil.which("nasm"):
        print("SKIPPED: the NE linker's test needs nasm")
        return 77
    faults = []
    if os.environ.get("TMPDIR"):
        os.makedirs(os.environ["TMPDIR"], exist_ok=True)

    def expect(what, ok):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            faults.append(what)

    with tempfile.TemporaryDirectory(prefix="qznelink-") as work:
        blob = assemble(work, PROGRAM)
        image = ne_link.link(blob)
        ne = struct.unpack_from("<I", image, 0x3C)[0]
        expect("an MZ header pointing at an NE header", image[:2] == b"MZ" and image[ne : ne + 2] == b"NE")
        flags, autodata, heap, stack, ip, cs, sp, ss, nsegs, nmods = struct.unpack_from("<10H", image, ne + 0x0C)
        expect("a program with its data segment 2, heap and stack", (flags, autodata, heap, stack) == (0x0302, 2, 256, 4096))
        expect("the start at 1:0000 and the stack in segment 2", (cs, ip, ss, sp) == (1, 0, 2, 0))
        expect("three segments, two imported modules", (nsegs, nmods) == (3, 2))
        segtab, _, restab, modtab, imptab = struct.unpack_from("<5H", image, ne + 0x22)
        expect("the resident name is the module's", image[ne + restab : ne + restab + 6] == b"\x05SMALL")
        names = image[ne + imptab :]
        offsets = struct.unpack_from("<2H", image, ne + modtab)
        expect("module references name QZUTIL and KERNEL",
               [names[o + 1 : o + 1 + names[o]] for o in offsets] == [b"QZUTIL", b"KERNEL"])
        shift = struct.unpack_from("<H", image, ne + 0x32)[0]
        sector, size, seg_flags, _ = struct.unpack_from("<4H", image, ne + segtab)
        code_at = sector << shift
        expect("the code segment holds relocations", seg_flags & 0x0100 and not seg_flags & 1)
        (count,) = struct.unpack_from("<H", image, code_at + size)
        records = [struct.unpack_from("<BBHHH", image, code_at + size + 2 + 8 * i) for i in range(count)]
        kinds = sorted((r[0], r[1]) for r in records)
        expect("four additive fixups: a selector, a far import by name, one by ordinal, a pushed selector",
               kinds == [(2, 4), (2, 4), (3, 5), (3, 6)])
        by_ordinal = [r for r in records if r[1] == 5][0]
        expect("the ordinal import names KERNEL.102", (by_ordinal[3], by_ordinal[4]) == (2, 102))
        by_name = [r for r in records if r[1] == 6][0]
        expect("the name import names QZUTIL.QZECODE",
               by_name[3] == 1 and names[by_name[4] + 1 : by_name[4] + 1 + names[by_name[4]]] == b"QZECODE")
        expect("every fixed-up field is zero in the file", all(
            image[code_at + r[2] : code_at + r[2] + (4 if r[0] == 3 else 2)] == b"\0" * (4 if r[0] == 3 else 2)
            for r in records))

        for what, source, message in [
            ("a fixup over bytes that are not zero is refused",
             PROGRAM.replace("    PUSHSEG 3", "    PUSHSEG 3\n    ne_fixup 0, 2, 0, 1, 0"), "not a zero field"),
            ("a fixup naming a segment that does not exist is refused",
             PROGRAM.replace("    DWSEG 1", "    DWSEG 7"), "names segment 7"),
            ("a far call into a module not imported is refused",
             PROGRAM.replace("FARCALL_ORD 2, 102", "FARCALL_ORD 3, 102"), "names module 3"),
        ]:
            try:
                ne_link.link(assemble(work, source))
                expect(what, False)
            except ne_link.LinkError as e:
                expect(what, message in str(e))
        try:
            ne_link.link(b"plain bytes")
            expect("bytes without a link description are refused", False)
        except ne_link.LinkError as e:
            expect("bytes without a link description are refused", "no link description" in str(e))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
