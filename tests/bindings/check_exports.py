#!/usr/bin/python3
"""Checks that no language binding drifts from the library's export table.

Each binding declares exactly the exports of the full library it is meant to
cover (src/profiles/exports.txt): each under its 32-bit Windows name (and,
where the binding has them, its 64-bit Windows name and its Linux name), in
its calling convention, with as many arguments as its declaration in
include/tickora/tickora.h, pointers where the header has pointers; and the
sizes a binding names equal the header's. The macro module is checked once
per branch of its conditional compilation: 64-bit office (the 64-bit names),
32-bit office and 32-bit office before VBA7 (the 32-bit names).

A binding is one parser (its file -> Declarations and constants) and one
row in BINDINGS.

    /usr/bin/python3 tests/bindings/check_exports.py <source directory>
"""
import os
import re
import sys
from collections import namedtuple

# One export as a binding declares it. windows: its 32-bit Windows name;
# win64, linux, convention, params, result: None where the binding does not
# state them. params: "pointer", "int32", "int16" or "integer" (a value
# whose width the binding does not state) per argument; result: "pointer" or
# "integer".
Declaration = namedtuple("Declaration", "windows linux convention params where win64 result",
                         defaults=(None, None))

# A binding's calling conventions, in the table's words: cpp exports are
# called as cdecl.
CALLED_AS = {"stdcall": "stdcall", "cdecl": "cdecl", "cpp": "cdecl", "thiscall": "thiscall"}


# ---- The export table and the header ------------------------------------------

Export = namedtuple("Export", "name convention linux windows win64")


def full_exports(source):
    """The built exports of the full profile, by 32-bit Windows name."""
    exports = {}
    with open(os.path.join(source, "src/profiles/exports.txt")) as table:
        for line in table:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.split()
            name, state, convention, linux, windows, full = fields[:6]
            if state == "built" and full != "-":
                exports[windows] = Export(name, convention, linux, windows, fields[11])
    return exports


def header_facts(source):
    """The header's macros (evaluated) and each function's argument kinds."""
    with open(os.path.join(source, "include/tickora/tickora.h")) as f:
        text = f.read()
    code = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    code = re.sub(r"//[^\n]*", " ", code)

    raw = dict(re.findall(r"^#define (TICKORA_\w+)[ \t]+(.+?)\s*$", code.replace("\\\n", " "), re.M))
    macros = {}

    def value(name):
        if name not in macros:
            expression = re.sub(r"TICKORA_\w+", lambda m: str(value(m.group(0))), raw[name])
            macros[name] = eval(expression, {"__builtins__": {}})
        return macros[name]

    for name, body in raw.items():
        if re.fullmatch(r"[\w\s()*+-]+", body) and not body.startswith("__"):
            value(name)

    functions = {}
    for name, args in re.findall(r"([\w:=]+)\s*\(([^()]*)\)\s*;", code):
        params = [] if args.strip() in ("", "void") else [a.strip() for a in args.split(",")]
        kinds = []
        for p in params:
            if "*" in p or "&" in p:
                kinds.append("pointer")
            elif re.match(r"(short|int16_t)\b", p):
                kinds.append("int16")
            else:
                kinds.append("int32")
        functions[name.split()[-1]] = kinds
    # The functions that return an address.
    functions["pointer results"] = set(re.findall(r"\*\s*(?:TICKORA_\w+\s+)?(\w+)\s*\(", code))
    return macros, functions


def header_params(export, functions):
    """The argument kinds of an export as called, the object first for members."""
    if export.name == "Ctickora()":
        return ["pointer"] + functions["Ctickora"]
    if export.name == "Ctickora::operator=":
        return ["pointer"] + functions["operator="]
    return functions[export.name]


# ---- Parsers, one per binding ----------------------------------------------------

