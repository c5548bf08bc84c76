"""The package as Python users expect it: its version, documentation on
everything public, the load as a context manager, texts as str on request,
and one rule for a drive folder that does not exist."""
import inspect
import os
import threading

import pytest

import qzutil


def test_the_version_is_the_librarys():
    assert qzutil.__version__ == qzutil.load().version
    assert [int(part) for part in qzutil.__version__.split(".")] and qzutil.__version__.count(".") == 2


def public_members(cls):
    for name, member in vars(cls).items():
        if name.startswith("_") and name not in ("__enter__", "__exit__", "__len__", "__getitem__", "__setitem__"):
            continue
        yield name, member


@pytest.mark.parametrize("cls", [qzutil.Library, qzutil.String, qzutil.Record, qzutil.StringArray,
                                 qzutil.TextCalls, qzutil.Fault, qzutil.QzutilError, qzutil.StaleError])
def test_every_public_class_and_method_has_a_docstring(cls):
    assert inspect.getdoc(cls), cls.__name__
    undocumented = [name for name, member in public_members(cls)
                    if callable(getattr(member, "fget", member)) and not inspect.getdoc(member)]
    assert undocumented == [], f"{cls.__name__}: {undocumented}"


def test_the_package_says_how_threads_share_the_instance():
    assert "Threads:" in qzutil.__doc__ and "process-wide lock" in qzutil.__doc__
    assert inspect.getdoc(qzutil.load) and inspect.getdoc(qzutil.decode)


def test_calls_from_threads_are_serialised(lib):
    # Every thread sets and reads its own code under a lock of its own:
    # no call of another thread corrupts the instance in between.
    mine = threading.Lock()
    wrong = []

    def work(code):
        for _ in range(200):
            with mine:
                lib.QZECODESET(code)
                if lib.QZECODE() != code:
                    wrong.append(code)
            lib.QZTORVELERRORTEXT(258)

    threads = [threading.Thread(target=work, args=(c,)) for c in (-1, -2, -3, -4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == [] and lib.QZTORVELERRORTEXT(258) == b"File not found"


def test_the_library_as_a_context_manager_shuts_the_instance_down(drive):
    lib = qzutil.load()
    lib.shutdown()
    with qzutil.load() as inside:
        assert inside is lib
        inside.configure(drives={"C": drive})
        kept = inside.string("kept")
        assert inside.QZFILEEXISTS("C:\\NONE.TXT") == 0 and inside.started
    assert not lib.started
    with pytest.raises(qzutil.StaleError):
        kept.bytes


def test_string_results_are_bytes_and_str_on_request(lib):
    assert lib.QZTORVELERRORTEXT(258) == b"File not found"
    assert lib.text.QZTORVELERRORTEXT(258) == "File not found"
    assert lib.text.QZECODESET(-5) == -5, "results other than Strings are as they are"
    assert lib.text.QZTORVELERRORTEXT.__doc__ == lib.QZTORVELERRORTEXT.__doc__
    with pytest.raises(AttributeError):
        lib.text.NOSUCHEXPORT


@pytest.mark.parametrize("text, ansi", [("café", b"caf\xe9"), ("€5 – “x”", b"\x805 \x96 \x93x\x94"),
                                        ("\x81\x8d\x8f\x90\x9d", b"\x81\x8d\x8f\x90\x9d")])
def test_texts_are_code_page_1252_both_ways(lib, text, ansi):
    assert lib.string(text).bytes == ansi
    assert qzutil.decode(ansi) == text and lib.string(ansi).text == text
    assert lib.text.QZLTRIMM(text) == text, "through the library and back"
    assert lib.QZLTRIMM(text) == ansi


def test_a_text_without_a_code_in_1252_is_refused_by_name(lib):
    with pytest.raises(ValueError, match="'☃' has no Windows ANSI code"):
        lib.string("snow ☃")


def test_a_drive_folder_that_does_not_exist_is_refused_by_name_and_nothing_changes(lib, drive):
    missing = os.path.join(drive, "not", "there")
    lib.shutdown()
    lib.configure(drives={"C": drive})
    with pytest.raises(ValueError, match=r"drives\['D'\]: '.*/not/there' does not exist"):
        lib.configure(drives={"C": drive, "D": missing})
    assert not os.path.exists(missing), "nothing makes the folder"
    a_file = os.path.join(drive, "FILE.TXT")
    open(a_file, "wb").close()
    with pytest.raises(ValueError, match="FILE.TXT' does not exist or is no folder"):
        lib.configure(drives={"C": a_file})


def test_the_dialogs_problem_is_told_to_python(lib, drive, monkeypatch):
    record = lib.record(32)
    assert lib.QZCHOOSECOLOR(0, 0, record, 0) == 0  # no answer queued: cancelled
    assert lib.dialog_problem() == ""
    not_a_library = os.path.join(drive, "NOTALIB.SO")
    with open(not_a_library, "w") as f:
        f.write("not a shared object")
    for name in [n for n in os.environ if n.startswith("QZUTIL_")] + ["DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME"]:
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("HOME", drive)
    monkeypatch.setenv("QZUTIL_DIALOGS", "desktop")
    monkeypatch.setenv("QZUTIL_DIALOG_MODULE", not_a_library)
    lib.shutdown()
    lib.configure(drives={"C": drive}, from_environment=True)
    assert lib.QZCHOOSECOLOR(0, 0, lib.record(32), 0) == 0
    problem = lib.dialog_problem()
    assert "QZUTIL_DIALOG_MODULE" in problem and "NOTALIB.SO" in problem
