#!/usr/bin/env python3
"""What the Python package adds to a call: each export through its caller
(lib.NAME, every argument checked) beside the same call made with ctypes
alone, in one run. Takes the command line of a Google Benchmark binary
(the options tools/bench.sh passes) and writes the same JSON, so the pairs
land in bench.sh's table (bench/README.md).

    QZUTIL_LIBRARY=build/libqzutil.so.1 PYTHONPATH=python python3 bench/python_call_bench.py

Each pair has two peers: `__Ctypes`, the C function with only its result
type declared (ctypes passes an int, bytes or None as it is: the raw call at
its best), and `__CtypesArgtypes`, the C function as declared by argtypes
and restype from the header. Every iteration takes the next of a list of
different inputs (the same list on both sides); the outputs of both sides
are checked once, before the timing.
"""

import argparse
import ctypes
import json
import os
import random
import re
import shutil
import struct
import sys
import tempfile
import time

import qzutil

AIM = 2.0  # the caller may take at most this many times the raw call

BENCHMARKS = {}  # name -> (prepare(lib) -> (run(passes), check() -> error or None, inputs per pass), aim)


def benchmark(name, aim=None):
    def register(prepare):
        BENCHMARKS[name] = (prepare, aim)
        return prepare
    return register


class Fixture:
    """The library, a drive C: of files, Strings to search, and the raw C
    functions both ways (restype only, and as declared)."""

    def __init__(self):
        self.drive = tempfile.mkdtemp(prefix="qz-pybench-")
        self.files = [f"C:\\F{n:05}.TXT".encode() for n in range(64)]
        for name in self.files:
            with open(os.path.join(self.drive, name[3:].decode()), "wb") as f:
                f.write(b"x")
        self.lib = qzutil.load()
        self.lib.shutdown()
        self.lib.configure(drives={"C": self.drive})
        self.declared = self.lib._c  # argtypes and restype set by the package
        self.buffer = ctypes.create_string_buffer(0x10000)
        self.size = ctypes.c_size_t(len(self.buffer))
        rng = random.Random(19)
        words = [bytes(rng.choice(b"abcdefghij") for _ in range(6)) for _ in range(64)]
        self.texts = [b" ".join(rng.sample(words, 8)) for _ in range(64)]
        self.finds = [rng.choice(text.split()) for text in self.texts]
        self.strings = [(self.lib.string(t), self.lib.string(f)) for t, f in zip(self.texts, self.finds)]

    def bare(self, name, restype=ctypes.c_int16):
        function = self.lib._c[name]  # a function object of its own: no argtypes
        function.restype = restype
        return function

    def close(self):
        self.lib.shutdown()
        shutil.rmtree(self.drive, ignore_errors=True)


def check(got, expected):
    return None if got == expected else f"wrong outputs: {got[:4]!r}... against {expected[:4]!r}..."


# --- QZECODESET(n): one Integer in, one out ---
INTEGERS = [((n * 7919) % 65536) - 32768 for n in range(1024)]


def integer_pair(call):
    def run(passes):
        for _ in range(passes):
            for v in INTEGERS:
                call(v)
    return run, lambda: check([call(v) for v in INTEGERS], INTEGERS), len(INTEGERS)


@benchmark("BM_PyIntegerCall")
def _(fx):
    return integer_pair(fx.lib.QZECODESET)


@benchmark("BM_PyIntegerCall__Ctypes", AIM)
def _(fx):
    return integer_pair(fx.bare("QZECODESET"))


@benchmark("BM_PyIntegerCall__CtypesArgtypes", AIM)
def _(fx):
    return integer_pair(fx.declared.QZECODESET)


# --- MKI(n): a String result, read and released ---
MKI_TEXTS = [struct.pack("<h", v) for v in INTEGERS]


@benchmark("BM_PyStringResult")
def _(fx):
    mki = fx.lib.MKI

    def run(passes):
        for _ in range(passes):
            for v in INTEGERS:
                mki(v)
    return run, lambda: check([mki(v) for v in INTEGERS], MKI_TEXTS), len(INTEGERS)