def parse_csharp(path):
    """bindings/csharp/Tickora.cs: the EntryPoints names (32-bit Windows,
    64-bit Windows, Linux) and the delegate of each Native export."""
    with open(path) as f:
        text = f.read()
    problems = []
    names = {entry: re.findall(r'"([^"]*)"', row) for entry, row in
             re.findall(r"public static readonly string\[\] (\w+) = \{([^}]*)\};", text)}
    for entry, row in names.items():
        if len(row) != 3:
            problems.append("EntryPoints.%s: %d names, not 3 (32-bit Windows, 64-bit Windows, Linux)"
                            % (entry, len(row)))
    kinds = {"byte[]": "pointer", "int[]": "pointer", "string": "pointer", "IntPtr": "pointer",
             "int": "int32", "short": "int16"}
    conventions = {"StdCall": "stdcall", "Cdecl": "cdecl", "ThisCall": "thiscall"}
    delegates = {name: (convention, args) for convention, name, args in re.findall(
        r"\[UnmanagedFunctionPointer\(CallingConvention\.(\w+)\)\]\s*public delegate \S+ (\w+)\(([^)]*)\);", text)}
    exports = re.findall(r"public static (\w+) (\w+)\s*=> Bind<(\w+)>\(EntryPoints\.(\w+)\);", text)
    if len(exports) != text.count("=> Bind<"):
        problems.append("a Native export this test cannot read")
    declarations = []
    for type_name, method, bound, entry in exports:
        if type_name != bound or type_name not in delegates:
            problems.append("Native.%s: bound as %s, declared as %s" % (method, bound, type_name))
            continue
        convention, args = delegates[type_name]
        params = [kinds.get(a.split()[0], "unknown " + a.split()[0]) for a in args.split(",") if a.strip()]
        windows, win64, linux = (names.get(entry, []) + ["EntryPoints." + entry] * 3)[:3]
        declarations.append(Declaration(windows, linux, conventions.get(convention, convention), params,
                                        "Native." + method, win64))
    constants = {m[1]: int(m[0]) for m in re.findall(r"const int \w+ = (\d+);\s*// (TICKORA_\w+)", text)}
    return declarations, problems, constants


# The macro module's branches: the compiler constants, and whether its
# declarations carry the 64-bit names.
VBA_BRANCHES = [("64-bit office", {"VBA7": True, "Win64": True}, True),
                ("32-bit office", {"VBA7": True, "Win64": False}, False),
                ("32-bit office before VBA7", {"VBA7": False, "Win64": False}, False)]

# Arguments and results of the Windows API functions the module declares
# that hold an address or a handle: LongPtr in VBA7, Long before.
VBA_POINTER_SIZED = {"LoadLibraryA": {"result"}, "GetProcAddress": {"hModule", "result"},
                     "DispCallFunc": {"instance", "address", "argPointers"},
                     "CopyMemory": {"length"}}


def vba_compiled(text, constants):
    """The lines the macro compiler compiles with the given constants
    (#If / #ElseIf / #Else / #End If, conditions of constants, Not, And, Or)."""
    def holds(condition):
        expression = re.sub(r"\b(Not|And|Or)\b", lambda m: m.group(1).lower(), condition)
        expression = expression.replace("<>", "!=").replace("=", "==")
        return bool(eval(expression, {"__builtins__": {}}, dict(constants)))
    lines, stack = [], []  # per open #If: [compiling now, a branch already taken]
    for line in text.split("\n"):
        m = re.match(r"\s*#(If|ElseIf|Else|End If)\b\s*(.*?)\s*(?:Then)?\s*$", line)
        outer = all(s[0] for s in stack)
        if not m:
            if outer:
                lines.append(line)
            continue
        word, condition = m.groups()
        if word == "If":
            taken = holds(condition)
            stack.append([taken, taken])
        elif word == "ElseIf":
            stack[-1][0] = not stack[-1][1] and holds(condition)
            stack[-1][1] |= stack[-1][0]
        elif word == "Else":
            stack[-1][0] = not stack[-1][1]
        else:
            stack.pop()
    return "\n".join(lines)


def vba_parser(constants, x64):
    """A parser of bindings/vba/Tickora.bas as compiled with `constants`: its
    Declare statements of tickora.dll (stdcall) and the calls through the
    cdecl helper, under the names of the branch's width."""
    def parse(path):
        with open(path) as f:
            text = vba_compiled(f.read(), constants)
        declarations, problems, sizes = parse_vba(text, constants["VBA7"])
        if x64:  # declared under the 64-bit names: checked by the 32-bit ones
            source = os.path.normpath(os.path.join(os.path.dirname(path), "..", ".."))
            by_win64 = {e.win64: e.windows for e in full_exports(source).values()}
            declarations = [d._replace(windows=by_win64.get(d.windows, "64-bit name " + d.windows),
                                       win64=d.windows) for d in declarations]
        return declarations, problems, sizes
    return parse


