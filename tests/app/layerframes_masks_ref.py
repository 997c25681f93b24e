#!/usr/bin/env python3
"""The alpha a mask gives the Masks dialog's fill, computed with numpy.

Arguments: the mask as raw 8-bit RGB rows (mask.rgb), its width and
height, the fill's width and height, and the output file. The mask is
inverted, stretched to the fill's size by nearest neighbour in 16.16 steps
(the source column of x is (x * ((w << 16) // W)) >> 16, rows alike), and
each pixel's intensity (R * 61 + G * 174 + B * 21) >> 8 is written as one
byte per pixel, row by row.
"""
import sys

import numpy as np


def main():
    src, w, h, W, H, out = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    rgb = np.fromfile(src, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
    inv = 255 - rgb
    cols = (np.arange(W, dtype=np.int64) * ((w << 16) // W)) >> 16
    rows = (np.arange(H, dtype=np.int64) * ((h << 16) // H)) >> 16
    big = inv[rows][:, cols]
    alpha = (big[:, :, 0] * 61 + big[:, :, 1] * 174 + big[:, :, 2] * 21) >> 8
    alpha.astype(np.uint8).tofile(out)


if __name__ == "__main__":
    main()
