#!/usr/bin/python3
"""Draws the console page's ten pictures into this folder.

All of them are drawn here from plain shapes and text, so the page carries
no artwork of other programs. The two "screenshots" are simplified mock-ups
of the TrackIR 5 and opentrack main windows. The Windows program's icon,
packaging/windows/posebridge.ico, is drawn here too.

Run with Debian's Python and python3-pil:  /usr/bin/python3 web/draw_images.py
The text is drawn in the DejaVu fonts (fonts-dejavu-core); without them the
script stops with an error, since PIL's tiny built-in font would leave the
logo and the arrow without legible text. Every file is written as 8-bit
RGBA, not interlaced, which is what the page and its tests expect.
"""

import io
import math
import os
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))

# Shapes are drawn this many times larger and scaled down, which smooths
# their edges.
SCALE = 4

GREY_TEXT = (0x7F, 0x7F, 0x7F)
BACKGROUND = (0xC3, 0xC3, 0xC3)
RED = (0xED, 0x1C, 0x24)
GREEN = (0x22, 0xB1, 0x4C)

FONT_DIRS = ("/usr/share/fonts/truetype/dejavu",)


def font(size, bold=False, mono=False):
    name = "DejaVuSans"
    if mono:
        name += "Mono"
    if bold:
        name += "-Bold"
    for folder in FONT_DIRS:
        path = os.path.join(folder, name + ".ttf")
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    sys.exit(f"error: {name}.ttf not found in {', '.join(FONT_DIRS)}; install fonts-dejavu-core")


def save(image, name):
    assert image.mode == "RGBA"
    image.save(os.path.join(HERE, name), "PNG", optimize=True)


def downscale(image, size):
    return image.resize(size, Image.LANCZOS)


def big_canvas(size, fill=(0, 0, 0, 0)):
    return Image.new("RGBA", (size[0] * SCALE, size[1] * SCALE), fill)


def coverage(size):
    """A large single-channel mask: draw white on it, then `tinted` it."""
    return Image.new("L", (size[0] * SCALE, size[1] * SCALE), 0)


