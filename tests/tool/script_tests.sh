# Scripts (a file, standard input) and the prompt through a pseudo-terminal.

# One line holds an array of 3000 numbers (over the size a shell word
# comfortably takes), and runs in the same instance as the others.
{
    echo "# a comment"
    echo "' a Visual Basic comment"
    echo "QZECODESET(-5)"
    echo
    echo "QZTORVELERRORTEXT(258)"
    echo "VARPTR(@a=i16[$(seq -s, 3000 -1 1)])"
    echo "show @a(0)"
    echo "show @a(2999)"
} > "$work/script.qz"
expect "a script runs one call a line in one instance, comments skipped" \
'QZECODESET = -5  ecode=-5
QZTORVELERRORTEXT = "File not found"  ecode=-5
VARPTR = 0  ecode=-5
@a(0): 3000
@a(2999): 1' \
    sh -c "\"$tool\" run \"$work/script.qz\" | grep -v '^  '"

expect "a script from standard input; a malformed line stops it and names its line" \
'QZECODE = 0  ecode=0
qzutil: (standard input):2: expected a number at column 12 of: QZECODESET()' \
    sh -c "printf 'QZECODE\nQZECODESET()\nQZECODE\n' | \"$tool\" run"
status "a malformed script line exits 2" 2 sh -c "printf 'QZECODESET()\n' | \"$tool\" run -"
status "a script whose call hits a memory fault exits 3" 3 \
    sh -c "printf 'QZTORVELARRAYDIM({4}, {190: 0x90=100 0xb2.l=10})\n' | \"$tool\" run -"

# The prompt: each line runs at once; a malformed line is reported and the
# session goes on; the up arrow recalls a line, which is edited (end of
# line, two deletions, new text) before it runs; history is kept in a file.
python3 - "$tool" <<'PY' && echo "ok: the prompt runs each line at once, edits lines and keeps history" || fail "the prompt"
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
os.write(fd, b"QZECODESET(-7)\r")
wait_for(b"QZECODESET = -7  ecode=-7")
os.write(fd, b"QZECODESET(\r")
wait_for(b"qzutil: expected a number")
os.write(fd, b"\x1b[A\x1b[A\x05\x08\x08" + b"9)\r")
wait_for(b"QZECODESET = -9  ecode=-9")
os.write(fd, b"QZECODE\r")
wait_for(b"QZECODE = -9")
os.write(fd, b"quit\r")
_, code = os.waitpid(pid, 0)
assert os.waitstatus_to_exitcode(code) == 0
history = open(os.environ["QZUTIL_HISTORY"]).read()
assert "QZECODESET(-7)" in history and "QZECODESET(-9)" in history, history
PY

# Ctrl-C while a script runs: the script reads from a pipe held open here,
# so the signal comes between two calls, as it would in a long run. The
# first stops the calls not yet begun; a second ends the process at once.
for presses in 1 2; do
    rm -f "$work/calls.fifo" && mkfifo "$work/calls.fifo"
    "$tool" run - < "$work/calls.fifo" > "$work/int.out" 2> "$work/int.err" &
    pid=$!
    exec 3> "$work/calls.fifo"
    echo 'QZECODESET(1)' >&3
    for _ in $(seq 100); do grep -q QZECODESET "$work/int.out" 2>/dev/null && break; sleep 0.05; done
    for _ in $(seq "$presses"); do kill -INT "$pid"; sleep 0.2; done
    (echo 'QZECODESET(2)' >&3) 2>/dev/null
    exec 3>&-
    wait "$pid"
    code=$?
    if [ "$presses" = 1 ]; then
        got="$code|$(cat "$work/int.out")|$(cat "$work/int.err")"
        want='130|QZECODESET = 1  ecode=1|qzutil: (standard input):2: interrupted: this line and the rest were not run'
    else
        got="$code|$(grep -c 'QZECODESET = 2' "$work/int.out")|$(cat "$work/int.err")"
        want='130|0|'
    fi
    [ "$got" = "$want" ] && echo "ok: Ctrl-C pressed $presses time(s) during a script" ||
        fail "Ctrl-C x$presses: got [$got] want [$want]"
done
