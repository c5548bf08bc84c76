"""Gives each export wrapper its page as __doc__ and its argument names as
__signature__, from the generated reference (_reference.py)."""

import inspect

from ._reference import PAGES


def describe(call, name, kinds, result):
    entry = PAGES.get(name)
    if entry is None or len(entry[0]) != len(kinds):
        return
    names, page = entry
    call.__doc__ = page
    call.__signature__ = inspect.Signature(
        [inspect.Parameter(n, inspect.Parameter.POSITIONAL_ONLY) for n in names])
