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

Every argument is checked before it reaches the C ABI: a wrong type is a
TypeError and a wrong value a ValueError, each naming the argument. An
Integer or Long takes an int (a bool is one; 3.9 and '7' are not) that fits
it, signed or unsigned. A text passed NUL-terminated (a ByVal String, a
drive's folder, the dialog answers) holds no NUL before its end. A String,
Record or StringArray belongs to the instance it was made in: once that
instance has shut down, using it raises StaleError.

Texts are Windows ANSI (code page 1252) both ways: a str argument is encoded
to it, and a String result is bytes; lib.text.NAME(...) calls the same
export and gives a String result as str (qzutil.decode), and String.text is
a String's str.

A drive's folder must exist when it is configured: nothing makes it, and
configure(drives=...) with a folder that is not there raises ValueError
naming it (the C interface refuses it with QZUTIL_E_NO_FOLDER; the qzutil
tool, given such a folder by QZUTIL_DRIVE_<letter>, says that the drive
fails until the folder exists).

Threads: there is one library instance per process, and every call takes
its process-wide lock, so calls from several threads are serialised, never
interleaved, and cannot corrupt it; the library error code (QZECODE) is the
instance's, shared by all threads. A thread that needs its own QZECODE after
a call holds a lock of its own around the two calls.

The library as a context manager shuts the instance down at the end of the
block (the next call starts a new one):

    with qzutil.load() as lib:
        lib.configure(drives={"C": "/tmp/drive"})
        lib.QZFILEEXISTS("C:\\NOTES.TXT")
"""

import codecs
import collections
import ctypes
import functools
import operator
import os
import struct
from collections.abc import Iterable, Mapping

from ._describe import describe as _describe
from . import _records as records  # the named record layouts: records.FileInformation.new(lib)

__all__ = ["load", "decode", "Library", "TextCalls", "String", "StringArray", "Record", "Fault", "QzutilError",
           "StaleError",
           "__version__"]

__version__ = "1.0.3"  # the library's, qzutil_version() (Library.version)

_E_ARGUMENT, _E_ADDRESS, _E_HANDLE, _E_NO_FOLDER = -1, -4, -5, -10
_MAX_STRING = 0xFFFF  # bytes a String holds
_MAX_U32 = 0xFFFFFFFF


class QzutilError(Exception):
    """The C ABI refused a call: `status` is its negative status."""

    def __init__(self, status, message):
        super().__init__(f"{message} (status {status})")
        self.status = status


class StaleError(QzutilError):
    """A String, Record or StringArray of an instance that has ended
    (shutdown): its handle or address may name the next instance's memory,
    so it is not used."""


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


# --- checking arguments: a TypeError or ValueError naming the argument,
# before anything reaches the C ABI (whose ctypes conversions would wrap a
# number or cut a text silently) ---

def _integer(value, where, low, high, takes="an int"):
    """An integer (a bool is one; 3.9 and '7' are not) within low..high."""
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError(f"{where} takes {takes}, not {type(value).__name__}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{where} takes {takes}, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{where}: {number} is out of range ({low} to {high})")
    return number


def _flag(value, where):
    """A yes or no: a bool, or the int 0 or 1."""
    return bool(_integer(value, where, 0, 1, "a bool"))


# Code page 1252 leaves five bytes unassigned; Windows maps them to the
# control characters of the same number, and so do these texts, so that
# every byte comes back as it went.
_UNASSIGNED = frozenset(b"\x81\x8d\x8f\x90\x9d")


def _ansi_unassigned(error):
    if isinstance(error, UnicodeDecodeError):
        byte = error.object[error.start]
        if byte in _UNASSIGNED:
            return chr(byte), error.start + 1
    elif isinstance(error, UnicodeEncodeError):
        code = ord(error.object[error.start])
        if code in _UNASSIGNED:
            return bytes([code]), error.start + 1
    raise error


codecs.register_error("qzutil-ansi", _ansi_unassigned)


def decode(data):
    """A String's bytes as str: Windows ANSI (code page 1252), each of its
    five unassigned bytes as the control character of the same number, so
    that a str argument made of it gives the same bytes back."""
    return bytes(data).decode("cp1252", errors="qzutil-ansi")


def _text_bytes(text, where, limit=None):
    """A text's Windows ANSI bytes: a str (encoded cp1252) or bytes."""
    if isinstance(text, str):
        try:
            data = text.encode("cp1252", errors="qzutil-ansi")
        except UnicodeEncodeError as e:
            raise ValueError(f"{where}: {text[e.start:e.end]!r} has no Windows ANSI code") from None
    elif isinstance(text, (bytes, bytearray, memoryview)):
        data = bytes(text)
    else:
        # bytes(5) would be five zero bytes: a number is no text.
        raise TypeError(f"{where} takes a text (str or bytes), not {type(text).__name__}")
    if limit is not None and len(data) > limit:
        raise ValueError(f"{where}: {len(data)} bytes, more than the {limit} a String holds")
    return data


def _c_text(text, where):
    """A text for a NUL-terminated argument. The C ABI ends it at its first
    NUL, so a NUL with anything but NULs after it would pass a shorter text
    (a shorter file name): refused. Trailing NULs pass, as the zeros the
    export reads past the text anyway."""
    data = _text_bytes(text, where, _MAX_STRING)
    head, _, tail = data.partition(b"\0")
    if tail.strip(b"\0"):
        raise ValueError(f"{where}: a NUL byte inside the text (the C interface would end the text there)")
    return head


def _drive_letter(letter, where):
    if not isinstance(letter, str):
        raise TypeError(f"{where} takes a drive letter (str), not {type(letter).__name__}")
    if len(letter) != 1 or not ("A" <= letter.upper() <= "Z"):
        raise ValueError(f"{where}: {letter!r} is not a drive letter A to Z")
    return letter.upper()


def _folder(path, where):
    """A native folder's bytes; a NUL inside would map a shorter path."""
    try:
        data = os.fsencode(path)
    except TypeError:
        raise TypeError(f"{where} takes a native folder (str, bytes or a path), not {type(path).__name__}") from None
    if b"\0" in data:
        raise ValueError(f"{where}: a NUL byte inside the folder's path")
    return data


class _Kept:
    """Something of one instance: usable only while that instance runs.
    `_word` is the library's count of instances ended, read in place (no
    call): the object is live while it still holds `_generation`."""

    _what = "object"

    def _keep(self, lib):
        self._lib, self._word = lib, lib._word
        self._generation = self._word.value

    def _live(self):
        if self._generation != self._word.value:
            raise StaleError(self._stale_status, f"this {self._what} belongs to a library instance that has "
                             "shut down; make it anew")

    def _is_live(self):
        return self._generation == self._word.value


class String(_Kept):
    """A String variable of the library's host (a host string handle)."""

    _what, _stale_status = "String", _E_HANDLE

    def __init__(self, lib, handle):
        self._keep(lib)
        self._handle = handle

    @property
    def handle(self):
        """The host string handle, for an export's String argument."""
        self._live()
        return self._handle

    @property
    def bytes(self):
        """The String's text as bytes."""
        return self._lib._read_string(self.handle)

    @property
    def text(self):
        """The String's text as str (qzutil.decode)."""
        return decode(self.bytes)

    def __len__(self):
        """The String's length in bytes."""
        return self._lib._check(self._lib._c.qzutil_string_length(self.handle))

    def assign(self, text):
        """Gives the String a copy of `text` (str, encoded cp1252, or bytes)."""
        data = _text_bytes(text, "text", _MAX_STRING)
        self._lib._check(self._lib._c.qzutil_string_assign(self.handle, data, len(data)))

    def free(self):
        """Releases the String; nothing to do once its instance has ended."""
        if self._handle and self._is_live():
            self._lib._check(self._lib._c.qzutil_string_free(self._handle))
        self._handle = 0

    def __enter__(self):
        """The String, freed at the end of the block."""
        return self

    def __exit__(self, *exc):
        """Frees the String."""
        self.free()

    def __repr__(self):
        return f"String({self.bytes!r})" if self._is_live() else "String(<of an instance that has shut down>)"


class Record(_Kept):
    """Caller memory at a far address: a record, an array or a variable,
    read and written by byte offset and width, within its size."""

    _what, _stale_status = "Record", _E_ADDRESS
    _formats = {(1, True): "<b", (1, False): "<B", (2, True): "<h", (2, False): "<H",
                (4, True): "<i", (4, False): "<I", (8, True): "<q", (8, False): "<Q"}

    def __init__(self, lib, address, size, huge=False):
        self._keep(lib)
        self._address, self.size, self._huge = address, size, huge

    @property
    def address(self):
        """The far address of the record's first byte."""
        self._live()
        return self._address

    @property
    def offset(self):
        """The near address (offset in its segment), for a Single result area."""
        return self.address & 0xFFFF

    def _span(self, offset, length):
        offset = _integer(offset, "offset", 0, self.size)
        length = _integer(length, "length", 0, _MAX_U32)
        if length > self.size - offset:
            raise ValueError(f"{length} bytes at offset {offset} run past the record's {self.size}")
        return offset, length

    def at(self, offset):
        """The far address of the byte at `offset` (across a huge block's selectors)."""
        offset, _ = self._span(offset, 0)
        linear = (self.address & 0xFFFF) + offset
        return ((self.address >> 16) + (linear >> 16) * 8) << 16 | (linear & 0xFFFF)

    def read(self, offset=0, length=None):
        """`length` bytes from `offset` (to the record's end by default)."""
        if length is None:
            offset, _ = self._span(offset, 0)
            length = self.size - offset
        offset, length = self._span(offset, length)
        return self._lib.read(self.at(offset), length)

    def write(self, offset, data):
        """Writes `data` (bytes, or a str encoded cp1252) at `offset`."""
        data = _text_bytes(data, "data")
        offset, _ = self._span(offset, len(data))
        self._lib.write(self.at(offset), data)

    @staticmethod
    def _width(width):
        width = _integer(width, "width", 1, 8)
        if width not in (1, 2, 4, 8):
            raise ValueError(f"width: {width} is not 1, 2, 4 or 8")
        return width

    def get(self, offset, width=2, signed=True):
        """The little-endian integer of `width` bytes (1, 2, 4 or 8) at `offset`."""
        width, signed = self._width(width), _flag(signed, "signed")
        return struct.unpack(self._formats[(width, signed)], self.read(offset, width))[0]

    def set(self, offset, value, width=2):
        """Writes `value` as a little-endian integer of `width` bytes at
        `offset` (its signed or unsigned spelling)."""
        width = self._width(width)
        value = _integer(value, "value", -(1 << (8 * width - 1)), (1 << (8 * width)) - 1)
        self.write(offset, struct.pack(self._formats[(width, value < 0)], value))

    def __getitem__(self, offset):
        """The signed 16-bit Integer at `offset`."""
        return self.get(offset)

    def __setitem__(self, offset, value):
        """Writes a 16-bit Integer at `offset`."""
        self.set(offset, value)

    def single(self, offset=0):
        """The Single (4-byte float) at `offset`."""
        return struct.unpack("<f", self.read(offset, 4))[0]

    def double(self, offset=0):
        """The Double (8-byte float) at `offset`."""
        return struct.unpack("<d", self.read(offset, 8))[0]

    def free(self):
        """Gives back a huge block; nothing to do once its instance has ended."""
        if self._huge and self._is_live():
            self._lib._check(self._lib._c.qzutil_huge_free(self._address))
        self._huge = False


class StringArray(_Kept):
    """A String array: consecutive String handles in caller memory."""

    _what, _stale_status = "StringArray", _E_ADDRESS

    def __init__(self, lib, address, count):
        self._keep(lib)
        self._address, self.count = address, count

    @property
    def address(self):
        """The far address of the first element, for an export's array argument."""
        self._live()
        return self._address

    def __len__(self):
        """The number of elements."""
        return self.count

    def string(self, index):
        """The String element `index` holds now."""
        try:
            index = operator.index(index)
        except TypeError:
            raise TypeError(f"index takes an int, not {type(index).__name__}") from None
        if not 0 <= index < self.count:
            raise IndexError(index)
        handle = self._lib._c.qzutil_string_array_get(self.address, index)
        if handle == 0:
            self._lib._check(self._lib._c.qzutil_last_error())
        return String(self._lib, handle)

    def __getitem__(self, index):
        """Element `index`'s text as bytes."""
        return self.string(index).bytes

    def __setitem__(self, index, text):
        """Gives element `index` a copy of `text`."""
        self.string(index).assign(text)

    def texts(self):
        """Every element's text as bytes, in order."""
        return [self[i] for i in range(self.count)]


class TextCalls:
    """The exports of a Library again, each giving a String result as str
    (qzutil.decode) instead of bytes: lib.text.QZTORVELERRORTEXT(258) is
    'File not found'. Other results, and the arguments, are as lib's."""

    def __init__(self, lib):
        self._lib = lib

    def __getattr__(self, name):
        call = getattr(self._lib, name) if name in self._lib.exports else None
        if call is None:
            raise AttributeError(f"no export named {name!r}")

        def text_call(*args):
            value = call(*args)
            return decode(value) if isinstance(value, bytes) else value
        text_call.__name__ = text_call.__qualname__ = name
        text_call.__doc__ = call.__doc__
        if hasattr(call, "__signature__"):
            text_call.__signature__ = call.__signature__
        return text_call

    def __dir__(self):
        return list(self._lib.exports)


class Library:
    """libqzutil.so.1 and its process-wide instance: every export as a
    method of its own name, the configuration, Strings, String arrays and
    caller memory. As a context manager it shuts the instance down at the
    end of the block."""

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
        self._declare_services()
        self._declare_exports()

    # --- the C ABI's services ---
    def _declare_services(self):
        c, u32, i32, i, p, sz = (self._c, ctypes.c_uint32, ctypes.c_int32, ctypes.c_int,
                                 ctypes.c_void_p, ctypes.c_size_t)
        for name, result, args in [
                ("qzutil_last_error", i, []), ("qzutil_error_message", ctypes.c_char_p, [i]),
                ("qzutil_start", i, []), ("qzutil_shutdown", i, []), ("qzutil_started", i, []),
                ("qzutil_generation", u32, []), ("qzutil_generation_word", p, []),
                ("qzutil_version", ctypes.c_char_p, []),
                ("qzutil_dialog_problem", i32, [ctypes.c_char_p, sz]),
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
        self._word = ctypes.c_uint32.from_address(c.qzutil_generation_word())

    def _check(self, status):
        if status < 0:
            raise QzutilError(status, self._c.qzutil_error_message(status).decode())
        return status

    def _check_made(self, value):
        if not value:
            self._check(self._c.qzutil_last_error())
            raise QzutilError(-8, "the library gave nothing")
        return value

    def _generation(self):
        """Which instance is the current one: the number ended so far."""
        return self._word.value

    @property
    def version(self):
        """The loaded library's version, such as '1.0.3' (qzutil.__version__)."""
        return self._c.qzutil_version().decode()

    def dialog_problem(self):
        """What keeps the dialogs from working as asked (the desktop module
        missing or broken, no display, no default printer), as the dialogs
        trace and standard error tell it; '' when nothing does."""
        length = self._check(self._c.qzutil_dialog_problem(None, 0))
        buffer = ctypes.create_string_buffer(length + 1)
        self._check(self._c.qzutil_dialog_problem(buffer, length + 1))
        return buffer.value.decode("utf-8", "replace")

    @property
    def text(self):
        """The exports with String results as str (TextCalls)."""
        return TextCalls(self)

    def __enter__(self):
        """The library; its instance shuts down at the end of the block."""
        return self

    def __exit__(self, *exc):
        """Shuts the instance down (shutdown())."""
        self.shutdown()

    def start(self):
        """Starts the instance now (the first call of an export does too)."""
        self._check(self._c.qzutil_start())

    def shutdown(self):
        """Runs the exit procedure and ends the instance; every String,
        Record and StringArray of it raises StaleError when used afterwards."""
        self._check(self._c.qzutil_shutdown())

    @property
    def started(self):
        """Whether an instance is running."""
        return bool(self._c.qzutil_started())

    def _configured(self, status, where, folder=None):
        """A configuration service's status; a value it refused is a ValueError."""
        if status == _E_ARGUMENT:
            raise ValueError(f"{where}: refused ({self._c.qzutil_error_message(status).decode()})")
        if status == _E_NO_FOLDER:
            raise ValueError(f"{where}: {folder!r} does not exist or is no folder; nothing makes a drive's folder")
        return self._check(status)

    def configure(self, drives=None, read_only=(), current_drive=None, dos_version=None, sharing=None,
                  memory_budget=None, dialog_answers=None, from_environment=False):
        """Sets up the instance before it starts: afresh from the built-in
        defaults (or the environment's settings), then the settings given.
        `drives` maps letters to native directories (None unmaps one), each
        of which must exist (nothing makes it: ValueError names one that
        does not, before anything changes);
        `read_only` names the letters mapped read-only. Every argument is
        checked before anything changes: a TypeError or ValueError names the
        one at fault."""
        from_environment = _flag(from_environment, "from_environment")
        folders = {}
        if drives is not None:
            if not isinstance(drives, Mapping):
                raise TypeError(f"drives takes a mapping of drive letters to folders, not {type(drives).__name__}")
            for letter, folder in drives.items():
                key = _drive_letter(letter, "drives")
                if key in folders:
                    raise ValueError(f"drives: {key} is given twice")
                folders[key] = None if folder is None else _folder(folder, f"drives[{letter!r}]")
        if not isinstance(read_only, Iterable) or isinstance(read_only, (bytes, bytearray)):
            raise TypeError(f"read_only takes drive letters, not {type(read_only).__name__}")
        protected = {_drive_letter(letter, "read_only") for letter in read_only}
        for letter in sorted(protected):
            if not folders.get(letter):
                raise ValueError(f"read_only: {letter} is not among the drives mapped")
        if current_drive is None and folders.get("C"):
            current_drive = "C"
        if current_drive is not None:
            current_drive = _drive_letter(current_drive, "current_drive")
            if not from_environment and not folders.get(current_drive):
                raise ValueError(f"current_drive: {current_drive} is not among the drives mapped")
        if dos_version is not None:
            if not isinstance(dos_version, (tuple, list)) or len(dos_version) != 2:
                raise TypeError("dos_version takes (major, minor), such as (6, 22)")
            dos_version = (_integer(dos_version[0], "dos_version major", 2, 255),
                           _integer(dos_version[1], "dos_version minor", 0, 255))
        if sharing is not None:
            sharing = _flag(sharing, "sharing")
        if memory_budget is not None:
            memory_budget = _integer(memory_budget, "memory_budget", 0x10000, _MAX_U32)
        answers = None
        if dialog_answers is not None:
            answers = _text_bytes(dialog_answers, "dialog_answers")
            if b"\0" in answers:
                raise ValueError("dialog_answers: a NUL byte inside the answers")
            # Tried on the configuration as it is (which the reset below
            # replaces): answers that cannot be read change nothing.
            self._configured(self._c.qzutil_config_dialog_answers(answers), "dialog_answers")

        self._check(self._c.qzutil_config_reset(1 if from_environment else 0))
        for letter, folder in folders.items():
            self._configured(self._c.qzutil_config_drive(letter.encode(), folder, 1 if letter in protected else 0),
                             f"drives[{letter!r}]", folder and os.fsdecode(folder))
        if current_drive is not None:
            self._configured(self._c.qzutil_config_current_drive(current_drive.encode()), "current_drive")
        if dos_version is not None:
            self._configured(self._c.qzutil_config_dos_version(*dos_version), "dos_version")
        if sharing is not None:
            self._configured(self._c.qzutil_config_sharing(1 if sharing else 0), "sharing")
        if memory_budget is not None:
            self._configured(self._c.qzutil_config_memory_budget(memory_budget), "memory_budget")
        if answers is not None:
            self._configured(self._c.qzutil_config_dialog_answers(answers), "dialog_answers")

    # --- Strings, arrays and caller memory ---
    def string(self, text=b""):
        """A new String variable holding `text` (str, encoded cp1252, or bytes)."""
        data = _text_bytes(text, "text", _MAX_STRING)
        return String(self, self._check_made(self._c.qzutil_string_new(data, len(data))))

    def _read_string(self, handle):
        length = self._check(self._c.qzutil_string_length(handle))
        buffer = ctypes.create_string_buffer(max(length, 1))
        self._check(self._c.qzutil_string_read(handle, buffer, length))
        return buffer.raw[:length]

    def string_count(self):
        """The host Strings alive in the instance."""
        return self._check(self._c.qzutil_string_count())

    def string_array(self, texts):
        """A String array of `texts` (or of that many empty Strings, for an int)."""
        if isinstance(texts, (str, bytes, bytearray)):
            raise TypeError(f"texts takes a list of texts or a count, not {type(texts).__name__}")
        if isinstance(texts, Iterable):
            data = [_text_bytes(text, f"texts[{i}]", _MAX_STRING) for i, text in enumerate(texts)]
            if not data:
                raise ValueError("texts: a String array holds at least one String")
        else:
            data = [b""] * _integer(texts, "texts", 1, 0x3FFFFFFF, "a list of texts or a count")
        array = StringArray(self, self._check_made(self._c.qzutil_string_array_new(len(data))), len(data))
        for i, text in enumerate(data):
            if text:
                array[i] = text
        return array

    def record(self, size, slots=None):
        """`size` zero-filled bytes in the caller's data segment, with
        16-bit `slots` {offset: value} set."""
        size = _integer(size, "size", 1, 0xFFFF)
        if slots is not None and not isinstance(slots, Mapping):
            raise TypeError(f"slots takes a mapping of offsets to values, not {type(slots).__name__}")
        for offset, value in (slots or {}).items():
            _integer(offset, "slots offset", 0, size - 2)
            _integer(value, f"slots[{offset}]", -0x8000, 0xFFFF)
        record = Record(self, self._check_made(self._c.qzutil_data_alloc(size)), size)
        for offset, value in (slots or {}).items():
            record[offset] = value
        return record

    def huge(self, size):
        """A zero-filled huge block (any size); free() gives it back."""
        size = _integer(size, "size", 1, _MAX_U32)
        return Record(self, self._check_made(self._c.qzutil_huge_alloc(size)), size, huge=True)

    def read(self, address, length):
        """`length` bytes of caller memory at a far address."""
        address = _integer(address, "address", 0, _MAX_U32)
        length = _integer(length, "length", 0, _MAX_U32)
        if length and not self._c.qzutil_view(address, length):
            self._check(self._c.qzutil_last_error())  # no such memory: refused before a buffer is made
        buffer = ctypes.create_string_buffer(max(length, 1))
        self._check(self._c.qzutil_read(address, buffer, length))
        return buffer.raw[:length]

    def write(self, address, data):
        """Writes `data` into caller memory at a far address."""
        address = _integer(address, "address", 0, _MAX_U32)
        data = _text_bytes(data, "data")
        _integer(len(data), "data's length", 0, _MAX_U32)
        self._check(self._c.qzutil_write(address, data, len(data)))

    def fault_count(self):
        """The faults recorded since the instance started."""
        return self._check(self._c.qzutil_fault_count())

    def last_fault(self):
        """The latest Fault, or None when there is none."""
        record = _FaultRecord()
        if self._check(self._c.qzutil_last_fault(ctypes.byref(record))) == 0:
            return None
        return Fault(record.export_name.decode(errors="replace"), record.address, record.length,
                     record.message.decode(errors="replace"))

    # --- the exports ---
    def _declare_exports(self):
        self.exports = []
        # String result buffers, one per call in progress (a deque: a list
        # would free and allocate its storage each time it runs empty).
        self._buffers = collections.deque()
        for index in range(self._c.qzutil_export_count()):
            name, result, *kinds = self._c.qzutil_export_signature(index).decode().split()
            function = getattr(self._c, name)  # as declared, for callers of lib._c
            function.restype = self._c_types[result]
            function.argtypes = [self._c_types[k] for k in kinds]
            setattr(self, name, self._export(name, result, kinds))
            self.exports.append(name)

    def _export(self, name, result, kinds):
        """The export's caller, compiled once from code made for its kinds:
        each argument's check and conversion inline, the common types first
        (an int in range, a String, a Record, bytes or an ASCII str), every
        other value through the general rules below, which raise the errors.
        The checked values reach the C function through a function object
        with only its result type: ctypes passes an int as a C int and bytes
        or None as a char pointer, which is what every kind takes (16- and
        32-bit numbers made signed, handles and addresses as their 32 bits),
        so the declared argtypes would only convert them again."""
        if not name.isidentifier():
            raise QzutilError(-8, f"{name!r} is no export name")
        bare = self._c[name]  # a function object of its own, without argtypes
        bare.restype = self._c_types[result]
        space = {"_f": bare, "_M": _MISSING, "String": String, "Record": Record, "StringArray": StringArray,
                 "_signed": _signed, "_byval_text": _byval_text, "_address": _address,
                 "_near_address": _near_address, "_number": _number, "_string_argument": self._string_argument,
                 "_new": self._c.qzutil_string_new, "_check_made": self._check_made,
                 "_free": self._c["qzutil_string_free"], "_check": self._check,
                 "_arity": _arity_error(name, len(kinds)),
                 "_where": tuple(f"{name} argument {n}" for n in range(1, len(kinds) + 1))}
        if result == "STR":
            read = self._c["qzutil_string_read"]
            read.restype = ctypes.c_int32
            space.update(_read=read, _size=ctypes.c_size_t(_RESULT_BUFFER), _take_string=self._take_string,
                         _buffers_pop=self._buffers.pop, _buffers_append=self._buffers.append,
                         _new_buffer=_new_result_buffer)
        exec(_caller_code(result, tuple(kinds)), space)
        call = space["call"]
        code = call.__code__
        call.__code__ = code.replace(co_name=name, **({"co_qualname": name} if hasattr(code, "co_qualname") else {}))
        call.__name__ = call.__qualname__ = name
        call.__doc__ = f"{name}({', '.join(kinds)}) -> {result}"
        _describe(call, name, kinds, result)
        return call

    def _string_argument(self, arg, where):
        """A String argument as (handle, the handle of a String made for the
        call or 0): a String, a text (a String for the length of the call)
        or a handle."""
        if isinstance(arg, String):
            return arg.handle, 0
        if isinstance(arg, (str, bytes, bytearray, memoryview)):
            data = _text_bytes(arg, where, _MAX_STRING)
            handle = self._check_made(self._c.qzutil_string_new(data, len(data)))
            return handle, handle
        return _integer(arg, where, 0, _MAX_U32, "a String, a text or a String handle"), 0

    def _take_string(self, handle):
        """A String result's bytes, the String released."""
        text = self._read_string(handle)
        self._c.qzutil_string_free(handle)
        return text


# --- the export callers: the general rules (what the inline checks of
# _caller_source do not take goes here, and each raises the error naming the
# argument), and the code of a caller ---

_MISSING = object()  # an argument not given
_RESULT_BUFFER = 0x10000  # bytes of a String result buffer: any String fits


def _new_result_buffer():
    return ctypes.create_string_buffer(_RESULT_BUFFER)


def _arity_error(name, count):
    def refuse(given):
        raise TypeError(f"{name} takes {count} arguments ({given} given)")
    return refuse


def _signed(value, where, bits):
    """An Integer (16 bits) or a Long (32) in its signed or unsigned
    spelling, as the signed number."""
    number = _integer(value, where, -(1 << (bits - 1)), (1 << bits) - 1)
    return number - (1 << bits) if number >= 1 << (bits - 1) else number


def _byval_text(value, where):
    return None if value is None else _c_text(value, where)


def _address(value, where):
    if isinstance(value, (Record, StringArray)):
        return value.address
    return _integer(value, where, 0, _MAX_U32, "a Record, a StringArray or a far address")


def _near_address(value, where):
    if isinstance(value, Record):
        return value.offset
    return _integer(value, where, 0, 0xFFFF, "a Record or a near address")


def _number(value, where):
    return _integer(value, where, 0, _MAX_U32)


def _live_check(a, indent):
    """The lines that refuse a String, Record or StringArray `a` of an
    instance that has ended: one compare while it runs."""
    return (f"{indent}if {a}._generation != {a}._word.value:\n"
            f"{indent}    {a}._live()\n")


def _argument_source(kind, a, where, texts):
    """The lines that check argument `a` of `kind` and leave its C value in
    it. For a String by reference, `texts` is what a text or any other value
    that is no String or handle gets: the lines that make a String for the
    call (in `t<n>`) or the call of the general caller."""
    def integer(low, high, general):
        return (f"    if type({a}) is not int or not {low} <= {a} <= {high}:\n"
                f"        {a} = {general}\n")
    if kind in ("I16", "I32"):
        bits = 16 if kind == "I16" else 32
        return integer(-(1 << (bits - 1)), (1 << (bits - 1)) - 1, f"_signed({a}, {where}, {bits})")
    if kind == "BSTR":
        return (f"    if type({a}) is str and {a}.isascii() and len({a}) <= {_MAX_STRING} and '\\0' not in {a}:\n"
                f"        {a} = {a}.encode()\n"
                f"    elif type({a}) is not bytes or len({a}) > {_MAX_STRING} or b'\\0' in {a}:\n"
                f"        {a} = _byval_text({a}, {where})\n")
    if kind == "HSTR":
        return (f"    if type({a}) is String:\n" + _live_check(a, " " * 8) +
                f"        {a} = {a}._handle\n" + texts)
    if kind in ("REF", "FARV"):
        return (f"    if type({a}) is not int or not 0 <= {a} <= {_MAX_U32}:\n"
                f"        if type({a}) is Record or type({a}) is StringArray:\n" + _live_check(a, " " * 12) +
                f"            {a} = {a}._address\n"
                f"        else:\n"
                f"            {a} = _address({a}, {where})\n")
    if kind == "AREA":
        return (f"    if type({a}) is not int or not 0 <= {a} <= 65535:\n"
                f"        if type({a}) is Record:\n" + _live_check(a, " " * 12) +
                f"            {a} = {a}._address & 65535\n"
                f"        else:\n"
                f"            {a} = _near_address({a}, {where})\n")
    if kind == "CTL":
        return integer(0, _MAX_U32, f"_number({a}, {where})")
    raise QzutilError(-8, f"an export argument of kind {kind!r}, which this binding does not know")


def _string_made(a, where):
    """A text or any other value for String argument `a`: a String made for
    the call (its handle also in t<n>, to release), or a handle."""
    t = "t" + a[1:]
    made = (f"        {a} = {t} = _new({a}, len({a}))\n"
            f"        if not {t}:\n"
            f"            _check_made(0)\n")
    return (f"    elif type({a}) is bytes and len({a}) <= {_MAX_STRING}:\n" + made +
            f"    elif type({a}) is str and {a}.isascii() and len({a}) <= {_MAX_STRING}:\n"
            f"        {a} = {a}.encode()\n" + made +
            f"    elif type({a}) is not int or not 0 <= {a} <= {_MAX_U32}:\n"
            f"        {a}, {t} = _string_argument({a}, {where})\n")


_STRING_RESULT = """\
    if not value:
        return b""
    try:
        buffer = _buffers_pop()
    except IndexError:
        buffer = _new_buffer()
    length = _read(value, buffer, _size)
    if 0 <= length <= {size}:
        text = buffer[:length]
        _buffers_append(buffer)
        _free(value)
        return text
    _buffers_append(buffer)
    return _take_string(value)
"""


@functools.lru_cache(maxsize=None)
def _caller_code(result, kinds):
    """The compiled code that defines the caller of an export of this
    result and kinds (each export runs it in a namespace of its own)."""
    return compile(_caller_source(result, kinds), f"<qzutil export {' '.join(kinds)} -> {result}>", "exec")


def _caller_source(result, kinds):
    """The code of the caller (a function named `call`) of an export of
    this result and kinds. Where a String is passed by reference, `call`
    takes Strings and handles, and hands anything else (a text, for which it
    makes a String, or a value to refuse) to `general`, which releases the
    Strings it made whatever happens."""
    args = [f"a{n}" for n in range(1, len(kinds) + 1)]
    wheres = [f"_where[{n}]" for n in range(len(kinds))]
    ending = _STRING_RESULT.format(size=_RESULT_BUFFER) if result == "STR" else "    return value\n"
    call = f"    value = _f({', '.join(args)})\n"
    if args:
        head = [f"def call({', '.join(a + '=_M' for a in args)}, /, *extra):\n",
                f"    if {args[-1]} is _M or extra:\n",
                f"        _arity(sum(a is not _M for a in ({', '.join(args)},)) + len(extra))\n"]
    else:
        head = ["def call(*extra):\n", "    if extra:\n", "        _arity(len(extra))\n"]
    if "HSTR" not in kinds:
        checks = [_argument_source(kind, a, where, "") for kind, a, where in zip(kinds, args, wheres)]
        return "".join(head + checks + [call, ending])

    general_call = (f"    elif type({{a}}) is not int or not 0 <= {{a}} <= {_MAX_U32}:\n"
                    f"        return general({', '.join(args)})\n")
    fast = [_argument_source(kind, a, where, general_call.format(a=a)) for kind, a, where in zip(kinds, args, wheres)]
    temporaries = [f"t{n}" for n, kind in enumerate(kinds, 1) if kind == "HSTR"]
    checks = [_argument_source(kind, a, where, _string_made(a, where)) for kind, a, where in zip(kinds, args, wheres)]
    general = [f"def general({', '.join(args)}):\n", f"    {' = '.join(temporaries)} = 0\n", "    try:\n"]
    general += ["    " + line for line in "".join(checks + [call]).splitlines(keepends=True)]
    general.append("    finally:\n")
    for t in temporaries:
        general += [f"        if {t}:\n",
                    f"            {t} = _free({t})\n",
                    f"            if {t} < 0:\n",
                    f"                _check({t})\n"]
    return "".join(head + fast + [call, ending, "\n\n"] + general + [ending])


_default = None


def load(path=None):
    """The library (loaded once per process; the instance is one per process)."""
    global _default
    if _default is None:
        _default = Library(path)
    return _default
