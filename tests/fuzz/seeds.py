#!/usr/bin/env python3
"""Writes the seed corpus (corpus/<target>/) in the input layout each target documents.

Run it again after changing a layout; the files are committed so the replay needs no Python.
"""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
SEP = "\uffff"


def frame(code, data=b""):
    body = bytes([0xCC, 0x02, 1 + len(data), code]) + bytes(data)
    return body + bytes([sum(body) & 0xFF])


def u16(*texts):
    return SEP.join(texts).encode("utf-16-le", "surrogatepass")


def page(name="", records=(), size=200):
    data = bytearray(size)
    encoded = name.encode("utf-16-le")[:50]
    data[: len(encoded)] = encoded
    for i, (colour, tenths, verdict) in enumerate(records):
        at = 68 + 4 * i
        data[at : at + 4] = bytes([ord(colour), tenths >> 8, tenths & 0xFF, verdict])
    return bytes(data)


def seeds():
    number = b"KT2024000001"
    measurement = bytes([1, ord("W"), 0x03, 0x76, 1])  # 88.6, pass
    calibration = bytes([0, 200, 0, 0, 0x07, 0xD0, 0x03, 0xE8, 0x1F, 0x40, 0x0F, 0xA0])
    limits = bytes([0x01, 0xF4, 0x00, 0x64])
    full_page = page("京A12345 尾板", [("W", 886, 1), ("R", 95, 2), ("Y", 300, 3), ("H", 65535, 9)])

    yield "frame_reply", {
        "ack": frame(0x01, b"\x00"),
        "measurement": frame(0x04, measurement),
        "negative_live": frame(0x05, bytes([1, 0, 0xFF, 0xF6, 0])),
        "calibration": frame(0x11, calibration),
        "limits": frame(0x12, limits),
        "device_number": frame(0x14, number),
        "bad_header": b"\xcc\x03" + frame(0x01, b"\x00")[2:],
        "bad_length": frame(0x01, b"\x00") + b"\x00",
        "bad_checksum": frame(0x01, b"\x00")[:-1] + b"\x00",
        "short": b"\xcc\x02",
        "empty": b"",
    }

    def meter(selector, reply, a=b"W\x10"):
        return bytes([selector]) + a + reply

    yield "meter_reply", {
        "connect": meter(0, frame(0x01, b"\x00")),
        "calibrate": meter(1, frame(0x02, b"\x00")),
        "pass_limits": meter(2, frame(0x03, b"\x00")),
        "read_value": meter(3, frame(0x04, measurement)),
        "read_live": meter(4, frame(0x05, bytes([1, 0, 0x04, 0xD2, 0]))),
        "calibrate_point": meter(5, frame(0x10, b"\x00"), b"W\x02"),
        "read_calibration": meter(6, frame(0x11, calibration)),
        "read_limits": meter(7, frame(0x12, limits)),
        "write_number": meter(8, frame(0x13, b"\x00")),
        "read_number": meter(9, frame(0x14, number)),
        "records_page": meter(10, frame(0x06, full_page), b"\x00\x00"),
        "records_end": meter(10, frame(0x06, b"\x07"), b"\x03\x00"),
        "records_too_long": meter(10, b"\xcc\x02\xff" + bytes(10), b"\x00\x00"),
        "records_short": meter(10, frame(0x06, full_page)[:120], b"\x00\x00"),
        "value_extra": meter(3, frame(0x04, measurement) + b"\xee\xee"),
        "value_partial": meter(3, frame(0x04, measurement)[:4]),
        "silent": meter(0, b""),
    }

    def sim(chunks, fault=(11, 0, b""), pages=()):
        out = bytes([fault[0], fault[1], len(fault[2])]) + fault[2] + bytes([len(pages)])
        for p in pages:
            out += bytes([len(p)]) + p
        for pause, chunk in chunks:
            out += bytes([(pause << 6) | len(chunk)]) + chunk
        return out

    connect = frame(0x01)
    read_page = frame(0x06, b"\x00")
    yield "sim_request", {
        "connect": sim([(0, connect)]),
        "split": sim([(0, connect[:2]), (1, connect[2:])]),
        "garbage_then_request": sim([(0, b"\x00\xcc\x01\xcc" + connect)]),
        "gap_drops_cut_frame": sim([(0, connect[:3]), (2, connect)]),
        "pages": sim([(0, read_page), (0, frame(0x06, b"\x01"))], pages=[full_page[:88], b"\x07"]),
        "all_commands": sim([(0, frame(0x04)), (0, frame(0x05)), (0, frame(0x11, b"W")),
                             (0, frame(0x12, b"R")), (0, frame(0x14)),
                             (0, frame(0x02, b"W\x03\xe8")), (0, frame(0x10, b"W\x03\xe8\x02"))]),
        "fault_extra": sim([(0, connect)], fault=(6, 40, b"")),
        "fault_raw": sim([(0, connect)], fault=(8, 0, b"\xcc\x02\x05")),
        "fault_other": sim([(0, connect)], fault=(7, 0x06, b"")),
        "wrong_size": sim([(0, frame(0x01, b"\x00\x00"))]),
        "zero_length": sim([(0, b"\xcc\x02\x00\xcc\x02")]),
    }

    yield "port_names", {
        "com1": b"COM1",
        "com9": b"COM9",
        "com10": b"COM10",
        "long_form": b"\\\\.\\COM12",
        "lower": b"com3",
        "usb": b"/dev/ttyUSB0",
        "com0": b"COM0",
        "negative": b"COM-3",
        "blank": b"COM 5",
        "dotdot": b"../COM1",
        "escape": b"COM1/../../etc/passwd",
        "huge": b"COM99999999999999999999",
        "nul": b"COM1\x00/../x",
    }

    yield "typed_value", {
        "plain": b"12.34",
        "minus_one": b"-1",
        "wraps": b"6553.6",
        "overflow": b"1e5000",
        "underflow": b"1e-5000",
        "blanks": b"  3.5  ",
        "hex": b"0x10",
        "inf": b"inf",
        "fraction_only": b".5",
        "trailing_point": b"5.",
        "full_width": "１２".encode("utf-8"),
        "utf16_digits": "12.5".encode("utf-16-le"),
        "tab": b"\t7",
    }

    yield "record_page", {
        "page": full_page,
        "end_marker": b"\x07",
        "long_name": page("京" * 30, [("G", 10, 1)] * 5),
        "surrogates": "\ud842\udfb7\udc00".encode("utf-16-le", "surrogatepass") + bytes(10),
        "empty": b"",
        "blue_stops": page("x", [("L", 1, 1), ("B", 2, 2), ("W", 3, 3)]),
    }

    def text_input(sequence, value, now, *texts):
        return struct.pack("<ifq", sequence, value, now) + u16(*texts)

    may_2016 = 1462284429
    yield "report_text", {
        "row": text_input(1, 88.6, may_2016, "京A12345 尾板", "白色", "合格", "京A12345"),
        "empty_plate": text_input(7, 0.0, may_2016, "", "红色", "不合格", ""),
        "nul": text_input(-3, -1.5, may_2016, "喆\x00tail", "a\x00b", "\x00", "a\x00b"),
        "dots": text_input(2, 1e30, may_2016, "..", ".", "/", ".."),
        "slash": text_input(2147483647, 6553.5, may_2016, "a/b", "\t", "\n", "../../etc/x"),
        "long": text_input(5, 3.25, may_2016, "京" * 120, "喆" * 90, "x", "喆" * 100),
        "numbers": text_input(0, float("inf"), -1, " +12", "-3.5e2", "0." + "0" * 400 + "1", "1e-5"),
        "surrogate": text_input(9, 2.5, 2**62, "\ud800x", "\udfff", "\U0001f600", "\ud800"),
        "signs": text_input(4, -0.0, may_2016, "--1", "+-1", "1" + "0" * 400 + "e-5", "-+1"),
    }

    def pdf_input(flags, total, now, edit, *rows):
        texts = [edit]
        for r in rows:
            texts.extend(r)
        return bytes([flags, total]) + struct.pack("<I", now) + u16(*texts)

    row = ("1", "京A12345 尾板", "白色", "88.6", "合格")
    marking = ("2", "京B 反光标识", "红色", "9.5", "不合格")
    yield "report_pdf", {
        "two_rows": pdf_input(0, 2, may_2016, "京A12345", row, marking),
        "typed": pdf_input(0x13, 4, may_2016, "喆堃", ("3", "x", "黄色", "50.0", "合格"), row),
        "second_page": pdf_input(0x0F, 40, may_2016, "", row, marking, row, marking),
        "odd_texts": pdf_input(0x01, 1, may_2016, "..", ("\x00", "\t/\n", "\ud800", "喆" * 80, "合格")),
        "no_rows": pdf_input(0, 0, may_2016, "/"),
        "colon": pdf_input(0, 2, may_2016, ":京A", row, marking),
    }

    def ini_input(contents, *texts):
        return struct.pack("<H", len(contents)) + contents + u16(*texts)

    config = b"[Config]\r\nCOM=COM3\r\nBaud = 9600\r\n\r\n[Other]\r\nkey='quoted'\r\n"
    yield "ini_file", {
        "replace": ini_input(config, "Config", "COM", "COM12", "Other", "key"),
        "add_key": ini_input(config, "config", "Password", "abc", "Config", "COM"),
        "add_section": ini_input(config, "New", "k", " spaced ", "Config", "Baud"),
        "gbk": ini_input("[配置]\n名=京A\n".encode("gbk"), "配置", "名", "喆", "配置", "x"),
        "bom_no_newline": ini_input(b"\xef\xbb\xbf[Config]\nCOM=1", "Config", "COM", "2", "a", "b"),
        "refused": ini_input(config, "Con]fig", "a=b", "line\nbreak", "Config", "COM"),
        "empty_file": ini_input(b"", "Config", "COM", "COM1", "Config", "COM"),
        "trailing_surrogate": ini_input(config, "Config", "COM", "COM3\ud800", "Other", "key"),
        "comment": ini_input(b";[Config]\nCOM=x\n[Config]\n", "Config", "COM", "y", "Config", "x"),
    }


def main():
    for target, files in seeds():
        folder = os.path.join(CORPUS, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
