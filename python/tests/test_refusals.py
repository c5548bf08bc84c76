"""What the binding refuses, and how: a wrong type is a TypeError and a
wrong value a ValueError, each naming the argument, before anything reaches
the C ABI; a NUL that would cut a text short is refused; an object of an
instance that has shut down raises StaleError."""
import ctypes
import os
import struct

import pytest

import qzutil


@pytest.fixture
def kept(lib, drive):
    """A drive C: holding KEEP.TXT, to show that a refused call changed nothing."""
    with open(os.path.join(drive, "KEEP.TXT"), "wb") as f:
        f.write(b"kept")
    return lib


def assert_configuration_kept(lib):
    assert not lib.started
    assert lib.QZFILEEXISTS("C:\\KEEP.TXT") == -1, "drive C: is still the one configured"


# --- exports: (call, exception, words of the message) ---
EXPORT_CASES = [
    (lambda lib: lib.QZECODESET(3.9), TypeError, "QZECODESET argument 1 takes an int, not float"),
    (lambda lib: lib.QZECODESET("7"), TypeError, "QZECODESET argument 1 takes an int, not str"),
    (lambda lib: lib.QZECODESET(None), TypeError, "QZECODESET argument 1"),
    (lambda lib: lib.QZECODESET(70000), ValueError, "QZECODESET argument 1: 70000 is out of range"),
    (lambda lib: lib.QZECODESET(-32769), ValueError, "QZECODESET argument 1: -32769"),
    (lambda lib: lib.QZPARTLONGLOW(1 << 32), ValueError, "QZPARTLONGLOW argument 1"),
    (lambda lib: lib.QZPARTLONGLOW(-(1 << 31) - 1), ValueError, "QZPARTLONGLOW argument 1"),
    (lambda lib: lib.QZPARTLONGLOW(2.0), TypeError, "QZPARTLONGLOW argument 1"),
    (lambda lib: lib.QZFILEEXISTS(5), TypeError, "QZFILEEXISTS argument 1 takes a text"),
    (lambda lib: lib.QZFILEEXISTS(["C:\\"]), TypeError, "QZFILEEXISTS argument 1"),
    (lambda lib: lib.QZFILEEXISTS("C:\\\u4e2d"), ValueError, "QZFILEEXISTS argument 1"),
    (lambda lib: lib.QZFILEEXISTS("x" * 0x10000), ValueError, "QZFILEEXISTS argument 1: 65536 bytes"),
    (lambda lib: lib.QZUPPERCASE(3.5), TypeError, "QZUPPERCASE argument 1 takes a String"),
    (lambda lib: lib.QZUPPERCASE(-1), ValueError, "QZUPPERCASE argument 1"),
    (lambda lib: lib.QZHUGESTRINGINFO("x"), TypeError, "QZHUGESTRINGINFO argument 1 takes a Record"),
    (lambda lib: lib.QZHUGESTRINGINFO(lib.string("x")), TypeError, "QZHUGESTRINGINFO argument 1"),
    (lambda lib: lib.QZHUGESTRINGINFO(1 << 32), ValueError, "QZHUGESTRINGINFO argument 1"),
    (lambda lib: lib.CVS(b"\0\0\0\0", "area"), TypeError, "CVS argument 2"),
    (lambda lib: lib.CVS(b"\0\0\0\0", 0x10000), ValueError, "CVS argument 2"),
    (lambda lib: lib.QZCTRLHWND(-1), ValueError, "QZCTRLHWND argument 1"),
    (lambda lib: lib.QZECODESET(), TypeError, "QZECODESET takes 1 arguments"),
]


@pytest.mark.parametrize("call, error, words", EXPORT_CASES, ids=[c[2] for c in EXPORT_CASES])
def test_a_wrong_export_argument_is_a_type_or_value_error_naming_it(kept, call, error, words):
    kept.QZECODESET(-5)
    with pytest.raises(error) as refused:
        call(kept)
    assert words in str(refused.value)
    assert kept.QZECODE() == -5, "no export ran"
    assert kept.fault_count() == 0


