# SPDX-License-Identifier: MIT
"""qdio: the QD7210R digital I/O module's driver (libqdio) from Python.

A pure-Python package over libqdio.so.1 through ctypes: each driver function is
a function or a Module method with a Python name and keyword arguments, its
outputs come back as return values, and a negative status raises QdioError.

    import qdio
    with qdio.open() as module:               # the first module scan() finds
        module.configure_port(0, direction=qdio.Direction.OUTPUT)
        module.write_port(0, 0xA5)
        print(hex(module.read_port(2)))

Outline:
  open(resource=None, reset=True, id_query=True, readiness=None) -> Module
  attach(resource=None, id_query=True, readiness=None) -> Module: changes nothing
  scan() -> [ModuleInfo(resource, slot, logical_address, interface)]
  error_message(status, module=None) -> str; log_commands(path or None)
  visa_library_info() -> str: which VISA library the driver uses, or why none
  Module: one session, a context manager; a method per driver function
  QdioError(status, name, message, function, instrument_error)
  Enumerations (IntEnum, from qdio.h's named constants): Status, Direction,
    ClockEnable, Clock, Polarity, RegisterSource, TriggerSource, TriggerEdge,
    TriggerState, InterruptSource, InterruptEdge, StatusRegister, LogState, and
    Readiness with libqdio 1.4.

The library is loaded at the first call by its soname, libqdio.so.1; the
environment variable QDIO_LIBRARY=PATH loads PATH instead (a build tree's, say).
libqdio finds its VISA library itself: for the simulated chassis, put the
qdio-sim folder first in LD_LIBRARY_PATH, or name it in QDIO_VISA_LIBRARY.

Threads: the driver's rules hold. Every function may be called from any thread;
ctypes releases the GIL during each driver call, so sessions used from different
threads run in parallel, and calls sharing one Module take turns, each call's
exchange with the module done whole before another's begins. The command log
(log_commands) belongs to the whole process.
"""
from ._constants import *  # noqa: F401,F403 (the enumerations and constants of qdio.h)
from ._constants import __all__ as _constant_names
from ._errors import InstrumentError, QdioError
from ._module import (InterruptStatus, Module, ModuleInfo, PortParameters, RegisterStatus, Revision, SelfTest,
                      TriggerInput, TriggerOutput, attach, error_message, log_commands, open, scan,
                      visa_library_info)
from ._version import __version__

# "open" stays out: `from qdio import *` must not hide the built-in open.
__all__ = ["attach", "scan", "error_message", "log_commands", "visa_library_info", "Module", "ModuleInfo",
           "QdioError", "InstrumentError", "PortParameters", "RegisterStatus", "TriggerInput", "TriggerOutput",
           "InterruptStatus", "SelfTest", "Revision"] + list(_constant_names)
