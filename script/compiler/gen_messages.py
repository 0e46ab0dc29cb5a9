#!/usr/bin/env python3
"""Message constants from the language module's resource scripts, so that the compiler raises
its diagnostics and the run time its errors by name.

  gen_messages.py --diagnostics compile_diagnostics.rc OUT.h   vkscript::diagnostic (0xD0xx ids)
  gen_messages.py --errors runtime_errors.rc OUT.h             vkscript::run_error (error numbers)

A constant's name is its English text in capitalised words, without inserts and without the
articles a, an and the; a line may give another name after its number comment ("# 149 NotBuilt"
for a run-time error, "# name UnterminatedString" for a diagnostic). Two messages of one name
fail the generation.
"""
import re
import sys

ARTICLES = {"a", "an", "the"}


def name_of(text):
    text = re.sub(r"%[a-z]", " ", text)
    words = [w for w in re.findall(r"[A-Za-z0-9]+", text.replace("'", "")) if w.lower() not in ARTICLES]
    return "".join(w[:1].upper() + w[1:] for w in words)


def read(path, pattern, order=(1, 2, 3)):
    entries, names = [], {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        m = re.match(pattern, line)
        if not m:
            continue
        value, text, given = (m.group(i) for i in order)
        name = given or name_of(text)
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", name):
            sys.exit(f"{path}:{number}: no name can be made of {text!r}; give one")
        if name in names:
            sys.exit(f"{path}:{number}: {name} names {names[name]} already; give this one another name")
        names[name] = value
        entries.append((name, value, text))
    return entries


def write(path, namespace, ctype, entries, source, role):
    lines = [f"// {role} Generated from {source} by gen_messages.py; do not edit.",
             "#pragma once", "#include <cstdint>", "", f"namespace vkscript::{namespace} {{", ""]
    for name, value, text in entries:
        lines.append(f"inline constexpr {ctype} {name} = {value};  // {text}")
    lines += ["", f"}}  // namespace vkscript::{namespace}", ""]
    open(path, "w", encoding="utf-8").write("\n".join(lines))


def main(argv):
    if len(argv) != 4 or argv[1] not in ("--diagnostics", "--errors"):
        sys.exit(__doc__)
    mode, rc, out = argv[1:]
    if mode == "--diagnostics":
        entries = read(rc, r'\s*(0xD0[0-9A-F]{2})\s+"((?:[^"\\]|\\.)*)"\s*(?:#\s*name\s+(\w+))?')
        write(out, "diagnostic", "std::uint16_t", entries, "compile_diagnostics.rc",
              "Compile diagnostics (message ids of the language module) by name.")
    else:
        entries = read(rc, r'\s*0xD3[0-9A-F]{2}\s+"((?:[^"\\]|\\.)*)"\s*#\s*(\d+)(?:\s+(\w+))?', (2, 1, 3))
        write(out, "run_error", "std::uint16_t", entries, "runtime_errors.rc",
              "Run-time error numbers by name (error n has message 0xD300 + n).")


if __name__ == "__main__":
    main(sys.argv)
