"""The QZUTIL library from Python: every export under its own name, over
libqzutil.so.1's C ABI (ctypes; nothing to compile).

    import qzutil
    lib = qzutil.load()
    lib.configure(drives={"C": "/tmp/drive"})
    lib.QZECODESET(-5)
    lib.QZTORVELERRORTEXT(258)          # b'File not found'

Arguments as a Basic program declared them: Integer and Long are ints; a
ByVal String is str or bytes; a String by reference is a String (lib.string),
or str/bytes for a String the call may not keep; records, arrays and other
variables by reference are a Record (lib.record), a StringArray
(lib.string_array) or a far address. A String result comes back as bytes.
The library's own failures are results and lib.QZECODE(), as in Basic;
QzutilError is raised only where the C ABI refuses a misuse.
"""

import ctypes
import os
import struct

from ._describe import describe as _describe
from . import _records as records  # the named record layouts: records.FileInformation.new(lib)

__all__ = ["load", "Library", "String", "StringArray", "Record", "Fault", "QzutilError"]


class QzutilError(Exception):
    """The C ABI refused a call: `status` is its negative status."""

    def __init__(self, status, message):
        super().__init__(f"{message} (status {status})")
        self.status = status


class Fault:
    """An export that stopped at a bad far address or another failure."""

    def __init__(self, export_name, address, length, message):
        self.export_name, self.address, self.length, self.message = export_name, address, length, message

    def __repr__(self):
        return f"Fault({self.export_name!r}, 0x{self.address:08X}, {self.length}, {self.message!r})"


class _FaultRecord(ctypes.Structure):
    _fields_ = [("export_name", ctypes.c_char * 32), ("address", ctypes.c_uint32),
                ("length", ctypes.c_uint32), ("message", ctypes.c_char * 200)]


def _library_candidates():
    explicit = os.environ.get("QZUTIL_LIBRARY")
    if explicit:
        return [explicit]
    candidates = []
    try:
        from ._installed import LIBRARY_DIR_FROM_PACKAGE
        here = os.path.dirname(os.path.abspath(__file__))
        candidates.append(os.path.normpath(os.path.join(here, LIBRARY_DIR_FROM_PACKAGE, "libqzutil.so.1")))
    except ImportError:
        pass
    candidates.append("libqzutil.so.1")
    return candidates


def _text_bytes(text):
    if isinstance(text, str):
        return text.encode("cp1252")
    if isinstance(text, (bytes, bytearray, memoryview)):
        return bytes(text)
    # bytes(5) would be five zero bytes: a number is no text.
    raise TypeError(f"a text is str or bytes, not {type(text).__name__}")


class String:
    """A String variable of the library's host (a host string handle)."""

    def __init__(self, lib, handle):
        self._lib, self.handle, self._generation = lib, handle, lib._generation

    @property
    def bytes(self):
        return self._lib._read_string(self.handle)

    @property
    def text(self):
        return self.bytes.decode("cp1252", errors="replace")

    def __len__(self):
        return self._lib._check(self._lib._c.qzutil_string_length(self.handle))

    def assign(self, text):
        data = _text_bytes(text)
        self._lib._check(self._lib._c.qzutil_string_assign(self.handle, data, len(data)))

    def free(self):
        if self.handle and self._generation == self._lib._generation:
            self._lib._check(self._lib._c.qzutil_string_free(self.handle))
        self.handle = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.free()

    def __repr__(self):
        return f"String({self.bytes!r})"


class Record:
    """Caller memory at a far address: a record, an array or a variable,
    read and written by byte offset and width."""

    _formats = {(1, True): "<b", (1, False): "<B", (2, True): "<h", (2, False): "<H",
                (4, True): "<i", (4, False): "<I", (8, True): "<q", (8, False): "<Q"}

    def __init__(self, lib, address, size, huge=False):
        self._lib, self.address, self.size, self._huge = lib, address, size, huge
        self._generation = lib._generation

    @property
    def offset(self):
        """The near address (offset in its segment), for a Single result area."""
        return self.address & 0xFFFF

    def at(self, offset):
        """The far address of the byte at `offset` (across a huge block's selectors)."""
        linear = (self.address & 0xFFFF) + offset
        return ((self.address >> 16) + (linear >> 16) * 8) << 16 | (linear & 0xFFFF)

    def read(self, offset=0, length=None):
        length = self.size - offset if length is None else length
        return self._lib.read(self.at(offset), length)

    def write(self, offset, data):
        self._lib.write(self.at(offset), _text_bytes(data))

    def get(self, offset, width=2, signed=True):
        return struct.unpack(self._formats[(width, signed)], self.read(offset, width))[0]

    def set(self, offset, value, width=2):
        signed = value < 0
        self.write(offset, struct.pack(self._formats[(width, signed)], value))

    def __getitem__(self, offset):
        return self.get(offset)

    def __setitem__(self, offset, value):
        self.set(offset, value)

    def single(self, offset=0):
        return struct.unpack("<f", self.read(offset, 4))[0]

    def double(self, offset=0):
        return struct.unpack("<d", self.read(offset, 8))[0]

    def free(self):
        if self._huge and self._generation == self._lib._generation:
            self._lib._check(self._lib._c.qzutil_huge_free(self.address))
        self._huge = False


