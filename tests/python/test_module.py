# SPDX-License-Identifier: MIT
"""A Module's life: closing (once, from a with block, under running calls), many
sessions and the driver's one resource manager, and threads."""
import threading

import pytest

import qdio
from qdio import Direction, Status
from conftest import FIRST_MODULE, OTHER_MAKER, SECOND_MODULE, run_python

# Every method that talks to the module, with arguments it would accept.
CALLS = [
    ("reset", ()), ("error_query", ()), ("revision", ()), ("direct_io", ("*IDN?",)), ("verify_id", ()),
    ("slot", ()), ("configure_port", (0,)), ("port_parameters", (0,)), ("write_port", (0, 1)),
    ("read_port", (2,)), ("read_overcurrent", ()), ("read_all_ports", ()), ("configure_register", (0,)),
    ("register_status", (0,)), ("configure_trigger_input", ()), ("trigger_input_status", ()),
    ("configure_trigger_output", ()), ("trigger_output_status", ()), ("set_trigger_edge", (0,)),
    ("trigger_immediate", ()), ("configure_interrupt", ()), ("interrupt_status", ()), ("set_status_mask", ()),
    ("set_operation_complete", ()), ("operation_complete", ()), ("clear_status", ()), ("status_register", (0,)),
    ("setup_and_write", (0, 1)), ("setup_and_read", (2,)), ("self_test", ()), ("error_message", (0,)),
    ("set_readiness", (0,)), ("readiness", ()), ("set_exchange_locking", (True,)),
]


def test_the_table_names_every_method():
    methods = {name for name, value in vars(qdio.Module).items() if callable(value) and not name.startswith("_")}
    assert methods - {"close"} == {name for name, _ in CALLS}


def test_a_closed_module_refuses_every_call_and_closes_once():
    module = qdio.open(FIRST_MODULE)
    module.close()
    module.close()  # idempotent
    assert module.closed and module.session == 0 and "closed" in repr(module)
    for name, arguments in CALLS:
        with pytest.raises(qdio.QdioError) as raised:
            getattr(module, name)(*arguments)
        assert raised.value.status == Status.VI_ERROR_INV_SESSION, name
        assert f"{FIRST_MODULE} is closed" in str(raised.value)


def test_a_with_block_closes_on_an_exception():
    with pytest.raises(RuntimeError):
        with qdio.open(FIRST_MODULE) as module:
            raise RuntimeError("in the block")
    assert module.closed


def test_many_sessions_one_after_another_and_side_by_side():
    for _ in range(100):
        with qdio.open(FIRST_MODULE, reset=False) as module:
            module.verify_id()
    opened = [qdio.open(resource, reset=False) for resource in [FIRST_MODULE, SECOND_MODULE] * 8]
    assert len({module.session for module in opened}) == len(opened)
    opened[0].close()
    for module in opened[1:]:
        module.verify_id()  # closing one session leaves the resource manager to the others
        module.close()
    assert len(qdio.scan()) == 2


def test_attach_watches_a_module_without_changing_it(tmp_path):
    trace = tmp_path / "trace.txt"
    code = ("import qdio\n"
            f"with qdio.open({FIRST_MODULE!r}) as writer:\n"
            "    writer.configure_port(0, direction=qdio.Direction.OUTPUT)\n"
            "    writer.write_port(0, 0x5A)\n"
            f"    with qdio.attach({FIRST_MODULE!r}) as watcher:\n"
            "        print(hex(watcher.read_all_ports()[2]), watcher.readiness())\n"
            "    print(hex(writer.read_port(2)))\n")
    result = run_python(code, {"QDIO_TRACE": str(trace)})
    assert result.stdout.split() == ["0x5a", "0", "0x5a"], result.stderr
    lines = trace.read_text().splitlines()
    # The writer's open clears and resets the module once; the attach neither.
    assert len([line for line in lines if "\tviClear(" in line]) == 1
    assert len([line for line in lines if '"*RST' in line]) == 1
    with pytest.raises(qdio.QdioError) as raised:
        qdio.attach(OTHER_MAKER)
    assert raised.value.status == Status.QDIO_ERROR_INVALID_MANF_ID
    with qdio.attach(OTHER_MAKER, id_query=False) as other:
        assert other.slot() == 2


