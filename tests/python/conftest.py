# SPDX-License-Identifier: MIT
"""Fixtures of the qdio package's suites. CTest runs them on the build tree's
package (PYTHONPATH), libqdio (QDIO_LIBRARY) and the loadable simulated chassis
(QDIO_VISA_LIBRARY): a fresh chassis for every test file, one process each."""
import os
import subprocess
import sys
from typing import Iterator

import pytest

import qdio

# The simulated chassis (sim/default-chassis.json): two modules; 0 -> 2 and 1 -> 3 wired.
FIRST_MODULE = "VXI0::24::INSTR"
SECOND_MODULE = "VXI0::32::INSTR"
OTHER_MAKER = "VXI0::8::INSTR"


@pytest.fixture
def module() -> Iterator[qdio.Module]:
    """The first module, reset."""
    with qdio.open(FIRST_MODULE) as opened:
        yield opened


@pytest.fixture
def second_module() -> Iterator[qdio.Module]:
    with qdio.open(SECOND_MODULE) as opened:
        yield opened


def run_python(code_or_args, env_changes=None, **kwargs) -> subprocess.CompletedProcess:
    """Runs this Python on -c CODE (a str) or on a script and its arguments (a
    list), in the test's environment changed by env_changes (None removes)."""
    env = dict(os.environ)
    for name, value in (env_changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    args = ["-c", code_or_args] if isinstance(code_or_args, str) else list(code_or_args)
    return subprocess.run([sys.executable, *args], env=env, capture_output=True, text=True, timeout=120, **kwargs)
