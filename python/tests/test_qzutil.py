import enum
import os
import struct
import threading

import pytest

import qzutil


def test_integer_and_long_arguments_and_results(lib):
    assert lib.QZECODESET(-5) == -5
    assert lib.QZECODE() == -5
    assert lib.QZPARTLONGLOW(0x12345678) == 0x5678
    assert lib.QZXPIXELSTOTWIPS(10) == 150
    assert lib.QZECODESET(0xFFFF) == -1, "an unsigned 16-bit value is the same word"
    with pytest.raises(ValueError):
        lib.QZECODESET(70000)
    with pytest.raises(TypeError):
        lib.QZECODESET()


def test_string_results_are_bytes_and_failures_stay_results(lib):
    assert lib.QZTORVELERRORTEXT(258) == b"File not found"
    assert lib.QZTORVELERRORTEXT(-1) == b"Unrecognized error number"
    assert lib.QZFILEDATE("C:\\NONE.TXT") == b"", "a failure is the empty String, not an exception"
    assert lib.QZECODE() == 0x0100 + 2
    assert lib.string_count() == 0, "every result was released"


def test_byval_strings(lib, drive):
    with open(os.path.join(drive, "NOTES.TXT"), "wb") as f:
        f.write(b"x")
    assert lib.QZFILEEXISTS("C:\\NOTES.TXT") == -1
    assert lib.QZFILEEXISTS(b"C:\\notes.txt") == -1
    assert lib.QZFILEEXISTS(None) == 0
    assert lib.QZFILESIZE("C:\\NOTES.TXT") == 1
    with pytest.raises(TypeError):
        lib.QZFILEEXISTS(5)  # a number is no text (bytes(5) would be five zero bytes)


def test_strings_by_reference(lib):
    word = lib.string("Hello world")
    lib.QZUPPERCASE(word)
    assert word.bytes == b"HELLO WORLD", "changed in place"
    assert lib.QZFWDINSTRS(1, word, "WORLD") == 7, "a str is a String for the length of the call"
    assert lib.QZFWDINSTRNS(1, "Hello World", b"world") == 7
    word.assign("é")
    assert word.bytes == b"\xe9" and len(word) == 1
    word.free()
    assert lib.string_count() == 0
    with pytest.raises(ValueError, match="text: 65536 bytes"):
        lib.string("x" * 0x10000)


def test_records_far_values_and_result_areas(lib):
    record = lib.record(190, {0x90: 5})
    assert record[0x90] == 5
    record.set(0xba, 0x12345, width=4)
    assert record.get(0xba, width=4) == 0x12345
    assert record.get(0xba, width=2, signed=False) == 0x2345

    lib.QZPOKEWORDVB(-2, record.at(4))
    assert lib.QZPEEKWORDVB(record.at(4)) == -2
    assert record.get(4, signed=False) == 0xFFFE

    single = lib.record(4)
    single.write(0, struct.pack("<f", 3.14159274))
    image = lib.MKS(single)
    assert image == struct.pack("<f", 3.14159274)
    area = lib.record(4)
    assert lib.CVS(image, area) == area.offset
    assert area.single() == pytest.approx(3.14159274)


def test_controls_and_bad_addresses(lib):
    assert lib.QZCTRLHWND(0x12345678) == 0, "a control the host does not know"
    assert lib.fault_count() == 0
    assert lib.QZHUGESTRINGINFO(0x7FF80000) == -1, "no such selector: the failure result"
    fault = lib.last_fault()
    assert fault.export_name == "QZHUGESTRINGINFO"
    assert lib.fault_count() == 1
    with pytest.raises(qzutil.QzutilError):
        lib.read(0x7FF80000, 4)


def test_string_arrays(lib):
    names = lib.string_array(["pear", "apple", "fig"])
    rec = lib.record(190)
    assert names[1] == b"apple"
    names[2] = "kiwi"
    assert names.texts() == [b"pear", b"apple", b"kiwi"]
    assert rec.address and len(names) == 3


def test_configuration_is_refused_once_started(lib, drive):
    assert lib.QZUTILVERSION() == 103
    with pytest.raises(qzutil.QzutilError) as refused:
        lib.configure(drives={"C": drive})
    assert refused.value.status == -2
    lib.shutdown()
    with pytest.raises(ValueError, match="dos_version major"):
        lib.configure(dos_version=(1, 0))
    lib.configure(drives={"C": drive}, dialog_answers="ok color=&HFF")
    assert lib.QZCHOOSECOLOR(0, 0, lib.record(32), 0) == 0xFF


def test_threads_share_one_instance_safely(lib):
    failures = []

    def work():
        for _ in range(200):
            if lib.QZTORVELERRORTEXT(258) != b"File not found":
                failures.append(1)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures and lib.string_count() == 0


def test_string_results_of_threads_calling_at_once_stay_their_own(lib):
    failures = []

    def work(thread):
        for n in range(300):
            value = thread * 1_000_000 + n
            if lib.MKL(value) != struct.pack("<i", value) or lib.QZLRTRIMM(f"  {value}  ") != str(value).encode():
                failures.append(value)

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures and lib.string_count() == 0


class Code(enum.IntEnum):
    FIVE = 5


class Text(str):
    pass


def search_by_handle(lib):
    with lib.string("Hello") as text:
        return lib.QZFWDINSTRS(1, text.handle, "l")