def test_strings_made_for_texts_are_released_when_a_later_argument_is_refused(lib):
    names = lib.string_array(4)
    before = lib.string_count()
    with pytest.raises(TypeError, match="QZREPLACECHAR argument 2 takes an int"):
        lib.QZREPLACECHAR("text", "t", 65)
    with pytest.raises(TypeError, match="QZPARSEVB argument 4 takes a String"):
        lib.QZPARSEVB(4, names, b"a b", 5.0)
    assert lib.string_count() == before


def test_integer_arguments_take_ints_and_bools_in_either_spelling(lib):
    assert lib.QZECODESET(True) == 1
    assert lib.QZECODESET(0xFFFF) == -1 and lib.QZECODESET(-0x8000) == -0x8000
    assert lib.QZPARTLONGLOW(0xFFFFFFFF) == -1 and lib.QZPARTLONGLOW(-0x80000000) == 0


# --- NUL bytes: refused where they would cut a text short ---
def test_a_nul_inside_a_path_is_refused_and_no_shorter_name_is_made(kept, drive):
    with pytest.raises(ValueError, match="QZOPENWRITE argument 3: a NUL byte inside"):
        kept.QZOPENWRITE(0, 0, "C:\\A.TXT\0.BAK")
    with pytest.raises(ValueError, match="QZKILLFILES argument 2"):
        kept.QZKILLFILES(0, b"C:\\KEEP.TXT\0*.*")
    assert sorted(os.listdir(drive)) == ["KEEP.TXT"]


def test_trailing_nuls_pass_as_the_zeros_the_export_reads_anyway(lib):
    assert lib.MKI(5) == b"\x05\x00"
    assert lib.CVI(lib.MKI(5)) == 5
    with pytest.raises(ValueError, match="CVI argument 1"):
        lib.CVI(lib.MKI(256))  # b"\0\x01": the C interface would pass an empty text, read as 0


# --- configure: every argument checked before anything changes ---
CONFIGURE_CASES = [
    (dict(drives={"C": "/x\0/etc"}), ValueError, "drives['C']: a NUL byte"),
    (dict(drives={"C": 5}), TypeError, "drives['C'] takes a native folder"),
    (dict(drives=["C"]), TypeError, "drives takes a mapping"),
    (dict(drives={"CD": "/"}), ValueError, "drives: 'CD' is not a drive letter"),
    (dict(drives={1: "/"}), TypeError, "drives takes a drive letter"),
    (dict(drives={"c": "/", "C": "/"}), ValueError, "drives: C is given twice"),
    (dict(drives={"D": "/"}, read_only="E"), ValueError, "read_only: E is not among the drives mapped"),
    (dict(drives={"D": "/"}, read_only=5), TypeError, "read_only takes drive letters"),
    (dict(drives={"D": "/"}, current_drive="Q"), ValueError, "current_drive: Q is not among"),
    (dict(dos_version=6), TypeError, "dos_version takes (major, minor)"),
    (dict(dos_version=(1, 0)), ValueError, "dos_version major"),
    (dict(dos_version=((1 << 32) + 6, 22)), ValueError, "dos_version major"),
    (dict(dos_version=(6.0, 22)), TypeError, "dos_version major"),
    (dict(sharing="no"), TypeError, "sharing takes a bool"),
    (dict(from_environment="yes"), TypeError, "from_environment takes a bool"),
    (dict(memory_budget=-1), ValueError, "memory_budget: -1 is out of range"),
    (dict(memory_budget=100), ValueError, "memory_budget: 100"),
    (dict(memory_budget=1 << 32), ValueError, "memory_budget"),
    (dict(memory_budget="1000000"), TypeError, "memory_budget takes an int"),
    (dict(memory_budget=1.5e6), TypeError, "memory_budget takes an int"),
    (dict(dialog_answers="ok\0cancel"), ValueError, "dialog_answers: a NUL byte"),
    (dict(dialog_answers=5), TypeError, "dialog_answers takes a text"),
    (dict(dialog_answers="ok color=nonsense"), ValueError, "dialog_answers: refused"),
]


@pytest.mark.parametrize("settings, error, words", CONFIGURE_CASES, ids=[c[2] for c in CONFIGURE_CASES])
def test_a_wrong_setting_is_refused_naming_it_and_changes_nothing(kept, drive, settings, error, words):
    settings = dict(settings)
    if "drives" not in settings:
        settings["drives"] = {"C": drive}
    with pytest.raises(error) as refused:
        kept.configure(**settings)
    assert words in str(refused.value)
    assert_configuration_kept(kept)


