#!/usr/bin/env python3
"""The whole-issue export read by programs other than ours: two exports are byte-identical; the
manifest lists every file with its SHA-256; tidy finds no error in any HTML file and every link
resolves; the text files equal the compiled text blocks line for line; metaflac lists every
tune's tags; ansilove draws every .ans in the cells and colours of the program's PNG of it (its
VGA font differs from ours in three glyphs: f, v and the small square); a folder holding other
files is refused.

usage: export_check.py RETRACE SOURCE_DIR BINARY_DIR
"""
import hashlib
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

RETRACE, SOURCE, BINARY = sys.argv[1:4]
FAILURES = []


def check(ok, message):
    if not ok:
        FAILURES.append(message)


# CP437's glyphs for the control codes, which Python's codec leaves as controls.
LOW_GLYPHS = ("\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")


def glyph(code):
    if code < 0x20:
        return LOW_GLYPHS[code]
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode("cp437")


def row_text(cells):
    """A row as a reader sees it: blanks where nothing shows, trailing blanks cut."""
    out = ""
    for i in range(0, len(cells), 2):
        c, a = cells[i], cells[i + 1]
        blank = c in (0x00, 0x20, 0xFF) or (a & 0x0F) == (a >> 4) & 0x07
        out += " " if blank else glyph(c)
    return out.rstrip(" ")


def manifest_texts():
    """(block, source, first line, lines) of every text, as content/issue.manifest gives them."""
    texts, block, first = [], None, 0
    for line in open(os.path.join(SOURCE, "content/issue.manifest"), encoding="utf-8"):
        m = re.match(r"menu \S+ \d+ \d+ \d+ texts (\S+)", line)
        if m:
            block, first = m.group(1), 0
        m = re.match(r'entry "[^"]*"\s+text (\S+)\s+(\d+)', line)
        if m and block:
            texts.append((block, m.group(1), first, int(m.group(2))))
            first += int(m.group(2))
    return texts


def run_export(folder):
    r = subprocess.run([RETRACE, "--export", folder], capture_output=True, text=True)
    check(r.returncode == 0, f"--export {folder}: exit {r.returncode}: {r.stderr}")


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src"):
                self.links.append(value)


