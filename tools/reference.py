#!/usr/bin/env python3
"""The reference of the exports: read from docs/reference/<family>.md, checked
against the export table, and written out as the C header's declarations,
manual pages, the tool's help pages and the Python package's docstrings.
Also runs the examples of the pages (and of README.md and docs/) through the
built tool and compares what they print with what the page says.

    reference.py check                       pages against include/qzutil/exports.def;
                                             generated files in the tree up to date
    reference.py write                       rewrites the generated files in the tree
    reference.py man DIR                     section 3 pages into DIR
    reference.py help-pages FILE             the tool's pages as a C++ source
    reference.py html DIR [STAMP]            the HTML reference into DIR
    reference.py examples TOOL [--update]    runs the examples of the pages
    reference.py doc-examples TOOL LIB|none FILE...   runs the marked examples of other documents
    reference.py help-agrees TOOL             `TOOL help` prints the text docs/qzutil.1 is made from

A page (one per export, under "## NAME" in its family's file) is:

    ## QZOPENREAD
    `QZOPENREAD(share: I16, path: BSTR) -> I16`
    What it does, in two or three sentences.
    Arguments:
    - `share` (I16): meaning, units, refused values.
    Result: ...            Errors: ...           Records: ...
    DOS errors: ...        Changes: ...          See also: ...
    Examples:
    ```console
    $ qzutil call 'QZOPENREAD(0, "C:\\NONE.TXT")'
    QZOPENREAD = -1  ecode=258
    ```

In an example's output, "..." stands for any text within a line, and a line
"..." alone for any number of lines; $PWD is the example's own directory
(HOME is $PWD/home) and $TREE the source tree. Drive C: starts with
C:\\WINDOWS\\WIN.INI (the default printer) and C:\\WINDOWS\\QZDEMO.INI
(PREPARED_FILES). Standard
error comes before standard output; a status other than 0 ends the output as
"[exit N]". Python only from the standard library.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REFERENCE_DIR = os.path.join(ROOT, "docs", "reference")
EXPORTS_DEF = os.path.join(ROOT, "include", "qzutil", "exports.def")
ERROR_TEXT = os.path.join(ROOT, "frame", "error_text.cpp")
HEADER = os.path.join(ROOT, "include", "qzutil", "qzutil.h")
PY_REFERENCE = os.path.join(ROOT, "python", "qzutil", "_reference.py")
RECORDS_DEF = os.path.join(ROOT, "include", "qzutil", "records.def")
PY_RECORDS = os.path.join(ROOT, "python", "qzutil", "_records.py")

ARG_KINDS = {"I16", "I32", "BSTR", "HSTR", "CTL", "REF", "FARV", "AREA"}
RESULT_KINDS = {"I16", "I32", "STR", "VOID", "SGL"}
C_TYPES = {"I16": "int16_t", "I32": "int32_t", "BSTR": "const char *", "HSTR": "qzutil_string",
           "CTL": "qzutil_control", "REF": "qzutil_far", "FARV": "qzutil_far", "AREA": "qzutil_area",
           "STR": "qzutil_string", "VOID": "void", "SGL": "qzutil_area"}
SECTIONS = ["Arguments", "Result", "Errors", "Records", "DOS errors", "Changes", "Examples", "See also"]
REQUIRED = ["Result", "Errors", "Examples"]
C_RESERVED = {"auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
              "extern", "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return",
              "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void",
              "volatile", "while", "bool", "true", "false", "class", "new", "delete", "this", "template",
              "operator", "private", "public", "protected", "namespace", "lambda", "from", "import", "in", "is",
              "not", "and", "or", "pass", "def", "del", "global", "with", "yield", "None", "print", "lib"}


class ReferenceError_(Exception):
    pass


# --- the export table --------------------------------------------------------

ENTRY_POLICIES = ("plain", "clear", "guard", "clear_guard")


def read_export_table(path=EXPORTS_DEF):
    """[(name, family, entry, result, fail, [kinds], group)] in table order."""
    rows, group = [], ""
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"//\s*---\s*(.*)", line)
            if m:
                group = m.group(1).strip()
                continue
            m = re.match(r"QZ_EXPORT\((.*)\)\s*$", line.strip())
            if not m:
                continue
            fields = [x.strip() for x in m.group(1).split(",")]
            if fields[2] not in ENTRY_POLICIES:
                raise ReferenceError_(f"{path}: {fields[0]} has the entry policy '{fields[2]}'")
            rows.append((fields[0], fields[1], fields[2], fields[3], fields[4], fields[5:], group))
    return rows


def read_error_table(path=ERROR_TEXT):
    entries = []
    with open(path, encoding="utf-8") as f:
        for m in re.finditer(r'\{(\d+), "((?:[^"\\]|\\.)*)"\}', f.read()):
            entries.append((int(m.group(1)), m.group(2)))
    return entries


# --- the record layouts ------------------------------------------------------

FIELD_TYPES = {"i16": 2, "u16": 2, "i32": 4, "u32": 4, "hstr": 4, "far": 4, "u8": 1, "text": None}


class Layout:
    def __init__(self, name, size, text, line):
        self.name, self.size, self.text, self.line = name, size, text, line
        self.fields = []        # [(name, offset, width, type, text)]


def read_layouts(path=RECORDS_DEF):
    """The records of records.def, checked: fields inside the record, in
    order, not overlapping, of a width their type allows."""
    layouts, current = [], None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = f"{os.path.relpath(path, ROOT)}:{number}"
            m = re.match(r'QZ_RECORD\((\w+), (\d+), "(.*)"\)\s*$', line)
            if m:
                if current:
                    raise ReferenceError_(f"{where}: {current.name} has no QZ_RECORD_END")
                current = Layout(m.group(1), int(m.group(2)), m.group(3), number)
                continue
            m = re.match(r'QZ_FIELD\((\w+), (0x[0-9a-fA-F]+|\d+), (\d+), (\w+), "(.*)"\)\s*$', line)
            if m:
                if not current:
                    raise ReferenceError_(f"{where}: a field outside a record")
                name, offset, width, kind = m.group(1), int(m.group(2), 0), int(m.group(3)), m.group(4)
                if kind not in FIELD_TYPES or FIELD_TYPES[kind] not in (None, width):
                    raise ReferenceError_(f"{where}: {name}: type {kind} cannot be {width} bytes wide")
                if offset + width > current.size:
                    raise ReferenceError_(f"{where}: {name} lies outside the {current.size} bytes of {current.name}")
                if current.fields and current.fields[-1][1] + current.fields[-1][2] > offset:
                    raise ReferenceError_(f"{where}: {name} overlaps or precedes {current.fields[-1][0]}")
                taken = {f[0] for f in current.fields} | {f[0] + "_width" for f in current.fields} | {"bytes"}
                if name in taken or name + "_width" in taken or name in C_RESERVED:
                    raise ReferenceError_(f"{where}: field name {name} is taken or reserved")
                current.fields.append((name, offset, width, kind, m.group(5)))
                continue
            m = re.match(r"QZ_RECORD_END\((\w+)\)", line)
            if m:
                if not current or m.group(1) != current.name:
                    raise ReferenceError_(f"{where}: QZ_RECORD_END of a record not open")
                layouts.append(current)
                current = None
            elif line.strip() and not line.startswith("//"):
                raise ReferenceError_(f"{where}: not a record line")
    if current:
        raise ReferenceError_(f"{current.name} has no QZ_RECORD_END")
    return layouts


RECORDS_BEGIN = "/* --- The records the exports read and write --- */\n"
RECORDS_END = "/* --- end of the records --- */\n"


def c_records_text(layouts, current):
    """Offset macros and byte-array structs of every record, each offset
    checked against its struct (C99: a negative array size stops the build)."""
    out = ["/* Generated by tools/reference.py from qzutil/records.def. For record R\n"
           " * and field F: QZ_R_BYTES, QZ_R_F (its offset), QZ_R_F_WIDTH, and struct\n"
           " * qz_R whose members are byte arrays at those offsets (multi-byte integers\n"
           " * are little-endian; read them with the offsets, not as C integers). */\n",
           "#define QZ_LAYOUT_CHECK(name, condition) typedef char qz_layout_check_##name[(condition) ? 1 : -1]\n"]
    for layout in layouts:
        upper = layout.name.upper()
        out.append(f"\n/* {layout.name}: {layout.text} */\n")
        out.append(f"#define QZ_{upper}_BYTES {layout.size}\n")
        for name, offset, width, _kind, _text in layout.fields:
            out.append(f"#define QZ_{upper}_{name.upper()} 0x{offset:02x}\n")
            out.append(f"#define QZ_{upper}_{name.upper()}_WIDTH {width}\n")
        out.append(f"typedef struct qz_{layout.name} {{\n")
        at, gap = 0, 0
        for name, offset, width, kind, text in layout.fields:
            if offset > at:
                out.append(f"    uint8_t unused_{gap}[{offset - at}];\n")
                gap += 1
            out.append(f"    uint8_t {name}[{width}]; /* {kind} */\n")
            at = offset + width
        if at < layout.size:
            out.append(f"    uint8_t unused_{gap}[{layout.size - at}];\n")
        out.append(f"}} qz_{layout.name};\n")
        out.append(f"QZ_LAYOUT_CHECK({layout.name}__bytes, sizeof(qz_{layout.name}) == QZ_{upper}_BYTES);\n")
        for name, *_ in layout.fields:
            out.append(f"QZ_LAYOUT_CHECK({layout.name}_{name}, offsetof(qz_{layout.name}, {name}) == "
                       f"QZ_{upper}_{name.upper()});\n")
    begin = current.index(RECORDS_BEGIN) + len(RECORDS_BEGIN)
    end = current.index(RECORDS_END, begin)
    return current[:begin] + "".join(out) + current[end:]


def python_records_text(layouts):
    out = ['r"""The records the exports read and write, with named fields over a\n'
           'Record. Generated by tools/reference.py from include/qzutil/records.def;\n'
           'do not edit.\n\n'
           '    info = FileInformation.new(lib)\n'
           '    lib.QZFILEINFORMATION(info.record, r"C:\\AUTOEXEC.BAT")\n'
           '    info.size, info.name\n"""\n\n',
           "from ._layout import Layout, Field\n\n"]
    names = []
    for layout in layouts:
        cls = "".join(part.capitalize() for part in layout.name.split("_"))
        names.append(cls)
        out.append(f"\nclass {cls}(Layout):\n    \"\"\"{layout.text[0].upper() + layout.text[1:]}.\"\"\"\n")
        out.append(f"    LAYOUT = {layout.name!r}\n    BYTES = {layout.size}\n")
        for name, offset, width, kind, text in layout.fields:
            out.append(f"    {name} = Field({offset:#04x}, {width}, {kind!r}, {text!r})\n")
        out.append("\n")
    out.append("\nLAYOUTS = {cls.LAYOUT: cls for cls in (" + ", ".join(names) + ")}\n")
    out.append("__all__ = " + repr(names + ["LAYOUTS"]) + "\n")
    return "".join(out)


