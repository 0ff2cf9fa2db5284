#!/usr/bin/python3
"""The pyserial side of bench/latency_bench: the same exchanges as exchange_client, with a plain
pyserial client (Debian's python3-serial) doing what the program's Instrument does: discard
input, write the request, pause 50 ms, read the reply's length. Prints "ready" once the port is
open, then runs one exchange per line read ("0x11" or "0x06") and answers each with
"ok RETURNED_NS CPU_NS": CLOCK_MONOTONIC when read() returned the whole reply, and the CPU the
thread spent on the exchange.
Usage: pyserial_exchange.py DEVICE"""

import sys
import time

import serial


def frame(command, payload):
    body = bytes([0xCC, 0x02, 1 + len(payload), command]) + bytes(payload)
    return body + bytes([sum(body) % 256])


def main():
    port = serial.Serial(sys.argv[1], 9600, timeout=2)
    port.reset_input_buffer()
    # Calibration of white (17-byte reply); record page 0 (93 bytes with five records).
    exchanges = {"0x11": (frame(0x11, [ord("W")]), 17), "0x06": (frame(0x06, [0]), 93)}
    print("ready", flush=True)
    for line in sys.stdin:
        code = line.strip()
        if code not in exchanges:
            print(f"unknown exchange {code}", flush=True)
            continue
        request, size = exchanges[code]
        c0 = time.thread_time_ns()
        port.reset_input_buffer()
        port.write(request)
        time.sleep(0.05)
        reply = port.read(size)
        returned = time.monotonic_ns()
        cpu = time.thread_time_ns() - c0
        if len(reply) != size:
            print(f"failed {code}: {len(reply)} of {size} bytes", flush=True)
        else:
            print(f"ok {returned} {cpu}", flush=True)


main()
