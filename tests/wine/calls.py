#!/usr/bin/env python3
"""One table of calls, two platforms: turns a table written in the syntax of
`qzutil run` into
  - a 16-bit program (nasm source for tests/wine/ne.inc and tools/ne_link.py)
    that makes the same calls under Wine, keeps a minimal host (a dispatcher
    at DS:0010 and a string heap in its data segment) and writes every result
    and the state of every variable a call was passed to WINE.OUT;
  - a script for `qzutil run --json` that makes the same calls in the
    emulated machine, with a `show` of those variables after each call;
and turns both outputs into the same lines, so that they can be compared.

    calls.py build TABLE DIR           DIR/program.asm, DIR/emulated.qz, DIR/manifest.json
    calls.py numbers TABLE             each call's number (for %N), line and call
    calls.py lines DIR emulated|wine FILE   the lines of one side's output
    calls.py compare DIR EMULATED.jsonl WINE.OUT   both sides' lines; exit 1 on a difference

The table is a `qzutil run` script that uses a subset of its syntax (numbers,
%N, texts, null, String variables, records {N: slots} whose slots may hold
seg(@name) and off(@name), i16[], i32[], str[], fixed-length strings, &@name). Comment lines starting with "#wine:" say something
about a call:
    #wine: differs WHAT -- why      WHAT (result, ecode, $name, @name, or a slot of a
                                    record: @name+0x86.w, .b, .l) cannot agree by nature;
                                    both sides' values are printed, not compared
    #wine: dos-read %N COUNT "text" (after a call) then the program reads COUNT bytes with
                                    its own DOS handle, result N; they must be "text"
                                    ("error E": the read must fail with DOS error E)
"""

import json
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXPORTS_DEF = os.path.join(ROOT, "include", "qzutil", "exports.def")


class TableError(Exception):
    pass


def export_kinds():
    kinds = {}
    with open(EXPORTS_DEF, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"QZ_EXPORT\((\w+),\s*\w+,\s*\w+,\s*(\w+),\s*-?\w+\s*(.*)\)\s*$", line.strip())
            if m:
                args = [a.strip() for a in m.group(3).split(",") if a.strip()]
                kinds[m.group(1)] = (m.group(2), args)
    return kinds


# --- reading the table -------------------------------------------------------------

class Cursor:
    def __init__(self, text, where):
        self.text, self.at, self.where = text, 0, where
        self.calls_before = 0  # the calls a %N may name

    def fail(self, message):
        raise TableError(f"{self.where}: {message} at column {self.at + 1}")

    def skip(self):
        while self.at < len(self.text) and self.text[self.at] in " \t":
            self.at += 1

    def peek(self, s):
        self.skip()
        return self.text.startswith(s, self.at)

    def take(self, s):
        if self.peek(s):
            self.at += len(s)
            return True
        return False

    def expect(self, s):
        if not self.take(s):
            self.fail(f"expected {s!r}")

    def match(self, pattern):
        self.skip()
        m = re.compile(pattern).match(self.text, self.at)
        if m:
            self.at = m.end()
        return m


ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"'}


def read_text(c):
    """A text: "..." with escapes, r"..." raw, N*"..." repeated; bytes."""
    repeat = 1
    m = c.match(r"(\d+)\*(?=r?\")")
    if m:
        repeat = int(m.group(1))
    raw = c.take('r"')
    if not raw:
        c.expect('"')
    out = bytearray()
    while True:
        if c.at >= len(c.text):
            c.fail("unterminated text")
        ch = c.text[c.at]
        c.at += 1
        if ch == '"':
            break
        if ch == "\\" and not raw:
            e = c.text[c.at : c.at + 1]
            if e == "x":
                out.append(int(c.text[c.at + 1 : c.at + 3], 16))
                c.at += 3
                continue
            if e not in ESCAPES:
                c.fail("unknown escape")
            out += ESCAPES[e]
            c.at += 1
            continue
        out += ch.encode("cp1252")
    return bytes(out) * repeat


def is_text(c):
    c.skip()
    return re.compile(r'(\d+\*)?r?"').match(c.text, c.at) is not None


