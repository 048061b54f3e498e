#!/usr/bin/env python3
"""Reads the controller API reference lists once and writes them as the data files of the
controller API vocabulary (tab-separated, one record a line, a header line first).

    extract_controller_api.py REFERENCE.md OUTPUT_FOLDER

The reference text gives the vocabulary as compact lists:
  * the dispatch members of the controller control, ten to a line ("- 384-393: AbortMode a I2; ..."),
  * the generic sequencer operations by form and value kind ("- Reads, one index word, 16-bit
    integer (202): `GetAbortMode` 2, ..."), the other generic forms and the fixed answers,
  * the defaults of the sequencer base,
  * the rules by which dispatch members forward to sequencer operations or to the server.

The data files are the vocabulary from then on: they are versioned with the code, reviewed like
code and read by the build's generator (generate_controller_api.py). This tool is run by hand only
when the reference lists change.
"""

import re
import sys
from pathlib import Path

# Headings of the reference sections that hold the lists.
MEMBERS = "Dispatch interface of the controller control"
GENERIC = "Front sequencer: generic parameter operations"
CORE = "Sequencer interface and transaction core"
FORWARDING = "Generic forwarding members"

SHORT_INDEX_LISTS = {
    "a": ["nAxis"],
    "c": ["nChannel"],
    "k": ["nBank"],
    "cn": ["nCANBus", "nNode"],
    "ac": ["nAxis", "nChannel"],
}
TYPES = {"I2", "I4", "R4", "BOOL", "BSTR", "DATE", "VARIANT"}
KINDS = {"16-bit integer": "I2", "32-bit integer": "I4", "single-precision real": "R4", "BOOL": "BOOL",
         "32-bit word": "WORD"}
INDEX_WORDS = {"no": 0, "one": 1, "two": 2, "three": 3}


def section(text, title):
    """The lines of the section whose heading ends with the title, up to the next heading."""
    m = re.search(r"^# [^\n]*: " + re.escape(title) + r"$", text, re.M)
    end = text.find("\n# ", m.end())
    return text[m.start():end if end >= 0 else len(text)]


def parse_params(text_list):
    params = []
    for raw in [p.strip() for p in text_list.split(",") if p.strip()]:
        byref = raw.endswith("*")
        raw = raw.rstrip("*")
        name, _, typ = raw.partition(":")
        typ = typ or "I2"
        if typ not in TYPES:
            raise ValueError("unknown parameter type in " + text_list)
        params.append(name + ":" + typ + ("*" if byref else ""))
    return params


def split_entries(body):
    """Entries of a member line are separated by '; ' outside parentheses."""
    entries, depth, cur = [], 0, ""
    for ch in body:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == ";" and depth == 0:
            entries.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        entries.append(cur.strip())
    return entries


def parse_member(entry, is_method):
    if is_method:
        m = re.fullmatch(r"(\w+)\((.*)\)(?::\s*(\w+))?", entry)
        if not m:
            raise ValueError("bad method entry: " + entry)
        return {"name": m.group(1), "kind": "method", "params": parse_params(m.group(2)),
                "type": m.group(3) or "EMPTY", "access": "call"}
    m = re.fullmatch(r"(\w+)(?:\s+(\([^)]*\)|a|c|k|cn|ac))?\s+(\w+)(?:\s+(ro|wo))?", entry)
    if not m:
        raise ValueError("bad property entry: " + entry)
    index = m.group(2)
    if index is None:
        params = []
    elif index in SHORT_INDEX_LISTS:
        params = [n + ":I2" for n in SHORT_INDEX_LISTS[index]]
    else:
        params = parse_params(index[1:-1])
    if m.group(3) not in TYPES:
        raise ValueError("bad property type: " + entry)
    return {"name": m.group(1), "kind": "property", "params": params, "type": m.group(3),
            "access": m.group(4) or "rw"}


