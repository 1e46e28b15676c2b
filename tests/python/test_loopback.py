# SPDX-License-Identifier: MIT
"""A byte out and back in through the simulated chassis's loopback wiring; the scan;
the example script, loaded through QDIO_LIBRARY and by the soname."""
import os

import pytest

import qdio
from conftest import FIRST_MODULE, SECOND_MODULE, run_python

EXAMPLE = os.path.join(os.environ["QD_EXAMPLES_DIR"], "python", "loopback.py")


def test_scan_lists_the_modules_in_find_order_and_skips_the_other_maker():
    assert qdio.scan() == [qdio.ModuleInfo(FIRST_MODULE, 3, 24, 0), qdio.ModuleInfo(SECOND_MODULE, 5, 32, 0)]


@pytest.mark.parametrize("output_port, input_port", [(0, 2), (1, 3)])
@pytest.mark.parametrize("byte", [0x00, 0x5A, 0xA5, 0xFF])
def test_a_byte_written_comes_back_on_the_wired_input(module, output_port, input_port, byte):
    module.configure_port(output_port, direction=qdio.Direction.OUTPUT)
    module.write_port(output_port, byte)
    assert module.read_port(input_port) == byte
    ports = module.read_all_ports()
    assert len(ports) == 6 and ports[output_port] == byte and ports[input_port] == byte


def test_open_without_a_resource_takes_the_first_module_found():
    with qdio.open() as module:
        assert module.resource == FIRST_MODULE
        assert module.slot() == 3


def test_the_modules_are_apart(module, second_module):
    for opened, byte in ((module, 0x11), (second_module, 0x22)):
        opened.configure_port(0, direction=qdio.Direction.OUTPUT)
        opened.write_port(0, byte)
    assert (module.read_port(2), second_module.read_port(2)) == (0x11, 0x22)
    assert second_module.slot() == 5


def test_a_full_output_raises_its_over_current_bit(module):
    module.configure_port(1, direction=qdio.Direction.OUTPUT)
    module.write_port(1, 0xFF)
    assert module.read_overcurrent() & (1 << 1)
    module.write_port(1, 0x7F)
    assert not module.read_overcurrent() & (1 << 1)


@pytest.mark.parametrize("how", ["QDIO_LIBRARY", "soname"])
def test_the_example_writes_and_reads_back(how):
    changes = {}
    if how == "soname":
        # No override: the loader finds libqdio.so.1, and libqdio the simulated libvisa.
        changes = {"QDIO_LIBRARY": None, "QDIO_VISA_LIBRARY": None,
                   "LD_LIBRARY_PATH": os.environ["QD_SIMVISA_DIR"] + ":" + os.environ["QD_LIBQDIO_DIR"]}
    result = run_python([EXAMPLE, "0x3C"], changes)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ("found 2 module(s); first in slot 3: VXI0::24::INSTR\n"
                             "wrote 0x3C to port 0, read 0x3C from port 2\n")


@pytest.mark.parametrize("arguments", [["256"], ["x"], ["1", "2"]])
def test_the_example_refuses_a_bad_byte(arguments):
    result = run_python([EXAMPLE, *arguments])
    assert result.returncode == 2 and "usage: loopback.py [BYTE]" in result.stderr


def test_the_example_without_a_visa_library_says_how_to_get_one():
    result = run_python([EXAMPLE], {"QDIO_VISA_LIBRARY": "/nonexistent/libvisa.so.0"})
    assert result.returncode == 1
    assert "no VISA library found" in result.stderr and "scanning the chassis failed: 0xBFFF0000" in result.stderr


def test_the_visa_library_in_use_is_named(monkeypatch):
    visa = os.environ["QDIO_VISA_LIBRARY"]
    text = qdio.visa_library_info()
    assert f"  {visa}: loaded\n" in text and f"VISA library: {visa}\n" in text
    # A text longer than the room given is asked for again, whole.
    from qdio import _module
    monkeypatch.setattr(_module, "VISA_INFO_CAPACITY", 16)
    assert qdio.visa_library_info() == text


def test_without_a_visa_library_the_driver_says_which_it_tried():
    result = run_python("import qdio\nprint(qdio.visa_library_info())", {"QDIO_VISA_LIBRARY": "/nonexistent/libvisa.so"})
    assert "/nonexistent/libvisa.so: not found\nVISA library: none loaded" in result.stdout, result.stderr
