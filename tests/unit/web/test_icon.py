"""Checks the program's Windows icon, which web/draw_images.py draws: one
image per size that Explorer and the taskbar ask for, each opaque inside a
transparent rim and showing the green arrow.

Images below 256 pixels are 32-bit bitmaps with an AND mask, the 256-pixel
one a PNG; both are decoded here with Python alone."""

import os
import struct
import tempfile
import unittest

from test_images import GREEN, Png, near

ICON = os.environ.get("POSEBRIDGE_ICON") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "windows",
    "posebridge.ico")

# 16 to 48 for lists, the taskbar and the title bar at 100 to 150 % scaling;
# 256 for large Explorer views.
SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
FACE = (0x2E, 0x31, 0x36)


def decode_bitmap(data, side):
    """Rows of RGBA tuples, top row first, and the AND mask's bits."""
    (header_size, width, height, planes, bits, compression) = struct.unpack_from("<IiiHHI", data)
    if (header_size, width, height, planes, bits, compression) != (40, side, 2 * side, 1, 32, 0):
        raise ValueError(f"unexpected bitmap header {header_size, width, height, planes, bits}")
    stride = side * 4
    mask_stride = (side + 31) // 32 * 4
    if len(data) != 40 + side * stride + side * mask_stride:
        raise ValueError("bitmap data has the wrong length")
    rows, mask = [], []
    for y in range(side):
        # Bottom-up: the first stored row is the lowest one.
        row = data[40 + (side - 1 - y) * stride:40 + (side - y) * stride]
        rows.append([(row[i + 2], row[i + 1], row[i], row[i + 3]) for i in range(0, stride, 4)])
        bits = data[40 + side * stride + (side - 1 - y) * mask_stride:][:mask_stride]
        mask.append([bool(bits[x // 8] & (0x80 >> (x % 8))) for x in range(side)])
    return rows, mask


def decode_png(data):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(data)
        f.flush()
        png = Png(f.name)
        rows = [[tuple(r[i:i + 4]) for i in range(0, len(r), 4)] for r in png.rows]
    return png, rows


class IconTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(ICON, "rb") as f:
            cls.data = f.read()
        reserved, kind, count = struct.unpack_from("<HHH", cls.data)
        if (reserved, kind) != (0, 1):
            raise ValueError("not an icon file")
        cls.entries = [struct.unpack_from("<BBBBHHII", cls.data, 6 + 16 * i) for i in range(count)]

    def images(self):
        for width, height, colors, _, planes, bits, size, offset in self.entries:
            side = width or 256
            data = self.data[offset:offset + size]
            self.assertEqual(len(data), size, "image runs past the end of the file")
            yield side, (width, height, colors, planes, bits), data

    def test_directory_lists_every_size_as_32_bit_colour(self):
        self.assertEqual([side for side, _, _ in self.images()], SIZES)
        for side, fields, _ in self.images():
            with self.subTest(side=side):
                self.assertEqual(fields, (side % 256, side % 256, 0, 1, 32))
        end = max(offset + size for *_, size, offset in self.entries)
        self.assertEqual(end, len(self.data), "nothing follows the last image")

    def test_each_image_is_a_rounded_square_with_the_green_arrow(self):
        for side, _, data in self.images():
            with self.subTest(side=side):
                if side == 256:
                    png, rows = decode_png(data)
                    self.assertEqual((png.width, png.height, png.bit_depth, png.color_type),
                                     (256, 256, 8, 6))
                else:
                    rows, mask = decode_bitmap(data, side)
                    for y in range(side):
                        self.assertEqual(mask[y], [p[3] == 0 for p in rows[y]],
                                         "the AND mask marks the transparent pixels")
                for x, y in ((0, 0), (side - 1, 0), (0, side - 1), (side - 1, side - 1)):
                    self.assertEqual(rows[y][x][3], 0, "rounded corners are transparent")
                middle, inside = side // 2, max(1, side // 20)
                self.assertEqual(rows[middle][inside][3], 255, "the square is opaque")
                self.assertEqual(rows[middle][inside][:3], FACE)
                green = sum(near(p[:3], GREEN) and p[3] == 255 for row in rows for p in row)
                self.assertGreater(green, side * side // 10, "a large green arrow")
                self.assertTrue(near(rows[middle][int(side * 0.7)][:3], GREEN),
                                "the arrow's head sits right of the middle")


if __name__ == "__main__":
    unittest.main()
