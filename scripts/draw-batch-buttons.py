#!/usr/bin/env python3
"""Draws the pictures of the batch dialog's buttons into resources/png (16x16, crosses 15x16).

Run again after changing a drawing; the PNG files are written with the standard library only.
"""
import os
import struct
import sys
import zlib

CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
GREY = (150, 150, 150, 255)
RED = (210, 30, 30, 255)
DARKRED = (140, 10, 10, 255)
FOLDER = (240, 200, 70, 255)
FOLDER_EDGE = (150, 110, 20, 255)
GREEN = (30, 150, 40, 255)
SPARK = (250, 170, 0, 255)


def canvas(width, height):
    return [[CLEAR] * width for _ in range(height)]


def put(img, x, y, colour):
    if 0 <= y < len(img) and 0 <= x < len(img[0]):
        img[y][x] = colour


def write_png(path, img):
    height, width = len(img), len(img[0])
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *px) for px in row) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def new_item():
    img = canvas(16, 16)
    # Dashed frame, lower left.
    for x in range(1, 12):
        if x % 2:
            put(img, x, 5, BLACK)
            put(img, x, 15, BLACK)
    for y in range(5, 16):
        if y % 2:
            put(img, 1, y, BLACK)
            put(img, 11, y, BLACK)
    # Sparkle, upper right.
    cx, cy = 12, 3
    for d in range(-3, 4):
        put(img, cx + d, cy, SPARK)
        put(img, cx, cy + d, SPARK)
    for d in (-1, 1):
        put(img, cx + d, cy + d, SPARK)
        put(img, cx + d, cy - d, SPARK)
    return img


def open_folder():
    img = canvas(16, 16)
    # Back of the folder with its tab.
    for x in range(1, 6):
        put(img, x, 5, FOLDER_EDGE)
    for x in range(1, 12):
        put(img, x, 6, FOLDER_EDGE)
    for y in range(6, 15):
        put(img, 1, y, FOLDER_EDGE)
    # Open front, slanted.
    for y in range(9, 15):
        shift = 14 - y
        for x in range(2 + shift // 2, 14 - (y == 14)):
            put(img, x, y, FOLDER)
    for x in range(2, 14):
        put(img, x, 14, FOLDER_EDGE)
    for x in range(4, 15):
        put(img, x, 9, FOLDER_EDGE)
    # Arrow into the folder, top right.
    for x in range(9, 15):
        put(img, x, 2, GREEN)
    for d in range(1, 3):
        put(img, 14 - d, 2 - d, GREEN)
        put(img, 14 - d, 2 + d, GREEN)
    for y in range(2, 7):
        put(img, 9, y, GREEN)
    return img


def cross(colour, edge):
    img = canvas(15, 16)
    for i in range(2, 13):
        for w in (-1, 0, 1):
            put(img, i + w, i + 1, colour)
            put(img, 14 - i + w, i + 1, colour)
        put(img, i - 2, i + 1, edge)
        put(img, 16 - i, i + 1, edge)
    return img


def arrow(colour, up):
    img = canvas(16, 16)
    rows = range(2, 14)
    for y in rows:
        yy = y if up else 15 - y
        if y < 8:  # the head widens downwards from the tip
            half = y - 2
            for x in range(7 - half, 9 + half):
                put(img, x, yy, colour)
        else:  # the shaft
            for x in range(6, 10):
                put(img, x, yy, colour)
    return img


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "png")
    pictures = {
        144: new_item(),
        1839: open_folder(),
        137: cross(RED, DARKRED),
        1838: cross(GREY, GREY),
        135: arrow(BLACK, True),
        136: arrow(GREY, True),
        133: arrow(BLACK, False),
        134: arrow(GREY, False),
    }
    for number, img in pictures.items():
        write_png(os.path.join(folder, "%d.png" % number), img)


if __name__ == "__main__":
    main()