def read_number(c):
    """A number, or %N: ('n', value) or ('r', N)."""
    m = c.match(r"%(\d+)")
    if m:
        if not 1 <= int(m.group(1)) <= c.calls_before:
            c.fail(f"%{m.group(1)} is not the result of an earlier call")
        return ("r", int(m.group(1)))
    m = c.match(r"-?(0[xX][0-9a-fA-F]+|\d+)")
    if not m:
        c.fail("expected a number")
    return ("n", int(m.group(0), 0))


class Program:
    """The calls and variables of a table, as both sides will make them."""

    def __init__(self):
        self.kinds = export_kinds()
        self.calls = []
        self.strings = {}    # $name -> id of its latest definition
        self.records = {}    # @name -> id
        self.variables = []  # {"id", "name", "type", ...}
        self.counter = 0

    def new_variable(self, type_, name=None, **fields):
        self.counter += 1
        v = {"id": len(self.variables), "type": type_, "name": name or f"w{self.counter}"}
        v.update(fields)
        self.variables.append(v)
        return v

    # String variables: ("string", id); their names in the derived script start with $
    def string_variable(self, c, text_only=False):
        m = c.match(r"\$(\w+)")
        if m:
            name = m.group(1)
            if c.take("="):
                v = self.new_variable("string", name, text=read_text(c).hex())
                self.strings[name] = v["id"]
                return v["id"], f'${name}={quote_script(bytes.fromhex(v["text"]))}'
            if name not in self.strings:
                c.fail(f"unknown String ${name}")
            return self.strings[name], f"${name}"
        if is_text(c):
            v = self.new_variable("string", text=read_text(c).hex())
            self.strings[v["name"]] = v["id"]
            return v["id"], f'${v["name"]}={quote_script(bytes.fromhex(v["text"]))}'
        c.fail("expected a String ($name, $name=\"text\" or \"text\")")

    def record_value(self, c, name):
        """A REF's value; returns the variable and its text for the derived script."""
        if c.take("{"):
            size = int(c.match(r"\d+|0[xX][0-9a-fA-F]+").group(0), 0)
            slots = []
            if c.take(":"):
                while not c.peek("}"):
                    m = c.match(r"(0[xX][0-9a-fA-F]+|\d+)(?:\.([wlbsh]))?=")
                    if not m:
                        c.fail("expected a slot OFFSET[.w|.l|.b|.s|.h]=")
                    offset, width = int(m.group(1), 0), m.group(2) or "w"
                    if width == "s":
                        slots.append({"at": offset, "width": "s", "bytes": read_text(c).hex()})
                    elif width == "h":
                        sid, text = self.string_variable(c)
                        slots.append({"at": offset, "width": "h", "string": sid, "script": text})
                    elif c.match(r"(?=(seg|off)\(@)"):
                        am = c.match(r"(seg|off)\(@(\w+)\)")
                        if not am or am.group(2) not in self.records or width != "w":
                            c.fail("expected seg(@name) or off(@name) of an earlier variable, in a word slot")
                        slots.append({"at": offset, "width": "w", am.group(1): self.records[am.group(2)],
                                      "script": am.group(0)})
                    else:
                        kind, value = read_number(c)
                        slots.append({"at": offset, "width": width, kind: value})
            c.expect("}")
            v = self.new_variable("bytes", name, size=size, slots=slots)
        elif c.peek("i16[") or c.peek("i32["):
            width = 2 if c.take("i16[") else (c.take("i32[") and 4)
            values = []
            while not c.peek("]"):
                m = c.match(r"(\d+)\*")
                count = int(m.group(1)) if m else 1
                kind, first = read_number(c)
                if kind != "n":
                    c.fail("array elements are numbers")
                if c.take(".."):
                    _, last = read_number(c)
                    values += list(range(first, last + 1))
                else:
                    values += [first] * count
                if not c.take(","):
                    break
            c.expect("]")
            v = self.new_variable("i16" if width == 2 else "i32", name, values=values)
        elif c.take("str["):
            elements = []
            while not c.peek("]"):
                text = read_text(c)
                elements.append(self.new_variable("string", text=text.hex())["id"])
                if not c.take(","):
                    break
            c.expect("]")
            v = self.new_variable("strarray", name, elements=elements)
        elif is_text(c):
            v = self.new_variable("fixed", name, bytes=read_text(c).hex())
        else:
            c.fail("expected a record {N: ...}, i16[...], i32[...], str[...] or a fixed-length text")
        return v

    def ref_argument(self, c):
        """A REF argument: (variable id, whether this argument defines it)."""
        m = c.match(r"@(\w+)")
        if m and not c.peek("="):
            if m.group(1) not in self.records:
                c.fail(f"unknown variable @{m.group(1)}")
            return self.records[m.group(1)], False
        if m:
            c.expect("=")
        v = self.record_value(c, m.group(1) if m else None)
        self.records[v["name"]] = v["id"]
        return v["id"], True

    def script_definition(self, v):
        """The variable's definition in the syntax of qzutil run, named."""
        if v["type"] == "bytes":
            parts = []
            for s in v["slots"]:
                head = f'0x{s["at"]:x}' + ("" if s["width"] == "w" else "." + s["width"])
                if s["width"] == "s":
                    parts.append(f'{head}={quote_script(bytes.fromhex(s["bytes"]))}')
                elif s["width"] == "h" or "seg" in s or "off" in s:
                    parts.append(f'{head}={s["script"]}')
                elif "r" in s:
                    parts.append(f'{head}=%{s["r"]}')
                else:
                    parts.append(f'{head}={s["n"]}')
            body = f'{{{v["size"]}' + (": " + " ".join(parts) if parts else "") + "}"
        elif v["type"] in ("i16", "i32"):
            body = f'{v["type"]}[{",".join(str(x) for x in v["values"])}]'
        elif v["type"] == "strarray":
            body = "str[" + ",".join(quote_script(bytes.fromhex(self.variables[e]["text"])) for e in v["elements"]) + "]"
        else:
            body = quote_script(bytes.fromhex(v["bytes"]))
        return f'@{v["name"]}={body}'

    def add_line(self, line, where, marks):
        c = Cursor(line, where)
        c.calls_before = len(self.calls)
        m = c.match(r"[A-Z_][A-Z0-9_]*")
        if not m or m.group(0) not in self.kinds:
            c.fail("expected the name of an export")
        name = m.group(0)
        result, kinds = self.kinds[name]
        args, script, used = [], [], []
        if c.take("("):
            for i, kind in enumerate(kinds):
                if i:
                    c.expect(",")
                start = c.at
                if kind in ("I16", "I32", "CTL"):
                    args.append(("I16" if kind == "I16" else "I32",) + read_number(c))
                    script.append(c.text[start : c.at].strip())
                elif kind == "BSTR":
                    if c.match(r"null\b"):
                        args.append(("BSTR", "null", 0))
                        script.append("null")
                    else:
                        t = read_text(c)
                        args.append(("BSTR", "text", t.hex()))
                        script.append(quote_script(t))
                elif kind == "FARV":
                    fm = c.match(r"&@(\w+)(?:\+(0[xX][0-9a-fA-F]+|\d+))?")
                    if fm:
                        if fm.group(1) not in self.records:
                            c.fail(f"unknown variable @{fm.group(1)}")
                        vid = self.records[fm.group(1)]
                        args.append(("FARV", "var", vid, int(fm.group(2) or "0", 0)))
                        script.append(fm.group(0))
                        used.append(vid)
                    else:
                        args.append(("I32",) + read_number(c))
                        script.append(c.text[start : c.at].strip())
                elif kind == "HSTR":
                    rm = c.match(r"%(\d+)")
                    if rm:
                        n = int(rm.group(1))
                        if not 1 <= n <= len(self.calls) or self.calls[n - 1]["result"] != "STR":
                            c.fail(f"%{n} is not the String result of an earlier call")
                        args.append(("HSTR", "r", n))
                        script.append(rm.group(0))
                    else:
                        sid, text = self.string_variable(c)
                        args.append(("HSTR", "string", sid))
                        script.append(text)
                        used.append(sid)
                elif kind == "REF" and c.match(r"(?=-?\d)"):
                    args.append(("I32",) + read_number(c))  # a raw far address
                    script.append(c.text[start : c.at].strip())
                elif kind == "REF":
                    vid, defined = self.ref_argument(c)
                    v = self.variables[vid]
                    args.append(("REF", "var", vid))
                    script.append(self.script_definition(v) if defined else f'@{v["name"]}')
                    used.append(vid)
                    used += [s["string"] for s in v.get("slots", []) if s["width"] == "h"]
                    used += [s[k] for s in v.get("slots", []) for k in ("seg", "off") if k in s]
                else:
                    c.fail(f"the Wine program makes no {kind} argument")
            c.expect(")")
        elif kinds:
            c.fail(f"{name} takes {len(kinds)} arguments")
        c.skip()
        if c.at != len(c.text):
            c.fail("text after the call")
        seen, order = set(), []
        for u in used:
            if u not in seen:
                seen.add(u)
                order.append(u)
        self.calls.append({"number": len(self.calls) + 1, "name": name, "result": result,
                           "args": args, "script": f"{name}({', '.join(script)})" if kinds else name,
                           "shows": order, "where": where, "marks": marks})