def parse_vba(text, vba7):
    """One branch of the macro module, as compiled."""
    text = re.sub(r" _\n\s*", " ", text)
    problems = []
    for m in re.finditer(r"Declare (PtrSafe )?(?:Function|Sub) (\w+) Lib \"[^\"]+\"(?: Alias \"[^\"]+\")? "
                         r"\(([^)]*)\)(?: As (\w+))?", text):
        safe, name, args, result = m.groups()
        if bool(safe) != vba7:
            problems.append("Declare %s: %s" % (name, "PtrSafe missing" if vba7 else "PtrSafe before VBA7"))
        types = {"result": result}
        for a in (a.strip() for a in args.split(",") if a.strip()):
            am = re.fullmatch(r"(?:ByVal|ByRef) (\w+) As (\w+)", a)
            if am:
                types[am.group(1)] = am.group(2)
        for arg in sorted(VBA_POINTER_SIZED.get(name, ())):
            want = "LongPtr" if vba7 else "Long"
            if types.get(arg) != want:
                problems.append("Declare %s: %s is %s, not %s" % (name, arg, types.get(arg), want))
    code = re.sub(r"(^|\s)'[^\"\n]*$", "", text, flags=re.M)  # comments dropped
    if not vba7 and re.search(r"\b(LongPtr|LongLong|PtrSafe)\b", code):
        problems.append("LongPtr, LongLong or PtrSafe: not known before VBA7")
    names = dict(re.findall(r'Private Const (\w+) As String = "([^"]+)"', text))
    declarations = []
    declares = re.findall(r'Declare (?:PtrSafe )?(?:Function|Sub) (\w+) Lib "tickora\.dll" Alias "([^"]+)" '
                          r'\(([^)]*)\)', text)
    if len(declares) != text.count('Lib "tickora.dll"'):
        problems.append('a Declare of tickora.dll without an Alias, or one this test cannot read')
    for name, alias, args in declares:
        params = []
        for a in (a.strip() for a in args.split(",") if a.strip()):
            m = re.fullmatch(r"(ByVal|ByRef) \w+ As (\w+)", a)
            how, vb_type = m.groups() if m else ("?", a)
            if how == "ByRef" or vb_type in ("String", "LongPtr"):
                params.append("pointer")
            else:
                params.append({"Long": "int32", "Integer": "int16"}.get(vb_type, "unknown " + vb_type))
        declarations.append(Declaration(alias, None, "stdcall", params, "Declare " + name))
    # CallCdecl(<Windows name>, <result type>, arguments): the name a string
    # or a constant of the module; VT_POINTER returns an address, VarPtr(...)
    # passes one.
    for name, result, args in re.findall(
            r'CallCdecl\(("[^"]+"|\w+), (\w+)((?:[^()\n]|\((?:[^()]|\([^()]*\))*\))*)\)', text):
        name = name.strip('"') if name.startswith('"') else names.get(name, "constant " + name)
        params = []
        depth, current = 0, ""
        for ch in args + ",":
            if ch == "," and depth == 0:
                if current.strip():
                    params.append("pointer" if current.strip().startswith("VarPtr(") else "integer")
                current = ""
                continue
            depth += (ch == "(") - (ch == ")")
            current += ch
        declarations.append(Declaration(name, None, "cdecl", params, "CallCdecl " + name,
                                        result={"VT_POINTER": "pointer"}.get(result, "integer")))
    constants = {m[0]: int(m[1]) for m in re.findall(r"Public Const (TICKORA_\w+) As Long = (\d+)", text)}
    return declarations, problems, constants


def parse_python(path):
    """python/tickora/exports.py: the package's table of exports (every
    profile's; the full library's are checked) with its 64-bit Windows
    names, and its sizes.py."""
    source = os.path.normpath(os.path.join(os.path.dirname(path), "..", ".."))
    windows = {e.name: e.windows for e in full_exports(source).values()}
    table, sizes = {}, {}
    exec(compile(open(path).read(), path, "exec"), table)
    sizes_path = os.path.join(os.path.dirname(path), "sizes.py")
    exec(compile(open(sizes_path).read(), sizes_path, "exec"), sizes)
    import ctypes
    kinds = {ctypes.c_void_p: "pointer", ctypes.c_char_p: "pointer", ctypes.c_int32: "int32",
             ctypes.c_int16: "int16"}
    declarations, problems = [], []
    for name, (linux, argtypes, _, versions) in table["EXPORTS"].items():
        if "full" not in versions or argtypes is None:  # another profile's, or the integer
            continue
        if name not in windows:
            problems.append("EXPORTS[%r]: the full library has no such export" % name)
            continue
        params = [kinds.get(a, "unknown %s" % a.__name__) for a in argtypes]
        declarations.append(Declaration(windows[name], linux, None, params, "EXPORTS[%r]" % name,
                                        table["WIN64_NAMES"].get(name, "missing")))
    # The sizes tickora.h states (the others are the decoding library's).
    with open(os.path.join(source, "include/tickora/tickora.h")) as f:
        stated = set(re.findall(r"^#define (TICKORA_\w+)", f.read(), re.M))
    constants = {"TICKORA_" + k: v for k, v in sizes.items()
                 if "TICKORA_" + k in stated and isinstance(v, int)}
    return declarations, problems, constants