def extract_members(text):
    part = section(text, MEMBERS)
    members = []
    block = None
    for line in part.splitlines():
        if line.startswith("Simple properties"):
            block = "property"
        elif line.startswith("Methods ("):
            block = "method"
        elif line.startswith("Parameterised properties"):
            block = "property"
        elif line.startswith("Where the type library"):
            block = None
        m = re.match(r"- (-?\d+)(?:-(\d+))?: (.*)\.$", line)
        if not m or block is None:
            continue
        first = int(m.group(1))
        last = int(m.group(2) or m.group(1))
        entries = split_entries(m.group(3))
        if len(entries) != last - first + 1:
            raise ValueError("line %d-%d holds %d entries" % (first, last, len(entries)))
        for i, entry in enumerate(entries):
            member = parse_member(entry, block == "method")
            member["id"] = first + i
            members.append(member)
    # The table's last row is the stock AboutBox; the others run in identifier order.
    members.sort(key=lambda m: (m["id"] < 0, m["id"]))
    return members


def names_with_keywords(body):
    """`Name` 12 or `Name`* 12 entries, in order."""
    return [(m.group(1), m.group(2) == "*", int(m.group(3)))
            for m in re.finditer(r"`(\w+)`(\*?) (\d+)", body)]


def extract_generic(text):
    part = section(text, GENERIC)
    ops, counts = [], []

    def add(name, keyword, form, kind="", index=0, wide=False, no_response=0, note="", label="-"):
        ops.append({"operation": name, "keyword": keyword, "form": form, "kind": kind, "index": index,
                    "wide": 1 if wide else 0, "no_response": no_response, "note": note, "list": label})

    for line in part.splitlines():
        m = re.match(r"- (Reads|Writes), (no|one|two|three) index words?, ([\w\s.-]+?) \((\d+)\): (.*)$", line)
        if m:
            form = "read" if m.group(1) == "Reads" else "write"
            entries = names_with_keywords(m.group(5))
            label = "%s, %s index word%s, %s" % (m.group(1), m.group(2), "" if m.group(2) == "one" else "s",
                                                 m.group(3))
            counts.append(("generic_operations", label, int(m.group(4)), len(entries)))
            for name, wide, kw in entries:
                add(name, kw, form, KINDS[m.group(3)], INDEX_WORDS[m.group(2)], wide, label=label)
            continue
        m = re.match(r"- Text reads? with (no|one|two) index words?: (.*)$", line)
        if m:
            for name, wide, kw in names_with_keywords(m.group(2)):
                if name in ("GetProductSerialNumber", "GetStaticInfo"):
                    add(name, kw, "text_read", "", INDEX_WORDS[m.group(1)], wide, note="own signature")
                else:
                    add(name, kw, "text_read", "", INDEX_WORDS[m.group(1)], wide)
            continue
        m = re.match(r"- Text writes with (no|one) index word: (.*)$", line)
        if m:
            for name, wide, kw in names_with_keywords(m.group(2)):
                add(name, kw, "text_write", "", INDEX_WORDS[m.group(1)], wide)
            continue
        m = re.match(r"- Commands with `bNoResponse` ([01]): (.*)$", line)
        if m:
            for name, wide, kw in names_with_keywords(m.group(2)):
                add(name, kw, "command", no_response=int(m.group(1)))
            continue
        m = re.match(r"- Command with value: (.*)$", line)
        if m:
            name, wide, kw = names_with_keywords(m.group(1))[0]
            add(name, kw, "command_value", "I2")
            continue
        m = re.match(r"- Axis list writes: (.*)$", line)
        if m:
            for name, wide, kw in names_with_keywords(m.group(1)):
                add(name, kw, "axis_list", note="own signature" if name == "Blend" else "")
            continue
        m = re.match(r"- List reads: (.*)$", line)
        if m:
            for name, wide, kw in names_with_keywords(m.group(1)):
                add(name, kw, "list_read", "I4", 1)
            continue
        m = re.match(r"- Retried writes \(index: axis\): (.*)$", line)
        if m:
            for segment in m.group(1).split(";"):
                kind = "R4" if "single-precision" in segment else "I4"
                for name, wide, kw in names_with_keywords(segment):
                    add(name, kw, "retried_write", kind, 1)
            continue
        m = re.match(r"- Broadcast write: (.*)$", line)
        if m:
            for name, wide, kw in names_with_keywords(m.group(1)):
                add(name, kw, "broadcast_write", "I2", 0)
            continue
        m = re.match(r"- No-response writes: (.*)$", line)
        if m:
            for segment in m.group(1).split(";"):
                name, wide, kw = names_with_keywords(segment)[0]
                words = re.search(r"\{(.*)\}", segment).group(1)
                kind = "I4" if "32-bit" in words else "I2"
                # {bus, ...} and {port, ...} lead with an index word; the others are the value alone.
                index = 1 if words.startswith(("bus", "port")) else 0
                add(name, kw, "noresponse_write", kind, index)
            continue
    # Operations with a twist of their own keep their keyword here and their code by hand.
    for m in re.finditer(r"^\| `(\w+)`(?:, `(\w+)`)? \| (\d+)(?: or (\d+))? \|", part, re.M):
        for name in filter(None, (m.group(1), m.group(2))):
            add(name, int(m.group(3)), "own", note=("or %s" % m.group(4)) if m.group(4) else "")
    return ops, counts