@pytest.mark.parametrize("budget, result", [(0x10000, -1), (0xFFFFFFFF, 511)])
def test_a_budget_is_taken_as_given(lib, drive, budget, result):
    lib.configure(drives={"C": drive}, memory_budget=budget)
    rec = lib.record(190, {0x90: 100})
    rec.set(0xb2, 1000, width=4)
    assert lib.QZTORVELARRAYDIM(lib.record(100), rec) == result, "100 KB of elements against the budget"


# --- the binding's own services ---
SERVICE_CASES = [
    (lambda lib, rec, names: lib.string(5), TypeError, "text takes a text"),
    (lambda lib, rec, names: lib.record("10"), TypeError, "size takes an int"),
    (lambda lib, rec, names: lib.record(0), ValueError, "size: 0"),
    (lambda lib, rec, names: lib.record(0x10000), ValueError, "size: 65536"),
    (lambda lib, rec, names: lib.record(10, [1]), TypeError, "slots takes a mapping"),
    (lambda lib, rec, names: lib.record(10, {0: "a"}), TypeError, "slots[0] takes an int"),
    (lambda lib, rec, names: lib.record(10, {9: 1}), ValueError, "slots offset: 9"),
    (lambda lib, rec, names: lib.huge(0), ValueError, "size: 0"),
    (lambda lib, rec, names: lib.huge(-1), ValueError, "size: -1"),
    (lambda lib, rec, names: lib.read(-1, 4), ValueError, "address: -1"),
    (lambda lib, rec, names: lib.read(rec.address, -1), ValueError, "length: -1"),
    (lambda lib, rec, names: lib.write(rec.address, 5), TypeError, "data takes a text"),
    (lambda lib, rec, names: lib.string_array("abc"), TypeError, "texts takes a list of texts or a count"),
    (lambda lib, rec, names: lib.string_array(0), ValueError, "texts: 0"),
    (lambda lib, rec, names: lib.string_array([]), ValueError, "texts: a String array holds at least one"),
    (lambda lib, rec, names: lib.string_array(3.0), TypeError, "texts takes a list of texts or a count"),
    (lambda lib, rec, names: lib.string_array(["a", 1]), TypeError, "texts[1] takes a text"),
    (lambda lib, rec, names: names[1.0], TypeError, "index takes an int"),
    (lambda lib, rec, names: rec.get(0, width=3), ValueError, "width: 3 is not 1, 2, 4 or 8"),
    (lambda lib, rec, names: rec.get("0"), TypeError, "offset takes an int"),
    (lambda lib, rec, names: rec.get(0, signed="yes"), TypeError, "signed takes a bool"),
    (lambda lib, rec, names: rec.set(0, 70000), ValueError, "value: 70000"),
    (lambda lib, rec, names: rec.set(0, 256, width=1), ValueError, "value: 256"),
    (lambda lib, rec, names: rec.set(0, 1.5), TypeError, "value takes an int"),
    (lambda lib, rec, names: rec.read(8, 4), ValueError, "4 bytes at offset 8 run past the record's 10"),
    (lambda lib, rec, names: rec.write(9, b"ab"), ValueError, "2 bytes at offset 9"),
    (lambda lib, rec, names: rec.set(9, 1), ValueError, "2 bytes at offset 9"),
    (lambda lib, rec, names: rec.at(11), ValueError, "offset: 11"),
    (lambda lib, rec, names: rec.single(8), ValueError, "4 bytes at offset 8"),
]


@pytest.mark.parametrize("call, error, words", SERVICE_CASES, ids=[c[2] for c in SERVICE_CASES])
def test_a_wrong_service_argument_is_a_type_or_value_error_naming_it(lib, call, error, words):
    rec, names = lib.record(10), lib.string_array(1)
    before = lib.string_count()
    with pytest.raises(error) as refused:
        call(lib, rec, names)
    assert words in str(refused.value)
    assert rec.read() == bytes(10), "the record is untouched"
    assert lib.string_count() == before, "nothing was made"


