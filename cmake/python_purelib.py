"""Prints the folder where this interpreter looks for pure Python packages
installed under the prefix given (sys.argv[1]), by its own install scheme.

Debian's default scheme, posix_local, is written for the base /usr and adds
local/ itself (/usr/local/lib/python3.X/dist-packages): the prefix given takes
the place of /usr/local there. Other interpreters' schemes take the prefix as
their base (posix_prefix: PREFIX/lib/python3.X/site-packages)."""
import os
import sys
import sysconfig

prefix = sys.argv[1]
scheme = getattr(sysconfig, "get_default_scheme", lambda: "posix_prefix")()
probe = os.path.join(os.sep, "qz-prefix")
relative = os.path.relpath(sysconfig.get_path("purelib", scheme, vars={"base": probe, "platbase": probe}), probe)
if scheme == "posix_local" and relative.startswith("local" + os.sep):
    relative = relative[len("local" + os.sep):]
print(os.path.join(prefix, relative))