def quote_script(data):
    out = '"'
    for b in data:
        ch = chr(b)
        if ch == "\\":
            out += "\\\\"
        elif ch == '"':
            out += '\\"'
        elif 32 <= b < 127:
            out += ch
        else:
            out += f"\\x{b:02x}"
    return out + '"'


def read_table(path):
    program = Program()
    marks = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            where = f"{os.path.basename(path)}:{number}"
            stripped = line.strip()
            if stripped.startswith("#wine:"):
                mark = stripped[len("#wine:"):].strip()
                m = re.match(r"differs\s+(result|ecode|[$@]\w+(?:\+0x[0-9a-fA-F]+\.[bwl])?)\s+--\s+(.+)$", mark)
                d = re.match(r'dos-read\s+%(\d+)\s+(\d+)\s+(".*"|error \d+)\s*$', mark)
                if m:
                    marks.setdefault("differs", {})[m.group(1)] = m.group(2)
                elif d:
                    if not program.calls:
                        raise TableError(f"{where}: a dos-read follows the call it reads after")
                    expected = (d.group(3).replace("error", "DOS error") if d.group(3).startswith("error")
                                else text_line(read_text(Cursor(d.group(3), where))))
                    program.calls[-1]["marks"].setdefault("dos_read", []).append(
                        {"handle": int(d.group(1)), "count": int(d.group(2)), "expected": expected})
                else:
                    raise TableError(f"{where}: a #wine: line is 'differs WHAT -- why' "
                                     "or 'dos-read %N COUNT \"text\"'")
                continue
            if not stripped or stripped.startswith("#") or stripped.startswith("'"):
                continue
            if stripped.startswith("show"):
                raise TableError(f"{where}: the table holds calls only (each call's variables are shown)")
            program.add_line(stripped, where, marks)
            marks = {}
    if marks:
        raise TableError(f"{path}: a #wine: line with no call after it")
    return program


