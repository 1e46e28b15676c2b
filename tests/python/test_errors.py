# SPDX-License-Identifier: MIT
"""Every error path of the driver turns its status into a QdioError carrying the
status, its name and the driver's text; nothing else raises."""
import ctypes
import pickle

import pytest

import qdio
from qdio import Clock, Direction, Status
from conftest import OTHER_MAKER, run_python

S = Status


def expect(status, function, call, *arguments, **keywords):
    with pytest.raises(qdio.QdioError) as raised:
        call(*arguments, **keywords)
    error = raised.value
    assert (error.status, error.name, error.function) == (status, status.name, function)
    assert qdio.error_message(status) in error.message
    assert f"{status.name} (0x{status & 0xFFFFFFFF:08X})" in str(error)
    return error


MODULE_ERRORS = [
    # method, arguments, keywords, status, C function
    ("configure_port", (6,), {}, S.VI_ERROR_PARAMETER2, "qdio_configPort"),
    ("configure_port", (0,), dict(direction=2), S.VI_ERROR_PARAMETER3, "qdio_configPort"),
    ("configure_port", (0,), dict(clock_enable=2), S.VI_ERROR_PARAMETER4, "qdio_configPort"),
    ("configure_port", (0,), dict(clock=4), S.VI_ERROR_PARAMETER5, "qdio_configPort"),
    ("configure_port", (0,), dict(clock=Clock.GLOBAL, clock_polarity=2), S.VI_ERROR_PARAMETER6, "qdio_configPort"),
    ("port_parameters", (-1,), {}, S.VI_ERROR_PARAMETER2, "qdio_getPortParameters"),
    ("write_port", (2, 0x12), {}, S.QDIO_ERROR_WRITE_INPUT_PORT, "qdio_sourceData"),
    ("write_port", (0, 256), {}, S.VI_ERROR_PARAMETER3, "qdio_sourceData"),
    ("read_port", (6,), {}, S.VI_ERROR_PARAMETER2, "qdio_readInstrument"),
    ("configure_register", (0,), dict(source=5), S.VI_ERROR_PARAMETER3, "qdio_configRegister"),
    ("configure_register", (0,), dict(source=4, polarity=2), S.VI_ERROR_PARAMETER4, "qdio_configRegister"),
    ("register_status", (7,), {}, S.VI_ERROR_PARAMETER2, "qdio_getRegisterStatus"),
    ("configure_trigger_input", (), dict(state=2), S.VI_ERROR_PARAMETER2, "qdio_configTRIGIN"),
    ("configure_trigger_input", (), dict(line=8), S.VI_ERROR_PARAMETER3, "qdio_configTRIGIN"),
    ("configure_trigger_output", (), dict(line=9, source=9), S.VI_ERROR_PARAMETER4, "qdio_configTRIGOUT"),
    ("configure_trigger_output", (), dict(source=8), S.VI_ERROR_PARAMETER5, "qdio_configTRIGOUT"),
    ("configure_trigger_output", (), dict(source=0, polarity=2), S.VI_ERROR_PARAMETER3, "qdio_configTRIGOUT"),
    ("set_trigger_edge", (2,), {}, S.VI_ERROR_PARAMETER2, "qdio_triggerEdge"),
    ("configure_interrupt", (8,), {}, S.VI_ERROR_PARAMETER2, "qdio_configInterrupt"),
    ("configure_interrupt", (6, 2), {}, S.VI_ERROR_PARAMETER3, "qdio_configInterrupt"),
    ("set_status_mask", (0, 0, 256), {}, S.VI_ERROR_PARAMETER4, "qdio_setStatusMask"),
    ("set_status_mask", (-1,), {}, S.VI_ERROR_PARAMETER2, "qdio_setStatusMask"),
    ("status_register", (6,), {}, S.VI_ERROR_PARAMETER2, "qdio_queryDeviceStatusReg"),
    ("setup_and_write", (7, 0), {}, S.QDIO_ERROR_PORT_SETUP, "qdio_setupAndWriteData"),
    ("setup_and_write", (0, 300), {}, S.QDIO_ERROR_OUT_OF_RANGE, "qdio_setupAndWriteData"),
    ("setup_and_read", (0,), dict(clock=9), S.QDIO_ERROR_PORT_SETUP, "qdio_setupAndReadData"),
    ("direct_io", ("",), {}, S.VI_ERROR_PARAMETER2, "qdio_directIO"),
    # Values that do not fit the C type are refused, never cut to one the driver takes.
    ("write_port", (0x10000, 0), {}, S.VI_ERROR_PARAMETER2, "qdio_sourceData"),
    ("configure_port", (0,), dict(direction=0x10001), S.VI_ERROR_PARAMETER3, "qdio_configPort"),
    ("status_register", (-0x8001,), {}, S.VI_ERROR_PARAMETER2, "qdio_queryDeviceStatusReg"),
]


@pytest.mark.parametrize("method, arguments, keywords, status, function", MODULE_ERRORS)
def test_an_error_status_raises_with_its_name_and_text(module, method, arguments, keywords, status, function):
    error = expect(status, function, getattr(module, method), *arguments, **keywords)
    assert error.instrument_error is None
    module.verify_id()  # the module is fine after it


def test_reading_an_output_port(module):
    module.configure_port(1, direction=Direction.OUTPUT)
    expect(S.QDIO_ERROR_READ_OUTPUT_PORT, "qdio_readInstrument", module.read_port, 1)