def test_a_module_dropped_unclosed_gives_its_session_back(tmp_path):
    trace = tmp_path / "trace.txt"
    code = ("import gc, qdio\n"
            f"module = qdio.open({FIRST_MODULE!r}, reset=False)\n"
            "print(hex(module.session))\n"
            "del module\n"
            "gc.collect()\n"
            "print('dropped')\n")
    result = run_python(code, {"QDIO_TRACE": str(trace)})
    session, dropped = result.stdout.split()
    assert dropped == "dropped", result.stderr
    closes = [line for line in trace.read_text().splitlines() if f"viClose(object={session})" in line]
    assert len(closes) == 1 and closes[0].endswith("VI_SUCCESS (0x00000000)")


def test_a_long_call_lets_other_threads_run_and_close_waits_for_it(second_module):
    module = qdio.open(FIRST_MODULE)
    started, result = threading.Event(), {}

    def self_test():
        started.set()
        result["self test"] = module.self_test()
    worker = threading.Thread(target=self_test)
    worker.start()
    started.wait()
    # The self-test keeps its thread 5 s in the driver; ctypes has released the GIL,
    # so this thread goes on with other calls meanwhile, a few milliseconds each.
    for _ in range(50):
        second_module.read_port(2)
    assert worker.is_alive(), "the self-test ended early"
    module.close()
    assert not worker.is_alive(), "close returned while a call was running on the session"
    assert result["self test"] == qdio.SelfTest(0, "PASSED")
    with pytest.raises(qdio.QdioError):
        module.reset()


def test_threads_sharing_one_module_each_get_their_own_replies(module):
    module.configure_port(0, direction=Direction.OUTPUT)
    module.configure_port(1, direction=Direction.OUTPUT)
    identity = module.direct_io("*IDN?")
    failures = []

    def loop(output_port, input_port, base):
        try:
            for step in range(40):
                byte = (base + step) & 0xFF
                module.write_port(output_port, byte)
                read = module.read_port(input_port)
                reply = module.direct_io("*IDN?")
                if read != byte or reply != identity:
                    failures.append((output_port, byte, read, reply))
        except qdio.QdioError as error:
            failures.append(error)
    threads = [threading.Thread(target=loop, args=(0, 2, 0x10)), threading.Thread(target=loop, args=(1, 3, 0x80)),
               threading.Thread(target=lambda: [module.port_parameters(4) for _ in range(40)])]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_threads_opening_and_closing_their_own_modules_at_once():
    failures = []

    def loop(resource, byte):
        try:
            for _ in range(10):
                with qdio.open(resource) as module:
                    module.configure_port(1, direction=Direction.OUTPUT)
                    module.write_port(1, byte)
                    if module.read_port(3) != byte:
                        failures.append((resource, byte))
        except qdio.QdioError as error:
            failures.append(error)
    # One thread a module: a reset on a module resets it for every session on it.
    threads = [threading.Thread(target=loop, args=(resource, byte))
               for resource, byte in [(FIRST_MODULE, 0x3C), (SECOND_MODULE, 0xC3)]]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_threads_on_sessions_of_one_module_each_get_their_own_replies():
    opened = [qdio.open(FIRST_MODULE, reset=False) for _ in range(4)]
    identity = opened[0].direct_io("*IDN?")
    failures = []

    def loop(module):
        try:
            for _ in range(30):
                reply = module.direct_io("*IDN?")
                if reply != identity:
                    failures.append(reply)
                module.port_parameters(5)
        except qdio.QdioError as error:
            failures.append(error)
    threads = [threading.Thread(target=loop, args=(module,)) for module in opened]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for module in opened:
        module.close()
    assert failures == []


def test_exchange_locking_on_sessions_that_share_a_module():
    with qdio.open(FIRST_MODULE) as first, qdio.open(FIRST_MODULE, reset=False) as second:
        for module in (first, second):
            module.set_exchange_locking(True)
        first.configure_port(0, direction=Direction.OUTPUT)
        second.write_port(0, 0x42)
        assert first.read_port(2) == 0x42
        assert second.port_parameters(0).direction is Direction.OUTPUT
        second.set_exchange_locking(False)
        assert second.direct_io("*IDN?") == first.direct_io("*IDN?")