def tinted(mask, color, size, alpha=255):
    """One flat colour whose opacity follows the (large) mask, scaled down.

    The colour is the same everywhere, so scaling never mixes in the colour
    of transparent pixels."""
    small = downscale(mask, size)
    if alpha != 255:
        small = small.point(lambda v: v * alpha // 255)
    layer = Image.new("RGBA", size, color + (0,))
    layer.putalpha(small)
    return layer


# --- logo ----------------------------------------------------------------

def draw_logo():
    size = (850, 127)
    mask = coverage(size)
    draw = ImageDraw.Draw(mask)
    text = "Posebridge"
    face = font(104 * SCALE, bold=True)
    left, top, right, bottom = draw.textbbox((0, 0), text, font=face)
    x = (mask.width - (right - left)) // 2 - left
    y = (mask.height - (bottom - top)) // 2 - top
    draw.text((x, y), text, font=face, fill=255)

    # A thin curve sweeps through the first letters and cuts them.
    cut = coverage(size)
    cut_draw = ImageDraw.Draw(cut)
    points = []
    x0, x1 = 30 * SCALE, 470 * SCALE
    for i in range(201):
        t = i / 200
        px = x0 + (x1 - x0) * t
        py = (100 - 78 * t + 22 * math.sin(t * math.pi)) * SCALE
        points.append((px, py))
    cut_draw.line(points, fill=255, width=4 * SCALE, joint="curve")
    mask = ImageChops.subtract(mask, cut)

    save(tinted(mask, GREY_TEXT, size, alpha=0xD9), "logo.png")


# --- background -------------------------------------------------------------

def draw_background():
    save(Image.new("RGBA", (2296, 1185), BACKGROUND + (255,)), "background.png")


# --- bridge pictures --------------------------------------------------------

def draw_stop():
    size = (170, 153)
    mask = coverage(size)
    draw = ImageDraw.Draw(mask)
    s = SCALE
    cx, cy, radius, ring = 85 * s, 76.5 * s, 72 * s, 15 * s
    draw.ellipse((cx - radius, cy - radius, cx + radius, cy + radius), fill=255)
    inner = radius - ring
    draw.ellipse((cx - inner, cy - inner, cx + inner, cy + inner), fill=0)
    # The bar runs from upper left to lower right, within the ring.
    bar = Image.new("L", mask.size, 0)
    bar_draw = ImageDraw.Draw(bar)
    d = inner / math.sqrt(2)
    half = ring / 2 / math.sqrt(2)
    bar_draw.polygon([(cx - d - half, cy - d + half), (cx - d + half, cy - d - half),
                      (cx + d + half, cy + d - half), (cx + d - half, cy + d + half)], fill=255)
    disc = Image.new("L", mask.size, 0)
    ImageDraw.Draw(disc).ellipse((cx - inner - s, cy - inner - s, cx + inner + s, cy + inner + s),
                                 fill=255)
    mask = ImageChops.lighter(mask, ImageChops.multiply(bar, disc))
    save(tinted(mask, RED, size), "stop.png")


def draw_arrow():
    size = (170, 99)
    s = SCALE
    outline = [(4, 30), (104, 30), (104, 5), (165, 49.5), (104, 94), (104, 69), (4, 69)]
    outline = [(x * s, y * s) for x, y in outline]
    mask = coverage(size)
    draw = ImageDraw.Draw(mask)
    draw.line(outline + [outline[0], outline[1]], fill=255, width=5 * s, joint="curve")
    face = font(27 * s, bold=True)
    left, top, right, bottom = draw.textbbox((0, 0), "PBR", font=face)
    x = 72 * s - (right - left) // 2 - left
    y = 49.5 * s - (bottom - top) / 2 - top
    draw.text((x, y), "PBR", font=face, fill=255)
    save(tinted(mask, GREEN, size), "arrow.png")


# --- window mock-ups --------------------------------------------------------

class Window:
    """A plain desktop window: title bar, then a client area to draw on."""

    TITLE_HEIGHT = 22

    def __init__(self, size, title, face_color, title_color=(0x2B, 0x57, 0x97)):
        self.image = Image.new("RGBA", size, face_color + (255,))
        self.draw = ImageDraw.Draw(self.image)
        w, h = size
        self.draw.rectangle((0, 0, w - 1, h - 1), outline=(0x55, 0x55, 0x55))
        self.draw.rectangle((1, 1, w - 2, self.TITLE_HEIGHT), fill=title_color)
        self.draw.text((8, 5), title, font=font(11, bold=True), fill=(255, 255, 255))
        # Minimise, maximise and close.
        for i, glyph in enumerate(("_", "□", "×")):
            x = w - 20 - 18 * (2 - i)
            self.draw.text((x, 3), glyph, font=font(12), fill=(255, 255, 255))

    def button(self, box, label, fill=(0xE1, 0xE1, 0xE1), text=(0x20, 0x20, 0x20), size=10):
        self.draw.rounded_rectangle(box, radius=3, fill=fill, outline=(0x8A, 0x8A, 0x8A))
        face = font(size)
        left, top, right, bottom = self.draw.textbbox((0, 0), label, font=face)
        x = (box[0] + box[2]) / 2 - (right - left) / 2 - left
        y = (box[1] + box[3]) / 2 - (bottom - top) / 2 - top
        self.draw.text((x, y), label, font=face, fill=text)

    def combo(self, box, value):
        self.draw.rectangle(box, fill=(255, 255, 255), outline=(0x8A, 0x8A, 0x8A))
        self.draw.text((box[0] + 4, box[1] + 3), value, font=font(9), fill=(0x20, 0x20, 0x20))
        x = box[2] - 10
        my = (box[1] + box[3]) / 2
        self.draw.polygon([(x - 3, my - 2), (x + 3, my - 2), (x, my + 2)], fill=(0x40, 0x40, 0x40))

    def label(self, xy, text, size=9, color=(0x20, 0x20, 0x20), bold=False):
        self.draw.text(xy, text, font=font(size, bold=bold), fill=color)


def trackir_window():
    dark = (0x2E, 0x31, 0x36)
    win = Window((350, 300), "TrackIR 5", dark, title_color=(0x1B, 0x1D, 0x21))
    d = win.draw
    light = (0xD8, 0xDB, 0xE0)
    # Menu bar.
    d.rectangle((1, 23, 348, 38), fill=(0x3A, 0x3E, 0x45))
    for x, item in ((8, "File"), (38, "View"), (72, "Profile"), (116, "Help")):
        win.label((x, 26), item, color=light)
    # Camera view: a dark field with the three reflector points it sees.
    d.rectangle((8, 46, 200, 190), fill=(0x0C, 0x0D, 0x10), outline=(0x55, 0x5A, 0x63))
    win.label((12, 49), "Camera", color=(0x8C, 0x92, 0x9B))
    for cx, cy, r in ((92, 104, 5), (118, 96, 5), (106, 132, 4)):
        d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(0xF2, 0xF2, 0xF2))
    # Head preview.
    d.rectangle((208, 46, 341, 190), fill=(0x1C, 0x1E, 0x22), outline=(0x55, 0x5A, 0x63))
    d.ellipse((248, 78, 302, 144), outline=(0x9A, 0xA0, 0xA8), width=2)
    d.line((275, 144, 275, 170), fill=(0x9A, 0xA0, 0xA8), width=2)
    d.line((250, 170, 300, 170), fill=(0x9A, 0xA0, 0xA8), width=2)
    # Profile row and a couple of controls.
    win.label((10, 200), "Profile:", color=light)
    d.rectangle((60, 197, 200, 213), fill=(0x45, 0x49, 0x51), outline=(0x65, 0x6A, 0x73))
    win.label((64, 200), "Default", color=light)
    win.label((210, 200), "Speed", color=light)
    d.line((248, 206, 338, 206), fill=(0x65, 0x6A, 0x73), width=2)
    d.rectangle((286, 200, 292, 212), fill=light)
    win.label((10, 224), "Smoothing", color=light)
    d.line((72, 230, 200, 230), fill=(0x65, 0x6A, 0x73), width=2)
    d.rectangle((110, 224, 116, 236), fill=light)
    accent = (0x3D, 0x7E, 0xC9)
    win.button((210, 220, 274, 240), "Center", fill=(0x45, 0x49, 0x51), text=light)
    win.button((278, 220, 341, 240), "Pause", fill=(0x45, 0x49, 0x51), text=light)
    win.button((8, 250, 140, 272), "Game Updates", fill=accent, text=(255, 255, 255))
    # Status bar.
    d.rectangle((1, 280, 348, 298), fill=(0x23, 0x25, 0x29))
    win.label((8, 284), "Camera: TrackIR 5", color=(0x8C, 0x92, 0x9B))
    win.label((250, 284), "Tracking", color=(0x8C, 0x92, 0x9B))
    return win.image


