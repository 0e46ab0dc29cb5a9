#!/usr/bin/env python3
"""Token catalogue generator: token constants for the compiler, the English keyword texts
(host/language/en/keywords.rc) and the English text table the test host serves.

  gen_tokens.py CATALOGUE --header OUT.h              token constants
  gen_tokens.py CATALOGUE --rc RC [--write]           check (or rewrite) keywords.rc
  gen_tokens.py CATALOGUE --texts OUT.inc RC...       {id, text} table of every string of the rc files
"""
import re
import sys

TOKEN_COUNT = 333
ROLES = ("keyword", "operator", "class", "reserved")


def read_catalogue(path):
    tokens = []
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 4:
            sys.exit(f"{path}:{number}: expected 4 tab-separated fields")
        n, name, role, text = fields
        if int(n) != len(tokens):
            sys.exit(f"{path}:{number}: token {n} out of order (expected {len(tokens)})")
        if role not in ROLES:
            sys.exit(f"{path}:{number}: unknown role {role}")
        if role == "keyword" and not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*\$?", text):
            sys.exit(f"{path}:{number}: keyword text {text!r} is not a word")
        if role in ("class", "reserved") and " " not in text:
            sys.exit(f"{path}:{number}: a {role} text needs a blank so that no word matches it")
        tokens.append((int(n), name, role, text))
    if len(tokens) != TOKEN_COUNT:
        sys.exit(f"{path}: {len(tokens)} tokens, expected {TOKEN_COUNT}")
    seen = {}
    for n, name, role, text in tokens:
        key = text.upper()
        if role == "keyword" and key in seen:
            sys.exit(f"{path}: tokens {seen[key]} and {n} share the text {text!r}")
        seen[key] = n
    return tokens


def rc_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def keywords_rc(tokens):
    lines = ["# English token texts: resource n+1 is the text of token n. Generated from",
             "# script/compiler/tokens.tsv by gen_tokens.py --rc --write; edit the catalogue, not this file.",
             "", "STRINGTABLE {"]
    for n, _name, _role, text in tokens:
        lines.append(f"    {n + 1} {rc_quote(text)}")
    lines.append("}")
    return "\n".join(lines) + "\n"


def header(tokens):
    lines = ["// Token numbers of the script language. Generated from tokens.tsv; do not edit.",
             "#pragma once", "#include <cstdint>", "", "namespace vkscript::token {", ""]
    for n, name, _role, _text in tokens:
        lines.append(f"inline constexpr std::int16_t {name} = {n};")
    lines += ["", f"inline constexpr int Count = {TOKEN_COUNT};",
              "// Internal token the call-form rewrite gives a call name followed by an argument list.",
              f"inline constexpr std::int16_t ParenCallName = {TOKEN_COUNT};",
              f"inline constexpr int ColumnCount = {TOKEN_COUNT + 3};", "", "}  // namespace vkscript::token", ""]
    return "\n".join(lines)


STRING_RE = re.compile(r'^\s*(0x[0-9A-Fa-f]+|\d+)\s*,?\s*"((?:[^"\\]|\\.)*)"\s*(?:#.*)?$')


def read_rc_strings(path):
    strings = []
    for line in open(path, encoding="utf-8"):
        m = STRING_RE.match(line)
        if m:
            text = re.sub(r"\\(.)", r"\1", m.group(2))
            strings.append((int(m.group(1), 0), text))
    return strings


def cpp_u16(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.append("\\u%04x" % ord(ch))
    return 'u"' + "".join(out) + '"'


def main(argv):
    tokens = read_catalogue(argv[1])
    mode = argv[2]
    if mode == "--header":
        open(argv[3], "w").write(header(tokens))
    elif mode == "--rc":
        wanted = keywords_rc(tokens)
        if len(argv) > 4 and argv[4] == "--write":
            open(argv[3], "w").write(wanted)
        elif open(argv[3], encoding="utf-8").read() != wanted:
            sys.exit(f"{argv[3]} is out of date with the token catalogue: run gen_tokens.py --rc --write")
    elif mode == "--texts":
        rows = []
        for rc in argv[4:]:
            rows += [f"    {{{ident}, {cpp_u16(text)}}}," for ident, text in read_rc_strings(rc)]
        open(argv[3], "w").write("// English texts of the language module, for the test host. Generated.\n"
                                 + "\n".join(rows) + "\n")
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
