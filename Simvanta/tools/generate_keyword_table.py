#!/usr/bin/env python3
"""Generates the simulated controller's keyword table from its data files.

usage: generate_keyword_table.py <data folder> <output folder>

Writes <output folder>/KeywordTableData.cpp (index types, value records, entries and the number
map) and <output folder>/include/Simvanta/generated/KeywordHandlers.inc (the declaration of every
handler a row names; the modules define them). A file is rewritten only when its text changes.
"""
import csv
import os
import struct
import sys

KEYWORD_COUNT = 1173
HANDLER_KINDS = {"generic": 0, "direct": 1}
FLOAT_KINDS_INDEX = {2, 11}
FLOAT_KINDS_VALUE = {2, 11, 14}


class DataError(Exception):
    pass


def read_tsv(folder, name):
    path = os.path.join(folder, name)
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    for number, row in enumerate(rows, start=2):
        row["_where"] = f"{name}:{number}"
        for key, value in row.items():
            if value is None:
                raise DataError(f"{name}:{number}: missing column {key}")
    return rows


def word_of(text, is_float, where):
    """The 32-bit word of a minimum, maximum or default: an integer, or an IEEE single float."""
    try:
        if is_float:
            return struct.unpack("<I", struct.pack("<f", float(text)))[0]
        value = int(text, 0)
    except ValueError:
        raise DataError(f"{where}: not a number: {text!r}")
    if not -(2 ** 31) <= value < 2 ** 32:
        raise DataError(f"{where}: out of 32 bits: {text}")
    return value & 0xFFFFFFFF


def name_or_none(text):
    return None if text in ("", "-") else text


def ident(text, where):
    if not text.replace("_", "").isalnum() or text[0].isdigit():
        raise DataError(f"{where}: not a name: {text!r}")
    return text


