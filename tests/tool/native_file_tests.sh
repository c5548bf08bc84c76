# Native files the tool reads: regular files only, at most 64 MiB (a file()
# text 16 MiB), read without blocking; anything else is refused at once with
# the reason, exit 2, and nothing runs.

mkdir -p "$work/dir" && mkfifo "$work/fifo"
truncate -s 65M "$work/huge.qz" && truncate -s 17M "$work/big.bin"
for bad in /dev/zero "$work/fifo"; do
    echo "{\"libraries\": [{\"file\": \"C:\\\\X.VBX\", \"bitmaps\": {\"1\": {\"file\": \"$bad\"}}}]}" \
        > "$work/bitmap-$(basename "$bad").json"
done
echo '{"printers": [{"driver": "X", "port": "LPT1:"}]}' > "$work/nameless.json"

refused() {  # refused NAME EXPECTED-MESSAGE COMMAND...: exit 2 with that message, and at once
    local name=$1 expected=$2
    shift 2
    local actual code
    actual=$(timeout 20 "$@" 2>&1 < /dev/null)
    code=$?
    if [ "$code" != 2 ] || [ "$actual" != "$expected" ]; then
        fail "$name (status $code)"
        echo "--- expected"; echo "$expected"
        echo "--- actual"; echo "$actual"
    else
        echo "ok: $name"
    fi
}

while IFS='|' read -r name message command; do
    eval "refused \"\$name\" \"$message\" $command"
done <<EOF2
file("/dev/zero") is refused|qzutil: cannot read the native file '/dev/zero': it is a character device, not a regular file at column 30 of: QZFILEEXISTS(file(\"/dev/zero\"))|"\$tool" call 'QZFILEEXISTS(file("/dev/zero"))'
file() of a FIFO is refused|qzutil: cannot read the native file 'fifo': it is a FIFO, not a regular file at column 25 of: QZFILEEXISTS(file(\"fifo\"))|"\$tool" call 'QZFILEEXISTS(file("fifo"))'
file() of a directory is refused|qzutil: cannot read the native file 'dir': it is a directory, not a regular file at column 24 of: QZFILEEXISTS(file(\"dir\"))|"\$tool" call 'QZFILEEXISTS(file("dir"))'
file() over 16 MiB is refused|qzutil: cannot read the native file 'big.bin': it is larger than 16 MiB at column 28 of: QZFILEEXISTS(file(\"big.bin\"))|"\$tool" call 'QZFILEEXISTS(file("big.bin"))'
run /dev/zero is refused|qzutil: cannot read the native file '/dev/zero': it is a character device, not a regular file|"\$tool" run /dev/zero
run DIR is refused|qzutil: cannot read the native file '$work/dir': it is a directory, not a regular file|"\$tool" run "$work/dir"
run FIFO is refused|qzutil: cannot read the native file '$work/fifo': it is a FIFO, not a regular file|"\$tool" run "$work/fifo"
run of a script over 64 MiB is refused|qzutil: cannot read the native file '$work/huge.qz': it is larger than 64 MiB|"\$tool" run "$work/huge.qz"
run of a missing script is refused|qzutil: cannot read the native file '$work/none.qz': No such file or directory|"\$tool" run "$work/none.qz"
a read error on standard input stops the script|qzutil: cannot read (standard input): Is a directory|sh -c '"\$0" run - < "$work/dir"' "\$tool"
an endless line on standard input is refused|qzutil: (standard input): a line is longer than 64 MiB|sh -c '"\$0" run - < /dev/zero' "\$tool"
--machine /dev/zero is refused|qzutil: cannot read the native file '/dev/zero': it is a character device, not a regular file|"\$tool" call --machine /dev/zero QZECODE
--machine DIR is refused in the tool's words|qzutil: cannot read the native file '$work/dir': it is a directory, not a regular file|"\$tool" call --machine "$work/dir" QZECODE
--machine FIFO is refused|qzutil: cannot read the native file '$work/fifo': it is a FIFO, not a regular file|"\$tool" call --machine "$work/fifo" QZECODE
a scenario bitmap from a device is refused|qzutil: $work/bitmap-zero.json: scenario.libraries[0].bitmaps.1: cannot read the native file '/dev/zero': it is a character device, not a regular file|"\$tool" call --machine "$work/bitmap-zero.json" QZECODE
a scenario bitmap from a FIFO is refused|qzutil: $work/bitmap-fifo.json: scenario.libraries[0].bitmaps.1: cannot read the native file '$work/fifo': it is a FIFO, not a regular file|"\$tool" call --machine "$work/bitmap-fifo.json" QZECODE
a scenario printer without a name is refused in the tool's words|qzutil: $work/nameless.json: scenario.printers[0]: needs \"device\"|"\$tool" call --machine "$work/nameless.json" QZECODE
EOF2