# --- the 16-bit program ----------------------------------------------------------------

def db_lines(data):
    out = []
    for i in range(0, len(data), 16):
        out.append("    db " + ", ".join(f"0x{b:02X}" for b in data[i : i + 16]))
    return out


def result_slot(n):
    return f"results + {4 * (n - 1)}"


def emit_asm(program):
    code, data, records = [], [], []
    for v in program.variables:
        if v["type"] == "string":
            text = bytes.fromhex(v["text"])
            data.append(f'string_{v["id"]}: dw text_{v["id"]}, {len(text)}')
            data.append(f'text_{v["id"]}:')
            data += db_lines(text)
    bstr = 0
    for call in program.calls:
        n = call["number"]
        code.append(f'; {call["where"]}: {call["script"]}')
        for arg in call["args"]:
            if arg[0] == "REF":
                v = program.variables[arg[2]]
                for s in v.get("slots", []):
                    if "r" in s:
                        code.append("    MOVSEG ax, 3")
                        code.append("    mov es, ax")
                        code.append(f'    mov ax, [{result_slot(s["r"])}]')
                        if s["width"] == "b":
                            code.append(f'    mov [es:record_{v["id"]} + {s["at"]}], al')
                        else:
                            code.append(f'    mov [es:record_{v["id"]} + {s["at"]}], ax')
                        if s["width"] == "l":
                            code.append(f'    mov ax, [{result_slot(s["r"])} + 2]')
                            code.append(f'    mov [es:record_{v["id"]} + {s["at"] + 2}], ax')
        for arg in call["args"]:
            kind = arg[0]
            if kind in ("I16", "I32"):
                if arg[1] == "r":
                    if kind == "I32":
                        code.append(f"    push word [{result_slot(arg[2])} + 2]")
                    code.append(f"    push word [{result_slot(arg[2])}]")
                elif kind == "I32":
                    code.append(f"    push word 0x{(arg[2] >> 16) & 0xFFFF:04X}")
                    code.append(f"    push word 0x{arg[2] & 0xFFFF:04X}")
                else:
                    code.append(f"    push word 0x{arg[2] & 0xFFFF:04X}")
            elif kind == "BSTR":
                if arg[1] == "null":
                    code += ["    push word 0", "    push word 0"]
                else:
                    bstr += 1
                    data.append(f"bstr_{bstr}:")
                    data += db_lines(bytes.fromhex(arg[2]) + b"\0")
                    code += ["    push ds", f"    push word bstr_{bstr}"]
            elif kind == "HSTR":
                if arg[1] == "r":
                    code.append(f"    push word [{result_slot(arg[2])} + 2]")
                    code.append(f"    push word [{result_slot(arg[2])}]")
                else:
                    code += ["    push ds", f"    push word string_{arg[2]}"]
            elif kind == "REF":
                code += ["    PUSHSEG 3", f"    push word record_{arg[2]}"]
            elif kind == "FARV":
                code += ["    PUSHSEG 3", f"    push word record_{arg[2]} + {arg[3]}"]
        code.append(f'    FARCALL 1, \'{call["name"]}\'')
        code += ["    push ss", "    pop ds",
                 f"    mov [{result_slot(n)}], ax", f"    mov [{result_slot(n)} + 2], dx",
                 f"    mov bx, {n}", "    call write_call"]
        if call["result"] == "STR":
            code += [f"    mov ax, [{result_slot(n)}]", f"    mov dx, [{result_slot(n)} + 2]",
                     "    call write_handle"]
        for vid in call["shows"]:
            v = program.variables[vid]
            if v["type"] == "string":
                code += [f"    mov si, string_{vid}", "    call write_descriptor"]
            elif v["type"] == "strarray":
                for k in range(len(v["elements"])):
                    code += ["    MOVSEG ax, 3", "    mov es, ax",
                             f"    mov ax, [es:record_{vid} + {4 * k}]",
                             f"    mov dx, [es:record_{vid} + {4 * k + 2}]",
                             "    call write_handle"]
            else:
                code += ["    MOVSEG ax, 3", f"    mov dx, record_{vid}",
                         f"    mov cx, {variable_size(v)}", "    call write_far"]
        for read in call["marks"].get("dos_read", []):
            code += [f'    mov bx, [{result_slot(read["handle"])}]', f'    mov cx, {read["count"]}',
                     "    call read_own_handle"]
    for v in program.variables:
        if v["type"] == "string" or v["id"] not in referenced_records(program):
            continue
        records.append("    align 2, db 0")
        records.append(f'record_{v["id"]}:')
        records += record_lines(program, v)

    lines = ["; Made by tests/wine/calls.py from a table of calls; do not edit.",
             '%include "ne.inc"', '%include "host.inc"',
             "NE_IMPORT 1, 'QZUTIL'", "NE_IMPORT 2, 'KERNEL'", "NE_IMPORT 3, 'USER'", "",
             "NE_SEGMENT 1, CODE", "start:", "    mov [host_instance], di", "    call host_open",
             "    call host_show_window"] + code
    lines += ["    jmp host_exit", "    HOST_CODE", "",
              "NE_SEGMENT 2, DATA", "    HOST_DATA",
              f"results: times {4 * max(1, len(program.calls))} db 0"] + data
    lines += ["", "NE_SEGMENT 3, DATA", "    db 0, 0  ; no record at offset 0"] + records
    lines += ["", "NE_END 1, start, 2, 8192, 256, 'QZCALLS'", ""]
    return "\n".join(lines)


