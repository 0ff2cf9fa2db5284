#!/usr/bin/python3
"""The other side of bench/latency_vs_pyserial.sh: the same exchanges as exchange_client, with a
plain pyserial client (Debian's python3-serial), timed from the request to the whole reply.
Usage: pyserial_exchange.py DEVICE [exchanges per command, default 200]
Prints one line per command: code, median ms, p99 ms, CPU % of the wall time."""

import sys
import time

import serial


def frame(command, payload):
    body = bytes([0xCC, 0x02, 1 + len(payload), command]) + bytes(payload)
    return body + bytes([sum(body) % 256])


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * (len(values) - 1) + 0.5))]


def main():
    device = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    port = serial.Serial(device, 9600, timeout=1)
    port.reset_input_buffer()
    # Read calibration of white (17-byte reply); record page 0 (93 bytes with five records).
    cases = [("0x11", frame(0x11, [ord("W")]), 17), ("0x06", frame(0x06, [0]), 93)]
    for code, request, size in cases:
        times = []
        cpu = 0.0
        wall = 0.0
        for _ in range(n):
            c0 = time.thread_time()
            t0 = time.monotonic()
            port.write(request)
            reply = port.read(size)
            t1 = time.monotonic()
            cpu += time.thread_time() - c0
            if len(reply) != size:
                sys.exit(f"{code}: {len(reply)} of {size} bytes")
            wall += t1 - t0
            times.append((t1 - t0) * 1000)
        print(f"{code} {percentile(times, 0.5):.3f} {percentile(times, 0.99):.3f} "
              f"{100 * cpu / wall:.2f}")


main()
