# SPDX-License-Identifier: MIT
"""Each configuration function round-tripped through its query, on the simulated
module; the command log's file."""
import pytest

import qdio
from qdio import (Clock, ClockEnable, Direction, InterruptEdge, InterruptSource, Polarity, RegisterSource,
                  StatusRegister, TriggerSource, TriggerState)

PORT_CASES = [
    # port, direction, clock_enable, clock, clock_polarity sent -> polarity read back
    (0, Direction.OUTPUT, ClockEnable.ENABLED, Clock.TTL_TRIGGER, Polarity.INVERTED, Polarity.INVERTED),
    (3, Direction.INPUT, ClockEnable.DISABLED, Clock.GLOBAL, Polarity.NORMAL, Polarity.NORMAL),
    (5, Direction.OUTPUT, True, Clock.IMMEDIATE, Polarity.INVERTED, None),
    (4, Direction.INPUT, False, Clock.NONE, Polarity.NORMAL, None),
]


@pytest.mark.parametrize("port, direction, enable, clock, polarity, polarity_back", PORT_CASES)
def test_port_configuration(module, port, direction, enable, clock, polarity, polarity_back):
    module.configure_port(port, direction=direction, clock_enable=enable, clock=clock, clock_polarity=polarity)
    parameters = module.port_parameters(port)
    assert parameters == (direction, ClockEnable(enable), clock, polarity_back)
    assert isinstance(parameters.direction, Direction) and isinstance(parameters.clock, Clock)


@pytest.mark.parametrize("direction", [Direction.INPUT, Direction.OUTPUT])
@pytest.mark.parametrize("source, polarity, polarity_back", [
    (RegisterSource.EXTERNAL, Polarity.INVERTED, Polarity.INVERTED),
    (RegisterSource.TTL_TRIGGER, Polarity.NORMAL, Polarity.NORMAL),
    (RegisterSource.NONE, Polarity.INVERTED, None),
    (RegisterSource.IMMEDIATE, Polarity.NORMAL, None),
])
def test_register_clocking_on_the_side_of_the_direction(module, direction, source, polarity, polarity_back):
    module.configure_port(2, direction=direction)
    module.configure_register(2, source=source, polarity=polarity)
    assert module.register_status(2) == (source, polarity_back)
    # The other side keeps its own setting.
    module.configure_port(2, direction=Direction(1 - direction))
    assert module.register_status(2) == (RegisterSource.IMMEDIATE, None)


@pytest.mark.parametrize("state, line, expected", [
    (TriggerState.ON, 5, (TriggerState.ON, 5)),
    (TriggerState.ON, 0, (TriggerState.ON, 0)),
    (TriggerState.OFF, 7, (TriggerState.OFF, None)),
])
def test_trigger_input(module, state, line, expected):
    module.configure_trigger_input(state=state, line=line)
    assert module.trigger_input_status() == expected


@pytest.mark.parametrize("arguments, expected", [
    (dict(line=2, source=TriggerSource.EXTERNAL_3, polarity=Polarity.INVERTED),
     (TriggerState.ON, 2, TriggerSource.EXTERNAL_3, Polarity.INVERTED)),
    (dict(line=7, source=TriggerSource.IMMEDIATE, polarity=Polarity.INVERTED),
     (TriggerState.ON, 7, TriggerSource.IMMEDIATE, None)),
    (dict(line=0, source=TriggerSource.NONE), (TriggerState.ON, 0, TriggerSource.NONE, None)),
    (dict(state=TriggerState.OFF, line=99, source=99), (TriggerState.OFF, None, None, None)),
])
def test_trigger_output(module, arguments, expected):
    module.configure_trigger_output(**arguments)
    assert module.trigger_output_status() == expected


def test_trigger_edge_changes_the_output_polarity_alone(module):
    module.configure_trigger_output(line=4, source=TriggerSource.EXTERNAL_1, polarity=Polarity.NORMAL)
    module.set_trigger_edge(qdio.TriggerEdge.INVERTED)
    assert module.trigger_output_status() == (TriggerState.ON, 4, TriggerSource.EXTERNAL_1, Polarity.INVERTED)
    module.trigger_immediate()


@pytest.mark.parametrize("source, edge, expected", [
    (InterruptSource.EXTERNAL_4, InterruptEdge.FALLING, (InterruptSource.EXTERNAL_4, InterruptEdge.FALLING)),
    (InterruptSource.GLOBAL, InterruptEdge.RISING, (InterruptSource.GLOBAL, InterruptEdge.RISING)),
    (InterruptSource.NONE, 9, (InterruptSource.NONE, None)),
])
def test_interrupt(module, source, edge, expected):
    module.configure_interrupt(source=source, edge=edge)
    assert module.interrupt_status() == expected


def test_status_masks_read_back_through_their_registers(module):
    module.set_status_mask(service_request=0x20, event_status=0x3C, operation=0xFF)
    assert module.status_register(StatusRegister.SERVICE_REQUEST_ENABLE) == 0x20
    assert module.status_register(StatusRegister.EVENT_STATUS_ENABLE) == 0x3C
    assert module.status_register(StatusRegister.OPERATION_ENABLE) == 0xFF
    module.set_status_mask()
    assert module.status_register(StatusRegister.EVENT_STATUS_ENABLE) == 0


def test_operation_complete_and_clearing_the_status(module):
    module.set_operation_complete()
    assert module.operation_complete() == 1
    module.clear_status()
    assert module.status_register(StatusRegister.EVENT_STATUS) == 0
    assert 0 <= module.status_register(StatusRegister.BYTE) <= 255
    assert 0 <= module.status_register(StatusRegister.OPERATION_CONDITION) <= 255


def test_setup_and_write_then_setup_and_read(module):
    module.setup_and_write(1, 0x6B, clock=Clock.TTL_TRIGGER, clock_polarity=Polarity.INVERTED)
    assert module.port_parameters(1) == (Direction.OUTPUT, ClockEnable.ENABLED, Clock.TTL_TRIGGER,
                                         Polarity.INVERTED)
    assert module.setup_and_read(3) == 0x6B
    assert module.port_parameters(3) == (Direction.INPUT, ClockEnable.DISABLED, Clock.IMMEDIATE, None)


def test_identity_revision_and_direct_io(module):
    module.verify_id()
    revision = module.revision()
    identity = module.direct_io("*IDN?")
    assert revision.driver and identity.endswith("," + revision.instrument)
    assert module.direct_io("*CLS") == ""
    assert module.error_query() == qdio.InstrumentError(0, "No error")


def test_the_command_log_holds_each_command_written(module, tmp_path):
    log = tmp_path / "commands.log"
    qdio.log_commands(log)
    try:
        module.reset()
    finally:
        qdio.log_commands(None)
    module.reset()  # not logged any more
    assert log.read_text() == "*RST\n*ESR?\n"
