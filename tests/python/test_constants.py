# SPDX-License-Identifier: MIT
"""The enumerations are qdio.h's named constants: the C compiler, given the
installed headers, is the judge of every value. And every public name is
documented and typed, as help() shows it."""
import enum
import inspect
import os
import re
import subprocess

import pytest

import qdio
from qdio import _constants

OBJECT_MACRO = re.compile(r"^\s*#\s*define\s+(\w+)\s+([-(0-9].*?)\s*(?:/\*.*)?$", re.M)
FUNCTION_MACRO = re.compile(r"^\s*#\s*define\s+(\w+)\(\s*\w+\s*\)\s+\S", re.M)


def header_names():
    """The names a user of qdio.h can write: its numeric constants, NAME(n) forms for
    n up to NAME_LAST, and the VISA statuses of vitypes.h and of the VISA headers
    that name the statuses our libraries and server pass on."""
    with open(os.environ["QD_QDIO_HEADER"], encoding="utf-8") as header:
        qdio_h = header.read()
    visa = ""
    for path in visa_headers():
        with open(path, encoding="utf-8") as header:
            visa += header.read()
    names = [name for name, _ in OBJECT_MACRO.findall(qdio_h) if name.startswith("QDIO_")]
    names += sorted({name for name, _ in OBJECT_MACRO.findall(visa) if re.match(r"VI_(SUCCESS|WARN_|ERROR_)", name)})
    functions = [name for name in FUNCTION_MACRO.findall(qdio_h) if name + "_LAST" in names]
    return names, functions


def visa_headers():
    return os.environ["QD_VISA_STATUS_HEADERS"].split(os.pathsep)


def compiled_values(tmp_path, expressions):
    """Each C expression's value as the compiler evaluates it with qdio.h."""
    program = tmp_path / "constants.c"
    lines = ["#include <stdio.h>", '#include "qdio.h"'] + [f'#include "{path}"' for path in visa_headers()]
    lines += ["int main(void) {"]
    lines += [f'  printf("%lld\\n", (long long)({expression}));' for expression in expressions]
    lines += ["  return 0;", "}"]
    program.write_text("\n".join(lines) + "\n")
    includes = [f"-I{os.path.dirname(os.environ[name])}" for name in ("QD_QDIO_HEADER", "QD_VITYPES_HEADER")]
    binary = tmp_path / "constants"
    subprocess.run([os.environ["QD_C_COMPILER"], *includes, "-o", str(binary), str(program)], check=True)
    output = subprocess.run([str(binary)], check=True, capture_output=True, text=True).stdout
    return [int(line) for line in output.split()]


def test_every_header_constant_has_its_value_in_python(tmp_path):
    names, functions = header_names()
    assert "QDIO_ERROR_NOT_READY" in names and "VI_ERROR_PARAMETER2" in names and functions
    expressions = list(names)
    for function in functions:
        last = compiled_values(tmp_path, [function + "_LAST"])[0]
        expressions += [f"{function}({n})" for n in range(last + 1)]
    values = compiled_values(tmp_path, expressions)
    for expression, value in zip(expressions, values):
        assert expression in _constants.C_NAMES, f"{expression} of qdio.h is missing from the package"
        python = _constants.C_NAMES[expression]
        assert int(python) == value, f"{expression} is {value} in C, {python!r} in Python"
        # Each one is reachable as qdio.Enum.MEMBER or qdio.CONSTANT.
        if isinstance(python, enum.Enum):
            assert getattr(qdio, type(python).__name__)[python.name] is python
        else:
            assert getattr(qdio, expression.replace("QDIO_", "", 1)) == value


def test_every_enumeration_member_comes_from_the_header():
    from_header = {value for value in _constants.C_NAMES.values() if isinstance(value, enum.Enum)}
    enums = [value for value in vars(qdio).values() if isinstance(value, type) and issubclass(value, enum.IntEnum)]
    assert qdio.Direction in enums and qdio.Status in enums
    for enumeration in enums:
        for member in enumeration:
            assert member in from_header, f"{enumeration.__name__}.{member.name} is not in qdio.h"


def test_statuses_are_named_as_in_c_and_errors_are_negative():
    assert qdio.Status.QDIO_ERROR_INVALID_MANF_ID == -0x4003F800  # (ViStatus)0xBFFC0800u
    assert qdio.Status(-1073807346).name == "VI_ERROR_INV_SESSION"  # the name the driver means
    assert all(member < 0 for member in qdio.Status if "_ERROR_" in member.name)
    assert all(member > 0 for member in qdio.Status if "_WARN_" in member.name or "SUCCESS_" in member.name)


def public_callables():
    for name in qdio.__all__ + ["open"]:
        value = getattr(qdio, name)
        if inspect.isfunction(value):
            yield name, value
    for name, value in vars(qdio.Module).items():
        if not name.startswith("_") and inspect.isfunction(value):
            yield f"Module.{name}", value


def test_every_public_name_has_a_docstring_and_type_hints():
    assert "open" not in qdio.__all__  # a star import keeps the built-in open
    for name in qdio.__all__ + ["open"]:
        value = getattr(qdio, name)
        if isinstance(value, (type, type(qdio))) or callable(value):
            assert (value.__doc__ or "").strip(), f"qdio.{name} has no docstring"
    for name, value in vars(qdio.Module).items():
        if not name.startswith("_"):
            assert (getattr(value, "__doc__", "") or "").strip(), f"Module.{name} has no docstring"
    for name, function in public_callables():
        signature = inspect.signature(function)
        assert signature.return_annotation is not inspect.Signature.empty, f"{name} has no return type"
        for parameter in signature.parameters.values():
            if parameter.name != "self":
                assert parameter.annotation is not inspect.Parameter.empty, f"{name}({parameter.name}) has no type"
    assert os.path.isfile(os.path.join(os.path.dirname(qdio.__file__), "py.typed"))


@pytest.mark.parametrize("method, c_function", [
    (qdio.Module.configure_port, "qdio_configPort"), (qdio.Module.read_all_ports, "qdio_readAllPorts"),
    (qdio.Module.configure_trigger_output, "qdio_configTRIGOUT"), (qdio.scan, "qdio_scanChassis")])
def test_help_names_the_c_function_and_its_arguments(method, c_function):
    import pydoc
    text = pydoc.render_doc(method, renderer=pydoc.plaintext)
    assert c_function in text
    for parameter in inspect.signature(method).parameters:
        if parameter != "self":
            assert parameter in method.__doc__, f"the docstring says nothing of {parameter}"