# --- the pages ---------------------------------------------------------------

class Page:
    def __init__(self, name, family, source, line):
        self.name, self.family, self.source, self.line = name, family, source, line
        self.args = []          # [(name, kind, text)]
        self.result = None
        self.summary = ""
        self.sections = {}      # label -> text (Arguments excepted)
        self.examples = []      # [Example]

    def where(self):
        return f"{os.path.relpath(self.source, ROOT)}:{self.line}"

    def signature(self):
        args = ", ".join(f"{n}: {k}" for n, k, _ in self.args)
        return f"{self.name}({args}) -> {self.result}"


class Example:
    def __init__(self, source, line):
        self.source, self.line = source, line
        self.commands = []      # [(command text, [expected lines])]


def parse_console(lines, source, first_line):
    example = Example(source, first_line)
    command = None
    expected = []
    for raw in lines:
        if raw.startswith("$ "):
            if command is not None:
                example.commands.append((command, expected))
            command, expected = raw[2:], []
        elif command is not None and command.endswith("\\") and not expected:
            command = command[:-1] + " " + raw.strip()
        elif command is None:
            raise ReferenceError_(f"{source}:{first_line}: output before the first $ command")
        else:
            expected.append(raw)
    if command is not None:
        example.commands.append((command, expected))
    return example


def split_blocks(text):
    """Paragraph text with fenced blocks taken out: [(kind, info, lines, line number)]."""
    items, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        m = re.match(r"```(\S*)\s*$", lines[i])
        if m:
            start, body = i, []
            i += 1
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            items.append(("fence", m.group(1), body, start + 1))
        else:
            items.append(("line", None, lines[i], i + 1))
        i += 1
    return items


def parse_family(path):
    family = os.path.splitext(os.path.basename(path))[0]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    pages, page, label, buffer = [], None, None, []

    def flush():
        if page is None or label is None:
            return
        body = "\n".join(buffer).strip()
        if label == "summary":
            page.summary = body
        elif label == "Arguments":
            parse_arguments(page, body)
        else:
            page.sections[label] = body

    for kind, info, content, number in split_blocks(text):
        if kind == "fence":
            if page is None:
                continue
            if info == "console":
                if label != "Examples":
                    raise ReferenceError_(f"{path}:{number}: an example outside Examples:")
                page.examples.append(parse_console(content, path, number))
            else:
                buffer.extend(["```" + info] + content + ["```"])
            continue
        line = content
        m = re.match(r"## (\S+)\s*$", line)
        if m:
            flush()
            page = Page(m.group(1), family, path, number)
            pages.append(page)
            label, buffer = "signature", []
            continue
        if page is None:
            continue
        if label == "signature":
            if not line.strip():
                continue
            m = re.match(r"`(\w+)\((.*)\) -> (\w+)`\s*$", line)
            if not m or m.group(1) != page.name:
                raise ReferenceError_(f"{path}:{number}: expected the signature `{page.name}(name: KIND, ...) -> KIND`")
            for part in filter(None, (p.strip() for p in m.group(2).split(","))):
                am = re.match(r"(\w+): (\w+)$", part)
                if not am:
                    raise ReferenceError_(f"{path}:{number}: argument '{part}' is not 'name: KIND'")
                page.args.append((am.group(1), am.group(2), ""))
            page.result = m.group(3)
            label, buffer = "summary", []
            continue
        m = re.match(r"(" + "|".join(SECTIONS) + r"):\s*(.*)$", line)
        if m:
            flush()
            label, buffer = m.group(1), [m.group(2)] if m.group(2) else []
            if label in page.sections or (label == "Arguments" and any(t for _, _, t in page.args)):
                raise ReferenceError_(f"{path}:{number}: {label}: given twice")
            continue
        buffer.append(line)
    flush()
    return pages


