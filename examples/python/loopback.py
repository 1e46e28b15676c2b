#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Example: a byte out of port 0 and back in through port 2.

Scans the chassis, opens the first QD7210R with an identity check and a reset,
makes port 0 an output (port 2 stays an input), writes a byte to port 0 and reads
port 2. On the simulated chassis a loopback harness wires output port 0 to input
port 2, so the byte comes back; on a real module, wire the ports the same way.

  loopback.py [BYTE]     BYTE: 0..255, decimal or 0x hex (default 0xA5)

Exit code 0 when the byte read back is the byte written.
"""
import sys

import qdio

OUTPUT_PORT, INPUT_PORT = 0, 2


def parse_byte(text: str) -> int:
    value = int(text, 0)
    if not 0 <= value <= 255:
        raise ValueError(text)
    return value


def main(argv: list) -> int:
    try:
        written = parse_byte(argv[1]) if len(argv) == 2 else 0xA5
        if len(argv) > 2:
            raise ValueError(argv)
    except ValueError:
        print("usage: loopback.py [BYTE]   (0..255, default 0xA5)", file=sys.stderr)
        return 2

    step = "scanning the chassis"
    try:
        modules = qdio.scan()
        if not modules:
            print("loopback.py: no QD7210R in the chassis", file=sys.stderr)
            return 1
        first = modules[0]
        print(f"found {len(modules)} module(s); first in slot {first.slot}: {first.resource}")
        step = "opening the module"
        with qdio.open(first.resource, reset=True, id_query=True) as module:
            step = "making port 0 an output"
            module.configure_port(OUTPUT_PORT, direction=qdio.Direction.OUTPUT)
            step = "writing port 0"
            module.write_port(OUTPUT_PORT, written)
            step = "reading port 2"
            read = module.read_port(INPUT_PORT)
            step = "closing the module"
    except qdio.QdioError as error:
        if error.status == qdio.Status.VI_ERROR_SYSTEM_ERROR:
            print("loopback.py: no VISA library found; for the simulated chassis set "
                  "LD_LIBRARY_PATH=<libdir>/qdio-sim\n"
                  "(from the qdio-sim package: /usr/lib/<multiarch>/qdio-sim)", file=sys.stderr)
        print(f"loopback.py: {step} failed: 0x{error.status & 0xFFFFFFFF:08X} {error.message}", file=sys.stderr)
        return 1

    print(f"wrote 0x{written:02X} to port {OUTPUT_PORT}, read 0x{read:02X} from port {INPUT_PORT}")
    if read != written:
        print("loopback.py: the byte did not come back", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
