# show with its views, and the JSON objects of --json.

expect "show: words signed and unsigned, bytes, 32-bit slots, bytes in hex and as text, elements, Strings, state" \
'@p+0x90: -1 (0xFFFF, unsigned 65535)
@p+0x90.b: 255 (0xFF, signed -1)
@p+0x92.l: 70000 (0x00011170, unsigned 70000)
@p+0x10.s3: "AB\x00"
@p+0x10.x3: 41 42 00
@a(1): 1
@a: i16[-2, 1, 3]
ecode: -5
errormode: 0 (0x0000)' \
    sh -c "\"$tool\" call 'VARPTR(@a=i16[-2,1,3])' 'VARPTR(@p={190: 0x10.s=\"AB\" 0x90=0xFFFF 0x92.l=70000})' \
        'show @p+0x90' 'show @p+0x90.b' 'show @p+0x92.l' 'show @p+0x10.s3' 'show @p+0x10.x3' 'show @a(1)' 'show @a' \
        'QZECODESET(-5)' 'show ecode' 'show errormode' | grep -v 'ecode=\|^  ' | sed 's/  (at .*//'"

expect "show: a whole record as a dump, a String with its handle" \
'@p: 20 bytes at
  +0x0000  41 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00  |AB..............|
  +0x0010  05 00 00 00                                      |....|
$s: "HI"' \
    sh -c "\"$tool\" call 'VARPTR(@p={20: 0x0.s=\"AB\" 0x10=5})' 'QZUPPERCASE(\$s=\"HI\")' 'show @p' 'show \$s' |
        grep -v 'ecode=' | sed 's/ at [0-9A-F:]*$/ at/; s/  (handle.*//'"

expect "show refuses what is not there" \
'qzutil: outside @p at column 15 of: show @p+0x12.l
qzutil: unknown variable @q at column 8 of: show @q
qzutil: no result %9 at column 8 of: show %9' \
    sh -c "\"$tool\" call 'VARPTR(@p={20})' 'show @p+0x12.l' 2>&1 | grep -v 'ecode='; \"$tool\" call 'show @q' 2>&1; \"$tool\" call 'show %9' 2>&1"

"$tool" call --json 'QZECODESET(-5)' 'QZREMOVETOKEN($t="a;b", ";")' 'QZSORTARRAYVB(@a=i16[3,1,2], {190: 0x54=2 0x78=2})' \
    'QZTORVELARRAYDIM({4}, {190: 0x90=100 0xb2.l=10})' 'QZFILEINFORMATION({24: 0x8.l=0}, r"C:\SUB\A.TXT")' 'show @a' 'show ecode' \
    > "$work/out.json"
python3 - "$work/out.json" <<'PY' && echo "ok: --json prints one object per call, every field typed" || fail "--json"
import json, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 7, lines
calls = [json.loads(l) for l in lines[:5]]
keys = ["call", "name", "arguments", "result", "ecode", "faults", "changes", "error_mode", "dta"]
for n, c in enumerate(calls, 1):
    assert list(c) == keys, list(c)
    assert c["call"] == n and isinstance(c["name"], str) and isinstance(c["ecode"], int)
    assert all(isinstance(f, str) for f in c["faults"])
    for a in c["arguments"]:
        assert list(a) == ["kind", "text", "raw"] and isinstance(a["raw"], int) and isinstance(a["text"], str)
    assert list(c["result"]) == ["kind", "value", "raw"]
    for ch in c["changes"]:
        assert list(ch) == ["where", "type", "before", "after"]
        kind = {"i16": int, "i32": int, "u8": int, "handle": int, "f32": float, "f64": float, "text": str}[ch["type"]]
        assert isinstance(ch["before"], kind) and isinstance(ch["after"], kind), ch
    for k in ("error_mode", "dta"):
        assert list(c[k]) == ["before", "after"] and all(isinstance(v, int) for v in c[k].values())
assert calls[0]["result"] == {"kind": "I16", "value": -5, "raw": -5} and calls[0]["arguments"][0]["text"] == "-5"
assert calls[1]["result"]["value"] == "a"
assert calls[1]["changes"] == [{"where": "$t", "type": "text", "before": "a;b", "after": "b"}]
assert calls[1]["arguments"][0]["text"] == '$t="a;b"'
assert calls[2]["changes"][0] == {"where": "@a(0)", "type": "i16", "before": 3, "after": 1}
assert len(calls[3]["faults"]) == 1
info = {ch["where"].split("+")[1]: ch for ch in calls[4]["changes"]}
assert info["0x8"]["type"] == "i32" and info["0x8"]["before"] == 0 and info["0x8"]["after"] == 2
assert info["0xc"]["type"] == "text" and info["0xc"]["after"] == "A.TXT       "
assert json.loads(lines[5])["value"] == [1, 2, 3] and json.loads(lines[5])["type"] == "i16"
assert json.loads(lines[6]) == {"show": "ecode", "value": 0}
PY

expect "--json: a refused call is one object too, and the message goes to standard error" \
'{"call":1,"name":"QZECODESET","arguments":[{"kind":"I16","text":"1","raw":1}],"result":{"kind":"I16","value":1,"raw":1},"ecode":1,"faults":[],"changes":[],"error_mode":{"before":0,"after":0},"dta":{"before":0,"after":0}}
{"refused":"QZECODE(2)","error":"QZECODE takes 0 argument(s) at column 9 of: QZECODE(2)"}' \
    sh -c "\"$tool\" call --json 'QZECODESET(1)' 'QZECODE(2)' 2>/dev/null"