def parse_arguments(page, body):
    described = {}
    current = None
    for line in body.split("\n"):
        m = re.match(r"- `(\w+)` \((\w+)\): (.*)$", line)
        if m:
            current = m.group(1)
            if current in described:
                raise ReferenceError_(f"{page.where()}: argument {current} described twice")
            described[current] = [m.group(2), m.group(3)]
        elif current and line.startswith("  "):
            described[current][1] += " " + line.strip()
        elif line.strip():
            raise ReferenceError_(f"{page.where()}: in Arguments, '{line}' is not '- `name` (KIND): text'")
    args = []
    for name, kind, _ in page.args:
        if name not in described:
            raise ReferenceError_(f"{page.where()}: argument {name} is not described")
        if described[name][0] != kind:
            raise ReferenceError_(f"{page.where()}: argument {name} is {kind} in the signature, {described[name][0]} below")
        args.append((name, kind, described.pop(name)[1]))
    if described:
        raise ReferenceError_(f"{page.where()}: described but not in the signature: {', '.join(described)}")
    page.args = args


def read_pages(directory=REFERENCE_DIR):
    pages = []
    for name in sorted(os.listdir(directory)):
        if name.endswith(".md") and name != "README.md":
            pages.extend(parse_family(os.path.join(directory, name)))
    return pages


def check_pages(pages, table):
    """The faults of the pages against the table, as messages."""
    faults = []
    by_name = {}
    for page in pages:
        if page.name in by_name:
            faults.append(f"{page.where()}: {page.name} has a page already at {by_name[page.name].where()}")
        by_name[page.name] = page
    names = {row[0] for row in table}
    for page in pages:
        if page.name not in names:
            faults.append(f"{page.where()}: {page.name} is not in the export table")
    for name, family, _entry, result, _fail, kinds, _group in table:
        page = by_name.get(name)
        if page is None:
            faults.append(f"{name}: no page")
            continue
        if page.family != family:
            faults.append(f"{page.where()}: {name} is of family {family}, its page is in {page.family}.md")
        page_kinds = [k for _, k, _ in page.args]
        if page_kinds != kinds:
            faults.append(f"{page.where()}: arguments {page_kinds} differ from the table's {kinds}")
        if page.result != result:
            faults.append(f"{page.where()}: result {page.result} differs from the table's {result}")
        seen = set()
        for arg, _kind, text in page.args:
            if arg in seen:
                faults.append(f"{page.where()}: argument name {arg} twice")
            seen.add(arg)
            if arg in C_RESERVED or not re.match(r"[a-z][a-z0-9_]*$", arg):
                faults.append(f"{page.where()}: argument name {arg} is reserved or not lower_case")
            if len(text) < 10:
                faults.append(f"{page.where()}: argument {arg} has no meaning given")
        if len(page.summary) < 20:
            faults.append(f"{page.where()}: no summary")
        for label in REQUIRED:
            if label != "Examples" and not page.sections.get(label):
                faults.append(f"{page.where()}: no {label}:")
        if not page.examples:
            faults.append(f"{page.where()}: no example")
        for example in page.examples:
            for command, _ in example.commands:
                if name not in command:
                    continue
                break
            else:
                faults.append(f"{page.where()}: no example calls {name}")
    return faults


# --- text renderings ---------------------------------------------------------

def plain(text):
    """Markdown's `code` and **strong** as plain text."""
    return re.sub(r"\*\*(.*?)\*\*", r"\1", text.replace("`", ""))


def paragraphs(text):
    """Paragraphs of the text: lists of lines for fenced blocks and bullets kept."""
    out, current = [], []
    for kind, info, content, _ in split_blocks(text):
        if kind == "fence":
            if current:
                out.append(("text", " ".join(current)))
                current = []
            out.append(("code", content))
        elif not content.strip():
            if current:
                out.append(("text", " ".join(current)))
                current = []
        elif content.startswith("- "):
            if current:
                out.append(("text", " ".join(current)))
            current = [content]
        else:
            current.append(content.strip())
    if current:
        out.append(("text", " ".join(current)))
    return out


def wrap(text, indent, width=78):
    text = plain(text)
    if text.startswith("- "):
        return textwrap.fill(text[2:], width, initial_indent=indent + "- ", subsequent_indent=indent + "  ")
    return textwrap.fill(text, width, initial_indent=indent, subsequent_indent=indent)


def example_lines(page):
    lines = []
    for example in page.examples:
        if lines:
            lines.append("")
        for command, expected in example.commands:
            lines.append("$ " + command)
            lines.extend(expected)
    return lines


def render_text(page):
    """The page as plain text: the tool's help, the Python docstring."""
    out = [page.signature(), ""]
    for kind, body in paragraphs(page.summary):
        out.append(wrap(body, "  ") if kind == "text" else "\n".join("    " + x for x in body))
    if page.args:
        out += ["", "ARGUMENTS"]
        for name, kind, text in page.args:
            out.append(wrap(f"{name} ({kind}): {text}", "  ").replace("\n", "\n  ", 0))
    for label in SECTIONS:
        if label in ("Arguments", "Examples") or label not in page.sections:
            continue
        out += ["", label.upper()]
        for kind, body in paragraphs(page.sections[label]):
            out.append(wrap(body, "  ") if kind == "text" else "\n".join("    " + x for x in body))
    out += ["", "EXAMPLES"] + ["  " + x if x else "" for x in example_lines(page)]
    return "\n".join(out) + "\n"


def c_declaration(name, result, args):
    params = ", ".join(f"{C_TYPES[k]}{'' if C_TYPES[k].endswith('*') else ' '}{n}" for n, k, _ in args) or "void"
    return f"{C_TYPES[result]}{'' if C_TYPES[result].endswith('*') else ' '}{name}({params});"


def first_sentence(text):
    text = " ".join(plain(text).split())
    m = re.match(r"(.+?[.:;])(\s|$)", text)
    return (m.group(1) if m else text).rstrip(".:;")


# --- the header ----------------------------------------------------------------

HEADER_BEGIN = "/* --- The exports, in the order of the export table --- */\n"
HEADER_END = "\n#ifdef __cplusplus\n}\n#endif\n"