# Each kind of argument in the spellings it takes besides the plainest one.
SPELLINGS = [
    ("an IntEnum as an Integer", lambda lib: lib.QZECODESET(Code.FIVE), 5),
    ("an unsigned Long", lambda lib: lib.QZPARTLONGLOW(0xFFFF1234), 0x1234),
    ("a str subclass as a ByVal text", lambda lib: lib.CVI(Text("AB")), 0x4241),
    ("a bytearray as a ByVal text", lambda lib: lib.CVI(bytearray(b"AB")), 0x4241),
    ("a memoryview as a ByVal text", lambda lib: lib.CVI(memoryview(b"AB")), 0x4241),
    ("a Windows ANSI letter in a ByVal text", lambda lib: lib.CVI("é"), 0xE9),
    ("bytes as a String", lambda lib: lib.QZFWDINSTRS(1, b"Hello world", b"world"), 7),
    ("a str subclass as a String", lambda lib: lib.QZFWDINSTRS(1, Text("Hello world"), "world"), 7),
    ("a bytearray as a String", lambda lib: lib.QZFWDINSTRS(1, bytearray(b"xxab"), "ab"), 3),
    ("a memoryview as a String", lambda lib: lib.QZFWDINSTRS(1, memoryview(b"xxab"), b"ab"), 3),
    ("Windows ANSI letters in a String", lambda lib: lib.QZFWDINSTRS(1, "café crème", "è"), 8),
    ("NUL bytes in a String", lambda lib: lib.QZFWDINSTRS(1, b"a\0b\0c", b"\0c"), 4),
    ("a String handle", search_by_handle, 3),
    ("a text for a String, with a String result", lambda lib: lib.QZLRTRIMM("  x y  "), b"x y"),
]


@pytest.mark.parametrize("call, result", [s[1:] for s in SPELLINGS], ids=[s[0] for s in SPELLINGS])
def test_every_spelling_of_an_argument_makes_the_same_call(lib, call, result):
    assert call(lib) == result
    assert lib.string_count() == 0, "the Strings made for texts were released"
    assert lib.fault_count() == 0


def test_a_program_writes_reads_sorts_and_explains(lib, drive):
    # Write lines to a file on the mapped drive.
    lines = [f"line {n:03}" for n in range(50, 0, -1)]
    handle = lib.QZOPENWRITE(0, 0, "C:\\LINES.TXT")
    assert handle >= 5 and lib.QZECODE() == 0
    for line in lines:
        lib.QZWRITEFILESTRING(handle, line)
    assert lib.QZCLOSEFILEM(handle) == 0
    with open(os.path.join(drive, "LINES.TXT"), "rb") as f:
        assert f.read() == b"".join(line.encode() + b"\r\n" for line in lines)

    # Read them back into a huge string array.
    assert lib.QZFILELINECOUNT("C:\\LINES.TXT") == len(lines)
    rec = lib.record(190)
    rec[0xaa], rec[0x92] = 3, len(lines)
    rec.set(0xba, 0x10000, width=4)
    assert lib.QZHUGESTRINGDIMBEST(rec) == 0
    handle = lib.QZOPENREAD(0, "C:\\LINES.TXT")
    status = lib.record(2)
    for n in range(len(lines)):
        text = lib.QZREADFILESTRING(handle, status)
        rec[0x90] = n
        assert lib.QZHUGESTRINGSTORE(text, rec) == 0
    assert lib.QZREADFILESTRING(handle, status) == b"" and status[0] == -1
    assert lib.QZECODE() == 10
    assert lib.QZCLOSEFILEM(handle) == 0

    # Sort it, and read it back in order.
    for offset, value in {0x90: 0, 0x54: 32767, 0x92: 0, 0xb0: 0, 0x24: 0, 0x96: 0, 0x94: 0}.items():
        rec[offset] = value
    rec.set(0xba, 0, width=4)
    assert lib.QZHUGESTRINGSORT(rec) == 0
    fetched = []
    for n in range(len(lines)):
        rec[0x90] = n
        fetched.append(lib.QZHUGESTRINGFETCH(rec).decode())
    assert fetched == sorted(lines)

    # A failure explained.
    assert lib.QZOPENREAD(0, "C:\\NOWHERE\\X.TXT") == -1
    assert lib.QZTORVELERRORTEXT(lib.QZECODE()) == b"Path not found"
    assert lib.string_count() == 0


@pytest.mark.parametrize("offset", [0xFFFF, 0x10000, 0x10001, 0x1FFFF, 0x20000, 0x2ABCD, 0x2FFFF])
def test_a_huge_blocks_byte_past_the_first_segment_is_the_one_the_c_interface_sees(lib, offset):
    import ctypes

    block = lib.huge(0x30000)
    view = lib._c.qzutil_view(block.address, block.size)
    assert view
    block.write(offset, b"\x5a\xa5"[: min(2, block.size - offset)])
    assert ctypes.string_at(view + offset, 1) == b"\x5a"
    assert ctypes.string_at(view + offset - 1, 1) == b"\x00", "the byte before it untouched"
    ctypes.memmove(view + offset, b"\x3c", 1)
    assert block.read(offset, 1) == b"\x3c"
    assert block.read(offset - 1, 2)[0:1] == b"\x00"