def extract_fixed(text):
    part = section(text, GENERIC)
    fixed = []
    for code, pattern in ((1062, r"^- 1062 .*?: (.*)$"), (66, r"^- 66 .*?: (.*)$"),
                          (1215, r"^- 1215 .*?: (.*)$")):
        body = re.search(pattern, part, re.M).group(1)
        for name in re.findall(r"`(\w+)`", body):
            fixed.append((name, code))
    return fixed


def extract_defaults(text):
    """Operations the sequencer base answers with 1062."""
    part = section(text, CORE)
    line = next(l for l in part.splitlines() if l.startswith("- 1062 (\"The function is not available"))
    both, _, rest = line.partition("; for the read alone of ")
    read_only, _, rest = rest.partition("; for the write alone of ")
    write_only, _, methods = rest.partition("; and for the methods ")
    methods = methods.split("and one terminal operation")[0]
    ops = []
    for name in re.findall(r"`(\w+)`", both.split("for the read and the write of ")[1]):
        ops += ["Get" + name, "Set" + name]
    ops += ["Get" + n for n in re.findall(r"`(\w+)`", read_only)]
    ops += ["Set" + n for n in re.findall(r"`(\w+)`", write_only)]
    ops += re.findall(r"`(\w+)`", methods)
    return ops


VARIANTS = {
    "get (variant I2) and put": ("I2", "value"), "get only (variant I2)": ("I2", None),
    "get (variant R4) and put": ("R4", "value"), "get only (variant R4)": ("R4", None),
    "get (variant I4) and put": ("I4", "value"), "get only (variant I4)": ("I4", None),
    "get only (variant BOOL)": ("BOOL", None),
    "get (variant BOOL) and put (32-bit BOOL)": ("BOOL", "value"),
    "get (variant text buffer 64) and put (narrow text)": ("text64", "text"),
    "put only": (None, "value"),
    "get only (variant text object)": ("textobj", None),
    "put only (32-bit BOOL)": (None, "value"),
    "get only (variant text buffer 256)": ("text256", None),
    "put (value passed as a flag); the get is told with the topic": (None, "flag"),
    "get only (variant text buffer 32)": ("text32", None),
    "get (variant text buffer 12) and put (narrow text)": ("text12", "text"),
    "get (variant DATE); the put is told with the topic": ("date", None),
    "get only (variant BOOL from flag)": ("boolflag", None),
    "get only (variant text buffer 52)": ("text52", None),
    "get (variant BOOL from flag) and put (32-bit BOOL)": ("boolflag", "value"),
    "get (variant text buffer 256) and put (narrow text)": ("text256", "text"),
}