def header_text(pages, table, current):
    by_name = {p.name: p for p in pages}
    begin = current.index(HEADER_BEGIN) + len(HEADER_BEGIN)
    end = current.index(HEADER_END, begin)
    out, group = [], None
    out.append("/* Generated by tools/reference.py from docs/reference/: each export's\n"
               " * arguments and what it does in a line; `man 3 NAME` has the whole page.\n"
               " * A program that has a function or macro named like an export defines\n"
               " * QZUTIL_NO_SHORT_NAMES before including this header and calls the same\n"
               " * functions as qzutil_NAME (declared below in any case). */\n"
               "#ifndef QZUTIL_NO_SHORT_NAMES\n")
    for name, _family, _entry, result, _fail, _kinds, row_group in table:
        if row_group != group:
            out.append(f"/* {row_group} */\n")
            group = row_group
        page = by_name[name]
        comment = textwrap.wrap(first_sentence(page.summary) + ".", 74)
        out.append("/* " + "\n * ".join(comment) + " */\n")
        out.append("QUZ " + c_declaration(name, page.result, page.args) + "\n")
    out.append("#endif /* QZUTIL_NO_SHORT_NAMES */\n\n/* The exports under their prefixed names. */\n")
    for name, _family, _state, result, _fail, _kinds, _group in table:
        page = by_name[name]
        out.append("QUZ " + c_declaration("qzutil_" + name, page.result, page.args) + "\n")
    return current[:begin] + "".join(out).replace("QUZ ", "QZUTIL_API ") + current[end:]


# --- Python --------------------------------------------------------------------

PY_TYPES = {"I16": "int", "I32": "int", "CTL": "int", "FARV": "int", "AREA": "int",
            "BSTR": "_Text", "HSTR": "_StringArg", "REF": "_Reference"}
PY_RESULTS = {"I16": "int", "I32": "int", "STR": "bytes", "VOID": "None", "SGL": "float"}


def python_reference_text(pages, table):
    by_name = {p.name: p for p in pages}
    out = ['"""The reference of every export: argument names and pages. Generated by\n'
           'tools/reference.py from docs/reference/; do not edit."""\n\n',
           "# name: (argument names, page)\n", "PAGES = {\n"]
    for row in table:
        page = by_name[row[0]]
        names = tuple(n for n, _, _ in page.args)
        out.append(f"    {page.name!r}: ({names!r},\n        {render_text(page)!r}),\n")
    out.append("}\n")
    return "".join(out)


PY_INIT_STUB = os.path.join(ROOT, "python", "qzutil", "__init__.pyi")
PY_RECORDS_STUB = os.path.join(ROOT, "python", "qzutil", "_records.pyi")

PY_STUB_HEAD = '''"""Type stubs of the qzutil package. Generated by tools/reference.py from
docs/reference/ and include/qzutil/records.def; do not edit."""

from typing import Dict, Iterable, List, Mapping, Optional, Sequence, Union

from . import _records as records

_Text = Union[str, bytes]
_StringArg = Union[str, bytes, "String"]
_Reference = Union[int, "Record", "StringArray", records.Layout]

__all__ = ["load", "decode", "Library", "TextCalls", "String", "StringArray", "Record", "Fault", "QzutilError",
           "StaleError",
           "__version__"]

__version__: str


def decode(data: bytes) -> str: ...


class QzutilError(Exception):
    status: int


class StaleError(QzutilError): ...


class Fault:
    export_name: str
    address: int
    length: int
    message: str


class String:
    handle: int
    @property
    def bytes(self) -> bytes: ...
    @property
    def text(self) -> str: ...
    def __len__(self) -> int: ...
    def assign(self, text: _Text) -> None: ...
    def free(self) -> None: ...
    def __enter__(self) -> "String": ...
    def __exit__(self, *exc: object) -> None: ...


class Record:
    address: int
    size: int
    @property
    def offset(self) -> int: ...
    def at(self, offset: int) -> int: ...
    def read(self, offset: int = 0, length: Optional[int] = None) -> bytes: ...
    def write(self, offset: int, data: _Text) -> None: ...
    def get(self, offset: int, width: int = 2, signed: bool = True) -> int: ...
    def set(self, offset: int, value: int, width: int = 2) -> None: ...
    def __getitem__(self, offset: int) -> int: ...
    def __setitem__(self, offset: int, value: int) -> None: ...
    def single(self, offset: int = 0) -> float: ...
    def double(self, offset: int = 0) -> float: ...
    def free(self) -> None: ...


class StringArray:
    address: int
    count: int
    def __len__(self) -> int: ...
    def string(self, index: int) -> String: ...
    def __getitem__(self, index: int) -> bytes: ...
    def __setitem__(self, index: int, text: _Text) -> None: ...
    def texts(self) -> list[bytes]: ...


class Library:
    exports: List[str]
    def __init__(self, path: Optional[str] = None) -> None: ...
    @property
    def version(self) -> str: ...
    def dialog_problem(self) -> str: ...
    @property
    def text(self) -> "TextCalls": ...
    def __enter__(self) -> "Library": ...
    def __exit__(self, *exc: object) -> None: ...
    def start(self) -> None: ...
    def shutdown(self) -> None: ...
    @property
    def started(self) -> bool: ...
    def configure(self, drives: Optional[Mapping[str, str]] = None, read_only: Iterable[str] = (),
                  current_drive: Optional[str] = None, dos_version: Optional[str] = None,
                  sharing: Optional[bool] = None, memory_budget: Optional[int] = None,
                  dialog_answers: Optional[str] = None, from_environment: bool = False) -> None: ...
    def string(self, text: _Text = b"") -> String: ...
    def string_count(self) -> int: ...
    def string_array(self, texts: Sequence[_Text]) -> StringArray: ...
    def record(self, size: int, slots: Optional[Dict[int, int]] = None) -> Record: ...
    def huge(self, size: int) -> Record: ...
    def read(self, address: int, length: int) -> bytes: ...
    def write(self, address: int, data: _Text) -> None: ...
    def fault_count(self) -> int: ...
    def last_fault(self) -> Optional[Fault]: ...
'''


def python_stub_text(pages, table):
    """__init__.pyi: the package's classes, and every export as a method of
    Library with its arguments' names and kinds."""
    by_name = {p.name: p for p in pages}
    out = [PY_STUB_HEAD]
    for row in table:
        page = by_name[row[0]]
        params = "".join(f", {n}: {PY_TYPES[k]}" for n, k, _ in page.args)
        doc = first_sentence(page.summary).replace('"', "'").replace("\\", "\\\\")
        out.append(f"    def {page.name}(self{params}) -> {PY_RESULTS[page.result]}:\n"
                   f"        \"\"\"{doc}.\"\"\"\n")
    out.append("\n\nclass TextCalls:\n    \"\"\"The exports, with String results as str.\"\"\"\n")
    for row in table:
        page = by_name[row[0]]
        params = "".join(f", {n}: {PY_TYPES[k]}" for n, k, _ in page.args)
        result = "str" if page.result == "STR" else PY_RESULTS[page.result]
        out.append(f"    def {page.name}(self{params}) -> {result}: ...\n")
    out.append("\n\ndef load(path: Optional[str] = None) -> Library: ...\n")
    return "".join(out)


PY_FIELD_TYPES = {"text": "bytes"}


