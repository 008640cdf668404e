#!/usr/bin/python3
"""Checks the bindings against the export table and tickora.h.

- The GENERATED blocks of the C# binding, the macro module and the Python
  package are byte for byte what scripts/generate_bindings.py writes from
  src/profiles/exports.txt and src/profiles/signatures.txt.
- The signatures agree with tickora.h: every export declared there, as many
  arguments, pointers where it has pointers, 16-bit integers where it has
  them, an address result where it returns one; a stdcall export's 32-bit
  name _Name@N with 4 bytes per argument.
- The sizes each binding names (written by hand) equal the header's.
- The macro module's own Windows declarations (written by hand) take
  addresses as LongPtr and say PtrSafe from VBA7 on, and use neither before.

    /usr/bin/python3 tests/bindings/check_generated.py <source directory>
"""
import difflib
import importlib
import os
import re
import sys


def load_generator(source):
    sys.dont_write_bytecode = True  # nothing written into the source tree
    sys.path.insert(0, os.path.join(source, "scripts"))
    return importlib.import_module("generate_bindings")


def read(source, path):
    with open(os.path.join(source, path)) as f:
        return f.read()


def check_blocks(source, gen):
    problems = []
    generated = gen.blocks(source)
    for path in sorted({p for p, _ in generated}):
        text = read(source, path)
        new = gen.rewrite(text, path, generated)
        if new != text:
            sys.stdout.writelines(difflib.unified_diff(text.splitlines(True), new.splitlines(True),
                                                       path + " (committed)", path + " (generated)"))
            problems.append("%s: a generated block differs from what the generator writes (diff above): "
                            "run /usr/bin/python3 %s" % (path, gen.TOOL))
    return problems


def header_facts(source):
    """tickora.h's macros (evaluated), each function's argument kinds and the
    functions that return an address."""
    code = re.sub(r"/\*.*?\*/", " ", read(source, "include/tickora/tickora.h"), flags=re.S)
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
        functions[name.split()[-1]] = ["pointer" if "*" in p or "&" in p else
                                       "int16" if re.match(r"(short|int16_t)\b", p) else "int32" for p in params]
    pointer_results = set(re.findall(r"[*&]\s*(?:TICKORA_\w+\s+)?([\w=]+)\s*\(", code))
    return macros, functions, pointer_results


KINDS = {"int32": "int32", "int": "int32", "int16": "int16", "bytes": "pointer", "ints": "pointer",
         "text": "pointer", "object": "pointer"}


def check_signatures(source, gen):
    problems = []
    _, exports = gen.read_table(source)
    signatures = gen.read_signatures(source)
    _, functions, pointer_results = header_facts(source)
    for e in exports:
        if e.state != "built" or e.convention == "data":
            continue
        member = {"Ctickora()": "Ctickora", "Ctickora::operator=": "operator="}.get(e.name)
        if (member or e.name) not in functions:
            problems.append("%s: not declared in tickora.h" % e.name)
            continue
        wanted = (["pointer"] if member else []) + functions[member or e.name]
        s = signatures[e.name]
        given = [KINDS.get(t, "unknown type " + t) for t, _ in s.params]
        if given != wanted:
            problems.append("%s: %s has arguments %s, tickora.h %s" % (e.name, gen.SIGNATURES, given, wanted))
        if (s.result == "address") != ((member or e.name) in pointer_results):
            problems.append("%s: %s says it returns %s, tickora.h disagrees" % (e.name, gen.SIGNATURES, s.result))
        m = re.fullmatch(r"_\w+@(\d+)", e.windows)
        if e.convention == "stdcall" and (not m or int(m.group(1)) != 4 * len(wanted)):
            problems.append("%s: the 32-bit name %s disagrees with tickora.h's %d arguments"
                            % (e.name, e.windows, len(wanted)))
    return problems


