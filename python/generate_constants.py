#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes qdio/_constants.py from the driver's C headers, so that the package's
enumerations are the named constants of qdio.h and nothing else.

    generate_constants.py OUTPUT QDIO_H VITYPES_H [VISA_HEADER...]

Every object-like #define of qdio.h with a number for its value, and every
status (VI_SUCCESS*, VI_WARN_*, VI_ERROR_*) of vitypes.h and of the further VISA
headers (the statuses a VISA library or server may pass on), lands in the output:
in the enumeration its name's rule below picks, or, when no rule picks it, as a
module-level constant without the QDIO_ prefix. A function-like macro
NAME(n) with a NAME_LAST beside it becomes the members NAME_0 .. NAME_<last>.
"""
import ast
import re
import sys
from typing import Dict, List, NamedTuple, Optional, Tuple


class Rule(NamedTuple):
    enum: str
    prefix: str
    names: Tuple[str, ...]  # empty: every name with the prefix
    doc: str


# First match wins, so narrower rules come first.
RULES = [
    Rule("Status", "", ("QDIO_ERROR_*", "VI_ERROR_*", "VI_WARN_*", "VI_SUCCESS*"),
         "Every status the driver returns: its own errors (QDIO_ERROR_*), the VISA\n"
         "    statuses it passes on or returns itself (VI_*), and VI_SUCCESS. Members keep\n"
         "    their C names. Negative values are errors, positive ones completion codes."),
    Rule("Direction", "QDIO_PORT_", ("QDIO_PORT_INPUT", "QDIO_PORT_OUTPUT"), "Port direction (configure_port, port_parameters)."),
    Rule("ClockEnable", "QDIO_CLOCK_", ("QDIO_CLOCK_DISABLED", "QDIO_CLOCK_ENABLED"),
         "Whether a port's output clock is enabled."),
    Rule("Clock", "QDIO_CLOCK_", (), "Source of a port's output clock."),
    Rule("Polarity", "QDIO_POLARITY_", (),
         "Polarity of a clock, a register clock or the trigger output."),
    Rule("RegisterSource", "QDIO_REGISTER_", (),
         "Source of a port's register clock (configure_register, register_status)."),
    Rule("TriggerSource", "QDIO_TRIGGER_SOURCE_", (),
         "What drives the trigger output: external source 0..5, immediate, or none."),
    Rule("TriggerEdge", "QDIO_TRIGGER_EDGE_", (), "Trigger output edge (set_trigger_edge)."),
    Rule("TriggerState", "QDIO_TRIGGER_", ("QDIO_TRIGGER_OFF", "QDIO_TRIGGER_ON"),
         "Whether the trigger input or output is switched on."),
    Rule("InterruptEdge", "QDIO_INTERRUPT_", ("QDIO_INTERRUPT_RISING", "QDIO_INTERRUPT_FALLING"),
         "The edge an interrupt reacts to."),
    Rule("InterruptSource", "QDIO_INTERRUPT_", (),
         "Interrupt source: external source 0..5, the global signal, or none."),
    Rule("StatusRegister", "QDIO_STATUS_", (), "The registers status_register reads."),
    Rule("LogState", "QDIO_LOG_", (),
         "Command log state of the C function; log_commands takes a path or None instead."),
    Rule("Readiness", "QDIO_READINESS_", (),
         "How a session waits for its module before each transfer (set_readiness)."),
]

# The name a status of two names goes by: the driver returns VI_ERROR_INV_SESSION.
CANONICAL_STATUS_NAMES = ("VI_ERROR_INV_SESSION",)

DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)(\(\s*\w+\s*\))?\s+(.+?)\s*(?:/\*.*)?$")
CAST = re.compile(r"\(\s*Vi\w+\s*\)")
SUFFIX = re.compile(r"\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]+\b")
STATUS_NAME = re.compile(r"^(VI_SUCCESS\w*|VI_WARN_\w+|VI_ERROR_\w+)$")


def read_defines(path: str) -> Tuple[Dict[str, str], Dict[str, str]]:
    """Object-like and function-like macros of a header, name to body."""
    objects: Dict[str, str] = {}
    functions: Dict[str, str] = {}
    with open(path, encoding="utf-8") as header:
        for line in header:
            match = DEFINE.match(line)
            if not match:
                continue
            name, parameter, body = match.groups()
            (functions if parameter else objects).setdefault(name, body)
    return objects, functions


def evaluate(body: str, known: Dict[str, int]) -> Optional[int]:
    """The integer a macro body stands for, or None when it is not a number."""
    text = SUFFIX.sub(r"\1", CAST.sub("", body))
    text = re.sub(r"\b[A-Za-z_]\w*\b", lambda m: str(known[m.group(0)]) if m.group(0) in known else m.group(0), text)
    try:
        tree = ast.parse(text, mode="eval")
    except SyntaxError:
        return None
    allowed = (ast.Expression, ast.BinOp, ast.UnaryOp, ast.Constant, ast.Add, ast.Sub, ast.USub, ast.UAdd,
               ast.BitOr, ast.LShift)
    if not all(isinstance(node, allowed) for node in ast.walk(tree)):
        return None
    value = eval(compile(tree, "<macro>", "eval"), {"__builtins__": {}})  # numbers and + - | << only
    return value if isinstance(value, int) else None


def as_status(value: int) -> int:
    """A ViStatus is signed 32-bit: 0xBFFC0800u is a negative number."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def rule_for(name: str) -> Optional[Rule]:
    for rule in RULES:
        if rule.names:
            if any(name == n or (n.endswith("*") and name.startswith(n[:-1])) for n in rule.names):
                return rule
        elif name.startswith(rule.prefix):
            return rule
    return None


