"""References for the border fills, computed with numpy.

  borders_numpy_ref.py gradient CASES OUT
      CASES holds one line per gradient: r1 g1 b1 r2 g2 b2 H (the top and
      bottom colours, each channel 0..255, and the number of rows). OUT gets,
      case after case, H rows of three bytes: red, green, blue. Row y is the
      top colour minus y / H of the difference, rounded half to even.

  borders_numpy_ref.py tile TILE TW TH W H OUT
      TILE holds the TW x TH tile, four bytes a pixel (blue, green, red,
      alpha), rows from the top. OUT gets the W x H picture the tile covers
      from the top-left corner, in the same layout: whole tiles, the last row
      and column cut at the picture's edges.
"""
import sys

import numpy as np


def gradient(cases_path, out_path):
    rows = []
    with open(cases_path) as f:
        for line in f:
            if not line.strip():
                continue
            r1, g1, b1, r2, g2, b2, h = (int(v) for v in line.split())
            top = np.array([r1, g1, b1], np.int64)
            diff = top - np.array([r2, g2, b2], np.int64)
            f_y = np.arange(h, dtype=np.float64)[:, None] / h
            # np.rint rounds half to even, on the same double product.
            rows.append((top - np.rint(f_y * diff).astype(np.int64)).astype(np.uint8))
    with open(out_path, "wb") as f:
        for r in rows:
            f.write(np.ascontiguousarray(r).tobytes())


def tile(tile_path, tw, th, w, h, out_path):
    t = np.fromfile(tile_path, np.uint8).reshape(th, tw, 4)
    whole = np.tile(t, (h // th + 1, w // tw + 1, 1))
    with open(out_path, "wb") as f:
        f.write(np.ascontiguousarray(whole[:h, :w]).tobytes())


def main(argv):
    if argv[1] == "gradient":
        gradient(argv[2], argv[3])
    elif argv[1] == "tile":
        tile(argv[2], *(int(v) for v in argv[3:7]), argv[7])
    else:
        sys.exit("unknown reference " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
