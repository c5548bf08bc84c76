# Records filled by layout name, the layouts' help, and the prompt's Tab
# completion and help NAME.
expect "a record of a named layout: its size, and each field at its offset and width" \
'QZFILEINFORMATION = -1  ecode=258
@r: 24 bytes at 002F:0000
  +0x0000  10 00 00 00 00 00 00 00 00 00 00 00 58 00 00 00  |............X...|
  +0x0010  00 00 00 00 00 00 00 00                          |........|' \
    "$tool" call 'QZFILEINFORMATION(@r={file_information: attributes=0x10, name="X"}, "C:\\NONE")' 'show @r'

expect "a field the layout does not have is refused" \
"qzutil: file_information has no field 'colour' at column 44 of: QZFILEINFORMATION({file_information: colour=1}, \"C:\\\\X\")" \
    "$tool" call 'QZFILEINFORMATION({file_information: colour=1}, "C:\\X")'

expect "a text longer than its field is refused" \
"qzutil: name holds 12 bytes at column 58 of: QZFILEINFORMATION({file_information: name=\"ABCDEFGHIJKLM\"}, \"C:\\\\X\")" \
    "$tool" call 'QZFILEINFORMATION({file_information: name="ABCDEFGHIJKLM"}, "C:\\X")'

expect "help records lists a layout's fields" \
'form_file_header (8 bytes)
  +0x00  6   text  signature
  +0x06  2   u16   record_count' \
    "$tool" help records form_file_header

status "help records of no layout is a usage error" 2 "$tool" help records nothing

python3 - "$tool" <<'PY' && echo "ok: the prompt completes export and layout names and shows pages" || fail "the prompt's completion"
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "prompt"])
seen = b""
def wait_for(token, timeout=10):
    global seen
    end = time.time() + timeout
    while token not in seen and time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                break
    assert token in seen, (token, seen)
wait_for(b"qz> ")
os.write(fd, b"QZFWDINSTRN\t\r")
wait_for(b"QZFWDINSTRNS takes")
os.write(fd, b"help QZCOPYF\t\r")
wait_for(b"QZCOPYFILE(source: BSTR, destination: BSTR) -> I16")
os.write(fd, b"QZFILEINFORMATION({file_inf\t: attributes=0x10}, \"C:\\\\*.*\")\r")
wait_for(b"QZFILEINFORMATION = 0  ecode=0")
os.write(fd, b"quit\r")
_, code = os.waitpid(pid, 0)
assert os.waitstatus_to_exitcode(code) == 0
PY
