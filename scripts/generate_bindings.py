#!/usr/bin/python3
"""Writes the declaration blocks of the bindings from the export table.

src/profiles/exports.txt names every export, its calling convention, its
names (Linux, 32-bit and 64-bit Windows) and its version in each profile;
src/profiles/signatures.txt its argument and result types and the notes
shown beside it. From the two this writes, between the BEGIN GENERATED and
END GENERATED lines of each file:

    bindings/csharp/Tickora.cs   entry points, delegates
    bindings/vba/Tickora.bas     declares, names, cdecl calls
    python/tickora/exports.py    exports

and leaves every other line as it is. The blocks are committed, so the
release zip and hosts who copy a file get them as they are;
tests/bindings/check_generated.py fails when one differs from what this
writes.

    /usr/bin/python3 scripts/generate_bindings.py           rewrite the blocks
    /usr/bin/python3 scripts/generate_bindings.py --check   exit 1 and show a diff
                                                            when one is stale
"""
import difflib
import os
import re
import sys
from collections import namedtuple

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TABLE = "src/profiles/exports.txt"
SIGNATURES = "src/profiles/signatures.txt"
TOOL = "scripts/generate_bindings.py"

Export = namedtuple("Export", "name state convention linux windows versions win64")
Signature = namedtuple("Signature", "result params notes")  # params: [(type, name)]

# ---- Reading the table and the signatures ---------------------------------------

# The column header: "# export state convention linux windows <profile>... win64".
HEADER = re.compile(r"#\s+export\s+state\s+convention\s+linux\s+windows\s+(.+?)\s+win64\s*$")


def read_table(source=SOURCE):
    """The profiles (from the column header) and the exports, in table order."""
    profiles, exports = None, []
    with open(os.path.join(source, TABLE)) as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                profiles = m.group(1).split()
                continue
            if line.startswith("#") or not line.strip():
                continue
            if profiles is None:
                sys.exit("%s: a row before the column header" % TABLE)
            fields = line.split()
            if len(fields) != 6 + len(profiles):
                sys.exit("%s: %d fields, not %d: %s" % (TABLE, len(fields), 6 + len(profiles), line.strip()))
            exports.append(Export(fields[0], fields[1], fields[2], fields[3], fields[4],
                                  dict(zip(profiles, fields[5:-1])), fields[-1]))
    if profiles is None:
        sys.exit("%s: no column header (# export state convention linux windows <profiles> win64)" % TABLE)
    return profiles, exports


def read_signatures(source=SOURCE):
    signatures, last = {}, None
    with open(os.path.join(source, SIGNATURES)) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            if line[0].isspace():
                key, _, text = line.strip().partition(" ")
                signatures[last].notes.append((key, text))
                continue
            name, result, *rest = line.split(None, 2)
            params = [tuple(p.split()) for p in rest[0].split(",")] if rest else []
            if any(len(p) != 2 for p in params):
                sys.exit("%s: %s: arguments are <type> <name>, ..." % (SIGNATURES, name))
            signatures[name] = Signature(result, params, [])
            last = name
    return signatures


def notes(signature, key):
    return [text for k, text in signature.notes if k == key]


def note(signature, key, default=None):
    found = notes(signature, key)
    return found[0] if found else default


# ---- Line layout -------------------------------------------------------------------

def wrap(head, items, tail, limit, cont=None, end_mark="", balanced=False):
    """head, the items joined by ", " and tail, on lines of at most limit
    characters (an end_mark and the tail left out of the count), each line
    after the first starting with cont (default: spaces under the first
    item) and every line but the last ending in end_mark. Greedy: each line
    takes what fits; balanced: as few lines as fit, sharing the items out
    evenly (earlier lines one more)."""
    cont = " " * len(head) if cont is None else cont
    pieces = [item + ("," if i < len(items) - 1 else "") for i, item in enumerate(items)]
    if balanced:
        for count in range(1, max(1, len(pieces)) + 1):
            size, extra = divmod(len(pieces), count)
            groups, at = [], 0
            for i in range(count):
                n = size + (1 if i < extra else 0)
                groups.append(pieces[at:at + n])
                at += n
            if all(len((head if i == 0 else cont) + " ".join(g)) <= limit for i, g in enumerate(groups)):
                break
    else:
        groups = [[]]
        for piece in pieces:
            line = (head if len(groups) == 1 else cont) + " ".join(groups[-1] + [piece])
            if groups[-1] and len(line) > limit:
                groups.append([])
            groups[-1].append(piece)
    lines = [(head if i == 0 else cont) + " ".join(g) for i, g in enumerate(groups)]
    return [line + end_mark for line in lines[:-1]] + [lines[-1] + tail]


