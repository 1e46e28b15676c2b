# SPDX-License-Identifier: MIT
"""Module (one open session on a QD7210R) and the functions that need no session."""
import contextlib
import ctypes
import operator
import os
import threading
from typing import Callable, Dict, List, NamedTuple, Optional, Tuple, Type, TypeVar, Union

from . import _constants
from ._constants import (Clock, ClockEnable, Direction, InterruptEdge, InterruptSource, Polarity,
                         RegisterSource, Status, TriggerSource, TriggerState)
from ._errors import InstrumentError, QdioError
from ._library import FUNCTIONS, LIBRARY, ViBoolean, ViInt16, ViInt32, ViSession, ViUInt8

_READINESS = getattr(_constants, "Readiness", None)  # where qdio.h names the modes (1.4)

TEXT_CAPACITY = 1024  # every text buffer the driver fills (qdio.h)
SCAN_CAPACITY = 256  # a VXI system has at most 256 logical addresses
PORT_COUNT = _constants.PORT_COUNT  # qdio.h
TEXT_ENCODING = "latin-1"  # byte for byte: nothing the module sends is lost

# The range of each C integer type the functions take.
_LIMITS = {ViInt16: (-(1 << 15), (1 << 15) - 1), ViBoolean: (0, (1 << 16) - 1),
           ViInt32: (-(1 << 31), (1 << 31) - 1), ViSession: (0, (1 << 32) - 1)}
_PARAMETER_STATUS = [Status.VI_ERROR_PARAMETER1, Status.VI_ERROR_PARAMETER2, Status.VI_ERROR_PARAMETER3,
                     Status.VI_ERROR_PARAMETER4, Status.VI_ERROR_PARAMETER5, Status.VI_ERROR_PARAMETER6,
                     Status.VI_ERROR_PARAMETER7, Status.VI_ERROR_PARAMETER8]

E = TypeVar("E", bound=Union[Direction, ClockEnable, Clock, Polarity, RegisterSource, TriggerSource,
                             TriggerState, InterruptSource, InterruptEdge])


def error_message(status: int, module: Optional["Module"] = None) -> str:
    """qdio_error_message: the text of any status.

    status: a ViStatus (a qdio.Status member, any int, or its 32 bits such as
    0xBFFC0806); module: an open Module whose VISA session describes VISA's
    statuses, or None (session 0). Every status has a text: "Unknown Error Code"
    in the driver's own range, "Unknown Error" for a status VISA cannot describe."""
    session = module._vi if module is not None else 0
    return _message(session, status)


def _message(session: int, status: int) -> str:
    buffer = ctypes.create_string_buffer(TEXT_CAPACITY)
    LIBRARY.function("qdio_error_message")(session, _status_value(status), buffer)
    return buffer.value.decode(TEXT_ENCODING)


def _status_value(status: int) -> int:
    """A ViStatus given as a signed value or as its 32 bits (0xBFFC0800), signed."""
    value = operator.index(status)
    if not -(1 << 31) <= value < (1 << 32):
        raise ValueError(f"{status} is not a 32-bit status")
    return value - (1 << 32) if value >= (1 << 31) else value


def _raise_for(status: int, function: str, session: int = 0,
               instrument_error: Optional[InstrumentError] = None) -> None:
    raise QdioError(status, function, _message(session, status), instrument_error)


def _in_range(value: int, ctype: type, position: int, function: str) -> int:
    """value as an int that fits ctype; TypeError for a non-integer, and the
    parameter's status (as the driver numbers it) for one that does not fit, where
    ctypes would silently cut it to another value the driver might accept."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{function}: argument {position} must be an integer, not {type(value).__name__}") from None
    low, high = _LIMITS[ctype]
    if not low <= number <= high:
        status = _PARAMETER_STATUS[position - 1]
        raise QdioError(status, function, f"{value} does not fit the C type of argument {position} "
                                          f"({_message(0, status)})")
    return number


def _text(value: str, position: int, function: str) -> bytes:
    data = value.encode(TEXT_ENCODING)
    if b"\0" in data:
        raise ValueError(f"{function}: argument {position} holds a NUL character, which would cut it short")
    return data


# Per session function, once: its declared entry point and, for each argument after
# the session, its position and C type where it is an integer the caller passes.
_Plan = Tuple[Callable[..., int], Tuple[Tuple[int, type, int, int], ...]]
_PLANS: Dict[str, _Plan] = {}


def _plan(function: str) -> _Plan:
    plan = _PLANS.get(function)
    if plan is None:
        argtypes = FUNCTIONS[function][0]
        integers = tuple((position, ctype) + _LIMITS[ctype] for position, ctype in enumerate(argtypes[1:], 2)
                         if ctype in _LIMITS)
        plan = _PLANS[function] = (LIBRARY.function(function), integers)
    return plan


def _member(enum: Type[E], value: int) -> Union[E, int]:
    """The enumeration's member of value, or the plain int the module answered."""
    try:
        return enum(value)
    except ValueError:
        return value


