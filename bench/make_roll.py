#!/usr/bin/env python3
"""Writes a synthetic sound roll of Broadcast Wave files for the benchmarks.

Each file is laid out as field recorders write it: fmt, bext and an iXML chunk
(padded to a fixed size) before the data chunk. The audio region is left as a
hole (the file is extended with truncate), so 2,000 files of 5 s / 8 ch /
24-bit take a few megabytes of disk while their sizes are real.

    bench/make_roll.py OUT_DIR [--count 2000] [--channels 8] [--bits 24]
                       [--rate 48000] [--seconds 5] [--ixml-size 3072] [--rf64]
"""
import argparse
import os
import struct


def chunk(fourcc: bytes, payload: bytes) -> bytes:
    pad = b"\0" if len(payload) % 2 else b""
    return fourcc + struct.pack("<I", len(payload)) + payload + pad


def fixed(text: str, width: int) -> bytes:
    return text.encode()[:width].ljust(width, b"\0")


def bext(i: int, scene: str, take: int, tape: str, time_ref: int) -> bytes:
    desc = f"sSCENE={scene}\r\nsTAKE={take}\r\nsTAPE={tape}\r\nsSPEED=025.000-ND\r\n"
    history = "A=PCM,F=48000,W=24,M=poly,T=Bench Recorder\r\n"
    payload = (fixed(desc, 256) + fixed("Bench Recorder", 32) + fixed(f"BENCH{i:027d}", 32)
               + fixed("2024-05-06", 10) + fixed("07:08:09", 8)
               + struct.pack("<QH", time_ref, 2) + bytes(64) + bytes(190) + history.encode())
    return chunk(b"bext", payload)


def ixml(scene: str, take: int, tape: str, time_ref: int, rate: int, channels: int, size: int) -> bytes:
    tracks = "".join(
        f"<TRACK><CHANNEL_INDEX>{c}</CHANNEL_INDEX><INTERLEAVE_INDEX>{c}</INTERLEAVE_INDEX>"
        f"<NAME>Track {c}</NAME><FUNCTION>ISO</FUNCTION></TRACK>\n" for c in range(1, channels + 1))
    text = (
        '<?xml version="1.0" encoding="UTF-8"?>\n<BWFXML>\n<IXML_VERSION>2.10</IXML_VERSION>\n'
        f"<PROJECT>Bench Film</PROJECT>\n<SCENE>{scene}</SCENE>\n<TAKE>{take}</TAKE>\n<TAPE>{tape}</TAPE>\n"
        "<CIRCLED>FALSE</CIRCLED>\n<WILD_TRACK>FALSE</WILD_TRACK>\n<NOTE>synthetic take</NOTE>\n"
        "<SPEED>\n<MASTER_SPEED>25/1</MASTER_SPEED>\n<CURRENT_SPEED>25/1</CURRENT_SPEED>\n"
        "<TIMECODE_RATE>25/1</TIMECODE_RATE>\n<TIMECODE_FLAG>NDF</TIMECODE_FLAG>\n"
        f"<FILE_SAMPLE_RATE>{rate}</FILE_SAMPLE_RATE>\n<TIMESTAMP_SAMPLE_RATE>{rate}</TIMESTAMP_SAMPLE_RATE>\n"
        f"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>{time_ref >> 32}</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n"
        f"<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>{time_ref & 0xFFFFFFFF}</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n"
        "</SPEED>\n<UBITS>00000000</UBITS>\n"
        f"<TRACK_LIST>\n<TRACK_COUNT>{channels}</TRACK_COUNT>\n{tracks}</TRACK_LIST>\n"
        "<HISTORY><ORIGINAL_FILENAME>bench.wav</ORIGINAL_FILENAME></HISTORY>\n</BWFXML>\n")
    raw = text.encode()
    if len(raw) < size:
        raw += b" " * (size - len(raw))  # recorders leave room for later edits
    return chunk(b"iXML", raw)


def write_file(path: str, i: int, a: argparse.Namespace) -> None:
    block = a.channels * ((a.bits + 7) // 8)
    data_bytes = a.rate * a.seconds * block
    scene, take, tape = f"{i // 10 + 1:03d}", i % 10 + 1, "R001"
    time_ref = (36000 + 7 * i) * a.rate  # 10:00:00 onward
    fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, a.channels, a.rate, a.rate * block, block, a.bits))
    body = fmt + bext(i, scene, take, tape, time_ref) + ixml(scene, take, tape, time_ref, a.rate, a.channels, a.ixml_size)
    if a.rf64:
        riff_size = 4 + 36 + len(body) + 8 + data_bytes
        ds64 = chunk(b"ds64", struct.pack("<QQQI", riff_size, data_bytes, data_bytes // block, 0))
        head = b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + body
        data_header = b"data" + struct.pack("<I", 0xFFFFFFFF)
    else:
        riff_size = 4 + len(body) + 8 + data_bytes
        head = b"RIFF" + struct.pack("<I", riff_size) + b"WAVE" + body
        data_header = b"data" + struct.pack("<I", data_bytes)
    with open(path, "wb") as f:
        f.write(head + data_header)
        f.truncate(len(head) + len(data_header) + data_bytes)  # the hole is the audio


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out_dir")
    p.add_argument("--count", type=int, default=2000)
    p.add_argument("--channels", type=int, default=8)
    p.add_argument("--bits", type=int, default=24)
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--seconds", type=int, default=5)
    p.add_argument("--ixml-size", type=int, default=3072)
    p.add_argument("--rf64", action="store_true")
    a = p.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    for i in range(a.count):
        write_file(os.path.join(a.out_dir, f"T{i // 10 + 1:03d}_{i % 10 + 1:02d}.WAV"), i, a)


if __name__ == "__main__":
    main()
