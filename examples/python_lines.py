"""The library from Python: write lines to a file on drive C:, count them,
and explain a failure."""
import sys
import tempfile

import qzutil

lib = qzutil.load()
drive = tempfile.mkdtemp()
lib.configure(drives={"C": drive})

handle = lib.QZOPENWRITE(0, 0, "C:\\HELLO.TXT")
for line in ["first", "second", "third"]:
    lib.QZWRITEFILESTRING(handle, line)
lib.QZCLOSEFILEM(handle)
print("lines written:", lib.QZFILELINECOUNT("C:\\HELLO.TXT"))

if lib.QZOPENREAD(0, "C:\\MISSING.TXT") == -1:
    code = lib.QZECODE()
    print(f"open failed with {code}:", lib.QZTORVELERRORTEXT(code).decode())
sys.exit(0)
