# SPDX-License-Identifier: MIT
"""The package through qdioserver: programs in different processes share the chassis
the server serves, through the qdio-remote VISA library, and each gets its own
replies; a server that goes away is a clear error, not a hang."""
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

from conftest import FIRST_MODULE, run_python

EXAMPLE = os.path.join(os.environ["QD_EXAMPLES_DIR"], "python", "loopback.py")


def answers(path: str) -> bool:
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(path)
            return True
        except OSError:
            return False


@pytest.fixture
def server(tmp_path):
    """A qdioserver of the build on the simulated chassis, on a socket of its own;
    yields the environment a client program needs."""
    path = str(tmp_path / "server.sock")
    errors = open(tmp_path / "server.err", "w")
    process = subprocess.Popen([os.environ["QD_QDIOSERVER"], "--simulate", "--listen", f"unix:{path}"],
                               stdout=subprocess.DEVNULL, stderr=errors)
    deadline = time.monotonic() + 20
    while not answers(path):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            pytest.fail(f"qdioserver did not come up: {(tmp_path / 'server.err').read_text()}")
        time.sleep(0.01)
    yield {"QDIO_VISA_LIBRARY": os.environ["QD_REMOTE_VISA"], "QDIO_SERVER": f"unix:{path}", "_process": process}
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    errors.close()


def client(server):
    return {name: value for name, value in server.items() if not name.startswith("_")}


def test_the_example_runs_through_the_server(server):
    result = run_python([EXAMPLE, "0x3C"], client(server))
    assert result.returncode == 0, result.stderr
    assert "wrote 0x3C to port 0, read 0x3C from port 2" in result.stdout


def test_programs_share_the_served_chassis(server):
    write = (f"import qdio\nwith qdio.open({FIRST_MODULE!r}) as m:\n"
             "    m.configure_port(0, direction=qdio.Direction.OUTPUT)\n    m.write_port(0, 0x5A)\n")
    read = f"import qdio\nwith qdio.open({FIRST_MODULE!r}, reset=False) as m:\n    print(hex(m.read_port(2)))\n"
    first = run_python(write, client(server))
    assert first.returncode == 0, first.stderr
    second = run_python(read, client(server))
    assert second.stdout.strip() == "0x5a", second.stderr  # the other program's byte, still on the port


def test_processes_with_exchange_locking_each_get_their_own_replies(server):
    code = (f"import sys, qdio\nwith qdio.open({FIRST_MODULE!r}, reset=False) as m:\n"
            "    m.set_exchange_locking(True)\n"
            "    identity = m.direct_io('*IDN?')\n"
            "    print('open', flush=True)\n"
            "    sys.stdin.readline()\n"
            "    bad = [r for r in (m.direct_io('*IDN?') for _ in range(40)) if r != identity]\n"
            "    m.port_parameters(5)\n"
            "    print('ok' if identity.startswith('QUADRA') and not bad else bad)\n")
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", **client(server))
    clients = []
    # Opened one after another (a session opening clears the device, which another
    # process's lock refuses), then all at once on the module.
    for _ in range(3):
        process = subprocess.Popen([sys.executable, "-c", code], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        clients.append(process)
        assert process.stdout.readline().strip() == "open", process.stderr.read()
    for process in clients:
        process.stdin.write("go\n")
        process.stdin.flush()
    for process in clients:
        out, err = process.communicate(timeout=120)
        assert out.strip() == "ok", err


def test_a_server_that_goes_away_is_an_error_with_its_name(server):
    code = (f"import os, signal, sys, qdio\nm = qdio.open({FIRST_MODULE!r})\n"
            "print('open', flush=True)\nsys.stdin.readline()\n"
            "try:\n    m.direct_io('*IDN?')\nexcept qdio.QdioError as e:\n    print(e.name)\n")
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", **client(server))
    process = subprocess.Popen([sys.executable, "-c", code], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert process.stdout.readline().strip() == "open"
    server["_process"].kill()
    server["_process"].wait()
    out, err = process.communicate("go\n", timeout=60)
    assert out.strip() == "VI_ERROR_CONN_LOST", err