def extract_forwarding(text):
    part = section(text, FORWARDING)
    rules, counts = [], []
    for line in part.splitlines():
        m = re.match(r"- (\w+) propert(?:y|ies), (.*) \((\d+)\): (.*)\.$", line)
        if m:
            names = re.findall(r"`(\w+)`", m.group(4))
            label = "%s properties, %s" % (m.group(1), m.group(2))
            counts.append(("forwarding", label, int(m.group(3)), len(names)))
            get, put = VARIANTS[m.group(2)]
            if put == "value":
                put = m.group(1)  # the value travels as the list's type
            for name in names:
                if get:
                    rules.append({"member": name, "half": "get", "rule": "sequencer", "variant": get,
                                  "operation": "Get" + name, "server": "", "list": label})
                if put:
                    rules.append({"member": name, "half": "put", "rule": "sequencer", "variant": put,
                                  "operation": "Set" + name, "server": "", "list": label})
            continue
        m = re.match(r"- (Methods? .*?) \((\d+)\): (.*)\.$", line)
        if m:
            names = re.findall(r"`(\w+)`", m.group(3))
            counts.append(("forwarding", m.group(1), int(m.group(2)), len(names)))
            variant = "call"
            if "BSTR result" in m.group(1):
                variant = "textobj"
            elif "as a flag" in m.group(1):
                variant = "call_flag2"
            for name in names:
                rules.append({"member": name, "half": "method", "rule": "sequencer", "variant": variant,
                              "operation": name, "server": "", "list": m.group(1)})
            continue
        m = re.match(r"- `(\w+)` (get|put|method): (?:property `(\w+)` \((?:get|put)\)|`(\w+)`)(?:, (.*))?$", line)
        if m:
            method = m.group(3) or m.group(4)
            out = m.group(5) or ""
            variant = {"I2": "I2", "I4": "I4", "automation boolean": "vbool",
                       "automation boolean, TRUE only for -1": "vbool_exact",
                       "value as automation boolean": "vbool", "": "value" if m.group(2) == "put" else "call"}[out]
            if m.group(2) == "method":
                variant = "call"
            rules.append({"member": m.group(1), "half": m.group(2), "rule": "server", "variant": variant,
                          "operation": "", "server": ("property " if m.group(3) else "") + method,
                          "list": "server"})
    # Shared operations: a member that calls an operation named after another member.
    shared = {}
    for line in part.splitlines():
        m = re.match(r"- `Get(\w+)` and `Set\1` serve `(\w+)` and `(\w+)`\.$", line)
        if m:
            shared[(m.group(3), "get")] = "Get" + m.group(1)
            shared[(m.group(3), "put")] = "Set" + m.group(1)
            continue
        m = re.match(r"- `(\w+)` serves `(\w+)` and `(\w+)`\.$", line)
        if m:
            half = "method" if m.group(1).startswith("Do") else "get"
            shared[(m.group(3), half)] = m.group(1)
    shared[("DriveError", "get")] = "GetDriveFault"
    shared[("ErrorLogString", "get")] = "GetErrorString"
    shared[("DoProcessorResetParam", "method")] = "DoProcessorReset"
    for rule in rules:
        key = (rule["member"], rule["half"])
        if key in shared:
            rule["operation"] = shared[key]
    # The member DoProcessorReset calls the same operation with the argument 0.
    rules.append({"member": "DoProcessorReset", "half": "method", "rule": "sequencer", "variant": "call_zero",
                  "operation": "DoProcessorReset", "server": "", "list": "shared"})
    return rules, counts


def write_tsv(path, header, rows):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\t".join(header) + "\n")
        for row in rows:
            values = [row[h] for h in header] if isinstance(row, dict) else list(row)
            f.write("\t".join(str(v) for v in values) + "\n")


def main():
    text = Path(sys.argv[1]).read_text(encoding="utf-8")
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)

    members = extract_members(text)
    for m in members:
        m["params"] = ",".join(m["params"]) or "-"
    write_tsv(out / "members.tsv", ["id", "name", "kind", "params", "type", "access"], members)

    generic, counts = extract_generic(text)
    write_tsv(out / "generic_operations.tsv",
              ["operation", "keyword", "form", "kind", "index", "wide", "no_response", "note", "list"], generic)
    write_tsv(out / "fixed_operations.tsv", ["operation", "code"], extract_fixed(text))
    write_tsv(out / "sequencer_defaults.tsv", ["operation"], [(n,) for n in extract_defaults(text)])

    rules, fwd_counts = extract_forwarding(text)
    write_tsv(out / "forwarding.tsv", ["member", "half", "rule", "variant", "operation", "server", "list"], rules)

    bad = [c for c in counts + fwd_counts if c[2] != c[3]]
    for c in bad:
        print("count mismatch: %s %s: stated %d, listed %d" % c, file=sys.stderr)
    write_tsv(out / "list_counts.tsv", ["file", "list", "count"], [(c[0], c[1], c[2]) for c in counts + fwd_counts])
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
