import ast
import inspect
import os

import pytest

import qzutil
from qzutil import records


def test_a_named_record_reads_what_the_export_wrote(lib, drive):
    with open(os.path.join(drive, "NOTE.TXT"), "wb") as f:
        f.write(b"12345")
    info = records.FileInformation.new(lib)
    assert lib.QZFILEINFORMATION(info.record, "C:\\NOTE.TXT") == 0
    assert (info.size, info.name, info.reserved) == (5, b"NOTE.TXT    ", 0)
    assert info.attributes & 0x20


@pytest.mark.parametrize("field, value", [("attributes", 0x10000), ("reserved", -0x8001), ("name", b"x" * 13)])
def test_a_value_that_does_not_fit_its_field_is_refused(lib, field, value):
    info = records.FileInformation.new(lib)
    with pytest.raises(ValueError):
        setattr(info, field, value)
    assert info.record.read() == bytes(24)


def test_an_unknown_field_is_refused(lib):
    with pytest.raises(AttributeError):
        records.FileInformation.new(lib, colour=1)


def test_every_layout_is_named_and_its_fields_lie_inside():
    for name, layout in records.LAYOUTS.items():
        assert layout.LAYOUT == name
        for field in layout.fields():
            assert field.offset + field.width <= layout.BYTES


def test_the_stub_declares_every_export_with_the_names_of_its_signature():
    path = os.path.join(os.path.dirname(qzutil.__file__), "__init__.pyi")
    tree = ast.parse(open(path, encoding="utf-8").read())
    library = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Library")
    declared = {f.name: [a.arg for a in f.args.args[1:]] for f in library.body if isinstance(f, ast.FunctionDef)}
    lib = qzutil.load()
    for name, (arguments, _page) in qzutil._reference.PAGES.items():
        assert declared[name] == list(arguments), name
        assert list(inspect.signature(getattr(lib, name)).parameters) == list(arguments), name
    assert os.path.exists(os.path.join(os.path.dirname(qzutil.__file__), "py.typed"))