# ---- C# ----------------------------------------------------------------------------

CS_TYPES = {"int32": "int", "int": "int", "int16": "short", "bytes": "byte[]", "ints": "int[]",
            "text": "string", "object": "IntPtr", "address": "IntPtr", "void": "void"}
CS_CONVENTIONS = {"stdcall": "StdCall", "cdecl": "Cdecl", "cpp": "Cdecl", "thiscall": "ThisCall"}
CS_LIMIT = 111  # the layout of the lines written by hand before


def csharp_entry_points(exports, signatures):
    lines = []
    for e in exports:
        name = note(signatures[e.name], "cs-name", e.name)
        names = ['"%s"' % n for n in (e.windows, e.win64, e.linux)]
        head = "        public static readonly string[] %s = { " % name
        one = head + ", ".join(names) + " };"
        if len(one) <= 110:
            lines.append(one)
        else:
            lines += [head + names[0] + ","] + [" " * len(head) + n + "," for n in names[1:-1]] + \
                     [" " * len(head) + names[-1] + " };"]
    return lines


def csharp_delegates(exports, signatures):
    lines = []
    for e in exports:
        s = signatures[e.name]
        name = note(s, "cs-name", e.name)
        section = note(s, "cs-section")
        if section:
            if lines:
                lines.append("")
            lines.append("        // ---- %s ----" % section)
        lines += ["        // " + text for text in notes(s, "cs")]
        lines.append("        [UnmanagedFunctionPointer(CallingConvention.%s)]" % CS_CONVENTIONS[e.convention])
        params = ["%s %s" % (CS_TYPES[t], n) for t, n in s.params]
        lines += wrap("        public delegate %s %sCall(" % (CS_TYPES[s.result], name), params, ");",
                      CS_LIMIT, balanced=True)
        prop = "        public static %sCall %s" % (name, name)
        bind = "=> Bind<%sCall>(EntryPoints.%s);" % (name, name)
        if len(prop + " " + bind) <= 110:
            lines.append(prop + " " + bind)
        else:
            lines += [prop, "            " + bind]
    return lines


# ---- The macro module -----------------------------------------------------------------

# Line lengths: those of the lines written by hand before.
VBA_DECLARE_LIMIT, VBA_HEAD_LIMIT, VBA_CALL_LIMIT = 105, 109, 110


def vba_declare_params(params):
    types = {"int32": "ByVal %s As Long", "int": "ByVal %s As Long", "int16": "ByVal %s As Integer",
             "bytes": "ByRef %s As Byte", "ints": "ByRef %s As Long", "text": "ByVal %s As String"}
    return [types[t] % n for t, n in params]


def vba_declares(exports, signatures):
    """The stdcall exports as Declare statements, once per branch: 64-bit
    office (PtrSafe, the x64 names), 32-bit office from VBA7 on (PtrSafe, the
    32-bit names), 32-bit office before VBA7; the notes in the first only."""
    lines = []
    branches = [("#If Win64 Then", "PtrSafe ", "win64", True), ("#ElseIf VBA7 Then", "PtrSafe ", "windows", False),
                ("#Else", "", "windows", False)]
    for opening, safe, column, with_notes in branches:
        lines.append(opening)
        for e in exports:
            s = signatures[e.name]
            if with_notes and notes(s, "vba"):
                lines += [""] + ["' " + text for text in notes(s, "vba")]
            head = 'Public Declare %sFunction %s Lib "tickora.dll" Alias "%s"' % (safe, e.name, getattr(e, column))
            params = vba_declare_params(s.params)
            one = head + " (" + ", ".join(params) + ") As Long"
            if len(one) <= 110:
                lines.append(one)
                continue
            lines.append(head + " _")
            lines += wrap("    (", params, ") As Long", VBA_DECLARE_LIMIT - len(") As Long"), cont="     ",
                          end_mark=" _", balanced=True)
    lines.append("#End If")
    return lines


