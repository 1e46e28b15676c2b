#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Debian's PyVISA as an outside client of the loadable simulated VISA library.

Usage: pyvisa_client_test.py LIBRARY
Runs PyVISA's own resource classes against the library's default chassis, and
PyVISA's info command with the library named in a PyVISA configuration file.
"""
import os
import subprocess
import sys
import tempfile
import unittest
import warnings

try:
    import pyvisa
    from pyvisa import constants, errors
    from pyvisa.resources import MessageBasedResource, RegisterBasedResource
except ImportError:
    print("python3-pyvisa is not installed (scripts/setup installs it)")
    sys.exit(77)

LIBRARY = ""
MODULE = "VXI0::24::INSTR"
IDENTITY = "QUADRA DYNAMICS,QD7210R,QD100240,A.01.02"
VENDOR = "Quadra Dynamics simulated VXI chassis"
A16 = constants.AddressSpace.a16


def error_code(call):
    """The VISA status of the error a call raises, or None."""
    try:
        call()
    except errors.VisaIOError as error:
        return error.error_code
    return None


class ResourceManagerTest(unittest.TestCase):
    def setUp(self):
        self.rm = pyvisa.ResourceManager(LIBRARY)

    def tearDown(self):
        self.rm.close()

    def test_list_resources(self):
        self.assertEqual(self.rm.list_resources(), ("VXI0::8::INSTR", "VXI0::24::INSTR", "VXI0::32::INSTR"))
        self.assertEqual(self.rm.list_resources("VXI0::2?::INSTR"), ("VXI0::24::INSTR",))

    def test_list_resources_info(self):
        info = self.rm.list_resources_info()
        self.assertEqual(sorted(info), ["VXI0::24::INSTR", "VXI0::32::INSTR", "VXI0::8::INSTR"])
        row = info[MODULE]
        self.assertEqual(row.interface_type, constants.InterfaceType.vxi)
        self.assertEqual(row.interface_board_number, 0)
        self.assertEqual(row.resource_class, "INSTR")
        self.assertEqual(row.resource_name, MODULE)
        self.assertEqual(self.rm.resource_info("vxi::24").resource_name, MODULE)

    def test_resources_of_other_interfaces_are_not_found(self):
        """A well-formed name of an interface the chassis lacks is absent, not a parsing error."""
        not_found = constants.StatusCode.error_resource_not_found
        for name in ("TCPIP0::1.2.3.4::INSTR", "GPIB0::5::INSTR", "ASRL1::INSTR"):
            self.assertEqual(error_code(lambda: self.rm.open_resource(name)), not_found, name)
        self.assertEqual(error_code(lambda: self.rm.open_resource("TCPIP0::::INSTR")),
                         constants.StatusCode.error_invalid_resource_name)

    def test_library_attributes(self):
        lib, session = self.rm.visalib, self.rm.session
        attribute = constants.ResourceAttribute
        self.assertEqual(lib.get_attribute(session, attribute.resource_manufacturer_name)[0], VENDOR)
        version = lib.get_attribute(session, attribute.resource_impl_version)[0]
        self.assertEqual(version >> 20, int(os.environ.get("QD_VERSION_MAJOR", "1")))
        self.assertEqual(lib.get_attribute(session, attribute.resource_spec_version)[0], 0x00500800)

    def test_status_texts_are_the_standards(self):
        """Our viStatusDesc texts against the table PyVISA carries."""
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the codes we do not know answer VI_WARN_UNKNOWN_STATUS
            codes = [code for code in constants.StatusCode
                     if self.rm.visalib.status_description(self.rm.session, code)[1] == constants.StatusCode.success]
        self.assertGreaterEqual(len(codes), 35)  # every status this library returns has its text
        for code in codes:
            with self.subTest(code=code):
                ours = self.rm.visalib.status_description(self.rm.session, code)[0]
                self.assertEqual(ours, errors.completion_and_error_messages[code][1])


class RegisterBasedTest(unittest.TestCase):
    def setUp(self):
        self.rm = pyvisa.ResourceManager(LIBRARY)
        self.module = self.rm.open_resource(MODULE)
        self.messages = self.rm.open_resource(MODULE, resource_pyclass=MessageBasedResource, read_termination="\n")

    def tearDown(self):
        self.messages.close()
        self.module.close()
        self.rm.close()

    def test_default_class_is_register_based(self):
        self.assertIsInstance(self.module, RegisterBasedResource)
        self.assertEqual(self.module.manufacturer_id, 0xE5C)
        self.assertEqual(self.module.model_code, 0x1D2)
        self.assertEqual(self.module.manufacturer_name, "QUADRA DYNAMICS")
        self.assertEqual(self.module.model_name, "QD7210R")
        self.assertTrue(self.module.is_4882_compliant)
        self.assertEqual(self.module.interface_type, constants.InterfaceType.vxi)
        self.assertEqual(self.module.interface_number, 0)
        self.assertEqual(self.module.resource_class, "INSTR")
        self.assertEqual(self.module.resource_name, MODULE)
        self.assertEqual(self.module.resource_manufacturer_name, VENDOR)
        self.assertEqual(self.module.get_visa_attribute(constants.VI_ATTR_SLOT), 3)
        self.assertEqual(self.module.get_visa_attribute(constants.VI_ATTR_VXI_LA), 24)
        self.assertEqual(self.module.get_visa_attribute(constants.VI_ATTR_MAINFRAME_LA), 0)
        self.assertEqual(self.module.lock_state, constants.AccessModes.no_lock)

    def test_read_memory(self):
        identity = self.module.read_memory(A16, 0x00, 16)
        self.assertEqual(identity & 0x0FFF, 0xE5C)
        # ERR* (0x0800) reads 0 while the event status holds an error, until *ESR? reads it.
        self.messages.write("*CLS")  # the chassis lives on between tests
        self.assertEqual(self.module.read_memory(A16, 0x0A, 16), 0x5B80)
        self.messages.write("FOO")
        self.assertEqual(self.module.read_memory(A16, 0x0A, 16), 0x5380)
        self.assertEqual(self.messages.query("*ESR?"), "32")
        self.assertEqual(self.module.read_memory(A16, 0x0A, 16), 0x5B80)
        self.assertEqual(self.module.read_memory(A16, 0x00, 32) & 0x0FFF, 0x1D2)
        self.assertEqual(error_code(lambda: self.module.read_memory(A16, 0x10, 16)),
                         constants.StatusCode.error_bus_error)

    def test_write_memory_shows_through_the_loopback(self):
        self.messages.write("SOUR:DATA:ENAB 0,ON")
        self.module.write_memory(A16, 0x21, 0x5A, 8)  # port 0 is the odd byte of 0x20
        self.assertEqual(self.module.read_memory(A16, 0x22, 16) & 0xFF, 0x5A)  # looped back to port 2
        self.assertEqual(self.module.read_memory(A16, 0x21, 8), 0x5A)

    def test_move_in_and_out(self):
        self.messages.write("SOUR:DATA:ENAB 0,ON;ENAB 1,ON")
        self.module.move_out(A16, 0x20, 2, [0x12, 0x34], 8)
        self.assertEqual(list(self.module.move_in(A16, 0x20, 3, 16)), [0x1234, 0x1234, 0x0000])
        self.assertEqual(error_code(lambda: self.module.move_in(A16, 0x20, 4, 16)),
                         constants.StatusCode.error_bus_error)


class MessageBasedTest(unittest.TestCase):
    def setUp(self):
        self.rm = pyvisa.ResourceManager(LIBRARY)
        self.instrument = self.rm.open_resource(MODULE, resource_pyclass=MessageBasedResource, read_termination="\n")

    def tearDown(self):
        self.instrument.close()
        self.rm.close()

    def test_timeout(self):
        self.assertEqual(self.instrument.timeout, 2000)
        self.instrument.timeout = 1500
        self.assertEqual(self.instrument.timeout, 1500)
        self.assertEqual(self.instrument.get_visa_attribute(constants.VI_ATTR_TMO_VALUE), 1500)

    def test_write_read_query(self):
        self.instrument.write("*IDN?")
        self.assertEqual(self.instrument.read(), IDENTITY)
        self.assertEqual(self.instrument.query("*IDN?"), IDENTITY)
        self.instrument.write("BOGUS")
        self.assertEqual(self.instrument.query("SYST:ERR?"), '-113,"Undefined header"')
        self.assertEqual(error_code(self.instrument.read), constants.StatusCode.error_timeout)  # nothing to read

    def test_read_stb_and_clear(self):
        self.instrument.write("*SRE 16")
        self.instrument.write("*IDN?")
        self.assertEqual(self.instrument.read_stb(), 0x50)  # MAV and RQS
        self.assertEqual(self.instrument.stb, 0x10)  # the poll cleared RQS
        self.instrument.clear()
        self.assertEqual(self.instrument.read_stb(), 0x00)  # nothing left to read
        self.assertEqual(self.instrument.query("*SRE?"), "16")  # device clear keeps the status model

    def test_assert_trigger(self):
        self.instrument.assert_trigger()
        self.assertEqual(self.instrument.query("*OPC?"), "1")

    def test_lock_excl_and_unlock(self):
        other = self.rm.open_resource(MODULE, resource_pyclass=MessageBasedResource, read_termination="\n")
        try:
            self.instrument.lock_excl(timeout=0)
            self.assertEqual(other.lock_state, constants.AccessModes.exclusive_lock)
            self.assertEqual(error_code(lambda: other.write("*CLS")), constants.StatusCode.error_resource_locked)
            self.assertEqual(self.instrument.query("*OPC?"), "1")
            self.instrument.unlock()
            other.write("*CLS")
            key = self.instrument.lock(timeout=0, requested_key="bench")
            self.assertEqual(key, b"bench")
            self.assertEqual(other.lock(timeout=0, requested_key=key), key)
            other.write("*CLS")
            other.unlock()
            self.instrument.unlock()
        finally:
            other.close()

    def test_service_request_event(self):
        service_request = constants.EventType.service_request
        self.instrument.enable_event(service_request, constants.EventMechanism.queue)
        self.instrument.write("*SRE 16")
        self.instrument.write("*IDN?")
        response = self.instrument.wait_on_event(service_request, 100)
        self.assertEqual(response.event.event_type, service_request)
        self.assertFalse(response.timed_out)
        self.instrument.read()
        self.assertTrue(self.instrument.wait_on_event(service_request, 10, capture_timeout=True).timed_out)
        self.instrument.disable_event(service_request, constants.EventMechanism.queue)


class ShellAttributeListTest(unittest.TestCase):
    """What pyvisa-shell's "attr" lists: every attribute of the resource class asked for."""

    # PyVISA's own faults: attribute classes naming a ctypes type its module lacks.
    PYVISA_BROKEN = {"VI_ATTR_WIN_SIZE", "VI_ATTR_MEM_SIZE"}
    ANSWERED = {"VI_ATTR_MANF_NAME", "VI_ATTR_MODEL_NAME", "VI_ATTR_MANF_ID", "VI_ATTR_MODEL_CODE",
                "VI_ATTR_INTF_TYPE", "VI_ATTR_INTF_NUM", "VI_ATTR_RSRC_CLASS", "VI_ATTR_RSRC_NAME",
                "VI_ATTR_4882_COMPLIANT", "VI_ATTR_SEND_END_EN", "VI_ATTR_TERMCHAR", "VI_ATTR_TERMCHAR_EN",
                "VI_ATTR_IO_PROT", "VI_ATTR_RSRC_LOCK_STATE", "VI_ATTR_TMO_VALUE", "VI_ATTR_SLOT",
                "VI_ATTR_VXI_LA", "VI_ATTR_MAINFRAME_LA", "VI_ATTR_RSRC_IMPL_VERSION", "VI_ATTR_RSRC_SPEC_VERSION",
                "VI_ATTR_RSRC_MANF_NAME"}

    def test_every_attribute_answers_or_is_not_supported(self):
        rm = pyvisa.ResourceManager(LIBRARY)
        answered = set()
        for options in ({}, {"resource_pyclass": MessageBasedResource}):
            resource = rm.open_resource(MODULE, **options)
            for attribute in resource.visa_attributes_classes:
                if attribute.visa_name in self.PYVISA_BROKEN:
                    continue
                with self.subTest(resource=type(resource).__name__, attribute=attribute.visa_name):
                    try:
                        resource.get_visa_attribute(attribute.attribute_id)
                        answered.add(attribute.visa_name)
                    except errors.VisaIOError as error:
                        self.assertEqual(error.error_code, constants.StatusCode.error_nonsupported_attribute)
            resource.close()
        rm.close()
        self.assertEqual(self.ANSWERED - answered, set())


class InfoCommandTest(unittest.TestCase):
    def test_info_names_our_library_and_vendor(self):
        with tempfile.TemporaryDirectory() as home:
            with open(os.path.join(home, ".pyvisarc"), "w") as config:
                config.write("[Paths]\nVISA library: %s\n" % LIBRARY)
            environment = dict(os.environ, HOME=home)
            # pyvisa-info, the command Debian installs beside the interpreter.
            command = os.path.join(os.path.dirname(sys.executable), "pyvisa-info")
            if not os.path.exists(command):
                command = None
            result = subprocess.run([command] if command else
                                    [sys.executable, "-c", "from pyvisa import util; util.get_debug_info()"],
                                    env=environment, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(LIBRARY, result.stdout)
        self.assertIn("Vendor: " + VENDOR, result.stdout)
        self.assertNotIn("Could not get more info", result.stdout)


if __name__ == "__main__":
    LIBRARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
