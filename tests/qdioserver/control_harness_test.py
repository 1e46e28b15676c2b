#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A test harness as a user writes one, in Python with Debian's grpcio, on the control
# service of a qdioserver --simulate: it forces an input, runs a C program (through
# libqdio and the remote VISA library) that writes port 0 and reads port 2, and
# checks through the watch stream what the program drove.
# The same through qdiosim, the service's command line.
# The build names what it runs: QD_QDIOSERVER, QD_QDIOSIM, QD_HARNESS_PROGRAM (examples/qdio_loopback.c),
# QD_CONTROL_STUBS (the folder of the stubs protoc made) and QD_REMOTE_VISA_LIBRARY.
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

QDIOSERVER = os.environ["QD_QDIOSERVER"]
QDIOSIM = os.environ["QD_QDIOSIM"]
PROGRAM = os.environ["QD_HARNESS_PROGRAM"]
REMOTE_LIBRARY = os.environ["QD_REMOTE_VISA_LIBRARY"]
sys.path.insert(0, os.environ["QD_CONTROL_STUBS"])
import grpc  # noqa: E402
import qdio_control_pb2 as control  # noqa: E402
import qdio_control_pb2_grpc as control_grpc  # noqa: E402

MODULE = "VXI0::24::INSTR"


class Harness(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="qdiosim-harness-")
        self.socket = os.path.join(self.folder.name, "server.sock")
        self.errors = open(os.path.join(self.folder.name, "server.err"), "w+")
        self.server = subprocess.Popen([QDIOSERVER, "--simulate", "--listen", "unix:" + self.socket],
                                       stderr=self.errors)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket):
            if self.server.poll() is not None:
                self.errors.seek(0)
                self.fail("qdioserver ended: " + self.errors.read())
            self.assertLess(time.monotonic(), deadline, "qdioserver did not listen")
            time.sleep(0.02)
        self.channel = grpc.insecure_channel("unix:" + self.socket)
        grpc.channel_ready_future(self.channel).result(timeout=10)
        self.stub = control_grpc.ControlStub(self.channel)

    def tearDown(self):
        self.channel.close()
        self.server.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.wait(timeout=10), 0)
        self.errors.close()
        self.folder.cleanup()

    def watch(self, changes, started):
        stream = self.stub.Watch(control.WatchRequest(resource=MODULE))
        self.streams.append(stream)
        started.set()
        try:
            for change in stream:
                changes.append(change)
        except grpc.RpcError as ended:
            if ended.code() != grpc.StatusCode.CANCELLED:
                raise

    def run_program(self, byte):
        environment = dict(os.environ, QDIO_VISA_LIBRARY=REMOTE_LIBRARY, QDIO_SERVER="unix:" + self.socket)
        return subprocess.run([PROGRAM, byte], env=environment, capture_output=True, text=True, timeout=60)

    def test_the_program_reads_the_forced_input_and_its_outputs_are_watched(self):
        self.streams = []
        changes = []
        started = threading.Event()
        watcher = threading.Thread(target=self.watch, args=(changes, started))
        watcher.start()
        started.wait(5)
        time.sleep(0.2)  # the stream is open on the server once its first read is waiting
        self.stub.Force(control.ForceRequest(resource=MODULE, port=2, byte=0xA5), timeout=10)
        lines = {line.port: line for line in self.stub.Outputs(control.ModuleRequest(resource=MODULE), timeout=10).ports}
        self.assertTrue(lines[2].forced)
        self.assertEqual(lines[2].forced_byte, 0xA5)

        ran = self.run_program("0x3C")
        self.assertIn("wrote 0x3C to port 0, read 0xA5 from port 2", ran.stdout, ran.stderr)
        self.assertEqual(ran.returncode, 1, "the forced byte is not the one written: the program says so")

        lines = {line.port: line for line in self.stub.Outputs(control.ModuleRequest(resource=MODULE), timeout=10).ports}
        self.assertTrue(lines[0].output)
        self.assertEqual(lines[0].latch, 0x3C)
        deadline = time.monotonic() + 5
        while not any(c.port == 0 and c.driven and c.byte == 0x3C for c in changes) and time.monotonic() < deadline:
            time.sleep(0.02)
        port0 = [(c.driven, c.byte) for c in changes if c.port == 0]
        self.assertIn((True, 0x3C), port0, changes)
        self.assertEqual(port0[-1], (True, 0x3C))
        times = [c.time_us for c in changes]
        self.assertEqual(times, sorted(times), "the changes come in the order of their times")

        self.stub.Release(control.ReleaseRequest(resource=MODULE, port=2), timeout=10)
        ran = self.run_program("0x3C")
        self.assertIn("read 0x3C from port 2", ran.stdout, ran.stderr)
        self.assertEqual(ran.returncode, 0)
        for stream in self.streams:
            stream.cancel()
        watcher.join(5)

    def test_errors_are_named(self):
        with self.assertRaises(grpc.RpcError) as caught:
            self.stub.Outputs(control.ModuleRequest(resource="VXI0::99::INSTR"), timeout=10)
        self.assertEqual(caught.exception.code(), grpc.StatusCode.NOT_FOUND)
        with self.assertRaises(grpc.RpcError) as caught:
            self.stub.Force(control.ForceRequest(resource=MODULE, port=6, byte=1), timeout=10)
        self.assertEqual(caught.exception.code(), grpc.StatusCode.INVALID_ARGUMENT)
        self.stub.Reset(control.ModuleRequest(resource=MODULE), timeout=10)
        self.stub.Reload(control.ReloadRequest(), timeout=10)

    def qdiosim(self, *arguments):
        return subprocess.run([QDIOSIM, "--server=unix:" + self.socket, *arguments], capture_output=True, text=True,
                              timeout=30)

    def test_qdiosim_forces_lists_and_watches(self):
        self.assertEqual(self.qdiosim("force", "vxi0::24::instr", "2", "0xA5").returncode, 0)
        listed = self.qdiosim("outputs", MODULE)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("port 2: input forced to 0xA5\n", listed.stdout)

        watching = subprocess.Popen([QDIOSIM, "--server=unix:" + self.socket, "watch", MODULE],
                                    stdout=subprocess.PIPE, text=True)
        time.sleep(0.3)  # the watch is on before the program runs
        ran = self.run_program("0x5A")
        self.assertIn("read 0xA5 from port 2", ran.stdout, ran.stderr)
        seen = []
        while not any(line.endswith(MODULE + " port 0 0x5A") for line in seen):
            seen.append(watching.stdout.readline().rstrip("\n"))
            self.assertTrue(seen[-1], "the watch ended: " + repr(seen))
        watching.terminate()
        watching.wait(10)
        watching.stdout.close()
        seconds = [float(line.split()[0]) for line in seen]
        self.assertEqual(seconds, sorted(seconds))

        self.assertEqual(self.qdiosim("release", MODULE, "2").returncode, 0)
        self.assertIn("port 0: output 0x5A\nport 1: input\nport 2: input\n", self.qdiosim("outputs", MODULE).stdout)
        self.assertEqual(self.qdiosim("reset", MODULE).returncode, 0)
        self.assertIn("port 0: input\n", self.qdiosim("outputs", MODULE).stdout, "reset: port 0 an input again")

        refused = self.qdiosim("outputs", "VXI0::99::INSTR")
        self.assertEqual((refused.returncode, refused.stderr), (1, "qdiosim: no module VXI0::99::INSTR in the chassis\n"))
        refused = self.qdiosim("force", MODULE, "2", "256")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("the byte must be 0 to 255", refused.stderr)
        self.assertEqual(self.qdiosim("force", MODULE).returncode, 2)
        unreachable = subprocess.run([QDIOSIM, "--server=unix:" + self.socket + ".none", "reload"],
                                     capture_output=True, text=True, timeout=30)
        self.assertEqual(unreachable.returncode, 1)
        self.assertIn("no qdioserver answers at unix:", unreachable.stderr)

    def test_qdiosim_over_tcp(self):
        # On loopback without TLS and tokens (--insecure); with them qdiosim sends the
        # client's token as the remote library does, and the server wants a control one.
        import socket
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = subprocess.Popen([QDIOSERVER, "--simulate", "--listen", "127.0.0.1:%d" % port, "--insecure"],
                                  stderr=subprocess.DEVNULL)
        environment = dict(os.environ, QDIO_SERVER_INSECURE="1")
        try:
            def qdiosim(*arguments):
                return subprocess.run([QDIOSIM, "--server=127.0.0.1:%d" % port, *arguments], capture_output=True,
                                      text=True, timeout=30, env=environment)
            deadline = time.monotonic() + 10
            while qdiosim("outputs", MODULE).returncode != 0:
                self.assertLess(time.monotonic(), deadline, "the TCP server did not answer")
                time.sleep(0.05)
            self.assertEqual(qdiosim("force", MODULE, "4", "0x5A").returncode, 0)
            self.assertIn("port 4: input forced to 0x5A\n", qdiosim("outputs", MODULE).stdout)
        finally:
            server.terminate()
            server.wait(10)
