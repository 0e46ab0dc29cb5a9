#!/usr/bin/env python3
"""LR table generator: reads grammar.txt and tokens.tsv, lets bison compute the LALR(1) automaton
(its XML report), and writes the parser tables in the compressed scheme the parser reads.

  gen_parser_tables.py GRAMMAR CATALOGUE OUT.cpp WORKDIR [BISON] [--kinds NODE_KINDS.h]

With --kinds it also writes the node-kind constants: every kind must have one name.

Any conflict that precedence does not resolve fails the generation.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

TOKEN_COLUMNS = 336          # token numbers 0..335; 333 is the internal parenthesised call name
PAREN_CALL_TOKEN = 333
END_OF_TEXT = 54
ROLE_NAMES = {"statement", "name", "member", "typebody", "classbody", "option", "callname",
              "parencall", "parenargs", "declname", "block"}
SINGLE_ROLES = ("callname", "parencall", "parenargs")


def fail(message):
    sys.exit("grammar: " + message)


def read_tokens(path):
    tokens = {}
    for line in open(path, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        number, name, _role, _text = line.rstrip("\n").split("\t")
        tokens[name] = int(number)
    tokens["ParenCallName"] = PAREN_CALL_TOKEN
    return tokens


def read_keyword_tokens(path):
    keywords = set()
    for line in open(path, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        number, _name, role, _text = line.rstrip("\n").split("\t")
        if role == "keyword":
            keywords.add(int(number))
    return keywords


class Rule:
    def __init__(self, lhs, symbols, marks, kind, flags, args, prec, line, kind_name=None):
        self.kind_name = kind_name
        self.lhs, self.symbols, self.marks = lhs, symbols, marks
        self.kind, self.flags, self.args, self.prec, self.line = kind, flags, args, prec, line


def parse_grammar(path, tokens):
    rules, precedence, lhs = [], [], None
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("%kind"):
            continue  # read by read_kind_names
        if line.startswith("%"):
            precedence.append(line)
            continue
        if line.startswith("|"):
            if lhs is None:
                fail(f"line {number}: alternative without a rule")
            body = line[1:]
        else:
            m = re.match(r"([a-z_]+)\s*:(.*)$", line)
            if not m:
                fail(f"line {number}: cannot read {line!r}")
            lhs, body = m.group(1), m.group(2)
        if "=>" not in body:
            fail(f"line {number}: missing => result")
        rhs_text, result = (part.strip() for part in body.split("=>", 1))
        symbols, marks, prec = [], [], None
        words = rhs_text.split()
        i = 0
        while i < len(words):
            word = words[i]
            if word.startswith("@"):
                m = re.fullmatch(r"@([a-z]+)(?:\(([A-Za-z]+):([A-Za-z]+)\))?", word)
                if not m or m.group(1) not in ROLE_NAMES:
                    fail(f"line {number}: unknown mark {word}")
                marks.append((len(symbols), m.group(1), m.group(2), m.group(3)))
            elif word == "%prec":
                prec = words[i + 1]
                i += 1
            else:
                symbols.append(word)
            i += 1
        kind, flags, args = 0, 0, []
        if result != "pass":
            m = re.fullmatch(r"(\d+)(?:\s+([A-Z][A-Za-z]*))?((?:\s+(?:build|free))*)(?:\s+args\(([\d,\s]*)\))?", result)
            if not m:
                fail(f"line {number}: cannot read result {result!r}")
            kind = int(m.group(1))
            kind_name = m.group(2)
            options = m.group(3).split()
            flags = 0x02 if "build" in options else 0x03
            if "free" in options:
                flags |= 0x04
            if m.group(4):
                args = [int(a) for a in m.group(4).replace(",", " ").split()]
        else:
            kind_name = None
        rules.append(Rule(lhs, symbols, marks, kind, flags, args, prec, number, kind_name))
    nonterminals = {r.lhs for r in rules}
    for r in rules:
        for s in r.symbols:
            if s not in nonterminals and s not in tokens:
                fail(f"line {r.line}: unknown symbol {s}")
    return rules, precedence, nonterminals


def write_bison_input(path, rules, precedence, nonterminals, tokens):
    used = sorted({s for r in rules for s in r.symbols if s not in nonterminals}
                  | {w for p in precedence for w in p.split()[1:]})
    out = ["%define lr.type lalr", "%expect 0"]
    for name in used:
        if name == "EndOfText":
            continue
        if name in tokens:
            out.append(f"%token {name} {tokens[name] + 1000}")
        else:
            out.append(f"%token {name} {3000 + len(out)}")  # precedence-only name, never read
    out += precedence
    out.append("%start " + rules[0].lhs)
    out.append("%%")
    for r in rules:
        rhs = " ".join(r.symbols) if r.symbols else "%empty"
        if r.prec:
            rhs += " %prec " + r.prec
        out.append(f"{r.lhs} : {rhs} ;")
    out.append("%%")
    open(path, "w").write("\n".join(out) + "\n")


def run_bison(bison, source, report):
    result = subprocess.run([bison, "-Werror", "--xml=" + report, "-o", os.devnull, source],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        fail("bison refused the grammar (unresolved conflicts fail the build)")


class State:
    def __init__(self):
        self.items, self.shifts, self.gotos, self.reductions, self.default = [], {}, {}, {}, None


def read_automaton(report, tokens):
    root = ET.parse(report).getroot()
    terminal_token = {}
    for t in root.iter("terminal"):
        number = int(t.get("token-number"))
        name = t.get("name")
        if name == "$end":
            terminal_token[name] = END_OF_TEXT
        elif 1000 <= number < 3000:
            terminal_token[name] = number - 1000
    states = []
    for s in root.iter("state"):
        st = State()
        st.items = [(int(i.get("rule-number")), int(i.get("dot"))) for i in s.find("itemset")]
        st.lookaheads = {terminal_token[sym.text] for i in s.find("itemset")
                         for sym in i.iter("symbol") if sym.text in terminal_token}
        for t in s.find("actions/transitions"):
            target = int(t.get("state"))
            if t.get("type") == "shift":
                st.shifts[terminal_token[t.get("symbol")]] = target
            else:
                st.gotos[t.get("symbol")] = target
        for r in s.find("actions/reductions"):
            if r.get("enabled") != "true":
                continue
            rule = r.get("rule")
            rule = 0 if rule == "accept" else int(rule)
            if r.get("symbol") == "$default":
                st.default = rule
            else:
                st.reductions[terminal_token[r.get("symbol")]] = rule
        if len(s.find("actions/errors")):
            fail(f"state {s.get('number')} has explicit error actions (nonassoc is not supported)")
        states.append(st)
    return states


def dedupe(rows):
    """Returns (distinct rows, index of each row's copy)."""
    seen, distinct, index = {}, [], []
    for row in rows:
        key = tuple(row)
        if key not in seen:
            seen[key] = len(distinct)
            distinct.append(row)
        index.append(seen[key])
    return distinct, index


def comb_pack(rows):
    """Overlays sparse rows in one table (row displacement): each row's entries land on empty
    slots or on equal values. Only entries a row defines are ever read. Returns (table, offsets)."""
    table, offsets, used = [], [None] * len(rows), []
    order = sorted(range(len(rows)), key=lambda i: -sum(1 for v in rows[i] if v))
    for i in order:
        cells = [(c, v) for c, v in enumerate(rows[i]) if v]
        d = 0
        while True:
            if all(d + c >= len(table) or not used[d + c] or table[d + c] == v for c, v in cells):
                break
            d += 1
        need = d + len(rows[i])
        if need > len(table):
            table += [0] * (need - len(table))
            used += [False] * (need - len(used))
        for c, v in cells:
            table[d + c] = v
            used[d + c] = True
        offsets[i] = d
    if len(table) > 32767:
        fail("a packed table passes 16-bit offsets")
    return table or [0], offsets


def columns_shared(matrix, count):
    """Shares identical columns of a state × column matrix; returns (column index per column, n)."""
    columns = [tuple(row[c] for row in matrix) for c in range(count)]
    distinct, index = dedupe(columns)
    return index, len(distinct), distinct


def build_tables(states, rules):
    n_states = len(states)
    accept_target = n_states
    pure_reduce = {i: s.default for i, s in enumerate(states)
                   if not s.shifts and not s.gotos and not s.reductions and s.default}

    def target_of(state):
        return -pure_reduce[state] if state in pure_reduce else state

    # Shift matrix: one bit per (state, token), columns and rows shared.
    bit_rows = [[1 if t in s.shifts else 0 for t in range(TOKEN_COLUMNS)] for s in states]
    shift_column, n_bit_columns, bit_columns = columns_shared(bit_rows, TOKEN_COLUMNS)
    packed_rows = [[col[i] for col in bit_columns] for i in range(n_states)]
    distinct_bit_rows, bit_row_index = dedupe(packed_rows)
    bits = [b for row in distinct_bit_rows for b in row]
    words = [0] * ((len(bits) + 15) // 16)
    for position, bit in enumerate(bits):
        if bit:
            words[position // 16] |= 0x8000 >> (position % 16)
    shift_row = [bit_row_index[i] * n_bit_columns for i in range(n_states)]

    # Shift targets: rows and columns shared.
    def shift_value(s, t):
        if t not in s.shifts:
            return 0
        if t == END_OF_TEXT and states[s.shifts[t]].default == 0:
            return accept_target
        return target_of(s.shifts[t])
    target_rows = [[shift_value(s, t) for t in range(TOKEN_COLUMNS)] for s in states]
    target_column_index, n_target_columns, target_columns = columns_shared(target_rows, TOKEN_COLUMNS)
    compact_rows = [[col[i] for col in target_columns] for i in range(n_states)]
    distinct_target_rows, target_row_index = dedupe(compact_rows)
    target_table, target_offsets = comb_pack(distinct_target_rows)
    target_row = [target_offsets[target_row_index[i]] for i in range(n_states)]

    # Reductions: a default rule, or a row of the reduction table for the states without one.
    # A state with a default and explicit reductions gets a row: explicit rule, else its default.
    def uses_row(s):
        return s.default is None or bool(s.reductions)
    red_rows = [[s.reductions.get(t, s.default or 0) for t in range(TOKEN_COLUMNS)]
                for s in states if uses_row(s)]
    red_column_index, n_red_columns, red_columns = columns_shared(red_rows or [[0] * TOKEN_COLUMNS],
                                                                  TOKEN_COLUMNS)
    compact_red = [[col[i] for col in red_columns] for i in range(len(red_rows))]
    distinct_red, red_row_index = dedupe(compact_red)
    reduction_table = [v for row in distinct_red for v in row] or [0]
    if len(reduction_table) > 32767:
        fail("the reduction table passes 16-bit offsets")
    default_reduction, k = [], 0
    for s in states:
        if not uses_row(s):
            default_reduction.append(s.default)
        else:
            default_reduction.append(-red_row_index[k] * n_red_columns)
            k += 1

    # Gotos: by state and left-hand side.
    lhs_names = sorted({r.lhs for r in rules})
    lhs_column = {name: i for i, name in enumerate(lhs_names)}
    goto_rows = [[target_of(s.gotos[n]) if n in s.gotos else 0 for n in lhs_names] for s in states]
    distinct_goto, goto_row_index = dedupe(goto_rows)
    goto_table, goto_offsets = comb_pack(distinct_goto)
    goto_row = [goto_offsets[goto_row_index[i]] for i in range(n_states)]
    goto_column = [0] + [lhs_column[r.lhs] for r in rules]

    return dict(accept_target=accept_target, shift_bits=words, shift_row=shift_row,
                shift_column=shift_column, shift_columns=n_bit_columns, shift_rows=len(distinct_bit_rows),
                target_table=target_table, target_row=target_row, target_column=[
                    c for c in target_column_index],
                default_reduction=default_reduction, reduction_column=red_column_index,
                reduction_table=reduction_table, goto_table=goto_table, goto_row=goto_row,
                goto_column=goto_column)


def find_roles(states, rules, tokens, keyword_tokens):
    roles = {name: set() for name in ROLE_NAMES}
    blocks = {}
    for index, st in enumerate(states):
        for rule, dot in st.items:
            if rule == 0:
                continue
            for position, role, opener, closer in rules[rule - 1].marks:
                if position == dot:
                    roles[role].add(index)
                    if role == "block":
                        blocks.setdefault(index, (tokens[opener], tokens[closer]))
    # A state whose default is an empty rule plays the role of the state that rule leads to: the
    # classifier looks at the state before the empty rule is reduced.
    for role in ("statement", "typebody", "classbody"):
        changed = True
        while changed:
            changed = False
            for index, st in enumerate(states):
                if index in roles[role] or not st.default or rules[st.default - 1].symbols:
                    continue
                target = st.gotos.get(rules[st.default - 1].lhs)
                if target in roles[role]:
                    roles[role].add(index)
                    changed = True
    # Where a keyword can be shifted it keeps its meaning: such a state expects no bare name.
    for role in ("declname", "member"):
        roles[role] = {s for s in roles[role]
                       if not any(t in keyword_tokens for t in set(states[s].shifts) | states[s].lookaheads)}
    for role in SINGLE_ROLES:
        if len(roles[role]) != 1:
            fail(f"role {role} is played by {len(roles[role])} states, expected one")
    return roles, blocks


def c_array(ctype, name, values, per_line=16):
    lines = [f"const {ctype} {name}[] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def emit(path, tables, rules, roles, blocks, n_states):
    rule_length = [0] + [len(r.symbols) - 1 for r in rules]
    rule_flags = [0] + [r.flags for r in rules]
    rule_action = [0] + [r.kind for r in rules]
    stream, rule_args = [0], [0]
    for r in rules:
        if r.args:
            rule_args.append(len(stream))
            stream += [len(r.args)] + r.args
        else:
            rule_args.append(0)
    classifier = [-1] * TOKEN_COLUMNS
    classifier[1] = 0
    t = tables
    parts = ["// Parser tables generated from grammar.txt by gen_parser_tables.py; do not edit.",
             '#include "compiler/parser_tables.h"', "", "namespace vkscript {", "namespace {"]
    parts += [c_array("std::uint16_t", "shiftBits", t["shift_bits"]),
              c_array("std::int16_t", "shiftRow", t["shift_row"]),
              c_array("std::int16_t", "shiftColumn", t["shift_column"]),
              c_array("std::int16_t", "targetTable", t["target_table"]),
              c_array("std::int16_t", "targetRow", t["target_row"]),
              c_array("std::int16_t", "targetColumn", t["target_column"]),
              c_array("std::int16_t", "defaultReduction", t["default_reduction"]),
              c_array("std::int16_t", "reductionColumn", t["reduction_column"]),
              c_array("std::int16_t", "reductionTable", t["reduction_table"]),
              c_array("std::int16_t", "ruleLength", rule_length),
              c_array("std::uint8_t", "ruleFlags", rule_flags),
              c_array("std::int16_t", "ruleAction", rule_action),
              c_array("std::int16_t", "ruleArguments", rule_args),
              c_array("std::int16_t", "argumentStream", stream),
              c_array("std::int16_t", "gotoTable", t["goto_table"]),
              c_array("std::int16_t", "gotoRow", t["goto_row"]),
              c_array("std::int16_t", "gotoColumn", t["goto_column"]),
              c_array("std::int16_t", "classifierIndex", classifier)]
    role_fields = []
    for role in ("statement", "name", "member", "typebody", "classbody", "option", "declname"):
        values = sorted(roles[role]) or [-1]
        parts.append(c_array("std::int16_t", role + "States", values))
        role_fields.append(f"    {{{role}States, {len(roles[role])}}},")
    block_list = sorted(blocks.items())
    parts.append("const BlockState blockStates[] = {")
    parts += [f"    {{{s}, {o}, {c}}}," for s, (o, c) in block_list] or ["    {-1, 0, 0},"]
    parts.append("};")
    parts += ["}  // namespace", "", "const ParserTables parserTables = {",
              f"    {n_states}, {len(rules) + 1}, {t['accept_target']}, {t['shift_columns']}, {t['shift_rows']},",
              "    shiftBits, shiftRow, shiftColumn, targetTable, targetRow, targetColumn,",
              "    defaultReduction, reductionColumn, reductionTable, ruleLength, ruleFlags, ruleAction,",
              "    ruleArguments, argumentStream, gotoTable, gotoRow, gotoColumn, classifierIndex,"]
    parts += role_fields
    parts += [f"    {{blockStates, {len(block_list)}}},",
              f"    {min(roles['callname'])}, {min(roles['parencall'])}, {min(roles['parenargs'])},",
              "};", "", "}  // namespace vkscript", ""]
    open(path, "w").write("\n".join(parts))


def read_kind_names(path, rules):
    """Each node kind's one name: from its rules, and from "%kind N Name" lines for the kinds the
    actions make without a rule of their own."""
    names = {}

    def add(kind, name, line):
        if not name:
            fail(f"line {line}: node kind {kind} has no name")
        if names.setdefault(kind, name) != name:
            fail(f"line {line}: node kind {kind} is named {name} here and {names[kind]} before")

    for r in rules:
        if r.kind:
            add(r.kind, r.kind_name, r.line)
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        m = re.fullmatch(r"%kind\s+(\d+)\s+([A-Z][A-Za-z]*)", raw.split("#", 1)[0].strip())
        if m:
            add(int(m.group(1)), m.group(2), number)
    seen = {}
    for kind, name in names.items():
        if seen.setdefault(name, kind) != kind:
            fail(f"node kinds {seen[name]} and {kind} share the name {name}")
    return names


def emit_kinds(path, names):
    lines = [
        "// Syntax-node kinds: the action number of the rule that built a node, by name. Generated",
        "// from grammar.txt by gen_parser_tables.py; do not edit.",
        "#pragma once",
        "#include <cstdint>",
        "",
        "namespace vkscript::node_kind {",
        "",
    ]
    lines += [f"inline constexpr std::uint16_t {names[k]} = {k};" for k in sorted(names)]
    lines += ["", "}  // namespace vkscript::node_kind", ""]
    open(path, "w").write("\n".join(lines))


def main(argv):
    kinds_header = None
    if "--kinds" in argv:
        at = argv.index("--kinds")
        kinds_header = argv[at + 1]
        argv = argv[:at] + argv[at + 2:]
    grammar, catalogue, output, workdir = argv[1:5]
    bison = argv[5] if len(argv) > 5 else "bison"
    tokens = read_tokens(catalogue)
    rules, precedence, nonterminals = parse_grammar(grammar, tokens)
    if kinds_header:
        emit_kinds(kinds_header, read_kind_names(grammar, rules))
    os.makedirs(workdir, exist_ok=True)
    source = os.path.join(workdir, "grammar.y")
    report = os.path.join(workdir, "grammar.xml")
    write_bison_input(source, rules, precedence, nonterminals, tokens)
    run_bison(bison, source, report)
    states = read_automaton(report, tokens)
    tables = build_tables(states, rules)
    roles, blocks = find_roles(states, rules, tokens, read_keyword_tokens(catalogue))
    emit(output, tables, rules, roles, blocks, len(states))


if __name__ == "__main__":
    main(sys.argv)
