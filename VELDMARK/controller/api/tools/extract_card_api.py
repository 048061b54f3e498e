#!/usr/bin/env python3
"""Reads the card API reference list once and writes it as the data files of the card API family
(tab-separated, one record a line, a header line first).

    extract_card_api.py REFERENCE.md OUTPUT_FOLDER

The reference gives every member of the card firmware's application interface in the class's
order, as compact entries separated by ';' on lines that start with '- ':
  * "438 h>S": function code 438, one 16-bit request word, one reply word stored as a 16-bit value;
  * "446 h/1": a member that passes flag 1 to the transaction; "1 -": no words, no reply;
  * "70 hhfff R", "278 >S ok", "15 (record read)", "420 via TransactAxisValues" and plain names
    ("ReadParameter"): members written by hand;
  * "556 h (the same member as the first 556 h)": a second slot of an earlier member.
and, after the list, the number of plain members of each shape.

The data files are the family from then on: versioned with the code, reviewed like code and read
by the build's generator (generate_card_api.py). This tool is run by hand only when the reference
list changes.
"""

import re
import sys
from pathlib import Path

HEADING = "Controller API request family"
PLAIN = re.compile(r"^(\d+) (-|[hwfb]*(?:>[SXLF]+)?)(/1)?$")
SHAPES_LINE = "Shapes of the plain members, with their numbers:"


def section(text):
    """The text from the heading that ends with HEADING to the next heading of its level."""
    start = re.search(r"^# .*" + re.escape(HEADING) + r"$", text, re.M).start()
    end = text.index("\n# ", start + 1)
    return text[start:end]


def entries(body):
    for line in body.splitlines():
        if not line.startswith("- "):
            continue
        line = line[2:].rstrip()
        if line.endswith("."):
            line = line[:-1]
        if ": " in line and line.split(": ", 1)[0].startswith(("Early", "After")):
            line = line.split(": ", 1)[1]
        for entry in line.split("; "):
            yield entry.strip()


def parse(entry):
    """(code, request, reply, flag, kind, note) of one entry."""
    m = PLAIN.match(entry)
    if m:
        code, shape, flag = m.group(1), m.group(2), 1 if m.group(3) else 0
        if shape == "-":
            return code, "-", "-", flag, "plain", ""
        request, _, reply = shape.partition(">")
        return code, request or "-", reply or "-", flag, "plain", ""
    m = re.match(r"^(\d+) (.*)$", entry)
    if m:
        code, rest = m.groups()
        if rest.startswith("h (the same member"):
            return code, "h", "-", 0, "repeat", "second slot of the same member"
        return code, "-", "-", 0, "special", rest.strip("()")
    return "-", "-", "-", 0, "special", entry


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    body = section(Path(sys.argv[1]).read_text(encoding="utf-8"))
    out = Path(sys.argv[2])
    rows = [parse(e) for e in entries(body.split("**Interfaces**", 1)[1].split(SHAPES_LINE, 1)[0])
            if re.match(r"^(\d+ |[A-Z][A-Za-z0-9]+$)", e)]
    with open(out / "card_members.tsv", "w", encoding="utf-8") as f:
        f.write("order\tcode\trequest\treply\tflag\tkind\tnote\n")
        for i, (code, request, reply, flag, kind, note) in enumerate(rows):
            f.write(f"{i}\t{code}\t{request}\t{reply}\t{flag}\t{kind}\t{note}\n")
    shapes = body.split(SHAPES_LINE, 1)[1].split("\n", 1)[0]
    with open(out / "card_shape_counts.tsv", "w", encoding="utf-8") as f:
        f.write("shape\tcount\n")
        for item in shapes.strip().rstrip(".").split(", "):
            m = re.match(r"^(\S+) (\d+)", item)
            if m:
                f.write(f"{m.group(1)}\t{m.group(2)}\n")
        total = re.search(r"\((\d+) members\)", shapes)
        f.write(f"all\t{total.group(1)}\n")


if __name__ == "__main__":
    main()
