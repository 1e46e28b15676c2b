#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes qdio/_constants.py from the driver's C headers, so that the package's
enumerations are the named constants of qdio.h and nothing else.

    generate_constants.py OUTPUT QDIO_H VITYPES_H [VISA_HEADER...]

qdio.h says which of its constants form an enumeration: the heading comment of
such a group of #defines carries a line

    Python: qdio.NAME "docstring, which may run over
        further comment lines"

and the numeric #defines under it, up to the next heading comment, a blank line
or a line of code, are its members, named by what follows the group's common
prefix (QDIO_PORT_INPUT and QDIO_PORT_OUTPUT are Direction.INPUT and .OUTPUT). A
function-like macro NAME(n) with a NAME_LAST beside it gives the members NAME_0 ..
NAME_<last>; the _FIRST and _LAST bounds stay plain constants. A comment that is
one quoted text alone is a status code's text, not a heading. The enumeration
named Status keeps its members' C names and takes in every status (VI_SUCCESS*,
VI_WARN_*, VI_ERROR_*) of vitypes.h and of the further VISA headers, the ones a
VISA library or server may pass on. Every other numeric QDIO_ #define becomes a
module-level constant without the QDIO_ prefix. So a new group in qdio.h needs
nothing here.
"""
import ast
import keyword
import re
import sys
from typing import Dict, List, NamedTuple, Optional, Tuple

# The enumeration of every status: C names, signed 32-bit values, VISA's too.
STATUS = "Status"

# The name a status of two names goes by: the driver returns VI_ERROR_INV_SESSION.
CANONICAL_STATUS_NAMES = ("VI_ERROR_INV_SESSION",)

DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)(\(\s*\w+\s*\))?\s+(.+?)\s*(?:/\*.*)?$")
CAST = re.compile(r"\(\s*Vi\w+\s*\)")
SUFFIX = re.compile(r"\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]+\b")
STATUS_NAME = re.compile(r"^(VI_SUCCESS\w*|VI_WARN_\w+|VI_ERROR_\w+)$")
MARKER = re.compile(r"\bPython:\s*qdio\.(\w+)\s+\"([^\"]*)(\"?)")
STATUS_TEXT = re.compile(r'^\s*/\*\s*"[^"]*"\s*\*/\s*$')  # /* "text" */ above a status code
BOUND = ("_FIRST", "_LAST")


class GeneratorError(Exception):
    """A qdio.h the generator cannot read as it is meant: the message says where."""


class Group(NamedTuple):
    enum: str
    doc: str
    line: int  # where its heading names it, for messages
    objects: List[str]  # its numeric object-like #defines, in header order
    functions: List[str]  # its NAME(n) macros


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


def comment_text(lines: List[str]) -> List[str]:
    """The text of a comment's lines, without /*, the * of each line and */."""
    texts = []
    for number, line in enumerate(lines):
        text = line.strip()
        text = text[2:] if number == 0 else text[1:] if text.startswith("*") and not text.startswith("*/") else text
        texts.append(text.replace("*/", "").strip())
    return texts


def heading_group(texts: List[str], line: int) -> Optional[Group]:
    """The enumeration a heading comment names with its Python: line, if any."""
    match = MARKER.search("\n".join(texts))
    if not match:
        return None
    enum, doc, closed = match.groups()
    if not closed:
        raise GeneratorError(f"{line}: the docstring of qdio.{enum} has no closing quote")
    if keyword.iskeyword(enum) or enum.startswith("_"):
        raise GeneratorError(f"{line}: qdio.{enum} is not a name an enumeration can have")
    # Continuation lines are indented as the lines of a class's docstring.
    doc = "\n    ".join(part.strip() for part in doc.split("\n"))
    return Group(enum, doc, line, [], [])


def read_groups(path: str) -> List[Group]:
    """The enumerations qdio.h names, each with the #defines of its group."""
    groups: List[Group] = []
    with open(path, encoding="utf-8") as header:
        lines = header.read().split("\n")
    current: Optional[Group] = None
    number = 0
    while number < len(lines):
        line = lines[number]
        number += 1
        if STATUS_TEXT.match(line):
            continue
        if line.lstrip().startswith("/*"):
            first = number
            comment = [line]
            while "*/" not in comment[-1] and number < len(lines):
                comment.append(lines[number])
                number += 1
            try:
                current = heading_group(comment_text(comment), first)
            except GeneratorError as error:
                raise GeneratorError(f"{path}:{error}") from None
            if current is not None:
                groups.append(current)
            continue
        match = DEFINE.match(line)
        if match and current is not None:
            name, parameter, _ = match.groups()
            (current.functions if parameter else current.objects).append(name)
        elif not match:
            current = None  # a blank line or code ends a group
    return groups