class StringArray:
    """A String array: consecutive String handles in caller memory."""

    def __init__(self, lib, address, count):
        self._lib, self.address, self.count = lib, address, count

    def __len__(self):
        return self.count

    def string(self, index):
        if not 0 <= index < self.count:
            raise IndexError(index)
        handle = self._lib._c.qzutil_string_array_get(self.address, index)
        if handle == 0:
            self._lib._check(self._lib._c.qzutil_last_error())
        return String(self._lib, handle)

    def __getitem__(self, index):
        return self.string(index).bytes

    def __setitem__(self, index, text):
        self.string(index).assign(text)

    def texts(self):
        return [self[i] for i in range(self.count)]


class Library:
    """libqzutil.so.1 and its process-wide instance."""

    _c_types = {"I16": ctypes.c_int16, "I32": ctypes.c_int32, "BSTR": ctypes.c_char_p,
                "HSTR": ctypes.c_uint32, "CTL": ctypes.c_uint32, "REF": ctypes.c_uint32,
                "FARV": ctypes.c_uint32, "AREA": ctypes.c_uint16, "STR": ctypes.c_uint32,
                "SGL": ctypes.c_uint16, "VOID": None}

    def __init__(self, path=None):
        errors = []
        for candidate in [path] if path else _library_candidates():
            try:
                self._c = ctypes.CDLL(candidate)
                break
            except OSError as e:
                errors.append(str(e))
        else:
            raise OSError("libqzutil.so.1 not found: " + "; ".join(errors))
        self._generation = 0
        self._declare_services()
        self._declare_exports()

    # --- the C ABI's services ---
    def _declare_services(self):
        c, u32, i32, i, p, sz = (self._c, ctypes.c_uint32, ctypes.c_int32, ctypes.c_int,
                                 ctypes.c_void_p, ctypes.c_size_t)
        for name, result, args in [
                ("qzutil_last_error", i, []), ("qzutil_error_message", ctypes.c_char_p, [i]),
                ("qzutil_start", i, []), ("qzutil_shutdown", i, []), ("qzutil_started", i, []),
                ("qzutil_config_reset", i, [i]), ("qzutil_config_drive", i, [ctypes.c_char, ctypes.c_char_p, i]),
                ("qzutil_config_current_drive", i, [ctypes.c_char]), ("qzutil_config_dos_version", i, [i, i]),
                ("qzutil_config_sharing", i, [i]), ("qzutil_config_memory_budget", i, [u32]),
                ("qzutil_config_dialog_answers", i, [ctypes.c_char_p]),
                ("qzutil_string_new", u32, [ctypes.c_char_p, sz]), ("qzutil_string_length", i32, [u32]),
                ("qzutil_string_read", i32, [u32, p, sz]), ("qzutil_string_assign", i, [u32, ctypes.c_char_p, sz]),
                ("qzutil_string_free", i, [u32]), ("qzutil_string_count", i32, []),
                ("qzutil_string_array_new", u32, [u32]), ("qzutil_string_array_get", u32, [u32, u32]),
                ("qzutil_data_alloc", u32, [u32]), ("qzutil_huge_alloc", u32, [u32]), ("qzutil_huge_free", i, [u32]),
                ("qzutil_view", p, [u32, u32]), ("qzutil_read", i, [u32, p, u32]),
                ("qzutil_write", i, [u32, ctypes.c_char_p, u32]), ("qzutil_fault_count", i32, []),
                ("qzutil_last_fault", i, [ctypes.POINTER(_FaultRecord)]),
                ("qzutil_export_count", i32, []), ("qzutil_export_signature", ctypes.c_char_p, [i32])]:
            f = getattr(c, name)
            f.restype, f.argtypes = result, args

    def _check(self, status):
        if status < 0:
            raise QzutilError(status, self._c.qzutil_error_message(status).decode())
        return status

    def _check_made(self, value):
        if not value:
            self._check(self._c.qzutil_last_error())
            raise QzutilError(-8, "the library gave nothing")
        return value

    def start(self):
        self._check(self._c.qzutil_start())

    def shutdown(self):
        """Runs the exit procedure and ends the instance; every String,
        record and address of it is void afterwards."""
        self._check(self._c.qzutil_shutdown())
        self._generation += 1

    @property
    def started(self):
        return bool(self._c.qzutil_started())

    def configure(self, drives=None, read_only=(), current_drive=None, dos_version=None, sharing=None,
                  memory_budget=None, dialog_answers=None, from_environment=False):
        """Sets up the instance before it starts: afresh from the built-in
        defaults (or the environment's settings), then the settings given.
        `drives` maps letters to host directories; `read_only` names the
        letters mapped read-only."""
        self._check(self._c.qzutil_config_reset(1 if from_environment else 0))
        for letter, directory in (drives or {}).items():
            path = None if directory is None else os.fsencode(directory)
            self._check(self._c.qzutil_config_drive(letter.encode(), path, 1 if letter in read_only else 0))
        if current_drive is None and drives and "C" in drives:
            current_drive = "C"
        if current_drive is not None:
            self._check(self._c.qzutil_config_current_drive(current_drive.encode()))
        if dos_version is not None:
            self._check(self._c.qzutil_config_dos_version(*dos_version))
        if sharing is not None:
            self._check(self._c.qzutil_config_sharing(1 if sharing else 0))
        if memory_budget is not None:
            self._check(self._c.qzutil_config_memory_budget(memory_budget))
        if dialog_answers is not None:
            self._check(self._c.qzutil_config_dialog_answers(dialog_answers.encode()))

    # --- Strings, arrays and caller memory ---
    def string(self, text=b""):
        data = _text_bytes(text)
        return String(self, self._check_made(self._c.qzutil_string_new(data, len(data))))

    def _read_string(self, handle):
        length = self._check(self._c.qzutil_string_length(handle))
        buffer = ctypes.create_string_buffer(max(length, 1))
        self._check(self._c.qzutil_string_read(handle, buffer, length))
        return buffer.raw[:length]

    def string_count(self):
        return self._check(self._c.qzutil_string_count())

    def string_array(self, texts):
        """A String array of `texts` (or of that many empty Strings, for an int)."""
        texts = [b""] * texts if isinstance(texts, int) else list(texts)
        array = StringArray(self, self._check_made(self._c.qzutil_string_array_new(len(texts))), len(texts))
        for i, text in enumerate(texts):
            if text:
                array[i] = text
        return array

    def record(self, size, slots=None):
        """`size` zero-filled bytes in the caller's data segment, with
        16-bit `slots` {offset: value} set."""
        record = Record(self, self._check_made(self._c.qzutil_data_alloc(size)), size)
        for offset, value in (slots or {}).items():
            record[offset] = value
        return record

    def huge(self, size):
        """A zero-filled huge block (any size); free() gives it back."""
        return Record(self, self._check_made(self._c.qzutil_huge_alloc(size)), size, huge=True)

    def read(self, address, length):
        buffer = ctypes.create_string_buffer(max(length, 1))
        self._check(self._c.qzutil_read(address, buffer, length))
        return buffer.raw[:length]

    def write(self, address, data):
        self._check(self._c.qzutil_write(address, data, len(data)))

    def fault_count(self):
        return self._check(self._c.qzutil_fault_count())

    def last_fault(self):
        record = _FaultRecord()
        if self._check(self._c.qzutil_last_fault(ctypes.byref(record))) == 0:
            return None
        return Fault(record.export_name.decode(errors="replace"), record.address, record.length,
                     record.message.decode(errors="replace"))

    # --- the exports ---
    def _declare_exports(self):
        self.exports = []
        for index in range(self._c.qzutil_export_count()):
            name, result, *kinds = self._c.qzutil_export_signature(index).decode().split()
            function = getattr(self._c, name)
            function.restype = self._c_types[result]
            function.argtypes = [self._c_types[k] for k in kinds]
            setattr(self, name, self._export(name, function, result, kinds))
            self.exports.append(name)

    def _export(self, name, function, result, kinds):
        def call(*args):
            if len(args) != len(kinds):
                raise TypeError(f"{name} takes {len(kinds)} arguments ({len(args)} given)")
            made = []
            try:
                values = [self._argument(kind, arg, made) for kind, arg in zip(kinds, args)]
                value = function(*values)
            finally:
                for string in made:
                    string.free()
            if result == "STR":
                text = self._read_string(value) if value else b""
                if value:
                    self._c.qzutil_string_free(value)
                return text
            return value
        call.__name__ = call.__qualname__ = name
        call.__doc__ = f"{name}({', '.join(kinds)}) -> {result}"
        _describe(call, name, kinds, result)
        return call

    _ranges = {"I16": (-0x8000, 0xFFFF, 16), "I32": (-0x80000000, 0xFFFFFFFF, 32)}

    def _argument(self, kind, arg, made):
        if kind in self._ranges:
            low, high, bits = self._ranges[kind]
            value = int(arg)
            if not low <= value <= high:
                raise ValueError(f"{value} does not fit a {bits}-bit argument")
            return value - (1 << bits) if value >= 1 << (bits - 1) else value
        if kind == "BSTR":
            return None if arg is None else _text_bytes(arg)
        if kind == "HSTR":
            if isinstance(arg, String):
                return arg.handle
            if isinstance(arg, (str, bytes, bytearray)):
                string = self.string(arg)
                made.append(string)
                return string.handle
            return int(arg)
        if kind in ("REF", "FARV"):
            return arg.address if hasattr(arg, "address") else int(arg)
        if kind == "AREA":
            return arg.offset if isinstance(arg, Record) else int(arg)
        return int(arg)


_default = None


def load(path=None):
    """The library (loaded once per process; the instance is one per process)."""
    global _default
    if _default is None:
        _default = Library(path)
    return _default