def collect(qdio_h: str, visa_headers: List[str]):
    vi_objects: Dict[str, str] = {}
    for header in visa_headers:
        for name, body in read_defines(header)[0].items():
            vi_objects.setdefault(name, body)
    qdio_objects, qdio_functions = read_defines(qdio_h)
    known: Dict[str, int] = {}
    for name, body in list(vi_objects.items()) + list(qdio_objects.items()):
        value = evaluate(body, known)
        if value is not None:
            known[name] = value

    members: Dict[str, List[Tuple[str, int, str]]] = {rule.enum: [] for rule in RULES}
    constants: List[Tuple[str, int, str]] = []
    names = [n for n in vi_objects if STATUS_NAME.match(n)] + [n for n in qdio_objects if n.startswith("QDIO_")]
    for name in names:
        if name not in known:
            continue
        rule = rule_for(name)
        if rule is None or name.endswith(("_FIRST", "_LAST")):
            constants.append((name[len("QDIO_"):] if name.startswith("QDIO_") else name, known[name], name))
            continue
        value = as_status(known[name]) if rule.enum == "Status" else known[name]
        members[rule.enum].append((name[len(rule.prefix):], value, name))
    # NAME(n) with NAME_LAST: one member per n, for the enumeration of NAME's prefix.
    for name, body in qdio_functions.items():
        last = known.get(name + "_LAST")
        rule = rule_for(name)
        if last is None or rule is None or body.replace(" ", "") not in ("(n)", "n"):
            continue
        for n in range(last + 1):
            members[rule.enum].append((f"{name[len(rule.prefix):]}_{n}", n, f"{name}({n})"))
    for rule in RULES:
        members[rule.enum].sort(key=lambda member: member[1] if rule.enum != "Status" else 0)
    # Of two names for one value the first is the member, the second its alias.
    members["Status"].sort(key=lambda member: member[0] not in CANONICAL_STATUS_NAMES)
    return members, constants


def render(members, constants) -> str:
    out = ["# SPDX-License-Identifier: MIT",
           "# Written by python/generate_constants.py from qdio.h and the VISA headers at build time: do not edit.",
           '"""The driver\'s named constants as enumerations."""',
           "from enum import IntEnum",
           "from typing import Dict, Union", ""]
    exported = []
    for rule in RULES:
        if not members[rule.enum]:
            continue
        exported.append(rule.enum)
        out += ["", f"class {rule.enum}(IntEnum):", f'    """{rule.doc}"""', ""]
        out += [f"    {member} = {value}" for member, value, _ in members[rule.enum]]
        out.append("")
    out.append("")
    for name, value, _ in constants:
        exported.append(name)
        out.append(f"{name} = {value}")
    out += ["", "", "# Every C name (and NAME(n) form) to its Python value, for the test that compares",
            "# the two through the C compiler.",
            "C_NAMES: Dict[str, Union[IntEnum, int]] = {"]
    for rule in RULES:
        out += [f"    {c_name!r}: {rule.enum}.{member}," for member, _, c_name in members[rule.enum]]
    out += [f"    {c_name!r}: {name}," for name, _, c_name in constants]
    out += ["}", "", "__all__ = [" + ", ".join(repr(name) for name in exported) + "]", ""]
    return "\n".join(out)


def main(argv: List[str]) -> int:
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    output, qdio_h = argv[1:3]
    members, constants = collect(qdio_h, argv[3:])
    text = render(members, constants)
    with open(output, "w", encoding="utf-8") as file:
        file.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