def common_prefix(names: List[str]) -> str:
    """The names' common prefix up to an underscore, leaving each name a rest."""
    prefix = names[0]
    for name in names[1:]:
        while not name.startswith(prefix):
            prefix = prefix[:-1]
    cut = prefix.rfind("_")
    while cut >= 0 and any(len(name) <= cut + 1 for name in names):
        cut = prefix.rfind("_", 0, cut)
    return prefix[:cut + 1]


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

    groups = read_groups(qdio_h)
    members: Dict[str, List[Tuple[str, int, str]]] = {}
    for group in groups:
        if group.enum in members:
            raise GeneratorError(f"{qdio_h}:{group.line}: a second group names qdio.{group.enum}")
        members[group.enum] = []
    if STATUS not in members:
        raise GeneratorError(f"{qdio_h}: no group names qdio.{STATUS}, the enumeration of the statuses")
    constants: List[Tuple[str, int, str]] = []
    for name in [n for n in vi_objects if STATUS_NAME.match(n) and n in known]:
        members[STATUS].append((name, as_status(known[name]), name))
    for group in groups:
        # NAME(n) with NAME_LAST: one member per n.
        expanded = [name for name in group.functions
                    if name + "_LAST" in known and qdio_functions[name].replace(" ", "") in ("(n)", "n")]
        numbers = [name for name in group.objects if name in known and not name.endswith(BOUND)]
        if not numbers and not expanded:
            raise GeneratorError(f"{qdio_h}:{group.line}: qdio.{group.enum} has no numeric #define under it")
        prefix = "" if group.enum == STATUS else common_prefix(numbers + expanded)
        found = members[group.enum]
        for name in numbers:
            value = as_status(known[name]) if group.enum == STATUS else known[name]
            found.append((name[len(prefix):], value, name))
        for name in expanded:
            found += [(f"{name[len(prefix):]}_{n}", n, f"{name}({n})") for n in range(known[name + "_LAST"] + 1)]
        seen = set()
        for member, _, c_name in found:
            if not member.isidentifier() or keyword.iskeyword(member) or member.startswith("_"):
                raise GeneratorError(f"{qdio_h}:{group.line}: {c_name} would be qdio.{group.enum}.{member}, "
                                     "which is not a Python name")
            if member in seen:
                raise GeneratorError(f"{qdio_h}:{group.line}: qdio.{group.enum}.{member} is named twice")
            seen.add(member)
        if group.enum != STATUS:
            found.sort(key=lambda member: member[1])
    # Of two names for one value the first is the member, the second its alias.
    members[STATUS].sort(key=lambda member: member[0] not in CANONICAL_STATUS_NAMES)
    in_groups = {c_name for found in members.values() for _, _, c_name in found}
    for name in qdio_objects:
        if name.startswith("QDIO_") and name in known and name not in in_groups:
            constants.append((name[len("QDIO_"):], known[name], name))
    return [(group.enum, group.doc) for group in groups], members, constants


def render(enums, members, constants) -> str:
    out = ["# SPDX-License-Identifier: MIT",
           "# Written by python/generate_constants.py from qdio.h and the VISA headers at build time: do not edit.",
           '"""The driver\'s named constants as enumerations."""',
           "from enum import IntEnum",
           "from typing import Dict, Union", ""]
    exported = []
    for enum, doc in enums:
        exported.append(enum)
        out += ["", f"class {enum}(IntEnum):", f'    """{doc}"""', ""]
        out += [f"    {member} = {value}" for member, value, _ in members[enum]]
        out.append("")
    out.append("")
    for name, value, _ in constants:
        exported.append(name)
        out.append(f"{name} = {value}")
    out += ["", "", "# Every C name (and NAME(n) form) to its Python value, for the test that compares",
            "# the two through the C compiler.",
            "C_NAMES: Dict[str, Union[IntEnum, int]] = {"]
    for enum, _ in enums:
        out += [f"    {c_name!r}: {enum}.{member}," for member, _, c_name in members[enum]]
    out += [f"    {c_name!r}: {name}," for name, _, c_name in constants]
    out += ["}", "", "__all__ = [" + ", ".join(repr(name) for name in exported) + "]", ""]
    return "\n".join(out)


def main(argv: List[str]) -> int:
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    output, qdio_h = argv[1:3]
    try:
        text = render(*collect(qdio_h, argv[3:]))
    except (GeneratorError, OSError) as error:
        print(f"generate_constants.py: {error}", file=sys.stderr)
        return 1
    with open(output, "w", encoding="utf-8") as file:
        file.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
