import os
import shutil
import tempfile

import pytest

import qzutil


@pytest.fixture
def drive():
    """A temporary directory of the test's own (under QZ_TEST_TMP when set)."""
    base = os.environ.get("QZ_TEST_TMP")
    if base:
        os.makedirs(base, exist_ok=True)
    path = tempfile.mkdtemp(prefix="qz-py-", dir=base)
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def lib(drive):
    """The library with a fresh instance whose only drive, C:, is `drive`."""
    library = qzutil.load()
    library.shutdown()
    library.configure(drives={"C": drive})
    yield library
    library.shutdown()