def vba_constant(name):
    """ProcessMBP_CM -> PROCESS_MBP_CM."""
    return re.sub(r"(?<=[a-z])(?=[A-Z])", "_", name).upper()


def vba_names(exports, signatures):
    """The names of the cdecl exports that differ between the widths, as
    constants of the branch's width, with the width of an address."""
    differ = [e for e in exports if e.windows != e.win64]
    lines = ["#If Win64 Then"]
    lines += ['Private Const %s As String = "%s"' % (vba_constant(e.name), e.win64) for e in differ]
    lines += ["Private Const VT_POINTER As Integer = 20    ' VT_I8: an address is 64 bits", "#Else"]
    lines += ['Private Const %s As String = "%s"' % (vba_constant(e.name), e.windows) for e in differ]
    lines += ["Private Const VT_POINTER As Integer = 3     ' VT_I4", "#End If"]
    return lines


def vba_cdecl_calls(exports, signatures):
    """A function per cdecl (and C++) export that calls it through CallCdecl:
    byte areas as the address of their first element, texts as ANSI bytes."""
    params_of = {"int32": "ByVal %s As Long", "int": "ByVal %s As Long", "int16": "ByVal %s As Integer",
                 "bytes": "%s() As Byte", "text": "ByVal %s As String"}
    args_of = {"bytes": "VarPtr(%s(0))", "text": "VarPtr(%sText(0))"}
    lines = []
    for e in exports:
        s = signatures[e.name]
        if lines:
            lines.append("")
        lines += ["' " + text for text in notes(s, "vba")]
        params = [params_of[t] % n for t, n in s.params]
        head = "Public Function %s(" % e.name
        if s.result == "address":
            lines.append("#If VBA7 Then")
            lines += wrap(head, params, ") As LongPtr", VBA_HEAD_LIMIT, end_mark=" _")
            lines.append("#Else")
            lines += wrap(head, params, ") As Long", VBA_HEAD_LIMIT, end_mark=" _")
            lines.append("#End If")
        else:
            lines += wrap(head, params, ") As Long", VBA_HEAD_LIMIT, end_mark=" _")
        for t, n in s.params:
            if t == "text":
                lines += ["    Dim %sText() As Byte" % n, "    %sText = AnsiText(%s)" % (n, n)]
        target = vba_constant(e.name) if e.windows != e.win64 else '"%s"' % e.windows
        args = [target, "VT_POINTER" if s.result == "address" else "vbLong"]
        args += [args_of.get(t, "%s") % n for t, n in s.params]
        lines += wrap("    %s = CallCdecl(" % e.name, args, ")", VBA_CALL_LIMIT, end_mark=" _")
        lines.append("End Function")
    return lines


# ---- Python ----------------------------------------------------------------------------

PY_TYPES = {"int32": "_i32", "int": "ctypes.c_int", "int16": "_i16", "bytes": "_p", "ints": "_p",
            "text": "_s", "object": "_p", "address": "_p", "void": "None"}
READER = ["_p", "_p", "_i32", "_i32", "_i32", "_p"]
PY_LIMIT = 100  # the layout of the lines written by hand before


def python_exports(profiles, exports, signatures):
    lines = ["PROFILES = (%s)" % ", ".join('"%s"' % p for p in profiles), "",
             "_i32, _i16, _p, _s = ctypes.c_int32, ctypes.c_int16, ctypes.c_void_p, ctypes.c_char_p",
             "_READER = [%s]  # packet, scratch, filter, reserved x2, output" % ", ".join(READER),
             "", "", "def _versions(text):",
             '    return {p: v for p, v in zip(PROFILES, text.split()) if v != "-"}',
             "", "", "# name: (linux symbol, argument types, result type, versions by profile)",
             "EXPORTS = {"]
    for e in exports:
        s = signatures[e.name]
        types = [PY_TYPES[t] for t, _ in s.params]
        if e.convention == "data":
            args = "None"
        elif types[:len(READER)] == READER:
            args = "_READER" + (" + [%s]" % ", ".join(types[len(READER):]) if types != READER else "")
        else:
            args = "[%s]" % ", ".join(types)
        items = ['"%s"' % e.linux, args, PY_TYPES[s.result],
                 '_versions("%s")' % " ".join(e.versions[p] for p in profiles)]
        lines += wrap('    "%s": (' % e.name, items, "),", PY_LIMIT)
    lines += ["}", "",
              "# The names in the 64-bit Windows DLL: x64 has one calling convention, so",
              "# the C exports keep their plain names; the C++ ones carry the decoration an",
              "# x64 compiler gives them.",
              "WIN64_NAMES = {"]
    lines += ['    "%s": "%s",' % (e.name, e.win64) for e in exports if e.win64 != e.linux]
    lines += ["}",
              "WIN64_NAMES.update({name: row[0] for name, row in EXPORTS.items() if name not in WIN64_NAMES})"]
    return lines


