# SPDX-License-Identifier: MIT
"""python/generate_constants.py takes the enumerations from the groups of qdio.h
as the header marks them, so a new group of constants needs nothing of the
generator: shown on small qdio.h-like headers, and a header it cannot read is
refused with a message that says where."""
import importlib.util
import os
import subprocess
import sys
import textwrap

import pytest

GENERATOR = os.path.join(os.path.dirname(__file__), "..", "..", "python", "generate_constants.py")

VITYPES = """\
#define VI_SUCCESS 0L
#define _VI_ERROR (-2147483647L - 1)
#define VI_ERROR_INV_OBJECT (_VI_ERROR + 0x3FFF000EL)
#define VI_ERROR_INV_SESSION VI_ERROR_INV_OBJECT
#define VI_SUCCESS_MAX_CNT 0x3FFF0006L
"""

# The shape of qdio.h: status codes under their texts, marked groups, a NAME(n)
# macro with its _LAST, bounds, an unmarked group and a group no heading names.
HEADER = """\
/* Status codes.
 * Python: qdio.Status "Every status,
 *     in two lines." */
/* "First error" */
#define QDIO_ERROR_FIRST_ONE ((ViStatus)0xBFFC0800u)
/* "Second error" */
#define QDIO_ERROR_SECOND_ONE ((ViStatus)0xBFFC0801u)

/* Port direction.
 * Python: qdio.Direction "Port direction." */
#define QDIO_PORT_OUTPUT 1
#define QDIO_PORT_INPUT 0
/* Sources: external 0..2, none.
 * Python: qdio.Source "What drives it." */
#define QDIO_SOURCE_EXTERNAL(n) (n)
#define QDIO_SOURCE_EXTERNAL_LAST 2
#define QDIO_SOURCE_NONE 3
#define QDIO_SOURCE_FIRST 0
/* The port count, not an enumeration. */
#define QDIO_PORT_COUNT 6
"""

NEW_GROUP = """\
/* Output drive, one more per-port setting. Python: qdio.OutputDrive "How an output port drives its lines." */
#define QDIO_DRIVE_PUSH_PULL 0
#define QDIO_DRIVE_OPEN_DRAIN 1
#define QDIO_DRIVE_TRISTATE 2
"""


def generate(tmp_path, header):
    qdio_h = tmp_path / "qdio.h"
    qdio_h.write_text(header)
    vitypes = tmp_path / "vitypes.h"
    vitypes.write_text(VITYPES)
    output = tmp_path / "_constants.py"
    result = subprocess.run([sys.executable, GENERATOR, str(output), str(qdio_h), str(vitypes)],
                            capture_output=True, text=True, timeout=60)
    return result, output


def load(output):
    found = importlib.util.spec_from_file_location(f"constants_{abs(hash(str(output)))}", output)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_a_new_group_of_the_header_is_a_new_enumeration(tmp_path):
    result, output = generate(tmp_path, HEADER + NEW_GROUP)
    assert result.returncode == 0, result.stderr
    constants = load(output)
    drive = constants.OutputDrive
    assert [(member.name, int(member)) for member in drive] == [("PUSH_PULL", 0), ("OPEN_DRAIN", 1), ("TRISTATE", 2)]
    assert drive.__doc__ == "How an output port drives its lines."
    assert constants.C_NAMES["QDIO_DRIVE_OPEN_DRAIN"] is drive.OPEN_DRAIN
    # The enumerations in the header's order, the plain constants after them.
    assert constants.__all__ == ["Status", "Direction", "Source", "OutputDrive", "SOURCE_EXTERNAL_LAST",
                                 "SOURCE_FIRST", "PORT_COUNT"]