def log_commands(path: Optional[Union[str, "os.PathLike[str]"]]) -> None:
    """qdio_enableDisableSCPILog: the driver's command log, for the whole process.

    path: a file (at most 123 bytes of path) that is created, or emptied, and then
    receives one line for every command the driver writes to any module, as it was
    written; None switches the log off and leaves the file as it is. The log
    belongs to the process, not to a Module.

    Raises QdioError: QDIO_ERROR_LOG_OPEN or QDIO_ERROR_LOG_CLOSE when the file
    cannot be made (the log stays on with that path: every later command then
    fails with the same error until the log is switched off); VI_ERROR_PARAMETER2
    for an empty or too long path."""
    function = "qdio_enableDisableSCPILog"
    if path is None:
        status = LIBRARY.function(function)(1, None)
    else:
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            raise ValueError(f"{function}: the log path holds a NUL character")
        status = LIBRARY.function(function)(0, encoded)
    if status < 0:
        _raise_for(status, function)


VISA_INFO_CAPACITY = 4096  # holds a whole search (qdio.h); a longer text is asked again


def visa_library_info() -> str:
    """qdio_visaLibraryInfo: why the driver has no VISA library, or which one it
    uses, as lines: each library tried in order with its outcome ("not found", the
    loader's message, the entry points it lacks, "loaded"), then the one loaded
    with its file. The search runs now if no call has run it yet. Where a call
    raises VI_ERROR_SYSTEM_ERROR, this says why. Needs libqdio 1.4.

    The whole text: when the driver answers VI_SUCCESS_MAX_CNT (cut to fit), it
    is asked again with more room."""
    function = "qdio_visaLibraryInfo"
    size = VISA_INFO_CAPACITY
    while True:
        buffer = ctypes.create_string_buffer(size)
        status = LIBRARY.function(function)(size, buffer)
        if status < 0:
            _raise_for(status, function)
        if status != Status.VI_SUCCESS_MAX_CNT or size >= (1 << 24):
            return buffer.value.decode(TEXT_ENCODING)
        size *= 4


class ModuleInfo(NamedTuple):
    """A module the chassis scan found: resource is the name open() takes
    ("VXI0::24::INSTR"); slot is -1 when VISA cannot tell it."""

    resource: str
    slot: int
    logical_address: int
    interface: int


def scan() -> List[ModuleInfo]:
    """qdio_scanChassis: every QD7210R that VISA reaches, in the order VISA finds them.

    Sends no message to any instrument: each resource is opened and its VISA
    attributes read. An empty list when the chassis holds no QD7210R, or no VXI
    resource at all (VI_ERROR_RSRC_NFOUND is not raised).

    Raises QdioError: VI_ERROR_SYSTEM_ERROR when no VISA library can be loaded, or
    the VISA status that stopped the scan."""
    function = "qdio_scanChassis"
    addresses, slots, interfaces = ((ViInt16 * SCAN_CAPACITY)() for _ in range(3))
    count, gpib_vxi = ViInt16(0), ViInt16(0)
    status = LIBRARY.function(function)(addresses, slots, interfaces, ctypes.byref(count), ctypes.byref(gpib_vxi))
    if status == Status.VI_ERROR_RSRC_NFOUND:
        return []
    if status < 0:
        _raise_for(status, function)
    prefix = "GPIB-VXI" if gpib_vxi.value else "VXI"
    return [ModuleInfo(f"{prefix}{interfaces[i]}::{addresses[i]}::INSTR", slots[i], addresses[i], interfaces[i])
            for i in range(count.value)]