def opentrack_window():
    face = (0xEF, 0xEF, 0xEF)
    win = Window((400, 300), "opentrack", face, title_color=(0x3C, 0x3C, 0x46))
    d = win.draw
    # Pose preview: an empty view, since tracking has not started.
    d.rectangle((8, 30, 168, 170), fill=(0xFF, 0xFF, 0xFF), outline=(0x9A, 0x9A, 0x9A))
    d.rectangle((58, 70, 118, 130), outline=(0xC8, 0xC8, 0xC8))
    d.line((88, 60, 88, 140), fill=(0xDD, 0xDD, 0xDD))
    d.line((48, 100, 128, 100), fill=(0xDD, 0xDD, 0xDD))
    # Raw pose read-outs, all zero.
    for i, axis in enumerate(("X", "Y", "Z", "Yaw", "Pitch", "Roll")):
        x = 8 + (i % 3) * 56
        y = 178 + (i // 3) * 22
        win.label((x, y + 3), axis, size=8)
        d.rectangle((x + 27, y, x + 52, y + 16), fill=(0xFF, 0xFF, 0xFF), outline=(0x9A, 0x9A, 0x9A))
        win.label((x + 32, y + 3), "0.0", size=8)
    # Settings groups.
    groups = (("Profile", "default.ini"), ("Input", "UDP over network"),
              ("Output", "freetrack 2.0"), ("Filter", "Accela"))
    for i, (title, value) in enumerate(groups):
        y = 30 + i * 46
        d.rectangle((178, y + 6, 391, y + 40), outline=(0xB4, 0xB4, 0xB4))
        d.rectangle((184, y, 184 + 7 * len(title), y + 10), fill=face)
        win.label((186, y), title, size=9, bold=True)
        win.combo((186, y + 16, 330, y + 33), value)
        win.button((336, y + 15, 385, y + 34), "Settings", size=8)
    win.button((186, 224, 284, 252), "Start", size=11)
    win.button((290, 224, 388, 252), "Stop", fill=(0xD2, 0xD2, 0xD2), text=(0x90, 0x90, 0x90),
               size=11)
    win.label((186, 262), "Tracking stopped", size=9, color=(0x60, 0x60, 0x60))
    win.label((8, 262), "Keys: center, toggle", size=9, color=(0x60, 0x60, 0x60))
    return win.image


def red_cross(size):
    w, h = size
    mask = coverage(size)
    draw = ImageDraw.Draw(mask)
    s = SCALE
    margin = 0.14
    width = int(min(w, h) * 0.09) * s
    a = (w * margin * s, h * margin * s)
    b = (w * (1 - margin) * s, h * (1 - margin) * s)
    c = (w * (1 - margin) * s, h * margin * s)
    e = (w * margin * s, h * (1 - margin) * s)
    for start, end in ((a, b), (c, e)):
        draw.line((start, end), fill=255, width=width)
        for x, y in (start, end):
            r = width / 2
            draw.ellipse((x - r, y - r, x + r, y + r), fill=255)
    return tinted(mask, RED, size, alpha=0xE6)


def green_check(size):
    w, h = size
    mask = coverage(size)
    draw = ImageDraw.Draw(mask)
    s = SCALE
    width = int(min(w, h) * 0.1) * s
    points = [(w * 0.24 * s, h * 0.52 * s), (w * 0.42 * s, h * 0.74 * s),
              (w * 0.78 * s, h * 0.22 * s)]
    draw.line(points, fill=255, width=width, joint="curve")
    for x, y in (points[0], points[-1]):
        r = width / 2
        draw.ellipse((x - r, y - r, x + r, y + r), fill=255)
    return tinted(mask, GREEN, size, alpha=0xE6)


def draw_screenshots(name, window):
    save(window, f"{name}.png")
    save(Image.alpha_composite(window, red_cross(window.size)), f"{name}-stop.png")
    save(Image.alpha_composite(window, green_check(window.size)), f"{name}-start.png")


# --- program icon -----------------------------------------------------------

# The Windows program's icon: the three reflector points that TrackIR sees,
# and an arrow that carries them on. Each size is drawn on its own, so the
# small ones stay sharp; below 32 pixels the points would be specks, so
# those sizes show the arrow alone, drawn larger.
ICON_PATH = os.path.join(HERE, "..", "packaging", "windows", "posebridge.ico")
ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
ICON_FACE = (0x2E, 0x31, 0x36)
ICON_POINT = (0xF2, 0xF2, 0xF2)


def icon_frame(n):
    big = n * SCALE

    def box(x0, y0, x1, y1):
        return (x0 * big, y0 * big, x1 * big, y1 * big)

    # Everything inside the rounded square is opaque, so it is drawn in full
    # colour; only the square's edge takes its softness from the alpha mask.
    content = Image.new("RGB", (big, big), ICON_FACE)
    draw = ImageDraw.Draw(content)
    shaft_left = 0.42 if n >= 32 else 0.14
    draw.rectangle(box(shaft_left, 0.40, 0.62, 0.60), fill=GREEN)
    draw.polygon([(0.58 * big, 0.20 * big), (0.90 * big, 0.50 * big), (0.58 * big, 0.80 * big)],
                 fill=GREEN)
    if n >= 32:
        for cx, cy in ((0.17, 0.43), (0.31, 0.37), (0.24, 0.63)):
            draw.ellipse(box(cx - 0.065, cy - 0.065, cx + 0.065, cy + 0.065), fill=ICON_POINT)
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle(box(0.03, 0.03, 0.97, 0.97), radius=0.2 * big,
                                           fill=255)
    # A box filter averages each block of SCALE x SCALE pixels: the inside
    # stays fully opaque and the corners fully clear, where Lanczos would
    # ring at the edge.
    frame = content.resize((n, n), Image.BOX).convert("RGBA")
    frame.putalpha(mask.resize((n, n), Image.BOX))
    return frame


def icon_entry_data(frame):
    """One image of the icon file: PNG for 256 pixels, as Windows' own icons
    store that size, and a 32-bit bottom-up bitmap with its AND mask below."""
    n = frame.width
    if n == 256:
        out = io.BytesIO()
        frame.save(out, "PNG", optimize=True)
        return out.getvalue()
    # The bitmap header counts the colour rows and the mask rows together.
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = [frame.crop((0, y, n, y + 1)).tobytes("raw", "BGRA") for y in range(n)]
    mask_stride = (n + 31) // 32 * 4
    mask_rows = []
    for y in range(n):
        bits = bytearray(mask_stride)
        for x in range(n):
            if frame.getpixel((x, y))[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(bytes(bits))
    return header + b"".join(reversed(rows)) + b"".join(reversed(mask_rows))


def draw_icon():
    images = [icon_entry_data(icon_frame(n)) for n in ICON_SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for n, data in zip(ICON_SIZES, images):
        side = n if n < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(ICON_PATH, "wb") as f:
        f.write(directory + entries + b"".join(images))


def main():
    draw_logo()
    draw_background()
    draw_stop()
    draw_arrow()
    draw_screenshots("trackir", trackir_window())
    draw_screenshots("opentrack", opentrack_window())
    draw_icon()


if __name__ == "__main__":
    main()