def check_sizes(source):
    macros, _, _ = header_facts(source)
    named = {
        "bindings/csharp/Tickora.cs": re.findall(r"const int \w+ = (\d+);\s*// (TICKORA_\w+)",
                                                 read(source, "bindings/csharp/Tickora.cs")),
        "bindings/vba/Tickora.bas": [(v, n) for n, v in re.findall(r"Public Const (TICKORA_\w+) As Long = (\d+)",
                                                                   read(source, "bindings/vba/Tickora.bas"))],
    }
    sizes = {}
    exec(compile(read(source, "python/tickora/sizes.py"), "sizes.py", "exec"), sizes)
    stated = set(re.findall(r"^#define (TICKORA_\w+)", read(source, "include/tickora/tickora.h"), re.M))
    named["python/tickora/sizes.py"] = [(v, "TICKORA_" + k) for k, v in sizes.items()
                                        if "TICKORA_" + k in stated and isinstance(v, int)]
    problems = []
    for path, pairs in named.items():
        if not pairs:
            problems.append("%s: no size found" % path)
        for v, name in pairs:
            if macros.get(name) != int(v):
                problems.append("%s: %s is %s, tickora.h says %s" % (path, name, v, macros.get(name)))
    return problems


# Arguments and results of the Windows functions the macro module declares
# that hold an address or a size: LongPtr in VBA7, Long before.
VBA_POINTER_SIZED = {"LoadLibraryA": {"result"}, "GetProcAddress": {"hModule", "result"},
                     "DispCallFunc": {"instance", "address", "argPointers"}, "CopyMemory": {"length"}}


def vba_compiled(text, constants):
    """The lines the macro compiler compiles with the given constants."""
    def holds(condition):
        expression = re.sub(r"\b(Not|And|Or)\b", lambda m: m.group(1).lower(), condition)
        return bool(eval(expression, {"__builtins__": {}}, dict(constants)))
    lines, stack = [], []  # per open #If: [compiling now, a branch already taken]
    for line in text.split("\n"):
        m = re.match(r"\s*#(If|ElseIf|Else|End If)\b\s*(.*?)\s*(?:Then)?\s*$", line)
        if not m:
            if all(s[0] for s in stack):
                lines.append(line)
            continue
        word, condition = m.groups()
        if word == "If":
            stack.append([holds(condition)] * 2)
        elif word == "ElseIf":
            stack[-1][0] = not stack[-1][1] and holds(condition)
            stack[-1][1] |= stack[-1][0]
        elif word == "Else":
            stack[-1][0] = not stack[-1][1]
        else:
            stack.pop()
    return re.sub(r" _\n\s*", " ", "\n".join(lines))


def check_vba_branches(source):
    problems = []
    text = read(source, "bindings/vba/Tickora.bas")
    for label, vba7, win64 in [("64-bit office", True, True), ("32-bit office", True, False),
                               ("32-bit office before VBA7", False, False)]:
        code = vba_compiled(text, {"VBA7": vba7, "Win64": win64})
        for m in re.finditer(r"Declare (PtrSafe )?(?:Function|Sub) (\w+) Lib \"[^\"]+\"(?: Alias \"[^\"]+\")? "
                             r"\(([^)]*)\)(?: As (\w+))?", code):
            safe, name, args, result = m.groups()
            if bool(safe) != vba7:
                problems.append("%s: Declare %s: %s" % (label, name, "PtrSafe missing" if vba7 else
                                                        "PtrSafe before VBA7"))
            types = dict(re.findall(r"(?:ByVal|ByRef) (\w+) As (\w+)", args), result=result)
            for arg in sorted(VBA_POINTER_SIZED.get(name, ())):
                if types.get(arg) != ("LongPtr" if vba7 else "Long"):
                    problems.append("%s: Declare %s: %s is %s" % (label, name, arg, types.get(arg)))
        without_comments = re.sub(r"(^|\s)'[^\"\n]*$", "", code, flags=re.M)
        if not vba7 and re.search(r"\b(LongPtr|LongLong|PtrSafe)\b", without_comments):
            problems.append("%s: LongPtr, LongLong or PtrSafe, not known before VBA7" % label)
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_generated.py <source directory>")
    source = sys.argv[1]
    gen = load_generator(source)
    problems = check_blocks(source, gen) + check_signatures(source, gen) + check_sizes(source) + \
        check_vba_branches(source)
    for p in problems:
        print(p)
    print("%d problems" % len(problems))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