def referenced_records(program):
    out = set()
    for call in program.calls:
        for arg in call["args"]:
            if arg[0] in ("REF", "FARV"):
                out.add(arg[2])
                for s in program.variables[arg[2]].get("slots", []):
                    out.update(s[k] for k in ("seg", "off") if k in s)
    return out


def variable_size(v):
    if v["type"] == "bytes":
        return v["size"]
    if v["type"] == "fixed":
        return len(bytes.fromhex(v["bytes"]))
    if v["type"] == "strarray":
        return 4 * len(v["elements"])
    return (2 if v["type"] == "i16" else 4) * len(v["values"])


def record_lines(program, v):
    """A caller record's data: its bytes, with String handles as a descriptor's far address."""
    size = variable_size(v)
    if v["type"] == "strarray":
        out = []
        for e in v["elements"]:
            out += [f"    dw string_{e}", "    DWSEG 2"]
        return out
    if v["type"] == "fixed":
        return db_lines(bytes.fromhex(v["bytes"]))
    if v["type"] in ("i16", "i32"):
        width = 2 if v["type"] == "i16" else 4
        return db_lines(b"".join((x & ((1 << 8 * width) - 1)).to_bytes(width, "little") for x in v["values"]))
    image = bytearray(size)
    handles = {}  # offset -> the data lines of a String handle or of a variable's far address part
    for s in v["slots"]:
        if s["at"] + {"b": 1, "w": 2, "l": 4, "h": 4, "s": len(bytes.fromhex(s.get("bytes", "")))}[s["width"]] > size:
            raise TableError(f"slot 0x{s['at']:x} lies outside the {size}-byte record")
        if s["width"] == "s":
            data = bytes.fromhex(s["bytes"])
            image[s["at"] : s["at"] + len(data)] = data
        elif s["width"] == "h":
            handles[s["at"]] = ([f"    dw string_{s['string']}", "    DWSEG 2"], 4)
        elif "seg" in s:
            handles[s["at"]] = (["    DWSEG 3"], 2)
        elif "off" in s:
            handles[s["at"]] = ([f"    dw record_{s['off']}"], 2)
        elif "n" in s:
            width = {"b": 1, "w": 2, "l": 4}[s["width"]]
            image[s["at"] : s["at"] + width] = (s["n"] & ((1 << 8 * width) - 1)).to_bytes(width, "little")
    out, at = [], 0
    for h in sorted(handles):
        lines, width = handles[h]
        out += db_lines(bytes(image[at:h])) + lines
        at = h + width
    out += db_lines(bytes(image[at:]))
    return out