def raw_mki(fx, mki, read, free):
    """The result read into one reused buffer (its length with it), then released."""
    buffer, size = fx.buffer, fx.size

    def run(passes):
        for _ in range(passes):
            for v in INTEGERS:
                handle = mki(v)
                length = read(handle, buffer, size)
                buffer[:length]  # the result's bytes, as the caller makes them
                free(handle)

    def outputs():
        texts = []
        for v in INTEGERS:
            handle = mki(v)
            texts.append(buffer[:read(handle, buffer, size)])
            free(handle)
        return check(texts, MKI_TEXTS)
    return run, outputs, len(INTEGERS)


@benchmark("BM_PyStringResult__Ctypes", AIM)
def _(fx):
    return raw_mki(fx, fx.bare("MKI", ctypes.c_uint32), fx.bare("qzutil_string_read", ctypes.c_int32),
                   fx.bare("qzutil_string_free", ctypes.c_int))


@benchmark("BM_PyStringResult__CtypesArgtypes", AIM)
def _(fx):
    c = fx.declared
    return raw_mki(fx, c.MKI, c.qzutil_string_read, c.qzutil_string_free)


# --- QZFILEEXISTS(path): a ByVal text, half the names there ---
def byval_names(fx, as_text):
    names = [name if n % 2 == 0 else name.replace(b".TXT", b".NOT") for n, name in enumerate(fx.files)]
    return [as_text(name) for name in names], [-1 if n % 2 == 0 else 0 for n in range(len(names))]


def byval_pair(fx, call, as_text):
    names, expected = byval_names(fx, as_text)

    def run(passes):
        for _ in range(passes):
            for name in names:
                call(name)
    return run, lambda: check([call(name) for name in names], expected), len(names)


@benchmark("BM_PyByValText")
def _(fx):
    return byval_pair(fx, fx.lib.QZFILEEXISTS, bytes)


@benchmark("BM_PyByValText__Ctypes", AIM)
def _(fx):
    return byval_pair(fx, fx.bare("QZFILEEXISTS"), bytes)


@benchmark("BM_PyByValText__CtypesArgtypes", AIM)
def _(fx):
    return byval_pair(fx, fx.declared.QZFILEEXISTS, bytes)


# The same names as str: the raw call encodes them itself.
@benchmark("BM_PyByValStr")
def _(fx):
    return byval_pair(fx, fx.lib.QZFILEEXISTS, bytes.decode)


@benchmark("BM_PyByValStr__Ctypes", AIM)
def _(fx):
    exists = fx.bare("QZFILEEXISTS")
    names, expected = byval_names(fx, bytes.decode)

    def run(passes):
        for _ in range(passes):
            for name in names:
                exists(name.encode())
    return run, lambda: check([exists(name.encode()) for name in names], expected), len(names)


# --- QZFWDINSTRS(1, text, find): two Strings by reference ---
def search_pair(fx, call, arguments):
    expected = [text.find(find) + 1 for text, find in zip(fx.texts, fx.finds)]

    def run(passes):
        for _ in range(passes):
            for text, find in arguments:
                call(1, text, find)
    return run, lambda: check([call(1, t, f) for t, f in arguments], expected), len(arguments)


@benchmark("BM_PyStringSearch")
def _(fx):
    return search_pair(fx, fx.lib.QZFWDINSTRS, fx.strings)


@benchmark("BM_PyStringSearch__Ctypes", AIM)
def _(fx):
    return search_pair(fx, fx.bare("QZFWDINSTRS"), [(t.handle, f.handle) for t, f in fx.strings])


@benchmark("BM_PyStringSearch__CtypesArgtypes", AIM)
def _(fx):
    return search_pair(fx, fx.declared.QZFWDINSTRS, [(t.handle, f.handle) for t, f in fx.strings])


# The same texts as bytes: a String made and released for each, per call.
def raw_search_texts(fx, search, new, free):
    arguments = list(zip(fx.texts, fx.finds))
    expected = [text.find(find) + 1 for text, find in arguments]

    def run(passes):
        for _ in range(passes):
            for text, find in arguments:
                t = new(text, len(text))
                f = new(find, len(find))
                search(1, t, f)
                free(t)
                free(f)

    def outputs():
        found = []
        for text, find in arguments:
            t, f = new(text, len(text)), new(find, len(find))
            found.append(search(1, t, f))
            free(t)
            free(f)
        return check(found, expected)
    return run, outputs, len(arguments)