def test_the_groups_the_header_had_are_read_as_before(tmp_path):
    result, output = generate(tmp_path, HEADER)
    assert result.returncode == 0, result.stderr
    constants = load(output)
    # Members sorted by value, named by what follows the group's common prefix.
    assert [member.name for member in constants.Direction] == ["INPUT", "OUTPUT"]
    assert [(member.name, int(member)) for member in constants.Source] == [
        ("EXTERNAL_0", 0), ("EXTERNAL_1", 1), ("EXTERNAL_2", 2), ("NONE", 3)]
    assert constants.C_NAMES["QDIO_SOURCE_EXTERNAL(2)"] is constants.Source.EXTERNAL_2
    # Bounds and unmarked groups are plain constants.
    assert (constants.SOURCE_FIRST, constants.SOURCE_EXTERNAL_LAST, constants.PORT_COUNT) == (0, 2, 6)
    # Status: C names, signed values, the VISA statuses too, the canonical name of two first.
    status = constants.Status
    assert status.QDIO_ERROR_SECOND_ONE == -0x4003F7FF and status.VI_SUCCESS_MAX_CNT == 0x3FFF0006
    assert status(status.VI_ERROR_INV_OBJECT).name == "VI_ERROR_INV_SESSION"
    assert status.__doc__ == "Every status,\n    in two lines."


@pytest.mark.parametrize("header, message", [
    (HEADER + "/* Empty. Python: qdio.Empty \"Nothing.\" */\n\n#define QDIO_EMPTY_X 1\n",
     "qdio.Empty has no numeric #define under it"),
    (HEADER + "/* Again. Python: qdio.Direction \"Twice.\" */\n#define QDIO_DIR_A 0\n#define QDIO_DIR_B 1\n",
     "a second group names qdio.Direction"),
    (HEADER + "/* Rates. Python: qdio.Rate \"Rates.\" */\n#define QDIO_RATE_1MHZ 0\n#define QDIO_RATE_2MHZ 1\n",
     "QDIO_RATE_1MHZ would be qdio.Rate.1MHZ, which is not a Python name"),
    (HEADER + "/* Open. Python: qdio.Open \"no end\n * of it. */\n#define QDIO_OPEN_A 0\n",
     "the docstring of qdio.Open has no closing quote"),
    (HEADER.replace("Python: qdio.Status", "Python:"), "no group names qdio.Status"),
])
def test_a_header_it_cannot_read_is_refused_with_where_and_why(tmp_path, header, message):
    result, output = generate(tmp_path, header)
    assert result.returncode == 1
    assert message in result.stderr and result.stderr.startswith("generate_constants.py: ")
    assert "Traceback" not in result.stderr
    assert not output.exists()


def test_a_missing_header_is_a_message(tmp_path):
    result, output = generate(tmp_path, HEADER)
    result = subprocess.run([sys.executable, GENERATOR, str(output), str(tmp_path / "none.h"),
                             str(tmp_path / "vitypes.h")], capture_output=True, text=True, timeout=60)
    assert result.returncode == 1 and "none.h" in result.stderr and "Traceback" not in result.stderr


# The enumerations the package has published, their members in order: qdio.h's
# markers may be reworded, these names never change.
PUBLISHED = {
    "Direction": ["INPUT", "OUTPUT"],
    "ClockEnable": ["DISABLED", "ENABLED"],
    "Clock": ["IMMEDIATE", "TTL_TRIGGER", "GLOBAL", "NONE"],
    "Polarity": ["NORMAL", "INVERTED"],
    "RegisterSource": ["IMMEDIATE", "TTL_TRIGGER", "GLOBAL", "NONE", "EXTERNAL"],
    "TriggerSource": [f"EXTERNAL_{n}" for n in range(6)] + ["IMMEDIATE", "NONE"],
    "TriggerEdge": ["NORMAL", "INVERTED"],
    "TriggerState": ["OFF", "ON"],
    "InterruptEdge": ["RISING", "FALLING"],
    "InterruptSource": [f"EXTERNAL_{n}" for n in range(6)] + ["GLOBAL", "NONE"],
    "StatusRegister": ["BYTE", "EVENT_STATUS", "SERVICE_REQUEST_ENABLE", "EVENT_STATUS_ENABLE", "OPERATION_ENABLE",
                       "OPERATION_CONDITION"],
    "LogState": ["ON", "OFF"],
    "Readiness": ["PACED", "IMMEDIATE"],
}


def test_the_published_enumerations_keep_their_names():
    import qdio
    for enum, names in PUBLISHED.items():
        assert [member.name for member in getattr(qdio, enum)] == names, f"qdio.{enum} changed"
        assert (getattr(qdio, enum).__doc__ or "").strip(), f"qdio.{enum} lost its docstring"
    for constant in ("PORT_COUNT", "TRIGGER_LINE_FIRST", "TRIGGER_LINE_LAST", "MANUFACTURER_ID"):
        assert isinstance(getattr(qdio, constant), int)
