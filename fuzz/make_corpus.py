#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/<target>/: a few tiny valid inputs per target, the
starting points libFuzzer mutates. Run again after changing a seed; the workbooks are copied
from tests/fixtures."""
import io
import pathlib
import shutil
import struct
import wave

root = pathlib.Path(__file__).resolve().parent
corpus = root / "corpus"
fixtures = root.parent / "tests" / "fixtures"


def put(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def wav(rate, channels, width, frames):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(frames)
    return out.getvalue()


put("fuzz_ini", "config.ini", b"[voralin]\r\nversion=1.0\r\nDevice = simulated\r\n\r\n[Detection]\r\ndetector=adaptive\r\n")
put("fuzz_ini", "comments.ini", b"; comment\n# other\n[A]\nkey=1\nkey=2\n[a]\nx = y \njunk line\n[B\n=empty\n")
put("fuzz_ini", "nolineend.ini", b"[S]\nk=v")

put("fuzz_audioblock", "short.txt", b",1,-2,3,32767,-32768,")
put("fuzz_audioblock", "odd.txt", b"head, 12 ,+5,abc,,1.5,99999,\t-7\r\n,tail")
put("fuzz_audioblock", "long.txt", (",".join(str((i * 997) % 65536 - 32768) for i in range(40)) + ",").encode())

put("fuzz_wav", "line.wav", wav(8000, 1, 2, struct.pack("<8h", 0, 1000, -1000, 32767, -32768, 5, -5, 0)))
put("fuzz_wav", "stereo16k.wav", wav(16000, 2, 2, struct.pack("<8h", 0, 0, 100, -100, 200, -200, 300, -300)))
put("fuzz_wav", "8bit.wav", wav(11025, 1, 1, bytes([128, 200, 50, 128, 255, 0])))

for name in ("numbers.xls", "emptycell.xls"):
    put("fuzz_xls", name, (fixtures / name).read_bytes())
for name in ("numbers.xlsx", "nosheet1.xlsx"):
    put("fuzz_xlsx", name, (fixtures / name).read_bytes())

put("fuzz_numbertext", "lines.txt", b"13800138000\n013900139000\r\n\r\n+86 10 1234\r")
put("fuzz_numbertext", "bom.txt", b"\xef\xbb\xbf123\n\xe4\xb8\xad\n")
put("fuzz_numbertext", "latin1.txt", b"caf\xe9\n456")

put("fuzz_donotcall", "numbers.txt", b"13800138000\n13900139000\r\n\n555\r")
put("fuzz_donotcall", "duplicate.txt", b"\xef\xbb\xbf1\n2\n1\n3\n")
put("fuzz_donotcall", "control.txt", b"1\n2\x01\n3\n")