# --- the emulated side's script ----------------------------------------------------------

def emulated_script(program):
    lines = []
    for call in program.calls:
        lines.append(call["script"])
        for vid in call["shows"]:
            v = program.variables[vid]
            lines.append(f'show {"$" if v["type"] == "string" else "@"}{v["name"]}')
    return "\n".join(lines) + "\n"


# --- both sides' lines -------------------------------------------------------------------

def text_line(data):
    return quote_script(data)


def value_lines(v, raw, masks=()):
    """A variable's state as one line's value: texts quoted, arrays as lists, records in hex."""
    if v["type"] in ("string", "fixed"):
        return text_line(raw)
    if v["type"] == "strarray":
        return "[" + ", ".join(text_line(t) for t in raw) + "]"
    if v["type"] in ("i16", "i32"):
        return "[" + ", ".join(str(x) for x in raw) + "]"
    hexes = [f"{b:02X}" for b in raw]
    for s in v["slots"]:
        if s["width"] == "h":
            hexes[s["at"] : s["at"] + 4] = ["hh"] * 4  # a String's handle: its text is shown on its own
    for at, size in masks:
        hexes[at : at + size] = ["??"] * size
    # the runs of bytes that are not zero, each at its offset: {190: 0x54=02 00 0x78=FF FF}
    runs, at = [], 0
    while at < len(hexes):
        if hexes[at] == "00":
            at += 1
            continue
        end = at
        while end < len(hexes) and (hexes[end] != "00" or hexes[end : end + 4] != ["00"] * min(4, len(hexes) - end)):
            end += 1
        runs.append(f"0x{at:x}=" + " ".join(hexes[at:end]))
        at = end
    return f"{{{len(hexes)}" + (": " + " ".join(runs) if runs else "") + "}"