def all_files(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(root, f)
            found[os.path.relpath(path, folder)] = open(path, "rb").read()
    return found


def raw_rgb(png):
    return subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout


def ansi_cells(ans):
    """The characters of an .ans the export writes: the art up to the end-of-file mark, escapes
    left out."""
    art = ans[:ans.index(b"\x1a")]
    return re.sub(rb"\x1b\[[0-9;]*m", b"", art)


def main():
    work = tempfile.mkdtemp(prefix="retrace-export-")
    try:
        first, second = os.path.join(work, "first"), os.path.join(work, "second")
        run_export(first)
        run_export(second)
        files = all_files(first)
        check(files == all_files(second), "two exports differ")
        # A second export into the same folder replaces the first.
        run_export(first)
        check(all_files(first) == files, "an export over a previous one differs")

        manifest = json.loads(files["manifest.json"])
        listed = {f["path"]: f for f in manifest["files"]}
        check(set(listed) | {"manifest.json"} == set(files),
              f"manifest and folder differ: {set(listed) ^ set(files)}")
        for path, entry in listed.items():
            check(hashlib.sha256(files.get(path, b"")).hexdigest() == entry["sha256"],
                  f"{path}: SHA-256 is not the manifest's")
            check(entry["kind"] and entry["title"], f"{path}: no kind or title")

        for path in sorted(p for p in files if p.endswith(".html")):
            full = os.path.join(first, path)
            r = subprocess.run(["tidy", "-q", "-e", "--drop-empty-elements", "no", full],
                               capture_output=True, text=True)
            check(r.returncode == 0, f"{path}: tidy finds faults:\n{r.stderr}")
            parser = Links()
            parser.feed(files[path].decode("utf-8"))
            check("<script" not in files[path].decode("utf-8"), f"{path}: a script")
            for link in parser.links:
                target = urllib.parse.unquote(link.split("#")[0])
                resolved = os.path.normpath(os.path.join(os.path.dirname(path), target))
                check(resolved in files, f"{path}: the link {link} leads nowhere")
        check(all(f"texts/{t[1]}.html" in files for t in manifest_texts()),
              "a text has no HTML file")
        css = files["retrace.css"].decode("utf-8")
        for url in re.findall(r'url\("([^"]+)"\)', css):
            check(os.path.normpath(url) in files, f"retrace.css: {url} leads nowhere")

        # The text files against the blocks the text compiler built.
        for block, source, first_line, lines in manifest_texts():
            cells = open(os.path.join(BINARY, "assets/texts", block + ".block"), "rb").read()
            rows = [row_text(cells[(first_line + i) * 160:(first_line + i + 1) * 160])
                    for i in range(lines)]
            text = files[f"texts/{source}.txt"].decode("utf-8")
            check(text == "".join(r + "\n" for r in rows), f"texts/{source}.txt differs")
        editorial = open(os.path.join(BINARY, "assets/pages/EditorialPage.page"), "rb").read()
        check(files["texts/editorial.txt"].decode("utf-8") ==
              "".join(row_text(editorial[i:i + 160]) + "\n" for i in range(0, 22 * 160, 160)),
              "texts/editorial.txt differs")

        tunes = sorted(p for p in files if p.endswith(".flac"))
        check(len(tunes) == 5, f"{len(tunes)} tunes")
        for number, path in enumerate(tunes, 1):
            r = subprocess.run(["metaflac", "--show-sample-rate", "--export-tags-to=-",
                                os.path.join(first, path)], capture_output=True, text=True)
            lines = r.stdout.splitlines()
            check(r.returncode == 0 and lines[:1] == ["49716"], f"{path}: {r.stdout}{r.stderr}")
            tags = dict(line.split("=", 1) for line in lines[1:])
            check(tags.get("TRACKNUMBER") == str(number) and tags.get("ALBUM") == "Retrace 1" and
                  tags.get("ARTIST") and tags.get("DATE") and
                  tags.get("TITLE") == path[len("tunes/00-"):-len(".flac")],
                  f"{path}: tags {tags}")
            check(os.path.splitext(path)[0] + ".hsc" in files, f"{path}: no .hsc beside it")

        # The SAUCE records credit the art as its sources do; ansilove draws what we show.
        credits = set()
        for source in os.listdir(os.path.join(SOURCE, "content/pages")):
            if source.endswith(".ans"):
                data = open(os.path.join(SOURCE, "content/pages", source), "rb").read()
                record = data[data.rindex(b"SAUCE00"):]
                credits.add((record[42:62], record[62:82], record[82:90]))
        check(len(credits) == 1, f"the art pages credit {credits}")
        differ = {ord("f"), ord("v"), 0xFE}
        for path in sorted(p for p in files if p.endswith(".ans")):
            ans = files[path]
            record = ans[-128:]
            check((record[42:62], record[62:82], record[82:90]) in credits,
                  f"{path}: SAUCE credits {record[42:90]}")
            check(record[96] == 80 and record[105] & 0x01 == 0, f"{path}: SAUCE width or flags")
            drawn = os.path.join(work, os.path.basename(path) + ".png")
            subprocess.run(["ansilove", "-q", "-b", "9", "-o", drawn, os.path.join(first, path)],
                           capture_output=True, check=True)
            theirs, ours = raw_rgb(drawn), raw_rgb(os.path.join(first, path[:-4] + ".png"))
            check(len(theirs) == len(ours) == 720 * 400 * 3, f"{path}: sizes differ")
            chars = ansi_cells(ans)
            faults = []
            for row in range(25):
                for col in range(80):
                    same = all(theirs[o:o + 27] == ours[o:o + 27]
                               for o in (((row * 16 + y) * 720 + col * 9) * 3 for y in range(16)))
                    if not same and chars[row * 80 + col] not in differ:
                        faults.append((row + 1, col + 1))
            check(not faults, f"{path}: ansilove draws other cells at {faults[:8]}")

        # A folder that holds something else is refused, and left as it was.
        other = os.path.join(work, "other")
        os.makedirs(other)
        open(os.path.join(other, "letter.txt"), "w").write("mine")
        r = subprocess.run([RETRACE, "--export", other], capture_output=True, text=True)
        check(r.returncode == 2 and os.listdir(other) == ["letter.txt"],
              f"a folder with other files: exit {r.returncode}, {os.listdir(other)}")
    finally:
        shutil.rmtree(work)
    for f in FAILURES:
        print(f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
