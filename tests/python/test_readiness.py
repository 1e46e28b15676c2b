# SPDX-License-Identifier: MIT
"""The readiness mode of a session (libqdio 1.4): chosen at open, changed and read
back, refused when unknown, and taken from QDIO_READINESS by new sessions."""
import pytest

import qdio
from qdio import Status
from conftest import FIRST_MODULE, run_python

Readiness = qdio.Readiness


@pytest.mark.parametrize("mode", list(Readiness))
def test_a_module_opened_in_a_mode_works_in_it(mode):
    with qdio.open(FIRST_MODULE, readiness=mode) as module:
        assert module.readiness() is mode
        module.configure_port(0, direction=qdio.Direction.OUTPUT)
        module.write_port(0, 0x81)
        assert module.read_port(2) == 0x81


def test_the_mode_changes_and_an_unknown_one_is_refused(module):
    assert module.readiness() is Readiness.PACED
    module.set_readiness(Readiness.IMMEDIATE)
    assert module.readiness() is Readiness.IMMEDIATE
    with pytest.raises(qdio.QdioError) as raised:
        module.set_readiness(2)
    assert raised.value.status == Status.VI_ERROR_PARAMETER2
    assert module.readiness() is Readiness.IMMEDIATE


def test_an_unknown_mode_at_open_leaves_no_session_open(tmp_path):
    trace = tmp_path / "trace.txt"
    code = ("import qdio\n"
            "try:\n"
            f"    qdio.open({FIRST_MODULE!r}, readiness=7)\n"
            "except qdio.QdioError as error:\n"
            "    print(error.name, error.function)\n")
    result = run_python(code, {"QDIO_TRACE": str(trace)})
    assert result.stdout.strip() == "VI_ERROR_PARAMETER2 qdio_setReadinessMode", result.stderr
    calls = trace.read_text()
    assert calls.count("viOpen(") == 1 and calls.count("viClose(") == 1


def test_new_sessions_start_in_the_mode_the_environment_names():
    code = f"import qdio\nwith qdio.open({FIRST_MODULE!r}) as m:\n    print(m.readiness().name)"
    result = run_python(code, {"QDIO_READINESS": "immediate"})
    assert result.stdout.strip() == "IMMEDIATE", result.stderr