def open(resource: Optional[str] = None, reset: bool = True, id_query: bool = True,
         readiness: Optional[int] = None) -> "Module":
    """qdio_init: opens a session on a module and returns it as a Module.

    resource: a VISA resource name ("VXI0::24::INSTR"); None opens the first
    module scan() finds. reset: send "*RST" first. id_query: check that the
    resource is a QD7210R (its manufacturer ID and model code). readiness: a
    qdio.Readiness mode to set on the new session (libqdio 1.4), or None for the
    driver's default. The device is cleared whether or not it is reset.

    The Module is a context manager: `with qdio.open() as module:` closes it.

    Raises QdioError: VI_ERROR_RSRC_NFOUND when resource is None and no module
    was found; QDIO_ERROR_INVALID_MANF_ID or QDIO_ERROR_INVALID_MODEL_CODE when the
    identity check fails; VI_ERROR_PARAMETER1 for an empty resource; any VISA,
    transport or instrument status of the opening. A failed open leaves no
    session open."""
    return _opened("qdio_init", resource, readiness, bool(id_query), bool(reset))


def attach(resource: Optional[str] = None, id_query: bool = True, readiness: Optional[int] = None) -> "Module":
    """qdio_attach (libqdio 1.4): opens a session on a module another program may
    be using and changes nothing of it: no reset, no device clear (which would
    drop a reply pending for another session), no message. Register reads alone
    need nothing more, so it suits a client a VISA server lets only watch.

    resource, id_query and readiness as for open(). Raises QdioError as open()
    does; a failed attach leaves no session open."""
    return _opened("qdio_attach", resource, readiness, bool(id_query))


def _opened(function: str, resource: Optional[str], readiness: Optional[int], *flags: bool) -> "Module":
    """The Module of a session `function` (qdio_init or qdio_attach) opens on
    resource (None: the first module scan() finds), given its flags, with the
    readiness mode set when one is given. A failure leaves no session open."""
    if resource is None:
        found = scan()
        if not found:
            status = Status.VI_ERROR_RSRC_NFOUND
            raise QdioError(status, "qdio_scanChassis", f"no QD7210R found ({_message(0, status)})")
        resource = found[0].resource
    session = ViSession(0)
    status = LIBRARY.function(function)(_text(resource, 1, function), *flags, ctypes.byref(session))
    if status < 0:
        _raise_for(status, function)
    module = Module(session.value, resource)
    if readiness is not None:
        try:
            module.set_readiness(readiness)
        except BaseException:
            module.close()
            raise
    return module


class PortParameters(NamedTuple):
    """A port's configuration (port_parameters). clock_polarity is None for the
    clock sources that have none (IMMEDIATE, NONE). A number the module answered
    that no enumeration names stays a plain int; a keyword reply the driver does
    not know gives -1 (and no polarity)."""

    direction: Union[Direction, int]
    clock_enable: Union[ClockEnable, int]
    clock: Union[Clock, int]
    clock_polarity: Optional[Union[Polarity, int]]


class RegisterStatus(NamedTuple):
    """A port's register clocking (register_status); polarity is None for the
    IMMEDIATE and NONE sources. source is -1 (and no polarity) for a reply the
    driver does not know."""

    source: Union[RegisterSource, int]
    polarity: Optional[Union[Polarity, int]]


class TriggerInput(NamedTuple):
    """The trigger input (trigger_input_status); line is None while it is off."""

    state: Union[TriggerState, int]
    line: Optional[int]


class TriggerOutput(NamedTuple):
    """The trigger output (trigger_output_status): line and source are None while it
    is off, polarity is None unless an external source drives it. source is -1 for
    a reply the driver does not know (and polarity None)."""

    state: Union[TriggerState, int]
    line: Optional[int]
    source: Optional[Union[TriggerSource, int]]
    polarity: Optional[Union[Polarity, int]]


class InterruptStatus(NamedTuple):
    """The interrupt (interrupt_status); edge is None for the source NONE, and
    source -1 (with no edge) for a reply the driver does not know."""

    source: Union[InterruptSource, int]
    edge: Optional[Union[InterruptEdge, int]]


class SelfTest(NamedTuple):
    """The self-test's result code (0..255; 0 passed) and "PASSED" or "FAILED"."""

    result: int
    message: str


class Revision(NamedTuple):
    """The driver's revision and the module's firmware revision (the last field of
    its "*IDN?" reply)."""

    driver: str
    instrument: str