def result_text(kind, raw):
    if kind == "VOID":
        return "(none)"
    if kind == "STR":
        return text_line(raw)
    if kind == "I16":
        return str(struct.unpack("<h", struct.pack("<H", raw & 0xFFFF))[0])
    if kind == "I32":
        return str(struct.unpack("<i", struct.pack("<I", raw & 0xFFFFFFFF))[0])
    return str(raw)


def call_lines(manifest, call, result, ecode, states, reads):
    """The lines of one call: 'N NAME = result  ecode=E', then '  WHAT = value' per variable."""
    marks = call["marks"].get("differs", {})
    out = []

    def line(what, text, masked=""):
        if what in marks:
            return f'{call["number"]} {what} differs by nature ({marks[what]})', text
        return f'{call["number"]} {what} = {text}{masked}', None

    out.append(line("result", f'{call["name"]} = {result_text(call["result"], result)}'))
    out.append(line("ecode", str(ecode)))
    for vid, raw in zip(call["shows"], states):
        v = manifest["variables"][vid]
        what = ("$" if v["type"] == "string" else "@") + v["name"]
        masks, notes = [], []
        for mark, why in marks.items():
            m = re.match(re.escape(what) + r"\+(0x[0-9a-fA-F]+)\.([bwl])$", mark)
            if m:
                masks.append((int(m.group(1), 16), {"b": 1, "w": 2, "l": 4}[m.group(2)]))
                notes.append(f"{mark[len(what):]} differs by nature: {why}")
        masked = f'  ({"; ".join(notes)})' if notes else ""
        out.append(line(what, value_lines(v, raw, masks), masked))
    for read, got in zip(call["marks"].get("dos_read", []), reads):
        out.append(line(f'dos-read %{read["handle"]}', got))
    return out


def emulated_lines(manifest, path):
    objects = []
    with open(path, encoding="utf-8") as f:
        for text in f:
            if text.strip():
                objects.append(json.loads(text))
    out, at = [], 0
    for call in manifest["calls"]:
        if at >= len(objects) or objects[at].get("name") != call["name"]:
            got = objects[at] if at < len(objects) else "the end of the output"
            raise TableError(f'emulated output: expected call {call["number"]} {call["name"]}, found {got}')
        o = objects[at]
        at += 1
        result = o["result"]["value"]
        if call["result"] == "STR":
            result = result.encode("latin-1")
        elif call["result"] == "VOID":
            result = 0
        states = []
        for vid in call["shows"]:
            s = objects[at]
            at += 1
            v = manifest["variables"][vid]
            if v["type"] in ("string", "fixed"):
                states.append(s["value"].encode("latin-1"))
            elif v["type"] == "strarray":
                states.append([t.encode("latin-1") for t in s["value"]])
            elif v["type"] in ("i16", "i32"):
                states.append(s["value"])
            else:
                states.append(bytes.fromhex(s["value"].replace(" ", "")))
        reads = [r["expected"] for r in call["marks"].get("dos_read", [])]
        out += call_lines(manifest, call, result, o["ecode"], states, reads)
    return out


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise TableError("the program's output ends here: this call did not return (Wine's log says why)")
        piece = self.data[self.at : self.at + n]
        self.at += n
        return piece

    def word(self):
        return struct.unpack("<H", self.take(2))[0]

    def text(self):
        size = self.word()
        if size == 0xFFFF:
            return b"<a handle that is not the program's>"
        return self.take(size)