def python_records_stub_text(layouts):
    out = ['"""Type stubs of the record layouts. Generated by tools/reference.py from\n'
           'include/qzutil/records.def; do not edit."""\n\n',
           "from typing import Any, Dict, List, Type, TypeVar, Union\n\n",
           "_L = TypeVar(\"_L\", bound=\"Layout\")\n\n\n",
           "class Field:\n    offset: int\n    width: int\n    kind: str\n    name: str\n\n\n",
           "class Layout:\n    LAYOUT: str\n    BYTES: int\n    record: Any\n",
           "    def __init__(self, record: Any) -> None: ...\n",
           "    @classmethod\n    def new(cls: Type[_L], lib: Any, **fields: Any) -> _L: ...\n",
           "    @classmethod\n    def fields(cls) -> List[Field]: ...\n"]
    names = []
    for layout in layouts:
        cls = "".join(part.capitalize() for part in layout.name.split("_"))
        names.append(cls)
        out.append(f"\n\nclass {cls}(Layout):\n")
        for name, _offset, _width, kind, _text in layout.fields:
            out.append(f"    {name}: {PY_FIELD_TYPES.get(kind, 'int')}\n")
    out.append("\n\nLAYOUTS: Dict[str, Type[Layout]]\n")
    return "".join(out)


# --- manual pages --------------------------------------------------------------

def roff_escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    text = re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)
    return text


def roff_inline(text):
    text = roff_escape(text)
    text = re.sub(r"\*\*(.*?)\*\*", r"\\fB\1\\fR", text)
    return re.sub(r"`(.*?)`", r"\\fB\1\\fR", text)


def roff_paragraphs(text):
    out = []
    for kind, body in paragraphs(text):
        if kind == "code":
            out += [".PP", ".EX"] + [roff_escape(x) for x in body] + [".EE"]
        elif body.startswith("- "):
            out += [".IP \\(bu 2", roff_inline(body[2:])]
        else:
            out += [".PP", roff_inline(body)]
    return out


def man_page(page, version):
    out = [f'.TH {page.name} 3 "" "qzutil {version}" "QZUTIL reference"',
           ".SH NAME", f"{page.name} \\- {roff_escape(first_sentence(page.summary))}",
           ".SH SYNOPSIS", ".nf", ".B #include <qzutil/qzutil.h>", ".PP",
           ".B " + roff_escape(c_declaration(page.name, page.result, page.args)), ".fi",
           ".PP", roff_escape("Export table: " + page.signature()),
           ".SH DESCRIPTION"] + roff_paragraphs(page.summary)
    if page.args:
        out.append(".SH ARGUMENTS")
        for name, kind, text in page.args:
            out += [".TP", f"\\fI{name}\\fR ({kind})", roff_inline(text)]
    titles = {"Result": "RETURN VALUE", "Errors": "ERRORS", "Records": "RECORDS", "DOS errors": "DOS ERRORS",
              "Changes": "NOTES"}
    for label, title in titles.items():
        if label in page.sections:
            out.append(f".SH {title}")
            out += roff_paragraphs(page.sections[label])
    out += [".SH EXAMPLES", ".EX"] + [roff_escape(x) for x in example_lines(page)] + [".EE"]
    see = ["\\fBqzutil\\fR(3)", "\\fBqzutil\\fR(1)"]
    if "See also" in page.sections:
        see = [f"\\fB{n}\\fR(3)" for n in re.findall(r"`?([A-Z][A-Z0-9_]+)`?", page.sections["See also"])] + see
    out += [".SH SEE ALSO", ", ".join(see)]
    return "\n".join(out) + "\n"


