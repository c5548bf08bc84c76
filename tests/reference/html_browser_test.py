#!/usr/bin/env python3
"""Opens the HTML reference in headless Chromium: the index and an export's
page render (their DOM holds the content, their screenshots are not blank),
and the index's search finds an export by part of its name.

    html_browser_test.py HTML_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--window-size=1024,768"]


def browser(chromium, work, args):
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    flags = FLAGS + [f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    env = {"HOME": work, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": work}
    done = subprocess.run([chromium] + flags + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"chromium exited {done.returncode}: {done.stderr.decode(errors='replace')[-2000:]}")
    return done.stdout.decode("utf-8", errors="replace")


def colours(png):
    done = subprocess.run(["identify", "-format", "%k", png], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"identify cannot read {png}: {done.stderr.decode(errors='replace')}")
    return int(done.stdout.decode().strip())


def visible_exports(dom):
    """The names of the index's export items not hidden by the search."""
    return [m.group(2) for m in re.finditer(r'<li([^>]*)data-name="(\w+)"([^>]*)>', dom)
            if "hidden" not in m.group(1) + m.group(3)]


def main():
    html = os.path.abspath(sys.argv[1])
    chromium = shutil.which("chromium")
    if chromium is None:
        print("FAIL: chromium is not installed: the HTML reference cannot be opened in a browser "
              "(tools/ensure-deps.sh installs Debian's chromium)", file=sys.stderr)
        return 1
    if shutil.which("identify") is None:
        print("FAIL: ImageMagick's identify is not installed (tools/ensure-deps.sh installs it)", file=sys.stderr)
        return 1
    faults = []
    with tempfile.TemporaryDirectory(prefix="qzhtml-") as work:
        index = "file://" + os.path.join(html, "index.html")
        page = "file://" + os.path.join(html, "QZCOPYFILE.html")

        dom = browser(chromium, work, ["--virtual-time-budget=2000", "--dump-dom", index])
        everything = visible_exports(dom)
        for expected in ("QZCOPYFILE", "QZFWDINSTRNS", "QZOPENWRITE", "QZPROPC", "Huge string arrays", "134 exports"):
            if expected not in dom:
                faults.append(f"the index does not show {expected}")
        if len(everything) != 134:
            faults.append(f"the index lists {len(everything)} exports, not 134")

        dom = browser(chromium, work, ["--virtual-time-budget=2000", "--dump-dom", index + "?q=copy"])
        found = visible_exports(dom)
        if "QZCOPYFILE" not in found or any("COPY" not in name for name in found):
            faults.append(f"the search for 'copy' shows {found}")
        if "of the exports match copy" not in dom:
            faults.append("the search does not say how many exports match")

        dom = browser(chromium, work, ["--dump-dom", page])
        for expected in ("int16_t QZCOPYFILE(const char *source, const char *destination);", "<h2>Arguments</h2>",
                         "<h2>Errors</h2>", "<h2>Examples</h2>", "$ qzutil call"):
            if expected not in dom:
                faults.append(f"the QZCOPYFILE page does not show {expected!r}")

        dom = browser(chromium, work, ["--dump-dom", "file://" + os.path.join(html, "records.html")])
        if 'id="array_sort_parameters"' not in dom or "element_size" not in dom:
            faults.append("the record layouts page has no array_sort_parameters table")

        for name, url in (("index", index), ("QZCOPYFILE", page)):
            shot = os.path.join(work, name + ".png")
            browser(chromium, work, [f"--screenshot={shot}", url])
            if not os.path.exists(shot):
                faults.append(f"no screenshot of the {name} page")
            elif colours(shot) < 2:
                faults.append(f"the screenshot of the {name} page is blank")
    if faults:
        print("FAIL: " + "\nFAIL: ".join(faults), file=sys.stderr)
        return 1
    print("the HTML reference renders in chromium and its search finds QZCOPYFILE")
    return 0


if __name__ == "__main__":
    sys.exit(main())
