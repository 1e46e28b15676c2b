#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every public function of qdio.h has a reference comment right above it: what it
does, each parameter by name (\\param NAME, or NAME at the start of an indented
line), the statuses it returns (\\return or "Returns") and the version it came in
(\\since or "Since").
    check_reference_comments.py HEADER"""
import re
import sys

DECLARATION = re.compile(r"QDIO_API\s+ViStatus\s+(qdio_\w+)\s*\(([^)]*)\)\s*;")


def parameter_names(parameters):
    names = []
    for parameter in parameters.split(","):
        parameter = parameter.strip()
        if parameter in ("", "void"):
            continue
        names.append(re.sub(r"\[.*\]", "", parameter).replace("*", " ").split()[-1])
    return names


def comment_before(text, position):
    before = text[:position].rstrip()
    if not before.endswith("*/"):
        return None
    start = before.rfind("/*")
    return before[start:] if start >= 0 else None


def problems_of(text):
    problems = []
    for match in DECLARATION.finditer(text):
        name, parameters = match.group(1), match.group(2)
        comment = comment_before(text, match.start())
        if comment is None:
            problems.append(f"{name}: no reference comment right above it")
            continue
        for parameter in parameter_names(parameters):
            if not re.search(rf"(\\param\s+{parameter}\b)|(^\s*\*\s+{parameter}\s)", comment, re.M):
                problems.append(f"{name}: its comment does not describe the parameter {parameter}")
        if not re.search(r"\\return|\bReturns?\b", comment):
            problems.append(f"{name}: its comment names no status it returns")
        if not re.search(r"\\since\s+1\.\d+|\bSince 1\.\d+", comment):
            problems.append(f"{name}: its comment does not say since which version")
    if not DECLARATION.search(text):
        problems.append("no public function found")
    return problems


def main():
    with open(sys.argv[1], encoding="utf-8") as header:
        problems = problems_of(header.read())
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