def man_overview(pages, table, version):
    by_name = {p.name: p for p in pages}
    out = [f'.TH QZUTIL 3 "" "qzutil {version}" "QZUTIL reference"',
           ".SH NAME", "qzutil \\- the exports of the QZUTIL library, by family",
           ".SH SYNOPSIS", ".nf", ".B #include <qzutil/qzutil.h>", ".fi", ".PP",
           "Link with \\fB\\-lqzutil\\fR (\\fBpkg\\-config \\-\\-libs qzutil\\fR).",
           ".SH DESCRIPTION",
           ".PP", "Every export keeps the name, the arguments and the results a 16\\-bit Basic program",
           "declared it with. Failures are results: most exports give \\-1 (or an empty String) and",
           "leave a library error code that \\fBQZECODE\\fR(3) reads and \\fBQZTORVELERRORTEXT\\fR(3)",
           "turns into a message. The header's comment says how each argument kind is passed from C.",
           ".SH EXPORTS"]
    group = None
    for name, *_rest in table:
        row_group = _rest[-1]
        if row_group != group:
            out += [".SS " + roff_escape(row_group[:1].upper() + row_group[1:])]
            group = row_group
        out += [".TP", f"\\fB{name}\\fR(3)", roff_escape(first_sentence(by_name[name].summary))]
    out += [".SH ERROR CODES",
            ".PP", "A DOS error \\fIn\\fR that reaches the caller is kept as the library error code",
            "256 + \\fIn\\fR, a device error too (275 a write\\-protected disk, 277 a drive not",
            "ready). Each family's own codes are negative or small (10 a short write) and are given",
            "on the export's page. The messages \\fBQZTORVELERRORTEXT\\fR gives:",
            ".TS", "tab(|);", "r l.", "Code|Message", "_"]
    for code, text in read_error_table():
        out.append(f"{code}|{roff_escape(text)}")
    out += [".TE", ".PP", "Code 0 stands for every code without an entry of its own.",
            ".SH SEE ALSO", "\\fBqzutil\\fR(1)"]
    return "\n".join(out) + "\n"


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(qzutil VERSION ([0-9.]+)", f.read()).group(1)


# --- qzutil(1), from the tool's help text --------------------------------------

HELP_TEXT = os.path.join(ROOT, "tools", "help_text.cpp")
FORM_HELP = os.path.join(ROOT, "tools", "form_command.cpp")
MAN1 = os.path.join(ROOT, "docs", "qzutil.1")


def c_literal(body):
    """The text of adjacent C string literals."""
    out = []
    for m in re.finditer(r'"((?:[^"\\]|\\.)*)"', body):
        out.append(re.sub(r"\\(.)", lambda e: {"n": "\n", "t": "\t"}.get(e.group(1), e.group(1)), m.group(1)))
    return "".join(out)


def read_help_sections():
    """The usage and the sections of `qzutil help`, in the order it prints them."""
    texts = {}
    for path in (HELP_TEXT, FORM_HELP):
        with open(path, encoding="utf-8") as f:
            source = f.read()
        for m in re.finditer(r'\b(k\w+) = R"\((.*?)\)";', source, re.S):
            texts[m.group(1)] = m.group(2)
        m = re.search(r'kUsage =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);', source)
        if m:
            texts["kUsage"] = c_literal(m.group(1))
    with open(HELP_TEXT, encoding="utf-8") as f:
        order = re.search(r"std::string all = (.*?);", f.read(), re.S).group(1)
    names = re.findall(r"\bk[A-Z]\w+", order)
    missing = [n for n in names if n not in texts]
    if missing:
        raise ReferenceError_(f"tools/help_text.cpp: the help text {', '.join(missing)} is not found")
    return [(n, texts[n]) for n in names]


def help_all_text(sections):
    return "\n".join(text for _, text in sections)


def man1_text(sections, version):
    def title_line(line):
        return re.fullmatch(r"[A-Z][A-Z ()/.-]*[A-Z)]", line) is not None and not line.startswith("--")

    out = [f'.TH QZUTIL 1 "" "qzutil {version}" "User Commands"', ".SH NAME",
           "qzutil \\- call the QZUTIL library's exports from the command line, a script or a prompt",
           ".\\\" Generated by tools/reference.py from tools/help_text.cpp: qzutil help prints the same text."]
    for name, text in sections:
        lines = text.rstrip("\n").split("\n")
        if name == "kUsage":
            out += [".SH SYNOPSIS", ".nf"] + [roff_escape(x[7:] if x.startswith("usage: ") else x.lstrip()) for x in lines] + [".fi"]
            continue
        if not title_line(lines[0]):
            out += [".SH THE FORM COMMAND"]
        block = []
        for line in lines:
            if title_line(line):
                if block:
                    out += [".nf"] + block + [".fi"]
                    block = []
                out.append(".SH " + roff_escape(line))
            else:
                block.append(roff_escape(line) if line.strip() else "")
        if block:
            out += [".nf"] + block + [".fi"]
    return "\n".join(x if x else ".sp" for x in out) + "\n"


# --- the tool's pages ----------------------------------------------------------

def c_string(text):
    out = []
    for line in text.split("\n"):
        escaped = line.replace("\\", "\\\\").replace('"', '\\"')
        out.append(f'"{escaped}\\n"')
    return "\n        ".join(out[:-1] if text.endswith("\n") else out)


def help_pages_source(pages, table):
    by_name = {p.name: p for p in pages}
    out = ["// Generated by tools/reference.py from docs/reference/: the page of every export.\n",
           '#include "tools/reference_pages.h"\n\n#include <array>\n#include <utility>\n\n',
           "namespace qz::tool {\n\nnamespace {\n\n",
           f"const std::array<std::pair<std::string_view, const char*>, {len(table)}> kPages{{{{\n"]
    for row in table:
        page = by_name[row[0]]
        out.append(f'    {{"{page.name}",\n        {c_string(render_text(page))}}},\n')
    out.append("}};\n\n}  // namespace\n\n")
    out.append("const char* reference_page(std::string_view name) {\n"
               "    for (const auto& [export_name, page] : kPages) {\n"
               "        if (export_name.size() != name.size()) continue;\n"
               "        bool same = true;\n"
               "        for (std::size_t i = 0; i < name.size() && same; ++i) {\n"
               "            const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];\n"
               "            same = c == export_name[i];\n"
               "        }\n"
               "        if (same) return page;\n"
               "    }\n"
               "    return nullptr;\n}\n\n")
    out.append("std::vector<std::string_view> reference_names() {\n"
               "    std::vector<std::string_view> names;\n"
               "    for (const auto& entry : kPages) names.push_back(entry.first);\n"
               "    return names;\n}\n\n}  // namespace qz::tool\n")
    return "".join(out)


# --- running examples ----------------------------------------------------------

def line_matches(expected, actual):
    if "..." not in expected:
        return expected == actual
    pattern = ".*".join(re.escape(part) for part in expected.split("..."))
    return re.fullmatch(pattern, actual) is not None


def lines_match(expected, actual):
    """A line "..." alone stands for any number of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(lines_match(expected[1:], actual[i:]) for i in range(len(actual) + 1))
    return bool(actual) and line_matches(expected[0], actual[0]) and lines_match(expected[1:], actual[1:])


def run_command(command, tool, work, extra_env):
    words = shlex.split(command)
    env = {"HOME": os.path.join(work, "home"), "PATH": "/usr/bin:/bin"}
    env.update(extra_env)
    while words and re.match(r"[A-Z_][A-Z0-9_]*=", words[0]):
        key, value = words.pop(0).split("=", 1)
        env[key] = value.replace("$PWD", work).replace("$TREE", ROOT)
    if not words or words[0] not in ("qzutil", "build/qzutil"):
        raise ReferenceError_(f"'{command}' is not a qzutil command")
    words = [tool] + [w.replace("$PWD", work).replace("$TREE", ROOT) for w in words[1:]]
    done = subprocess.run(words, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    text = done.stderr.decode("latin-1") + done.stdout.decode("latin-1")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if done.returncode != 0:
        lines.append(f"[exit {done.returncode}]")
    return lines


# The prepared drive every example starts on: the Windows directory with a
# default printer in WIN.INI and a program's own profile.
PREPARED_FILES = {
    "WINDOWS/WIN.INI": "[windows]\r\ndevice=HP LaserJet III,HPPCL,LPT1:\r\n",
    "WINDOWS/QZDEMO.INI": "[Options]\r\nColour=Blue\r\nSize = 12\r\n; the last file opened\r\n"
                          "[Files]\r\nLast=C:\\DATA\\A.TXT\r\n",
}


def prepare_drive(drive):
    for name, text in PREPARED_FILES.items():
        path = os.path.join(drive, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="latin-1", newline="") as f:
            f.write(text)


def run_example(example, tool, extra_env=None):
    """The example's actual output per command, and the faults (differences)."""
    faults, actual_all = [], []
    with tempfile.TemporaryDirectory(prefix="qzref-") as work:
        os.makedirs(os.path.join(work, "home", ".qzutil", "drive_c"))
        prepare_drive(os.path.join(work, "home", ".qzutil", "drive_c"))
        for command, expected in example.commands:
            actual = run_command(command, tool, work, extra_env or {})
            actual_all.append(actual)
            same = lines_match(expected, actual)
            if not same:
                faults.append(f"{os.path.relpath(example.source, ROOT)}:{example.line}: $ {command}\n"
                              + "expected:\n" + "".join(f"    {x}\n" for x in expected)
                              + "printed:\n" + "".join(f"    {x}\n" for x in actual))
    return actual_all, faults


def update_examples(path, tool):
    """Writes each example's printed output into the page (for writing pages)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, i = [], 0
    while i < len(lines):
        out.append(lines[i])
        if lines[i] == "```console":
            start = i + 1
            i += 1
            body = []
            while lines[i] != "```":
                body.append(lines[i])
                i += 1
            example = parse_console(body, path, start)
            actual, _ = run_example(example, tool)
            for (command, _), printed in zip(example.commands, actual):
                out.append("$ " + command)
                out.extend(printed)
            out.append("```")
        i += 1
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def doc_examples(paths, tool, library):
    """Marked examples of other documents: ```console blocks, and ```python
    blocks directly followed by an ```output block."""
    faults, count = [], 0
    for path in paths:
        with open(path, encoding="utf-8") as f:
            items = split_blocks(f.read())
        fences = [(info, body, number) for kind, info, body, number in items if kind == "fence"]
        for index, (info, body, number) in enumerate(fences):
            if info == "console":
                count += 1
                faults += run_example(parse_console(body, path, number), tool)[1]
            elif info == "python" and library != "none" and index + 1 < len(fences) and fences[index + 1][0] == "output":
                count += 1
                expected = fences[index + 1][1]
                with tempfile.TemporaryDirectory(prefix="qzref-") as work:
                    env = {"HOME": work, "PATH": "/usr/bin:/bin", "QZUTIL_LIBRARY": library,
                           "PYTHONPATH": os.path.join(ROOT, "python"), "PYTHONDONTWRITEBYTECODE": "1"}
                    done = subprocess.run([sys.executable, "-c", "\n".join(body)], cwd=work, env=env,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
                actual = done.stdout.decode("latin-1").rstrip("\n").split("\n")
                if done.returncode != 0:
                    actual.append(f"[exit {done.returncode}]")
                if not lines_match(expected, actual):
                    faults.append(f"{os.path.relpath(path, ROOT)}:{number}: python example\nexpected:\n"
                                  + "".join(f"    {x}\n" for x in expected) + "printed:\n"
                                  + "".join(f"    {x}\n" for x in actual))
    return count, faults


# --- the HTML reference ---------------------------------------------------------

HTML_STYLE = """body { font-family: sans-serif; margin: 0 auto; max-width: 60em; padding: 1em 2em; color: #1a1a1a; background: #fff; }
h1 { border-bottom: 3px solid #2a5d8f; padding-bottom: .2em; }
h2 { color: #2a5d8f; margin-top: 1.5em; }
a { color: #2a5d8f; }
code, pre { font-family: monospace; background: #eef2f6; }
pre { padding: .6em; overflow-x: auto; border-left: 4px solid #2a5d8f; }
table { border-collapse: collapse; margin: .5em 0 1em; }
th, td { border: 1px solid #9ab; padding: .2em .6em; text-align: left; vertical-align: top; }
th { background: #2a5d8f; color: #fff; }
dt { font-weight: bold; margin-top: .5em; }
#q { font-size: 1.1em; padding: .3em; width: 20em; }
ul.exports { columns: 3; list-style: none; padding: 0; }
ul.exports li { padding: .1em 0; }
nav { margin-bottom: 1em; }
.signature { font-size: 1.1em; }
"""

# Reads ?q= from the address and shows only the exports whose name holds
# it (case does not matter); typing in the box filters the same way.
HTML_SEARCH_SCRIPT = """
function qzFilter(query) {
  var q = query.trim().toUpperCase();
  var shown = 0;
  document.querySelectorAll("li[data-name]").forEach(function (item) {
    var match = q === "" || item.getAttribute("data-name").indexOf(q) >= 0;
    item.hidden = !match;
    if (match) shown++;
  });
  document.querySelectorAll("section.family").forEach(function (family) {
    family.hidden = family.querySelector("li[data-name]:not([hidden])") === null;
  });
  document.getElementById("count").textContent =
    q === "" ? shown + " exports" : shown + " of the exports match " + query.trim();
}
var box = document.getElementById("q");
box.value = new URLSearchParams(window.location.search).get("q") || "";
box.addEventListener("input", function () { qzFilter(box.value); });
qzFilter(box.value);
"""


def html_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def html_inline(text, names, layouts):
    """Markdown's `code` and **strong**; export and layout names become links."""
    out = []
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2:
            inner = part[1:-1]
            if inner in layouts:
                out.append(f'<a href="records.html#{inner}"><code>{html_escape(inner)}</code></a>')
            elif inner in names:
                out.append(f'<a href="{inner}.html"><code>{html_escape(inner)}</code></a>')
            else:
                out.append(f"<code>{html_escape(inner)}</code>")
            continue
        piece = html_escape(part)
        piece = re.sub(r"\*\*(.*?)\*\*", r"<strong>\1</strong>", piece)
        piece = re.sub(r"\b(QZ[A-Z0-9]+)\b",
                       lambda m: f'<a href="{m.group(1)}.html">{m.group(1)}</a>' if m.group(1) in names else m.group(1),
                       piece)
        out.append(piece)
    return "".join(out)


def html_paragraphs(text, names, layouts):
    out, in_list = [], False
    for kind, body in paragraphs(text):
        is_item = kind == "text" and body.startswith("- ")
        if in_list and not is_item:
            out.append("</ul>")
            in_list = False
        if kind == "code":
            out.append("<pre>" + html_escape("\n".join(body)) + "</pre>")
        elif is_item:
            if not in_list:
                out.append("<ul>")
                in_list = True
            out.append("<li>" + html_inline(body[2:], names, layouts) + "</li>")
        else:
            out.append("<p>" + html_inline(body, names, layouts) + "</p>")
    if in_list:
        out.append("</ul>")
    return "\n".join(out)


def html_document(title, body, version):
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{html_escape(title)} \u2014 QZUTIL {version} reference</title>\n"
            "<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n"
            "<nav><a href=\"index.html\">Index</a> \u00b7 <a href=\"records.html\">Record layouts</a> \u00b7 "
            "<a href=\"errors.html\">Error codes</a></nav>\n"
            f"{body}\n</body>\n</html>\n")


def layout_table(layout):
    rows = "".join(f"<tr><td><code>{name}</code></td><td>0x{offset:02x}</td><td>{width}</td><td>{kind}</td>"
                   f"<td>{html_escape(text)}</td></tr>\n" for name, offset, width, kind, text in layout.fields)
    return (f'<h2 id="{layout.name}">{layout.name}</h2>\n<p>{html_escape(layout.text[0].upper() + layout.text[1:])}; '
            f"{layout.size} bytes (C: <code>qz_{layout.name}</code>, <code>QZ_{layout.name.upper()}_*</code>; "
            f"the tool: <code>{{{layout.name}: field=value}}</code>).</p>\n"
            "<table>\n<tr><th>Field</th><th>Offset</th><th>Bytes</th><th>Type</th><th>Holds</th></tr>\n"
            f"{rows}</table>")


def family_titles():
    titles = {}
    for name in sorted(os.listdir(REFERENCE_DIR)):
        if name.endswith(".md"):
            with open(os.path.join(REFERENCE_DIR, name), encoding="utf-8") as f:
                m = re.search(r"^# (.+)$", f.read(), re.M)
            titles[name[:-3]] = m.group(1) if m else name[:-3]
    return titles


def html_export_page(page, names, layouts, version):
    body = [f"<h1>{page.name}</h1>",
            f'<p class="signature"><code>{html_escape(c_declaration(page.name, page.result, page.args))}</code></p>',
            f"<p>Export table: <code>{html_escape(page.signature())}</code></p>",
            html_paragraphs(page.summary, names, layouts)]
    if page.args:
        body.append("<h2>Arguments</h2>\n<dl>")
        for name, kind, text in page.args:
            body.append(f"<dt><code>{name}</code> ({kind})</dt><dd>{html_inline(text, names, layouts)}</dd>")
        body.append("</dl>")
    for label in SECTIONS:
        if label in ("Arguments", "Examples") or label not in page.sections:
            continue
        body.append(f"<h2>{label}</h2>")
        body.append(html_paragraphs(page.sections[label], names, layouts))
        if label == "Records":
            for layout_name in re.findall(r"`(\w+)`", page.sections[label]):
                if layout_name in layouts:
                    body.append(layout_table(layouts[layout_name]))
    body.append("<h2>Examples</h2>")
    body.append("<pre>" + html_escape("\n".join(example_lines(page))) + "</pre>")
    return html_document(page.name, "\n".join(body), version)


def html_reference(pages, table, directory):
    """The HTML reference: index.html (by family, with a search box), one
    page per export, records.html, errors.html and style.css."""
    version = project_version()
    by_name = {p.name: p for p in pages}
    names = set(by_name)
    layouts = {layout.name: layout for layout in read_layouts()}
    os.makedirs(directory, exist_ok=True)
    files = {"style.css": HTML_STYLE}
    titles = family_titles()
    families = []
    for row in table:
        if row[1] not in families:
            families.append(row[1])
    index = [f"<h1>The QZUTIL {version} reference</h1>",
             "<p>One page per export of the library, by family. The search box shows the exports whose "
             "name holds what you type (index.html?q=COPY does the same).</p>",
             '<p><label for="q">Search: </label><input id="q" type="search" placeholder="part of a name"> '
             '<span id="count"></span></p>']
    for family in families:
        index.append(f'<section class="family" id="{family}">\n<h2>{html_escape(titles.get(family, family))}</h2>\n'
                     '<ul class="exports">')
        for row in table:
            if row[1] == family:
                summary = html_escape(first_sentence(by_name[row[0]].summary))
                index.append(f'<li data-name="{row[0]}"><a href="{row[0]}.html" title="{summary}">{row[0]}</a></li>')
        index.append("</ul>\n</section>")
    index.append("<h2>Also</h2>\n<ul><li><a href=\"records.html\">The record layouts</a></li>"
                 "<li><a href=\"errors.html\">The library error codes</a></li></ul>")
    index.append("<script>" + HTML_SEARCH_SCRIPT + "</script>")
    files["index.html"] = html_document("Index", "\n".join(index), version)
    for page in pages:
        files[page.name + ".html"] = html_export_page(page, names, layouts, version)
    files["records.html"] = html_document(
        "Record layouts", "<h1>Record layouts</h1>\n<p>Every record a caller lays out for the exports: each field's "
        "offset and width in bytes; integers are little-endian.</p>\n"
        + "\n".join(layout_table(layout) for layout in layouts.values()), version)
    rows = "".join(f"<tr><td>{code}</td><td>{html_escape(text)}</td></tr>\n" for code, text in read_error_table())
    files["errors.html"] = html_document(
        "Error codes", "<h1>The library error codes</h1>\n<p>Failures are results: most exports give -1 or an empty "
        "String and leave a library error code that QZECODE reads and QZTORVELERRORTEXT turns into a message. A DOS "
        "error <i>n</i> that reaches the caller is kept as 256 + <i>n</i>; each family's own codes are given on the "
        "export's page. Code 0 stands for every code without an entry of its own.</p>\n"
        "<table>\n<tr><th>Code</th><th>Message</th></tr>\n" + rows + "</table>", version)
    for name, text in files.items():
        with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
            f.write(text)
    return len(files)


# --- commands ------------------------------------------------------------------

def generated_files(pages, table):
    with open(HEADER, encoding="utf-8") as f:
        header = f.read()
    layouts = read_layouts()
    header = c_records_text(layouts, header_text(pages, table, header))
    return {HEADER: header, PY_REFERENCE: python_reference_text(pages, table),
            PY_RECORDS: python_records_text(layouts), PY_INIT_STUB: python_stub_text(pages, table),
            PY_RECORDS_STUB: python_records_stub_text(layouts), MAN1: man1_text(read_help_sections(), project_version())}


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1]
    table = read_export_table()
    pages = read_pages()
    faults = check_pages(pages, table)
    if faults and command not in ("examples",):
        print("\n".join(faults), file=sys.stderr)
        return 1
    if command == "check":
        stale = []
        for path, text in generated_files(pages, table).items():
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    stale.append(os.path.relpath(path, ROOT))
        if stale:
            print("out of date (run tools/reference.py write): " + ", ".join(stale), file=sys.stderr)
            return 1
        print(f"{len(pages)} pages, {sum(len(p.examples) for p in pages)} examples, generated files up to date")
        return 0
    if command == "write":
        for path, text in generated_files(pages, table).items():
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return 0
    if command == "man":
        directory = argv[2]
        os.makedirs(directory, exist_ok=True)
        version = project_version()
        for page in pages:
            with open(os.path.join(directory, page.name + ".3"), "w", encoding="utf-8") as f:
                f.write(man_page(page, version))
        with open(os.path.join(directory, "qzutil.3"), "w", encoding="utf-8") as f:
            f.write(man_overview(pages, table, version))
        if len(argv) > 3:
            with open(argv[3], "w") as f:
                f.write("done\n")
        return 0
    if command == "html":
        count = html_reference(pages, table, argv[2])
        if len(argv) > 3:
            with open(argv[3], "w") as f:
                f.write(f"{count} files\n")
        return 0
    if command == "help-pages":
        text = help_pages_source(pages, table)
        current = open(argv[2]).read() if os.path.exists(argv[2]) else None
        if current != text:
            with open(argv[2], "w", encoding="utf-8") as f:
                f.write(text)
        return 0
    if command == "examples":
        tool = os.path.abspath(argv[2])
        if "--update" in argv:
            for name in sorted(os.listdir(REFERENCE_DIR)):
                if name.endswith(".md") and (len(argv) < 5 or name in argv[4:]):
                    update_examples(os.path.join(REFERENCE_DIR, name), tool)
            return 0
        if faults:
            print("\n".join(faults), file=sys.stderr)
            return 1
        failures, count = [], 0
        for page in pages:
            for example in page.examples:
                count += 1
                failures += run_example(example, tool)[1]
        if failures:
            print("\n".join(failures), file=sys.stderr)
            print(f"{len(failures)} of the examples' commands printed something else", file=sys.stderr)
            return 1
        print(f"{count} examples of {len(pages)} pages print what their pages say")
        return 0
    if command == "help-agrees":
        # The tool prints the text qzutil(1) is made from.
        done = subprocess.run([os.path.abspath(argv[2]), "help"], stdout=subprocess.PIPE, timeout=60)
        expected = help_all_text(read_help_sections())
        if done.returncode != 0 or done.stdout.decode("latin-1") != expected:
            print("qzutil help differs from the text docs/qzutil.1 is made from", file=sys.stderr)
            return 1
        print("qzutil help and qzutil(1) have one text")
        return 0
    if command == "doc-examples":
        count, failures = doc_examples([os.path.join(ROOT, p) for p in argv[4:]], os.path.abspath(argv[2]),
                                       argv[3] if argv[3] == "none" else os.path.abspath(argv[3]))
        if failures:
            print("\n".join(failures), file=sys.stderr)
            return 1
        print(f"{count} examples print what their documents say")
        return 0
    print(f"unknown command {command}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except ReferenceError_ as e:
        print(e, file=sys.stderr)
        sys.exit(1)
