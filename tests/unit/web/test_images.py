"""Checks the console page's ten pictures as files: PNG headers, pixel
format and the few colours that the page's look depends on.

The files are decoded here with zlib alone, so the check needs nothing
beyond Python itself.
"""

import os
import struct
import unittest
import zlib

WEB_DIR = os.environ.get("POSEBRIDGE_WEB_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "web")

SIGNATURE = b"\x89PNG\r\n\x1a\n"

SIZES = {
    "logo.png": (850, 127),
    "background.png": (2296, 1185),
    "trackir-stop.png": (350, 300),
    "trackir-start.png": (350, 300),
    "trackir.png": (350, 300),
    "opentrack-stop.png": (400, 300),
    "opentrack-start.png": (400, 300),
    "opentrack.png": (400, 300),
    "stop.png": (170, 153),
    "arrow.png": (170, 99),
}

RED = (0xED, 0x1C, 0x24)
GREEN = (0x22, 0xB1, 0x4C)
GREY_TEXT = (0x7F, 0x7F, 0x7F)


def chunks(data):
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG file")
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        yield kind, body
        pos += 12 + length


class Png:
    """An 8-bit RGBA, non-interlaced PNG, decoded to rows of pixels."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        parts = list(chunks(data))
        kind, ihdr = parts[0]
        if kind != b"IHDR":
            raise ValueError("IHDR is not the first chunk")
        (self.width, self.height, self.bit_depth, self.color_type, self.compression,
         self.filter_method, self.interlace) = struct.unpack(">IIBBBBB", ihdr)
        self.last_chunk = parts[-1][0]
        self._idat = b"".join(body for kind, body in parts if kind == b"IDAT")
        self._rows = None

    @property
    def rows(self):
        if self._rows is None:
            self._rows = self._decode()
        return self._rows

    def _decode(self):
        raw = zlib.decompress(self._idat)
        stride = self.width * 4
        rows, prev = [], bytearray(stride)
        pos = 0
        for _ in range(self.height):
            kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
            pos += 1 + stride
            for i in range(stride):
                a = line[i - 4] if i >= 4 else 0
                b = prev[i]
                c = prev[i - 4] if i >= 4 else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + b) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 0xFF
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                    line[i] = (line[i] + pred) & 0xFF
                elif kind != 0:
                    raise ValueError(f"unknown filter {kind}")
            rows.append(bytes(line))
            prev = line
        if pos != len(raw):
            raise ValueError("image data has the wrong length")
        return rows

    def pixel(self, x, y):
        return tuple(self.rows[y][4 * x:4 * x + 4])

    def pixels(self):
        for row in self.rows:
            for i in range(0, len(row), 4):
                yield tuple(row[i:i + 4])


def near(rgb, target, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, target))


def load(name):
    return Png(os.path.join(WEB_DIR, name))


class HeaderTest(unittest.TestCase):
    def test_every_picture_is_8_bit_rgba_not_interlaced_at_its_size(self):
        for name, size in SIZES.items():
            with self.subTest(name=name):
                png = load(name)
                self.assertEqual((png.width, png.height), size)
                self.assertEqual(png.bit_depth, 8)
                self.assertEqual(png.color_type, 6, "colour type 6 is RGBA")
                self.assertEqual((png.compression, png.filter_method), (0, 0))
                self.assertEqual(png.interlace, 0)
                self.assertEqual(png.last_chunk, b"IEND")

    def test_the_decoder_rejects_a_damaged_file(self):
        path = os.path.join(WEB_DIR, "arrow.png")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        data[20] ^= 0xFF  # inside IHDR, so its CRC no longer matches
        with self.assertRaises(ValueError):
            list(chunks(bytes(data)))


class ContentTest(unittest.TestCase):
    """The colours the description of each picture names."""

    def test_background_is_plain_opaque_light_grey(self):
        png = load("background.png")
        self.assertEqual(set(png.pixels()), {(0xC3, 0xC3, 0xC3, 0xFF)})

    def test_logo_is_translucent_mid_grey_on_transparent(self):
        png = load("logo.png")
        alphas = set()
        for r, g, b, a in png.pixels():
            if a:
                self.assertEqual((r, g, b), GREY_TEXT)
                alphas.add(a)
        self.assertEqual(png.pixel(0, 0)[3], 0)
        self.assertEqual(png.pixel(849, 126)[3], 0)
        self.assertGreater(len(alphas), 1)
        self.assertLess(max(alphas), 255, "the letters are slightly translucent")
        self.assertGreater(max(alphas), 160)

    def test_stop_and_arrow_are_one_colour_on_transparent(self):
        for name, color in (("stop.png", RED), ("arrow.png", GREEN)):
            with self.subTest(name=name):
                png = load(name)
                drawn = 0
                for r, g, b, a in png.pixels():
                    if a:
                        self.assertEqual((r, g, b), color)
                        drawn += a == 255
                self.assertEqual(png.pixel(0, 0)[3], 0)
                self.assertGreater(drawn, png.width * png.height // 20)

    def test_prohibition_bar_runs_from_upper_left_to_lower_right(self):
        png = load("stop.png")
        cx, cy = png.width // 2, png.height // 2
        self.assertEqual(png.pixel(cx, cy)[3], 255)
        self.assertEqual(png.pixel(cx - 25, cy - 25)[3], 255)
        self.assertEqual(png.pixel(cx + 25, cy + 25)[3], 255)
        self.assertEqual(png.pixel(cx + 25, cy - 25)[3], 0)
        self.assertEqual(png.pixel(cx - 25, cy + 25)[3], 0)

    def test_screenshots_are_opaque_and_marked_in_red_or_green(self):
        for program in ("trackir", "opentrack"):
            plain = load(f"{program}.png")
            area = plain.width * plain.height

            def count(png, color):
                return sum(1 for p in png.pixels() if near(p[:3], color))

            with self.subTest(program=program):
                for suffix in ("", "-stop", "-start"):
                    png = load(f"{program}{suffix}.png")
                    self.assertEqual({p[3] for p in png.pixels()}, {255})
                plain_red, plain_green = count(plain, RED), count(plain, GREEN)
                self.assertLess(plain_red, area // 100)
                self.assertLess(plain_green, area // 100)
                self.assertGreater(count(load(f"{program}-stop.png"), RED) - plain_red,
                                   area // 10, "a large red X")
                self.assertGreater(count(load(f"{program}-start.png"), GREEN) - plain_green,
                                   area // 20, "a large green check mark")


if __name__ == "__main__":
    unittest.main()