def wine_lines(manifest, path):
    with open(path, "rb") as f:
        r = Reader(f.read())
    out = []
    for call in manifest["calls"]:
        try:
            tag = r.take(1)
            if tag != b"C":
                raise TableError(f"the program's output is damaged before call {call['number']}")
            number, result, ecode = struct.unpack("<HIh", r.take(8))
            if number != call["number"]:
                raise TableError(f"the program's output has call {number} where {call['number']} belongs")
            if call["result"] == "STR":
                result = r.text()
            states = []
            for vid in call["shows"]:
                v = manifest["variables"][vid]
                if v["type"] == "string":
                    states.append(r.text())
                elif v["type"] == "strarray":
                    states.append([r.text() for _ in v["elements"]])
                elif v["type"] in ("i16", "i32"):
                    fmt = "<h" if v["type"] == "i16" else "<i"
                    size = struct.calcsize(fmt)
                    raw = r.take(size * len(v["values"]))
                    states.append([struct.unpack_from(fmt, raw, i * size)[0] for i in range(len(v["values"]))])
                else:
                    states.append(r.take(variable_size(v)))
            reads = []
            for _ in call["marks"].get("dos_read", []):
                count = r.word()
                reads.append(f"DOS error {r.word()}" if count == 0xFFFF else text_line(r.take(count)))
        except TableError as e:
            out.append(f'{call["number"]} {call["name"]}: {e}')
            return out
        out += call_lines(manifest, call, result, ecode, states, reads)
    if r.take(1) != b"E":
        out.append("the program's output has no end record")
    elif r.word():
        out.append("the program's string heap was too small for the texts of the calls")
    return out


def plain(lines):
    return [text for text, _ in lines] if lines and isinstance(lines[0], tuple) else lines


def compare(manifest, emulated, wine):
    """Prints the lines side by side where they differ; returns the number of differences."""
    faults = 0
    width = max(len(emulated), len(wine))
    for i in range(width):
        e = emulated[i] if i < len(emulated) else None
        w = wine[i] if i < len(wine) else None
        if isinstance(e, tuple) and isinstance(w, tuple) and e[0] == w[0]:
            if e[1] is None and w[1] is None:
                print(f"  {e[0]}")
            else:
                print(f"~ {e[0]}: emulated {e[1]}, Wine {w[1]}")
            continue
        if w is None or not isinstance(w, tuple):
            print(f"+ Wine:     {w or 'no more lines'}")
            left = sum(1 for x in emulated[i:] if isinstance(x, tuple))
            print(f"  ({left} lines of the emulated side from here on have nothing to compare with)")
            return faults + left
        faults += 1
        print(f"- emulated: {e[0] if isinstance(e, tuple) else e}")
        print(f"+ Wine:     {w[0]}")
    return faults


def manifest_of(program):
    return {"calls": program.calls, "variables": program.variables}


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "build":
            program = read_table(argv[2])
            os.makedirs(argv[3], exist_ok=True)
            with open(os.path.join(argv[3], "program.asm"), "w") as f:
                f.write(emit_asm(program))
            with open(os.path.join(argv[3], "emulated.qz"), "w") as f:
                f.write(emulated_script(program))
            with open(os.path.join(argv[3], "manifest.json"), "w") as f:
                json.dump(manifest_of(program), f)
            return 0
        if len(argv) == 3 and argv[1] == "numbers":
            for call in read_table(argv[2]).calls:
                print(f'%{call["number"]}  {call["where"]}  {call["script"]}')
            return 0
        if len(argv) in (4, 5) and argv[1] in ("lines", "compare"):
            with open(os.path.join(argv[2], "manifest.json")) as f:
                manifest = json.load(f)
            if argv[1] == "lines":
                lines = (emulated_lines if argv[3] == "emulated" else wine_lines)(manifest, argv[4])
                for line in lines:
                    print(line[0] if isinstance(line, tuple) else line)
                return 0
            emulated = emulated_lines(manifest, argv[3])
            wine = wine_lines(manifest, argv[4])
            faults = compare(manifest, emulated, wine)
            print(f"{len(manifest['calls'])} calls, {len(emulated)} lines: {faults} differ, "
                  f"{sum(1 for e in emulated if isinstance(e, tuple) and e[1] is not None)} marked")
            return 1 if faults else 0
    except (TableError, OSError, ValueError, KeyError) as e:
        print(f"calls.py: {e}", file=sys.stderr)
        return 2
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