# ---- The files ----------------------------------------------------------------------------

def blocks(source=SOURCE):
    """{(file, block): lines} for every generated block."""
    profiles, exports = read_table(source)
    signatures = read_signatures(source)
    built = [e for e in exports if e.state == "built"]
    missing = [e.name for e in built if e.name not in signatures]
    unknown = [n for n in signatures if n not in {e.name for e in exports}]
    if missing or unknown:
        sys.exit("%s: no line for %s; a line for no export: %s"
                 % (SIGNATURES, ", ".join(missing) or "-", ", ".join(unknown) or "-"))
    # The C# binding and the macro module cover the full library's functions;
    # the macro module leaves the class members to C++ hosts.
    full = [e for e in built if e.versions.get("full", "-") != "-" and e.convention != "data"]
    stdcall = [e for e in full if e.convention == "stdcall"]
    cdecl = [e for e in full if e.convention in ("cdecl", "cpp")]
    cs, bas, py = "bindings/csharp/Tickora.cs", "bindings/vba/Tickora.bas", "python/tickora/exports.py"
    return {
        (cs, "entry points"): csharp_entry_points(full, signatures),
        (cs, "delegates"): csharp_delegates(full, signatures),
        (bas, "declares"): vba_declares(stdcall, signatures),
        (bas, "names"): vba_names(cdecl, signatures),
        (bas, "cdecl calls"): vba_cdecl_calls(cdecl, signatures),
        (py, "exports"): python_exports(profiles, built, signatures),
    }


MARKER = re.compile(r"^\s*(?://|'|#) (BEGIN|END) GENERATED (.+?)(?: \(.*\))?$")


def rewrite(text, path, generated):
    """The file's text with each generated block replaced."""
    out, inside, seen = [], None, set()
    for line in text.split("\n"):
        m = MARKER.match(line)
        if m and m.group(1) == "BEGIN":
            if inside is not None or (path, m.group(2)) not in generated:
                sys.exit("%s: unexpected %s" % (path, line.strip()))
            inside = m.group(2)
            out.append(line)
            out += generated[(path, inside)]
            continue
        if m and m.group(1) == "END":
            if m.group(2) != inside:
                sys.exit("%s: unexpected %s" % (path, line.strip()))
            seen.add(inside)
            inside = None
        elif inside is not None:
            continue
        out.append(line)
    wanted = {b for p, b in generated if p == path}
    if inside is not None or seen != wanted:
        sys.exit("%s: blocks %s, the generator writes %s" % (path, sorted(seen), sorted(wanted)))
    return "\n".join(out)


def main():
    args = sys.argv[1:]
    if args not in ([], ["--check"]):
        sys.exit(__doc__.split("\n\n")[-1])
    generated = blocks()
    stale = 0
    for path in sorted({p for p, _ in generated}):
        with open(os.path.join(SOURCE, path)) as f:
            text = f.read()
        new = rewrite(text, path, generated)
        if new == text:
            continue
        if args:
            stale += 1
            sys.stdout.writelines(difflib.unified_diff(text.splitlines(True), new.splitlines(True),
                                                       path + " (committed)", path + " (generated)"))
        else:
            with open(os.path.join(SOURCE, path), "w") as f:
                f.write(new)
            print("wrote", path)
    if stale:
        print("%d file(s) differ from what %s writes: run /usr/bin/python3 %s" % (stale, TOOL, TOOL))
        sys.exit(1)


if __name__ == "__main__":
    main()