def generate(data):
    index_rows = read_tsv(data, "index_types.tsv")
    value_rows = read_tsv(data, "value_records.tsv")
    keyword_rows = read_tsv(data, "keywords.tsv")

    index_by_name = {}
    index_checks = set()
    index_lines = []
    for expected, row in enumerate(index_rows):
        where = row["_where"]
        if int(row["number"]) != expected:
            raise DataError(f"{where}: index types are numbered 0, 1, 2, ... in order")
        kind = int(row["kind"])
        error = int(row["error"])
        if not 0 <= kind <= 255 or not 0 <= error <= 0xFFFF:
            raise DataError(f"{where}: kind or error out of range")
        is_float = kind in FLOAT_KINDS_INDEX
        check = name_or_none(row["check"])
        if check:
            ident(check, where)
            index_checks.add(check)
        index_by_name[ident(row["name"], where)] = expected
        index_lines.append(
            f"    {{0x{kind | error << 16:08X}u, 0x{word_of(row['min'], is_float, where):08X}u, "
            f"0x{word_of(row['max'], is_float, where):08X}u, {('&' + check) if check else 'nullptr'}}},"
            f"  // {expected} {row['name']}")

    value_by_name = {}
    for row in value_rows:
        where = row["_where"]
        kind, scale, count = int(row["kind"]), int(row["scale"]), int(row["count"])
        if not (0 <= kind <= 255 and 0 <= scale <= 3 and 0 <= count <= 0xFFFF):
            raise DataError(f"{where}: kind, scale or count out of range")
        is_float = kind in FLOAT_KINDS_VALUE
        record = (f"{{0x{kind | scale << 8 | count << 16:08X}u, 0x{word_of(row['min'], is_float, where):08X}u, "
                  f"0x{word_of(row['max'], is_float, where):08X}u, 0x{word_of(row['default'], is_float, where):08X}u}}")
        value_by_name[ident(row["name"], where)] = record

    seen = set()
    entries = []
    handlers = {}
    for row in keyword_rows:
        where = row["_where"]
        keyword = int(row["keyword"])
        if not 0 <= keyword < KEYWORD_COUNT:
            raise DataError(f"{where}: keyword {keyword} outside 0 to {KEYWORD_COUNT - 1}")
        if keyword in seen:
            raise DataError(f"{where}: keyword {keyword} declared twice")
        seen.add(keyword)
        if row["handler"] not in HANDLER_KINDS:
            raise DataError(f"{where}: handler kind is generic or direct")
        kind = HANDLER_KINDS[row["handler"]]
        access = row["access"]
        if access not in ("r", "w", "rw"):
            raise DataError(f"{where}: access is r, w or rw")
        indexes = [] if row["indexes"] in ("", "-") else row["indexes"].split(",")
        values = [] if row["values"] in ("", "-") else row["values"].split(",")
        if len(indexes) > 15 or len(values) > 15:
            raise DataError(f"{where}: too many arguments")
        for name in indexes:
            if name not in index_by_name:
                raise DataError(f"{where}: unknown index type {name}")
        for name in values:
            if name not in value_by_name:
                raise DataError(f"{where}: unknown value record {name}")
        read, write, check = (name_or_none(row[c]) for c in ("read", "write", "check"))
        if read and "r" not in access or write and "w" not in access:
            raise DataError(f"{where}: a handler for a direction the keyword lacks")
        if kind == 1 and check:
            raise DataError(f"{where}: a direct keyword has no write check")
        for name, signature in ((read, "GenericRead" if kind == 0 else "DirectRead"),
                                (write, "GenericWrite" if kind == 0 else "DirectWrite"),
                                (check, "WriteCheck")):
            if name:
                ident(name, where)
                if handlers.setdefault(name, signature) != signature:
                    raise DataError(f"{where}: handler {name} used with two signatures")
        code = (keyword << 20 | len(values) << 12 | len(indexes) << 8 | (0x10 if "w" in access else 0) |
                (0x08 if "r" in access else 0) | kind)
        entries.append((row["name"], keyword, code, indexes, values, read, write, check))

    code_rows = read_tsv(data, "parameter_codes.tsv")
    codes = []
    code_keywords = set()
    for row in code_rows:
        where = row["_where"]
        keyword, group, index = int(row["keyword"]), int(row["group"]), int(row["index"])
        if not 0 <= keyword < KEYWORD_COUNT or not 0 <= group <= 38 or not 0 <= index <= 255:
            raise DataError(f"{where}: keyword, group or index out of range")
        if keyword in code_keywords:
            raise DataError(f"{where}: keyword {keyword} has two codes")
        code_keywords.add(keyword)
        codes.append((group << 8 | index, keyword))
    if len({c for c, _ in codes}) != len(codes):
        raise DataError("parameter_codes.tsv: a code is given twice")
    missing = sorted(seen - code_keywords)
    if missing:
        raise DataError(f"parameter_codes.tsv: keywords without a code: {missing}")

    text_rows = read_tsv(data, "error_texts.tsv")
    texts = []
    for row in text_rows:
        where = row["_where"]
        code = int(row["code"])
        if not 0 <= code <= 0xFFFF:
            raise DataError(f"{where}: code {code} out of 16 bits")
        if texts and code <= texts[-1][0]:
            raise DataError(f"{where}: error texts are sorted by code, each code once")
        try:
            raw = row["text"].encode("ascii")
        except UnicodeEncodeError:
            raise DataError(f"{where}: not ASCII")
        if not raw:
            raise DataError(f"{where}: empty text")
        texts.append((code, raw))

    entries.sort(key=lambda e: (e[0], e[1]))
    out = []
    out.append("// Generated by generate_keyword_table.py from Simvanta/data; edit the data, not this file.")
    out.append('#include "Simvanta/ErrorTextTable.h"')
    out.append('#include "Simvanta/KeywordTable.h"')
    out.append("")
    out.append("namespace vm::simvanta {")
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("using namespace handlers;")
    out.append("")
    out.append("const IndexType kIndexTypes[] = {")
    out.extend(index_lines)
    out.append("};")
    out.append("")
    for position, (name, keyword, code, indexes, values, *_rest) in enumerate(entries):
        if indexes:
            out.append(f"const uint16_t kIndexes{keyword}[] = {{{', '.join(str(index_by_name[i]) for i in indexes)}}};")
        if values:
            out.append(f"const ValueRecord kValues{keyword}[] = {{{', '.join(value_by_name[v] for v in values)}}};")
    out.append("")
    out.append("const KeywordTableEntry kEntries[] = {")
    for name, keyword, code, indexes, values, read, write, check in entries:
        fields = [f"0x{code:08X}u",
                  f"kIndexes{keyword}" if indexes else "nullptr",
                  f"kValues{keyword}" if values else "nullptr"]
        generic = code & 7 == 0
        fields.append(f"&{read}" if read and generic else "nullptr")
        fields.append(f"&{write}" if write and generic else "nullptr")
        fields.append(f"&{check}" if check else "nullptr")
        fields.append(f"&{read}" if read and not generic else "nullptr")
        fields.append(f"&{write}" if write and not generic else "nullptr")
        out.append(f"    {{{', '.join(fields)}}},  // {keyword} {name}")
    out.append("};")
    out.append("")
    number_map = [-1] * KEYWORD_COUNT
    for position, entry in enumerate(entries):
        number_map[entry[1]] = position
    out.append(f"const int16_t kNumberMap[{KEYWORD_COUNT}] = {{")
    for start in range(0, KEYWORD_COUNT, 16):
        out.append("    " + ", ".join(str(v) for v in number_map[start:start + 16]) + ",")
    out.append("};")
    out.append("")
    out.append("const ParameterCodeRow kByCode[] = {")
    for code, keyword in sorted(codes):
        out.append(f"    {{0x{code:04X}u, {keyword}u}},")
    out.append("};")
    out.append("")
    out.append("const ParameterCodeRow kByKeyword[] = {")
    for code, keyword in sorted(codes, key=lambda c: c[1]):
        out.append(f"    {{0x{code:04X}u, {keyword}u}},")
    out.append("};")
    out.append("")
    block = []
    offsets = []
    for code, raw in texts:
        offsets.append((code, len(block)))
        padded = raw + b"\0" * (4 - len(raw) % 4)
        block.extend(struct.unpack(f"<{len(padded) // 4}I", padded))
    if len(block) > 0xFFFF:
        raise DataError("error_texts.tsv: the texts exceed 16-bit word offsets")
    out.append("const ErrorTextEntry kTextEntries[] = {")
    for code, offset in offsets:
        out.append(f"    {{{code}u, {offset}u}},")
    out.append("};")
    out.append("")
    out.append("const uint32_t kTextBlock[] = {")
    for start in range(0, len(block), 8):
        out.append("    " + ", ".join(f"0x{w:08X}u" for w in block[start:start + 8]) + ",")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("std::span<const ErrorTextEntry> ErrorTextEntries() { return kTextEntries; }")
    out.append("std::span<const uint32_t> ErrorTextBlock() { return kTextBlock; }")
    out.append("std::span<const ParameterCodeRow> ParameterCodesByCode() { return kByCode; }")
    out.append("std::span<const ParameterCodeRow> ParameterCodesByKeyword() { return kByKeyword; }")
    out.append("")
    out.append("const KeywordTable& FirmwareKeywordTable() {")
    out.append("    static const KeywordTable table{kNumberMap, kEntries, kIndexTypes};")
    out.append("    return table;")
    out.append("}")
    out.append("")
    out.append("}  // namespace vm::simvanta")
    out.append("")

    inc = ["// Generated by generate_keyword_table.py from Simvanta/data: the handlers the keyword rows name.",
           "// Included inside namespace vm::simvanta::handlers."]
    for name in index_checks:
        if handlers.setdefault(name, "IndexCheck") != "IndexCheck":
            raise DataError(f"index_types.tsv: check {name} is also a keyword handler")
    for name in sorted(handlers):
        inc.append(f"{handlers[name]}Fn {name};")
    inc.append("")
    return "\n".join(out), "\n".join(inc)


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    data, out_dir = argv[1], argv[2]
    try:
        cpp, inc = generate(data)
    except (DataError, KeyError, ValueError) as e:
        print(f"generate_keyword_table: {e}", file=sys.stderr)
        return 1
    write_if_changed(os.path.join(out_dir, "KeywordTableData.cpp"), cpp)
    write_if_changed(os.path.join(out_dir, "include", "Simvanta", "generated", "KeywordHandlers.inc"), inc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