def test_the_services_take_what_fits(lib):
    rec = lib.record(10)
    rec.set(0, 255, width=1)
    rec.set(8, -1)
    rec.set(2, 0xFFFFFFFF, width=4)
    assert rec.read() == b"\xff\0" + b"\xff" * 4 + b"\0\0\xff\xff"
    assert rec.get(2, width=4, signed=False) == 0xFFFFFFFF and rec.get(0, 1, False) == 255
    assert rec.at(10) == rec.address + 10, "the address just past the end may be named"
    assert lib.string_array(2).texts() == [b"", b""]


def test_reading_more_than_exists_is_refused_before_any_buffer_is_made(lib):
    rec = lib.record(10)
    with pytest.raises(qzutil.QzutilError) as refused:
        lib.read(rec.address, 0xFFFFFFFF)
    assert refused.value.status == -4


# --- objects of an instance that has shut down ---
def kept_objects(lib):
    text = lib.string("old text")
    rec = lib.record(16, {0: 7})
    names = lib.string_array(["old"])
    block = lib.huge(16)
    return text, rec, names, block


STALE_USES = [
    ("String.bytes", lambda lib, t, r, n, b: t.bytes),
    ("String.assign", lambda lib, t, r, n, b: t.assign("x")),
    ("len(String)", lambda lib, t, r, n, b: len(t)),
    ("a String passed", lambda lib, t, r, n, b: lib.QZUPPERCASE(t)),
    ("a String passed beside a text", lambda lib, t, r, n, b: lib.QZFWDINSTRS(1, "old", t)),
    ("Record.read", lambda lib, t, r, n, b: r.read()),
    ("Record.set", lambda lib, t, r, n, b: r.set(0, 1)),
    ("Record.at", lambda lib, t, r, n, b: r.at(0)),
    ("Record.address", lambda lib, t, r, n, b: r.address),
    ("a Record passed", lambda lib, t, r, n, b: lib.QZPEEKWORDVB(r)),
    ("a Record as a result area", lambda lib, t, r, n, b: lib.CVS(b"abcd", r)),
    ("a huge block read", lambda lib, t, r, n, b: b.read()),
    ("StringArray[0]", lambda lib, t, r, n, b: n[0]),
    ("a StringArray passed", lambda lib, t, r, n, b: lib.QZSORTARRAYVB(n, lib.record(190))),
]


@pytest.mark.parametrize("use", [u[1] for u in STALE_USES], ids=[u[0] for u in STALE_USES])
def test_an_object_kept_past_shutdown_raises_instead_of_reaching_the_next_instance(lib, drive, use):
    text, rec, names, block = kept_objects(lib)
    lib.shutdown()
    lib.configure(drives={"C": drive})
    kept_objects(lib)  # the next instance gives out the same handles and addresses
    with pytest.raises(qzutil.StaleError) as refused:
        use(lib, text, rec, names, block)
    assert "shut down" in str(refused.value)


def test_the_next_instance_reuses_the_handles_a_kept_object_holds(lib, drive):
    old = lib.string("old text")
    old_handle = old.handle
    lib.shutdown()
    new = lib.string("new text")
    assert new.handle == old_handle, "without the check, old.bytes would read b'new text'"
    with pytest.raises(qzutil.StaleError):
        old.bytes
    assert new.bytes == b"new text"


def test_freeing_a_kept_object_after_shutdown_does_nothing(lib):
    text, rec, names, block = kept_objects(lib)
    lib.shutdown()
    live = lib.string("live")
    with text:
        pass
    block.free()
    rec.free()
    assert lib.string_count() == 1 and live.bytes == b"live"
    assert "shut down" in repr(text)


def test_a_shutdown_from_outside_the_binding_is_seen_too(lib):
    text = lib.string("x")
    assert lib._c.qzutil_shutdown() == 0, "the C function itself, as other code in the process may call it"
    with pytest.raises(qzutil.StaleError):
        text.bytes


def test_struct_and_ctypes_errors_never_leak(lib):
    rec = lib.record(8)
    for call in (lambda: rec.set(0, 1 << 70, width=8), lambda: lib.QZECODESET(1 << 70),
                 lambda: lib.QZPEEKWORDVB(object())):
        with pytest.raises((TypeError, ValueError)) as refused:
            call()
        assert not isinstance(refused.value, (struct.error, ctypes.ArgumentError, AttributeError))