@benchmark("BM_PyStringSearchTexts")
def _(fx):
    return search_pair(fx, fx.lib.QZFWDINSTRS, list(zip(fx.texts, fx.finds)))


@benchmark("BM_PyStringSearchTexts__Ctypes", AIM)
def _(fx):
    # qzutil_string_new takes a size_t: declared, so that ctypes passes one.
    return raw_search_texts(fx, fx.bare("QZFWDINSTRS"), fx.declared.qzutil_string_new,
                            fx.bare("qzutil_string_free", ctypes.c_int))


@benchmark("BM_PyStringSearchTexts__CtypesArgtypes", AIM)
def _(fx):
    c = fx.declared
    return raw_search_texts(fx, c.QZFWDINSTRS, c.qzutil_string_new, c.qzutil_string_free)


# --- running, as a Google Benchmark binary does ---
def options():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    flag = lambda text: text.lower() in ("1", "true", "yes")
    parser.add_argument("--benchmark_filter", default=".")
    parser.add_argument("--benchmark_repetitions", type=int, default=1)
    parser.add_argument("--benchmark_min_time", type=float, default=0.2, help="seconds per repetition")
    parser.add_argument("--benchmark_enable_random_interleaving", type=flag, default=False)
    parser.add_argument("--benchmark_list_tests", type=flag, default=False)
    parser.add_argument("--benchmark_format", default="console", choices=["console", "json"])
    parser.add_argument("--benchmark_out")
    parser.add_argument("--benchmark_out_format", default="json", choices=["json"])
    return parser.parse_args()


def passes_for(run, seconds):
    """Passes of the input list that take about `seconds`."""
    passes = 1
    while True:
        start = time.perf_counter()
        run(passes)
        elapsed = time.perf_counter() - start
        if elapsed >= seconds / 4 or passes >= 1 << 20:
            return max(1, int(passes * seconds / max(elapsed, 1e-9)))
        passes *= 4


def main():
    args = options()
    selected = [name for name in BENCHMARKS if re.search(args.benchmark_filter, name)]
    if args.benchmark_list_tests:
        print("\n".join(selected))
        return 0
    fx = Fixture()
    results = []
    try:
        prepared = {}
        for name in selected:
            prepare, aim = BENCHMARKS[name]
            run, verify, per_pass = prepare(fx)
            error = verify()
            prepared[name] = (run, per_pass, aim, error, passes_for(run, args.benchmark_min_time) if not error else 0)
        order = list(selected)
        for repetition in range(args.benchmark_repetitions):
            if args.benchmark_enable_random_interleaving:
                random.shuffle(order)
            for name in order:
                run, per_pass, aim, error, passes = prepared[name]
                entry = {"name": name, "run_name": name, "run_type": "iteration",
                         "repetitions": args.benchmark_repetitions, "repetition_index": repetition,
                         "threads": 1, "time_unit": "ns"}
                if error:
                    entry.update(error_occurred=True, error_message=error)
                else:
                    cpu, wall = time.process_time_ns(), time.perf_counter_ns()
                    run(passes)
                    wall, cpu = time.perf_counter_ns() - wall, time.process_time_ns() - cpu
                    iterations = passes * per_pass
                    entry.update(iterations=iterations, real_time=wall / iterations, cpu_time=cpu / iterations)
                if aim is not None:
                    entry["aim"] = aim
                results.append(entry)
                if args.benchmark_format == "console":
                    shown = entry.get("error_message") or f"{entry['real_time']:10.1f} ns {entry['iterations']:>10}"
                    print(f"{name:<45} {shown}", flush=True)
    finally:
        fx.close()
    report = {"context": {"executable": sys.argv[0], "python": sys.version.split()[0],
                          "library": os.environ.get("QZUTIL_LIBRARY", "")},
              "benchmarks": results}
    if args.benchmark_format == "json":
        json.dump(report, sys.stdout, indent=1)
    if args.benchmark_out:
        with open(args.benchmark_out, "w") as f:
            json.dump(report, f, indent=1)
    return 0  # as a benchmark binary: a wrong output is an error of its benchmark, in the report


if __name__ == "__main__":
    sys.exit(main())
