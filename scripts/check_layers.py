#!/usr/bin/env python3
"""Fails when a source file includes a file of a higher layer (scripts/layers.txt).

    check_layers.py [SOURCE_ROOT]

Every #include of every C and C++ source file below SOURCE_ROOT (default: the folder above this
script), however the compiler lets it be written (comments around its "#", the digraph "%:", a
line continued with a backslash; not one within a comment or a string), is resolved to a file of
the tree: a quoted name beside the including file first, else (and a name in angle brackets
always) the one file whose path ends with the included name (an include folder of some target). A name that climbs with ".." is taken from each include folder
of the including file's library instead (each folder named "include" in its folder of the table),
as the compiler searches them. Includes of files that are not in the tree (the standard library,
Qt, generated files) are not checked; of several files with the same ending, one in the including
file's own folder of the table is taken. An include through a macro cannot be followed, so it is
an error: the file names what it includes.
A source file outside every folder of the table is an error too, so a new folder gets its layer.
The table's "known" lines name includes that still cross a layer upwards: they are listed but do
not fail, and a known line that no longer matches an include fails, so the list only shrinks.
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.hxx', '.c', '.cc', '.cpp', '.cxx', '.inc', '.inl', '.ipp', '.tcc')
# A directive: "#" or its digraph "%:" first on its line (comments taken out), then include.
INCLUDE = re.compile(r'^\s*(?:#|%:)\s*include(?:_next)?\b\s*(.*)$')
QUOTED = re.compile(r'"([^"]+)"')
ANGLED = re.compile(r'<([^>]+)>')
MAX_TABLE_LINES = 1000
# What the scan of a line stops at: a comment's start, a raw string's start, or a literal (kept as
# written, so that what it holds is not taken for a comment). A number comes whole, so that the
# digit separator of 1'000 does not open a character literal.
LEXEME = re.compile(r'''(?P<block>/\*)|(?P<line>//)
                       |(?P<raw>\b(?:u8|[uUL])?R"(?P<delim>[^()\\\s"]{0,16})\()
                       |(?P<literal>\b(?:u8|[uUL])?(?:"(?:\\.|[^"\\])*"?|'(?:\\.|[^'\\])*'?))
                       |(?P<number>\.?[0-9](?:[eEpP][+-]|[\w.'])*)''', re.VERBOSE)


def read_table(path):
    """[(folder, layer name, rank)], longest folder first (rank counts the distinct layer names),
    and the known crossings as a set of (including file, included file)."""
    folders = []
    ranks = {}
    known = set()
    with open(path, encoding='utf-8') as table:
        for number, line in enumerate(table, 1):
            if number > MAX_TABLE_LINES:
                raise SystemExit(f'{path}: more than {MAX_TABLE_LINES} lines')
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if fields[0] == 'known' and len(fields) == 3:
                known.add((fields[1], fields[2]))
                continue
            if len(fields) != 2:
                raise SystemExit(f'{path}:{number}: expected "layer folder", found "{line}"')
            layer, folder = fields
            if layer not in ranks:
                ranks[layer] = len(ranks)
            elif ranks[layer] != len(ranks) - 1:
                raise SystemExit(f'{path}:{number}: the layer "{layer}" is split by another one')
            folders.append((folder.rstrip('/') + '/', layer, ranks[layer]))
    folders.sort(key=lambda entry: len(entry[0]), reverse=True)
    return folders, known


def logical_lines(source):
    """Yields (line number, text) of each line, a line continued with a backslash joined to the
    next ones and numbered by its first."""
    pending = None
    for number, line in enumerate(source, 1):
        line = line.rstrip('\n')
        if pending is not None:
            first, text = pending
            line = text + line
        else:
            first = number
        if line.endswith('\\'):
            pending = (first, line[:-1])
            continue
        pending = None
        yield first, line
    if pending is not None:
        yield pending


def directives(source):
    """Yields (line number, text) of each line with its comments taken out (each one a blank, as
    the compiler takes it), literals kept as written: a "#" after a comment, or with one before
    "include", still starts a directive. A block comment or a raw string may span lines."""
    block = False  # within a block comment
    raw = None     # within a raw string: its closing
    for number, line in logical_lines(source):
        continued = block or raw is not None
        if not continued and '/*' not in line and 'R"' not in line and not line.lstrip().startswith(('#', '%:')):
            yield number, line  # nothing opens here, and no directive stands here
            continue
        out = []
        at = 0
        while at < len(line):
            if block or raw is not None:
                closing = '*/' if block else raw
                end = line.find(closing, at)
                if end < 0:
                    at = len(line)
                    break
                at = end + len(closing)
                out.append(' ')
                block, raw = False, None
                continue
            match = LEXEME.search(line, at)
            if match is None:
                out.append(line[at:])
                break
            out.append(line[at:match.start()])
            at = match.end()
            if match.lastgroup == 'line':
                break
            if match.lastgroup == 'block':
                block = True
                continue
            if match.lastgroup == 'raw':
                raw = ')' + match.group('delim') + '"'
                continue
            out.append(match.group())
        yield number, ''.join(out)


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        # Build trees and hidden folders hold no sources of the project.
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith('.') and not (relative == '.' and d.startswith('build')))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(relative, name))


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    folders, known_crossings = read_table(os.path.join(root, 'scripts', 'layers.txt'))

    def layer_of(path):
        for folder, layer, rank in folders:
            if (path + '/').startswith(folder):
                return layer, rank, folder
        return None

    files = list(source_files(root))
    known = set(files)
    by_tail = {}
    for path in files:
        parts = path.split('/')
        for start in range(len(parts)):
            by_tail.setdefault('/'.join(parts[start:]), []).append(path)

    include_folders = sorted({'/'.join(path.split('/')[:i + 1])
                              for path in files for i, part in enumerate(path.split('/')[:-1]) if part == 'include'})

    def climbed(folder, name):
        """The files a name with ".." names from the include folders below `folder`."""
        found = (os.path.normpath(os.path.join(include, name)) for include in include_folders
                 if (include + '/').startswith(folder))
        return sorted({target for target in found if target in known})

    faults = []
    met = set()
    for path in files:
        own = layer_of(path)
        if own is None:
            if path.startswith(('samples/', 'scripts/', 'cmake/')):
                continue
            faults.append(f'{path}: in no folder of scripts/layers.txt')
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as source:
            for number, line in directives(source):
                match = INCLUDE.match(line)
                if not match:
                    continue
                written = match.group(1).strip()
                quoted = QUOTED.match(written)
                angled = ANGLED.match(written)
                if not quoted and not angled:
                    faults.append(f'{path}:{number}: includes "{written}" through a macro, which this check '
                                  f'cannot follow: name the file in quotes or angle brackets')
                    continue
                name = (quoted or angled).group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if quoted and beside in known:
                    targets = [beside]
                elif '..' in os.path.normpath(name).split('/'):
                    targets = climbed(own[2], name)
                else:
                    targets = by_tail.get(os.path.normpath(name), [])
                    own_folder = [t for t in targets if (t + '/').startswith(own[2])]
                    targets = own_folder or targets
                for target in targets:
                    theirs = layer_of(target)
                    if theirs is None or theirs[1] <= own[1]:
                        continue
                    fault = (f'{path}:{number}: the layer "{own[0]}" includes "{name}" ({target}) of the '
                             f'higher layer "{theirs[0]}"')
                    if (path, target) in known_crossings:
                        met.add((path, target))
                        print('known: ' + fault)
                    else:
                        faults.append(fault)
    for path, target in sorted(known_crossings - met):
        faults.append(f'scripts/layers.txt: "known {path} {target}" no longer crosses a layer: remove it')
    for fault in faults:
        print(fault)
    print(f'{len(files)} source files, {len(met)} known crossings, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