# Each binding: its file, its parser, and which exports of the full library
# it must declare.
BINDINGS = [
    ("C#", "bindings/csharp/Tickora.cs", parse_csharp,
     lambda e: e.convention != "data"),
] + [
    ("macro module, " + label, "bindings/vba/Tickora.bas", vba_parser(constants, x64),
     lambda e: e.convention not in ("data", "thiscall"))
    for label, constants, x64 in VBA_BRANCHES
] + [
    ("Python package", "python/tickora/exports.py", parse_python,
     lambda e: e.convention != "data"),
]


# ---- The check ---------------------------------------------------------------------

def params_agree(declared, wanted):
    return len(declared) == len(wanted) and all(
        d == w or (d == "integer" and w in ("int32", "int16")) for d, w in zip(declared, wanted))


def check(source, label, path, parse, wanted_exports, exports, macros, functions):
    declarations, problems, constants = parse(os.path.join(source, path))
    if declarations is None:
        return ["%s (%s): %s" % (label, path, p) for p in problems]
    seen = {}
    for d in declarations:
        export = exports.get(d.windows)
        if export is None:
            problems.append("%s: %s is no export of the full library" % (d.where, d.windows))
            continue
        if d.windows in seen:
            problems.append("%s: %s is declared twice (also %s)" % (d.where, d.windows, seen[d.windows]))
        seen[d.windows] = d.where
        if d.linux is not None and d.linux != export.linux:
            problems.append("%s: Linux name %s, the table says %s" % (d.where, d.linux, export.linux))
        if d.win64 is not None and d.win64 != export.win64:
            problems.append("%s: 64-bit name %s, the table says %s" % (d.where, d.win64, export.win64))
        if d.convention is not None and d.convention != CALLED_AS[export.convention]:
            problems.append("%s: called as %s, %s is %s" % (d.where, d.convention, export.name, export.convention))
        result = "pointer" if export.name in functions["pointer results"] else "integer"
        if d.result is not None and d.result != result:
            problems.append("%s: returns %s, tickora.h: %s" % (d.where, d.result, result))
        wanted = header_params(export, functions)
        if not params_agree(d.params, wanted):
            problems.append("%s: arguments %s, tickora.h declares %s" % (d.where, d.params, wanted))
    missing = sorted(e.windows for e in exports.values() if wanted_exports(e) and e.windows not in seen)
    extra = sorted(w for w in seen if not wanted_exports(exports[w]))
    if missing:
        problems.append("not declared: %s" % ", ".join(missing))
    if extra:
        problems.append("declared but not for this binding: %s" % ", ".join(extra))
    for name, value in sorted(constants.items()):
        if macros.get(name) != value:
            problems.append("%s is %d here, %s in tickora.h" % (name, value, macros.get(name)))
    return ["%s (%s): %s" % (label, path, p) for p in problems]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_exports.py <source directory>")
    source = sys.argv[1]
    exports = full_exports(source)
    macros, functions = header_facts(source)
    problems = []
    # The table and the header agree: stdcall's _Name@N carries 4 bytes per argument.
    for e in exports.values():
        if e.convention == "data":
            continue
        try:
            params = header_params(e, functions)
        except KeyError:
            problems.append("export table: %s is not declared in tickora.h" % e.name)
            continue
        m = re.fullmatch(r"_\w+@(\d+)", e.windows)
        if e.convention == "stdcall" and (not m or int(m.group(1)) != 4 * len(params)):
            problems.append("export table: %s's Windows name %s disagrees with tickora.h" % (e.name, e.windows))
    for label, path, parse, wanted in BINDINGS:
        problems += check(source, label, path, parse, wanted, exports, macros, functions)
    for p in problems:
        print(p)
    counts = ", ".join("%s %d" % (label, sum(1 for e in exports.values() if wanted(e)))
                       for label, _, _, wanted in BINDINGS)
    print("exports checked per binding: %s; %d problems" % (counts, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
