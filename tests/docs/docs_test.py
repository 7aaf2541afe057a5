#!/usr/bin/env python3
"""The repository's Markdown pages hold together.

  links   every relative link and picture of every Markdown page names a file
          that is there, and every "#anchor" into a page names one of its
          headings (as the page's viewer makes their anchors)
  README  the README's first code block is the two commands' block, which CI
          and readers take as it stands

The checker is tried first on a small tree with one link of each kind, so a
checker that finds nothing cannot pass the repository unseen.

  tests/docs/docs_test.py [repository folder, default this one's]
"""

import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", ".."))

# Folders that hold no page of ours: what builds and tools make.
SKIPPED_FOLDERS = {".git", "build", "node_modules"}

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"`[^`]*`")
INLINE_LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s*\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
EXTERNAL = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")  # https:, mailto:, file:


def markdown_pages(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS)
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def prose_lines(text):
    """(line number, line) of the text outside fenced code blocks, with its
    code spans blanked: a link shown as code is not a link."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, CODE_SPAN.sub("``", line)


def anchor_of(heading):
    """The anchor a heading gets: lower case, spaces as hyphens, every other
    character but letters, digits, hyphens and underscores left out."""
    text = CODE_SPAN.sub(lambda m: m.group(0).strip("`"), heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as page:
        text = page.read()
    seen = {}
    for _, line in prose_lines(text):
        match = HEADING.match(line)
        if match:
            anchor = anchor_of(match.group(2))
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            yield anchor if count == 0 else f"{anchor}-{count}"


def broken_links(root):
    """Each link that does not resolve, as 'page:line: target: why'."""
    broken = []
    for page in markdown_pages(root):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for number, line in prose_lines(text):
            targets = INLINE_LINK.findall(line) + REFERENCE_LINK.findall(line)
            for target in targets:
                if EXTERNAL.match(target):
                    continue
                path, _, anchor = target.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                name = f"{os.path.relpath(page, root)}:{number}: {target}"
                if not os.path.exists(where):
                    broken.append(f"{name}: no such file")
                elif anchor and where.endswith(".md") and anchor not in set(anchors(where)):
                    broken.append(f"{name}: no heading with that anchor")
    return broken


def first_code_block(path):
    lines, fenced = [], False
    with open(path, encoding="utf-8") as page:
        for line in page:
            if FENCE.match(line):
                if fenced:
                    return lines
                fenced = True
            elif fenced:
                lines.append(line.rstrip("\n"))
    return lines


class CheckerOnAFixture(unittest.TestCase):
    PAGES = {
        "README.md": "\n".join([
            "# Top page",
            "## Its second part",
            "[good](docs/guide.md) and ![picture](docs/picture.png)",
            "[good anchor](docs/guide.md#a-guides-heading) [own anchor](#its-second-part)",
            "[web](https://example.org/missing) [mail](mailto:someone@example.org)",
            "[missing file](docs/none.md)",
            "[missing anchor](docs/guide.md#no-such-heading)",
            "[missing own anchor](#no-such-part)",
            "[ref]: docs/also-none.md",
            "`[in a code span](docs/none-either.md)`",
            "```",
            "[in a code block](docs/none-either.md)",
            "```",
        ]),
        "docs/guide.md": "# A guide's heading\n[back](../README.md)\n",
        "docs/picture.png": "",
    }

    def test_finds_each_broken_link_and_only_those(self):
        with tempfile.TemporaryDirectory() as root:
            for name, text in self.PAGES.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w", encoding="utf-8") as page:
                    page.write(text)
            self.assertEqual(broken_links(root), [
                "README.md:6: docs/none.md: no such file",
                "README.md:7: docs/guide.md#no-such-heading: no heading with that anchor",
                "README.md:8: #no-such-part: no heading with that anchor",
                "README.md:9: docs/also-none.md: no such file",
            ])

    def test_anchors_of_headings(self):
        for heading, anchor in [
            ("Setting up, and Wine's own timing", "setting-up-and-wines-own-timing"),
            ("Timeline (`KESTRO_SIM_TIMELINE`)", "timeline-kestro_sim_timeline"),
            ("On Windows: the release archive", "on-windows-the-release-archive"),
        ]:
            with self.subTest(heading):
                self.assertEqual(anchor_of(heading), anchor)


class Repository(unittest.TestCase):
    def test_every_link_resolves(self):
        self.assertEqual(broken_links(ROOT), [])

    def test_readme_opens_with_the_two_commands(self):
        commands = [line.split("#")[0].strip() for line in first_code_block(os.path.join(ROOT, "README.md"))]
        self.assertEqual(commands, ["./run quillet", "./run quillet --timeline", "./test"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
