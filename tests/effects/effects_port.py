# A second, plain implementation of the effect routines for the tests: pixel
# loops in the order the routines walk, numpy's long double for the extended
# arithmetic, and the runtime's generator reproduced.
#
# stdin: one case a line, "name width height seed arg... pixels" where pixels
# is the picture in hex, rows from the top, three bytes a pixel (blue, green,
# red). stdout: one line a case, "pixels seed" with the picture after the
# effect and the generator's seed after it.
import math
import sys
from fractions import Fraction

import numpy as np

L = np.longdouble
MASK = 0xFFFFFFFF


class Rng:
    def __init__(self, seed):
        self.seed = seed

    def random(self, n):
        self.seed = (self.seed * 134775813 + 1) & MASK
        return (self.seed * n) >> 32 if n > 0 else 0


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def rint(v):
    return int(np.rint(v))


def color_noise(a, rng, amount):
    h, w, _ = a.shape
    for y in range(h):
        for x in range(w):
            for c in range(3):
                r = rng.random(amount)
                a[y, x, c] = clamp(int(a[y, x, c]) + r - tdiv(amount, 2))


def mono_noise(a, rng, amount):
    h, w, _ = a.shape
    for y in range(h):
        for x in range(w):
            r = rng.random(amount)
            for c in range(3):
                a[y, x, c] = clamp(int(a[y, x, c]) + r - tdiv(amount, 2))


def grayscale(a):
    b = a[:, :, 0].astype(L)
    g = a[:, :, 1].astype(L)
    r = a[:, :, 2].astype(L)
    grey = np.rint(L("0.3") * r + L("0.59") * g + L("0.11") * b).astype(np.int64)
    for c in range(3):
        a[:, :, c] = grey


def raindrops(a, turbulence, scale):
    h, w, _ = a.shape
    src = a.copy()
    if turbulence <= 0 or not scale > 0:
        return
    for y in range(h):
        yy = scale * np.cos(L(y % turbulence) / scale)
        for x in range(w):
            xx = -scale * np.sin(L(x % turbulence) / scale)
            xm = rint(abs(x + xx - yy))
            ym = rint(abs(y + yy - xx))
            if ym < h and xm < w:
                a[ym, xm] = src[y, x]


def diagonal_smooth(a, amount):
    h, w, _ = a.shape
    if amount <= 0:
        return
    for y in range(h):
        up = y if y - amount < 0 else y - amount
        lo = y if y + amount >= h else y + amount
        for x in range(w):
            le = x if x - amount < 0 else x - amount
            ri = x if x + amount >= w else x + amount
            for c in range(3):
                s = int(a[up, le, c]) + int(a[lo, le, c]) + int(a[up, ri, c]) + int(a[lo, ri, c])
                a[y, x, c] = s >> 2


def spray(a, rng, amount):
    h, w, _ = a.shape
    for x in range(w):
        for y in range(h):
            r = rng.random(amount)
            d1 = rng.random(2 * r)
            d2 = rng.random(2 * r)
            xs = x + r - d1
            ys = y + r - d2
            if 0 <= xs < w and 0 <= ys < h:
                a[y, x] = a[ys, xs].copy()


def mosaic(a, size):
    h, w, _ = a.shape
    if size <= 1:
        return
    for by in range(0, h, size):
        for bx in range(0, w, size):
            colour = a[by, bx].copy()
            a[by:by + size, bx:bx + size] = colour


def wave(a, amount, inference, style):
    h, w, _ = a.shape
    if amount <= 0:
        return
    copy = a.copy()
    angle = (math.pi / 2) / amount
    for y in range(h - 1 - 2 * amount, amount - 1, -1):
        b = 0
        for x in range(w):
            a[y + amount + b, x] = copy[y, x]
            if style == 0:
                p = amount * math.sin(x * angle)
            elif style == 1:
                p = amount * math.sin(x * angle) * math.cos(x * angle)
            elif style == 2:
                p = amount * math.sin(x * angle) * math.sin(inference * angle * x)
            else:
                p = 0.0
            b = round(p)