class Module:
    """One open session on a QD7210R, made by qdio.open().

    Each method is one driver function; the arguments the C function takes by
    value are keyword arguments, its outputs come back as the return value, and a
    negative status raises QdioError. Ports are 0..5, bytes 0..255.

    Threads: every method may be called from any thread. ctypes releases the GIL
    for the length of each driver call, so calls on different modules run in
    parallel, and calls that share one module take turns in the driver, each
    call's exchange with the module done whole. close() waits for the calls
    already running on the module, and every call after it raises QdioError
    (VI_ERROR_INV_SESSION), so no call ever reaches a session number VISA has
    given to someone else."""

    def __init__(self, session: int, resource: str) -> None:
        """Takes over an open driver session; use qdio.open() to make one."""
        self._vi = session
        self._resource = resource
        self._lock = threading.Lock()
        self._idle = threading.Condition(self._lock)  # the last running call has ended
        self._calls = 0
        self._closing = False

    @property
    def resource(self) -> str:
        """The VISA resource name the module was opened with."""
        return self._resource

    @property
    def session(self) -> int:
        """The driver's ViSession number, for C code; 0 once closed."""
        return self._vi

    @property
    def closed(self) -> bool:
        """Whether close() has been called."""
        return self._closing

    def __repr__(self) -> str:
        return f"<qdio.Module {self._resource}{' closed' if self._closing else ''}>"

    def __enter__(self) -> "Module":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A module dropped unclosed gives its VISA session back.
        if getattr(self, "_vi", 0) and not getattr(self, "_closing", True):
            with contextlib.suppress(Exception):
                self.close()

    # Every call on the session is counted in and out, so that close() can wait for
    # the running ones; the lock is held only for the count, never across a call.
    def _enter(self, function: str) -> int:
        with self._lock:
            if self._closing:
                status = Status.VI_ERROR_INV_SESSION
                raise QdioError(status, function, f"{self._resource} is closed ({_message(0, status)})")
            self._calls += 1
            return self._vi

    def _leave(self) -> None:
        with self._lock:
            self._calls -= 1
            if self._closing and not self._calls:
                self._idle.notify_all()

    def _call(self, function: str, *arguments: object) -> int:
        """Calls function with the session and arguments; raises for a negative status."""
        entry, integers = _plan(function)
        if integers:
            arguments = list(arguments)
            for position, ctype, low, high in integers:
                value = arguments[position - 2]
                if type(value) is not int or not low <= value <= high:  # an enum member, a bool, or wrong
                    arguments[position - 2] = _in_range(value, ctype, position, function)
        session = self._enter(function)
        try:
            status = entry(session, *arguments)
            if status < 0:
                instrument_error = None
                if status == Status.QDIO_ERROR_INSTR_ERROR and function != "qdio_error_query":
                    instrument_error = self._read_error_queue(session)
                _raise_for(status, function, session, instrument_error)
        finally:
            self._leave()
        return status

    @staticmethod
    def _read_error_queue(session: int) -> Optional[InstrumentError]:
        code, text = ViInt32(0), ctypes.create_string_buffer(TEXT_CAPACITY)
        if LIBRARY.function("qdio_error_query")(session, ctypes.byref(code), text) < 0:
            return None
        return InstrumentError(code.value, text.value.decode(TEXT_ENCODING).strip().strip('"'))

    def close(self) -> None:
        """qdio_close: closes the session. Idempotent: closing a closed module does
        nothing. Waits for the calls other threads are making on the module.

        Raises QdioError: VI_ERROR_CLOSING_FAILED when VISA cannot close the
        session; the module counts as closed all the same."""
        with self._lock:
            if self._closing:
                return
            self._closing = True
            while self._calls:
                self._idle.wait()
            session, self._vi = self._vi, 0
        status = LIBRARY.function("qdio_close")(session)
        if status < 0:
            _raise_for(status, "qdio_close")

    # Session and identity.

    def reset(self) -> None:
        """qdio_reset: sends "*RST" and checks the module's error status."""
        self._call("qdio_reset")

    def self_test(self) -> SelfTest:
        """qdio_self_test: runs the module's self-test ("*TST?"). Takes at least 5 s."""
        result, text = ViInt16(0), ctypes.create_string_buffer(TEXT_CAPACITY)
        self._call("qdio_self_test", ctypes.byref(result), text)
        return SelfTest(result.value, text.value.decode(TEXT_ENCODING))

    def error_query(self) -> InstrumentError:
        """qdio_error_query: the oldest entry of the module's error queue
        ("SYST:ERR?"); code 0 when the queue is empty."""
        code, text = ViInt32(0), ctypes.create_string_buffer(TEXT_CAPACITY)
        self._call("qdio_error_query", ctypes.byref(code), text)
        return InstrumentError(code.value, text.value.decode(TEXT_ENCODING).strip().strip('"'))

    def revision(self) -> Revision:
        """qdio_revision_query: the driver's revision and the module's firmware
        revision. Raises QdioError QDIO_ERROR_INVALID_RESPONSE for an "*IDN?" reply
        without any field."""
        driver, instrument = (ctypes.create_string_buffer(TEXT_CAPACITY) for _ in range(2))
        self._call("qdio_revision_query", driver, instrument)
        return Revision(driver.value.decode(TEXT_ENCODING), instrument.value.decode(TEXT_ENCODING))

    def direct_io(self, command: str) -> str:
        """qdio_directIO: sends command (SCPI text, as it is); when it holds a "?"
        reads the reply and returns it up to its first line end, else returns "".
        Raises QdioError QDIO_ERROR_INSTR_ERROR (with the module's instrument_error)
        when the module flags the command; VI_ERROR_PARAMETER2 for an empty one."""
        response = ctypes.create_string_buffer(TEXT_CAPACITY)
        self._call("qdio_directIO", _text(command, 2, "qdio_directIO"), response)
        return response.value.decode(TEXT_ENCODING)

    def verify_id(self) -> None:
        """qdio_verifyID: checks the module's manufacturer ID and model code.
        Raises QdioError QDIO_ERROR_INVALID_MANF_ID or QDIO_ERROR_INVALID_MODEL_CODE."""
        self._call("qdio_verifyID")

    def slot(self) -> int:
        """qdio_getSlot: the chassis slot of the module, as VISA reports it."""
        slot = ViInt16(0)
        self._call("qdio_getSlot", ctypes.byref(slot))
        return slot.value

    # Port configuration and data.

    def configure_port(self, port: int, direction: int = Direction.OUTPUT, clock_enable: int = ClockEnable.DISABLED,
                       clock: int = Clock.IMMEDIATE, clock_polarity: int = Polarity.NORMAL) -> None:
        """qdio_configPort: a port's direction and output clock, in two messages.

        port: 0..5; direction: Direction; clock_enable: ClockEnable (or a bool);
        clock: Clock, the output clock's source; clock_polarity: Polarity, sent
        only for the sources TTL_TRIGGER and GLOBAL.

        Raises QdioError VI_ERROR_PARAMETER2..6 for the argument out of range (the
        direction is already set when a clock argument is found wrong)."""
        self._call("qdio_configPort", port, direction, clock_enable, clock, clock_polarity)

    def port_parameters(self, port: int) -> PortParameters:
        """qdio_getPortParameters: a port's configuration as the module reports it."""
        direction, enable, polarity = ViBoolean(0), ViBoolean(0), ViBoolean(0)
        # The driver leaves an output untouched for a reply it does not know: -1 marks that.
        source = ViInt16(-1)
        self._call("qdio_getPortParameters", port, ctypes.byref(direction), ctypes.byref(enable),
                   ctypes.byref(source), ctypes.byref(polarity))
        has_polarity = source.value in (Clock.TTL_TRIGGER, Clock.GLOBAL)
        return PortParameters(_member(Direction, direction.value), _member(ClockEnable, enable.value),
                              _member(Clock, source.value),
                              _member(Polarity, polarity.value) if has_polarity else None)

    def write_port(self, port: int, data: int) -> None:
        """qdio_sourceData: writes the byte data (0..255) to an output port.
        Raises QdioError QDIO_ERROR_WRITE_INPUT_PORT when the port is an input."""
        self._call("qdio_sourceData", port, data)

    def read_port(self, port: int) -> int:
        """qdio_readInstrument: the byte (0..255) on an input port.
        Raises QdioError QDIO_ERROR_READ_OUTPUT_PORT when the port is an output."""
        data = ViInt16(0)
        self._call("qdio_readInstrument", port, ctypes.byref(data))
        return data.value

    def read_overcurrent(self) -> int:
        """qdio_readOvercurrent: the over-current status byte, one bit per port."""
        overcurrent = ViInt16(0)
        self._call("qdio_readOvercurrent", ctypes.byref(overcurrent))
        return overcurrent.value

    def read_all_ports(self) -> Tuple[int, ...]:
        """qdio_readAllPorts: the six port bytes in one pass at register speed (no
        message, no direction query); an output port gives its latched byte.
        Returns a tuple of six ints, index = port."""
        data = (ViUInt8 * PORT_COUNT)()
        self._call("qdio_readAllPorts", data)
        return tuple(data)

    # Register clocking.

    def configure_register(self, port: int, source: int = RegisterSource.IMMEDIATE,
                           polarity: int = Polarity.NORMAL) -> None:
        """qdio_configRegister: a port's register clock, on the side of its current
        direction. source: RegisterSource; polarity: Polarity, sent only for the
        sources TTL_TRIGGER, GLOBAL and EXTERNAL."""
        self._call("qdio_configRegister", port, source, polarity)

    def register_status(self, port: int) -> RegisterStatus:
        """qdio_getRegisterStatus: a port's register clocking, on the side of its
        current direction."""
        source, polarity = ViInt16(-1), ViBoolean(0)
        self._call("qdio_getRegisterStatus", port, ctypes.byref(source), ctypes.byref(polarity))
        has_polarity = source.value not in (RegisterSource.IMMEDIATE, RegisterSource.NONE, -1)
        return RegisterStatus(_member(RegisterSource, source.value),
                              _member(Polarity, polarity.value) if has_polarity else None)

    # Trigger lines.

    def configure_trigger_input(self, state: int = TriggerState.ON, line: int = 0) -> None:
        """qdio_configTRIGIN: the trigger input. state: TriggerState (or a bool);
        line: the TTL trigger line 0..7 it listens to, used only when on."""
        self._call("qdio_configTRIGIN", state, line)

    def trigger_input_status(self) -> TriggerInput:
        """qdio_getTRIGINStatus: the trigger input's state and, when on, its line."""
        state, line = ViBoolean(0), ViInt16(0)
        self._call("qdio_getTRIGINStatus", ctypes.byref(state), ctypes.byref(line))
        return TriggerInput(_member(TriggerState, state.value), line.value if state.value == 1 else None)

    def configure_trigger_output(self, state: int = TriggerState.ON, line: int = 0,
                                 source: int = TriggerSource.IMMEDIATE, polarity: int = Polarity.NORMAL) -> None:
        """qdio_configTRIGOUT: the trigger output. state: TriggerState (or a bool);
        line: the TTL trigger line 0..7 it drives; source: TriggerSource; polarity:
        Polarity, used only for the external sources. Only state is used when off.
        Raises QdioError VI_ERROR_PARAMETER2..5 (checked in the order state, line,
        source, polarity)."""
        self._call("qdio_configTRIGOUT", state, polarity, line, source)

    def trigger_output_status(self) -> TriggerOutput:
        """qdio_getTRIGOUTStatus: the trigger output's state, line, source and polarity."""
        state, polarity, line, source = ViBoolean(0), ViBoolean(0), ViInt16(0), ViInt16(-1)
        self._call("qdio_getTRIGOUTStatus", ctypes.byref(state), ctypes.byref(polarity), ctypes.byref(line),
                   ctypes.byref(source))
        if state.value != 1:
            return TriggerOutput(_member(TriggerState, state.value), None, None, None)
        external = 0 <= source.value < TriggerSource.IMMEDIATE
        return TriggerOutput(TriggerState.ON, line.value, _member(TriggerSource, source.value),
                             _member(Polarity, polarity.value) if external else None)

    def set_trigger_edge(self, edge: int) -> None:
        """qdio_triggerEdge: the trigger output's polarity alone (TriggerEdge)."""
        self._call("qdio_triggerEdge", edge)

    def trigger_immediate(self) -> None:
        """qdio_triggerSeqImmediate: fires the module's trigger sequence now."""
        self._call("qdio_triggerSeqImmediate")

    # Interrupt.

    def configure_interrupt(self, source: int = InterruptSource.NONE, edge: int = InterruptEdge.RISING) -> None:
        """qdio_configInterrupt: the interrupt's source (InterruptSource) and, unless
        the source is NONE, its edge (InterruptEdge). The source is set before the
        edge is checked."""
        self._call("qdio_configInterrupt", source, edge)

    def interrupt_status(self) -> InterruptStatus:
        """qdio_getInterruptStatus: the interrupt's source and, unless NONE, its edge."""
        source, edge = ViInt16(-1), ViBoolean(0)
        self._call("qdio_getInterruptStatus", ctypes.byref(source), ctypes.byref(edge))
        has_edge = source.value not in (InterruptSource.NONE, -1)
        return InterruptStatus(_member(InterruptSource, source.value),
                               _member(InterruptEdge, edge.value) if has_edge else None)

    # Status and event registers.

    def set_status_mask(self, service_request: int = 0, event_status: int = 0, operation: int = 0) -> None:
        """qdio_setStatusMask: the service request ("*SRE"), standard event ("*ESE")
        and operation ("STAT:OPER:ENAB") enable masks, each 0..255. All three are
        checked before any is sent."""
        self._call("qdio_setStatusMask", service_request, event_status, operation)

    def set_operation_complete(self) -> None:
        """qdio_setOperComplete: sends "*OPC"."""
        self._call("qdio_setOperComplete")

    def operation_complete(self) -> int:
        """qdio_getOperComplete: the module's answer to "*OPC?" (1 once all is done)."""
        complete = ViInt16(0)
        self._call("qdio_getOperComplete", ctypes.byref(complete))
        return complete.value

    def clear_status(self) -> None:
        """qdio_clearStatusReg: sends "*CLS"."""
        self._call("qdio_clearStatusReg")

    def status_register(self, register: int) -> int:
        """qdio_queryDeviceStatusReg: the contents (0..255) of one StatusRegister.
        EVENT_STATUS reports the events since the driver's previous message only:
        every message's error check reads, and so clears, that register."""
        value = ViInt32(0)
        self._call("qdio_queryDeviceStatusReg", register, ctypes.byref(value))
        return value.value

    # One-call setup and transfer.

    def setup_and_write(self, port: int, data: int, clock: int = Clock.IMMEDIATE,
                        clock_polarity: int = Polarity.NORMAL) -> None:
        """qdio_setupAndWriteData: makes port an output with its clock enabled from
        clock, clocks its register immediately, writes data and fires the trigger.
        Raises QdioError QDIO_ERROR_PORT_SETUP, QDIO_ERROR_REGISTER_SETUP or
        QDIO_ERROR_OUT_OF_RANGE for the step that failed."""
        self._call("qdio_setupAndWriteData", port, clock, clock_polarity, data)

    def setup_and_read(self, port: int, clock: int = Clock.IMMEDIATE, clock_polarity: int = Polarity.NORMAL) -> int:
        """qdio_setupAndReadData: makes port an input, clocks its register
        immediately, fires the trigger and returns the port's byte.
        Raises QdioError QDIO_ERROR_PORT_SETUP or QDIO_ERROR_REGISTER_SETUP for the
        step that failed."""
        data = ViInt16(0)
        self._call("qdio_setupAndReadData", port, clock, clock_polarity, ctypes.byref(data))
        return data.value

    # Since libqdio 1.4.

    def set_readiness(self, mode: int) -> None:
        """qdio_setReadinessMode: how the session waits for the module before each
        transfer (qdio.Readiness): PACED sleeps 1 ms before every poll, IMMEDIATE
        polls at once. Needs libqdio 1.4 (NotImplementedError before)."""
        self._call("qdio_setReadinessMode", mode)

    def readiness(self) -> int:
        """qdio_getReadinessMode: the session's readiness mode (qdio.Readiness)."""
        mode = ViInt32(-1)
        self._call("qdio_getReadinessMode", ctypes.byref(mode))
        return _member(_READINESS, mode.value) if _READINESS is not None else mode.value

    def set_exchange_locking(self, locking: bool) -> None:
        """qdio_setExchangeLocking: with locking True every message exchange of the
        session holds an exclusive VISA lock on the module, so that programs in
        different processes can share it. Needs libqdio 1.4."""
        self._call("qdio_setExchangeLocking", bool(locking))

    def error_message(self, status: int) -> str:
        """qdio_error_message with this module's session: the text of status."""
        session = self._enter("qdio_error_message")
        try:
            return _message(session, status)
        finally:
            self._leave()
