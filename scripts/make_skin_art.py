#!/usr/bin/env python3
"""Draws the window skin artwork (24-bit RGB PNGs) into resources/skin/.

caption.png, 640 x 50: x 0-239 the active caption bar (a blue tab with a slanted right edge on
a light bar) and the frame below it; x 240-399 caption button glyphs on magenta (four buttons
19 wide, normal at y 0-19, pressed at y 20-39); x 400-639 the inactive bar in greys.
frame.png, 70 x 10: seven 10 x 10 frame pieces: left, left, lower-left, bottom, right,
lower-right, lower-right with a grip.
Run once; the PNGs are committed."""
import os
import struct
import zlib


def png(path, width, height, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


ACTIVE = {"tab": (47, 122, 151), "bar": (214, 232, 240), "edge": (123, 189, 214), "frame": (47, 122, 151)}
INACTIVE = {"tab": (120, 120, 120), "bar": (225, 225, 225), "edge": (170, 170, 170), "frame": (120, 120, 120)}
MAGENTA = (255, 0, 255)


def bar(colours, x, y):
    if y >= 30:  # the frame below the caption
        return colours["frame"] if y < 34 else colours["bar"]
    if y == 29:
        return colours["edge"]
    # The tab ends in a slant from x 140 at the top to x 120 at the bottom.
    return colours["tab"] if x < 140 - (y * 20) // 29 else colours["bar"]


def glyph(x, y):
    button, bx = divmod(x, 19)
    pressed, by = divmod(y, 20)
    if button >= 4 or pressed >= 2:
        return MAGENTA
    if bx in (0, 18) or by in (0, 19):
        return (40, 40, 40) if pressed else (240, 240, 240)
    face = (150, 190, 210) if pressed else (190, 220, 235)
    cx, cy = bx - 9, by - 10
    marks = [
        cy == 4 and abs(cx) <= 4,                                   # minimise
        (abs(cx) == 4 and abs(cy) <= 4) or (abs(cy) == 4 and abs(cx) <= 4),  # maximise
        abs(cx) <= 3 and abs(cy) <= 3 and (abs(cx) == 3 or abs(cy) == 3),    # restore
        abs(cx) == abs(cy) and abs(cx) <= 4,                          # close
    ]
    return (20, 40, 60) if marks[button] else face


def caption(x, y):
    if x < 240:
        return bar(ACTIVE, x, y)
    if x < 400:
        return glyph(x - 240, y)
    return bar(INACTIVE, x - 400, y)


def frame(x, y):
    piece, px = divmod(x, 10)
    dark, light = ACTIVE["frame"], ACTIVE["edge"]
    edge = [px < 4, px < 4, px < 4 or y >= 6, y >= 6, px >= 6, px >= 6 or y >= 6, px >= 6 or y >= 6][piece]
    if piece == 6 and (px + y) in (12, 15) and px >= 3 and y >= 3:
        return (255, 255, 255)
    return dark if edge else light


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "skin")
os.makedirs(here, exist_ok=True)
png(os.path.join(here, "caption.png"), 640, 50, caption)
png(os.path.join(here, "frame.png"), 70, 10, frame)