@pytest.mark.parametrize("command, code, text", [("FOO:BAR", -113, "Undefined header")])
def test_an_instrument_error_carries_the_modules_own_error(module, command, code, text):
    error = expect(S.QDIO_ERROR_INSTR_ERROR, "qdio_directIO", module.direct_io, command)
    assert error.instrument_error == qdio.InstrumentError(code, text)
    assert f'the module reports {code}, "{text}"' in str(error)
    copy = pickle.loads(pickle.dumps(error))  # to another process, say, whole
    assert (copy.status, copy.name, copy.function, copy.instrument_error, str(copy)) == \
        (error.status, error.name, error.function, error.instrument_error, str(error))
    assert module.error_query().code == 0  # taken from the queue


@pytest.mark.parametrize("resource, keywords, status", [
    (OTHER_MAKER, {}, S.QDIO_ERROR_INVALID_MANF_ID),
    ("", {}, S.VI_ERROR_PARAMETER1),
    ("VXI0::99::INSTR", {}, S.VI_ERROR_RSRC_NFOUND),
    ("not a resource", {}, S.VI_ERROR_INV_RSRC_NAME),
])
def test_opening_fails(resource, keywords, status):
    expect(status, "qdio_init", qdio.open, resource, **keywords)


def test_another_makers_instrument_opens_without_the_identity_check():
    with qdio.open(OTHER_MAKER, id_query=False, reset=False) as other:
        expect(S.QDIO_ERROR_INVALID_MANF_ID, "qdio_verifyID", other.verify_id)


def test_a_log_that_cannot_be_made_fails_every_command_until_it_is_switched_off(module, tmp_path):
    expect(S.QDIO_ERROR_LOG_OPEN, "qdio_enableDisableSCPILog", qdio.log_commands, tmp_path / "missing" / "log")
    try:
        expect(S.QDIO_ERROR_LOG_OPEN, "qdio_reset", module.reset)
    finally:
        qdio.log_commands(None)
    module.reset()
    expect(S.VI_ERROR_PARAMETER2, "qdio_enableDisableSCPILog", qdio.log_commands, tmp_path / ("x" * 200))
    expect(S.VI_ERROR_PARAMETER2, "qdio_enableDisableSCPILog", qdio.log_commands, "")


@pytest.mark.parametrize("status, text", [
    (S.QDIO_ERROR_DOR_TIMEOUT, "Timeout for DOR bit has exceeded 10 seconds"),
    (-0x4003F7F6, "Unknown Error Code"),  # 0xBFFC080A, between the driver's codes
    (-0x4003F7EA, "Unknown Error Code"),  # 0xBFFC0816, after them
    (S.VI_ERROR_PARAMETER7, "Error in Parameter 7"),
])
def test_error_message_texts(module, status, text):
    assert qdio.error_message(status) == text
    assert qdio.error_message(status & 0xFFFFFFFF) == text  # as the header writes it: 0xBFFC0806
    assert module.error_message(status) == text


@pytest.mark.parametrize("call, kind", [
    (lambda m: m.write_port(0, 1.5), TypeError),
    (lambda m: m.write_port("0", 1), TypeError),
    (lambda m: m.direct_io("*IDN?\0*RST"), ValueError),
    (lambda m: m.direct_io("\u20ac"), UnicodeEncodeError),
])
def test_arguments_python_cannot_pass_are_refused_before_the_driver(module, call, kind):
    with pytest.raises(kind):
        call(module)


def test_positive_completion_codes_are_not_errors(module, monkeypatch):
    from qdio import _module
    entry, integers = _module._plan("qdio_reset")
    statuses = []

    def reset_with_a_warning(session):
        statuses.append(entry(session))
        return int(S.VI_SUCCESS_MAX_CNT)
    monkeypatch.setitem(_module._PLANS, "qdio_reset", (reset_with_a_warning, integers))
    module.reset()  # raises nothing
    assert statuses == [S.VI_SUCCESS]


def test_without_a_visa_library_every_call_is_a_system_error():
    result = run_python("import qdio\ntry:\n  qdio.scan()\nexcept qdio.QdioError as e:\n  print(e.name)",
                        {"QDIO_VISA_LIBRARY": "/nonexistent/libvisa.so.0"})
    assert result.stdout.strip() == "VI_ERROR_SYSTEM_ERROR", result.stderr


def test_without_libqdio_import_works_and_the_first_call_says_what_to_do():
    result = run_python("import qdio\nhelp(qdio.Module)\nqdio.scan()", {"QDIO_LIBRARY": "/nonexistent/libqdio.so.1"})
    assert result.returncode == 1
    assert "OSError: qdio: cannot load the driver library /nonexistent/libqdio.so.1" in result.stderr
    assert "QDIO_LIBRARY" in result.stderr.splitlines()[-1]


def test_a_function_of_a_later_library_is_named_with_its_release(monkeypatch):
    from qdio import _library
    monkeypatch.setitem(_library.FUNCTIONS, "qdio_noSuchFunction", ((ctypes.c_uint32,), "9.9"))
    with pytest.raises(NotImplementedError, match="qdio_noSuchFunction is not in .* libqdio 9.9 or later"):
        _library.LIBRARY.function("qdio_noSuchFunction")