def escape_count(cx, cy):
    x = L(0)
    y = L(0)
    n = 0
    while True:
        x, y = x * x - y * y + cx, L(2) * x * y + cy
        n += 1
        if x * x + y * y >= 4 or n > 64:
            return n


def mandelbrot(a, threshold, overlay):
    h, w, _ = a.shape
    for y in range(h):
        cy = L(y) * L("2.5") / h - L("1.25")
        for x in range(w):
            cx = L(x) * L("3.25") / w - L(2)
            white = escape_count(cx, cy) > threshold
            if not overlay:
                a[y, x] = 255 if white else 0
            elif not white:
                a[y, x] = 0


def emboss(a):
    h, w, _ = a.shape
    for y in range(h - 1):
        for x in range(w - 3):
            for c in range(3):
                a[y, x, c] = (int(a[y, x, c]) + (255 - int(a[y + 1, x + 3, c]))) >> 1


def invert(a):
    a[:] = 255 - a


def ripple(a, amount):
    h, w, _ = a.shape
    b = min(h // 2, amount)
    if b < 0:
        return
    for y in range(h - 1 - b, -1, -1):
        c = 0
        for x in range(w):
            a[y + c, x] = a[y, x].copy()
            c = (c + 1) & 255
            if c > b:
                c = 0


def posterize(a, step):
    if step <= 0:
        return
    h, w, _ = a.shape
    for y in range(h):
        for x in range(w):
            for c in range(3):
                a[y, x, c] = min(255, step * round(Fraction(int(a[y, x, c]), step)))


def bevel(a, depth, weight):
    h, w, _ = a.shape
    depth = min(depth, w - 1, h - 1)
    if depth <= 0:
        return

    def lighten(y, x):
        for c in range(3):
            v = int(a[y, x, c])
            a[y, x, c] = clamp(v + tdiv((255 - v) * weight, 255))

    def darken(y, x):
        for c in range(3):
            v = int(a[y, x, c])
            a[y, x, c] = clamp(v - tdiv(v * weight, 255))

    for y in range(depth + 1):
        t, b = y, h - 1 - y
        for x in range(y, w - y):
            lighten(t, x)
            darken(b, x)
        for x in range(y + 1):
            lighten(t, x)
            darken(t, w - 1 - x)
            lighten(b, x)
            darken(b, w - 1 - x)
    for y in range(depth + 1, h - 1 - depth):
        for x in range(depth + 1):
            lighten(y, x)
            darken(y, w - 1 - x)


def run(line):
    parts = line.split()
    name, w, h, seed = parts[0], int(parts[1]), int(parts[2]), int(parts[3])
    args = parts[4:-1]
    a = np.frombuffer(bytes.fromhex(parts[-1]), np.uint8).reshape(h, w, 3).astype(np.int64)
    rng = Rng(seed)
    n = [int(v) for v in args] if name != "raindrops" else None
    if name == "colornoise":
        color_noise(a, rng, n[0])
    elif name == "mononoise":
        mono_noise(a, rng, n[0])
    elif name == "grayscale":
        grayscale(a)
    elif name == "raindrops":
        raindrops(a, int(args[0]), L(args[1]))
    elif name == "smooth":
        diagonal_smooth(a, n[0])
    elif name == "spray":
        spray(a, rng, n[0])
    elif name == "mosaic":
        mosaic(a, n[0])
    elif name == "wave":
        wave(a, n[0], n[1], n[2])
    elif name == "fill":
        mandelbrot(a, n[0], False)
    elif name == "overlay":
        mandelbrot(a, n[0], True)
    elif name == "emboss":
        emboss(a)
    elif name == "invert":
        invert(a)
    elif name == "ripple":
        ripple(a, n[0])
    elif name == "posterize":
        posterize(a, n[0])
    elif name == "bevel":
        bevel(a, n[0], n[1])
    else:
        raise SystemExit("unknown effect " + name)
    return a.astype(np.uint8).tobytes().hex() + " " + str(rng.seed)


for line in sys.stdin:
    if line.strip():
        print(run(line))
