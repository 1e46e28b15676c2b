#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Debian's PyVISA through the remote VISA library on a served simulated chassis.

Usage: pyvisa_remote_test.py QDIOSERVER LIBRARY
Starts a server of its own, then PyVISA's resource classes in this process (with
Python's own gRPC loaded beside the library) and in a second process.
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import grpc  # Python's gRPC in the same process as the library's
    import pyvisa
    from pyvisa import constants, errors
    from pyvisa.resources import MessageBasedResource
except ImportError as missing:
    print(f"{missing.name} is not installed (scripts/setup installs python3-pyvisa and python3-grpcio)")
    sys.exit(77)

SERVER = LIBRARY = ""
MODULE = "VXI0::24::INSTR"
IDENTITY = "QUADRA DYNAMICS,QD7210R,QD100240,A.01.02"

SECOND_CLIENT = """
import sys, pyvisa
from pyvisa import constants, errors
from pyvisa.resources import MessageBasedResource
rm = pyvisa.ResourceManager(sys.argv[1])
module = rm.open_resource(sys.argv[2], resource_pyclass=MessageBasedResource)
try:
    module.lock_excl(timeout=100)
    print("locked")
except errors.VisaIOError as error:
    print(error.error_code)
try:
    module.query("*IDN?")
    print("queried")
except errors.VisaIOError as error:
    print(error.error_code)
"""


class RemoteLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.address = "unix:" + os.path.join(cls.folder.name, "server.sock")
        cls.server = subprocess.Popen([SERVER, "--simulate", "--listen", cls.address], stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(cls.address[5:]) and time.monotonic() < deadline:
            time.sleep(0.01)
        os.environ["QDIO_SERVER"] = cls.address
        cls.rm = pyvisa.ResourceManager(LIBRARY)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.rm.close()
        finally:  # a failed close must not leave the server running (and the test's output open)
            cls.server.terminate()
            cls.server.wait(10)
            cls.server.stderr.close()
            cls.folder.cleanup()

    def test_lists_and_queries(self):
        self.assertEqual(self.rm.list_resources(), ("VXI0::8::INSTR", "VXI0::24::INSTR", "VXI0::32::INSTR"))
        module = self.rm.open_resource(MODULE, resource_pyclass=MessageBasedResource, read_termination="\n")
        self.assertEqual(module.query("*IDN?"), IDENTITY)
        module.close()

    def test_status_byte_after_an_error(self):
        module = self.rm.open_resource(MODULE, resource_pyclass=MessageBasedResource, read_termination="\n")
        module.write("*CLS;*SRE 0;NOT:A:COMMAND")
        self.assertEqual(module.read_stb() & 0x24, 0x24)  # error queue and ESB
        self.assertEqual(module.query("SYST:ERR?"), '-113,"Undefined header"')
        module.write("*CLS")
        module.close()

    def test_read_memory_of_the_id_register(self):
        module = self.rm.open_resource(MODULE)
        word = module.read_memory(constants.AddressSpace.a16, 0, 16)  # the ID register
        self.assertEqual(word & 0xFFF, 0xE5C)
        module.close()

    def test_an_exclusive_lock_excludes_a_second_client(self):
        module = self.rm.open_resource(MODULE)
        module.lock_excl()
        try:
            other = subprocess.run([sys.executable, "-c", SECOND_CLIENT, LIBRARY, MODULE],
                                   capture_output=True, text=True, timeout=60,
                                   env=dict(os.environ, QDIO_SERVER=self.address))
            self.assertEqual(other.returncode, 0, other.stderr)
            self.assertEqual(other.stdout.split(), [str(int(constants.StatusCode.error_timeout)),
                                                    str(int(constants.StatusCode.error_resource_locked))])
        finally:
            module.unlock()
            module.close()

    def test_python_grpc_works_beside_the_library(self):
        channel = grpc.insecure_channel(self.address)
        grpc.channel_ready_future(channel).result(timeout=10)
        channel.close()
        module = self.rm.open_resource(MODULE, resource_pyclass=MessageBasedResource, read_termination="\n")
        self.assertEqual(module.query("*IDN?"), IDENTITY)
        module.close()


if __name__ == "__main__":
    SERVER, LIBRARY = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
