#!/usr/bin/env python3
"""Writes the generated seeds: small valid inputs for the targets that no
file of tests/corpora fits (AVI files, HTTP answers, zlib streams, IPTC and
XMP blocks, the bitmap's data form, TIFF LZW strips, imaging annotations,
"IEV" object blocks, memo clipboard blocks, project documents), and the
ones that reach what the corpora do not: a metafile for each record the
player handles and PNG files with each kind of text chunk. Run again after
changing it; the files it writes are kept in the repository beside it, with
the inputs fuzzing found faults with (named found_*), which it leaves alone."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(here, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def lst(kind, data):
    return chunk(b"LIST", kind + data)


def avi(w, h, bits, frames, with_index=True, codec=b"\0\0\0\0"):
    stride = (w * bits // 8 + 3) & ~3
    size = stride * h
    avih = struct.pack("<IIIIIIIIII4I", 40000, 0, 0, 0x10 if with_index else 0, len(frames), 0, 1, size, w, h, 0, 0, 0, 0)
    strh = b"vids" + codec + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, 1, 25, 0, len(frames), size, 0xFFFFFFFF, 0, 0, 0, w, h)
    strf = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, size, 0, 0, 0, 0)
    if bits == 8:
        strf += b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(256))
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_body = b""
    index = b""
    offset = 4
    for fr in frames:
        c = chunk(b"00db", fr)
        index += b"00db" + struct.pack("<III", 0x10, offset, len(fr))
        movi_body += c
        offset += len(c)
    body = b"AVI " + hdrl + lst(b"movi", movi_body)
    if with_index:
        body += chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def frame(w, h, bits, seed):
    stride = (w * bits // 8 + 3) & ~3
    return bytes((seed + i * 7) & 0xFF for i in range(stride * h))


put("avi", "rgb24.avi", avi(4, 3, 24, [frame(4, 3, 24, s) for s in (1, 2, 3)]))
put("avi", "gray8_noindex.avi", avi(5, 2, 8, [frame(5, 2, 8, s) for s in (9, 10)], with_index=False))
put("avi", "rgb32.avi", avi(2, 2, 32, [frame(2, 2, 32, 4)]))

def pieces(answer, size):
    """The answer as the target reads it: each piece after a byte that gives
    its length as byte * 7 + 1."""
    out = b""
    step = size * 7 + 1
    for i in range(0, len(answer), step):
        out += bytes([size]) + answer[i:i + step]
    return out


answers = {
    "length": b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5\r\n\r\nhello",
    "chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n",
    "close": b"HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nuntil the end",
    "redirect": b"HTTP/1.1 302 Found\r\nLocation: http://example.invalid/a.jpg\r\nContent-Length: 0\r\n\r\n",
    "notfound": b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
}
for name, answer in answers.items():
    put("http", name + ".bin", pieces(answer, 255))
    put("http", name + "_pieces.bin", pieces(answer, 1))

text = b"The quick brown fox jumps over the lazy dog. " * 20
put("inflate", "text9.z", zlib.compress(text, 9))
put("inflate", "text1.z", zlib.compress(text, 1))
put("inflate", "stored.z", zlib.compress(bytes(range(256)), 0))
put("inflate", "empty.z", zlib.compress(b""))
put("inflate", "ramp.z", zlib.compress(bytes((i * i) & 0xFF for i in range(4000)), 6))

def iptc(items):
    return b"".join(b"\x1c" + bytes([rec, ds]) + struct.pack(">H", len(v)) + v for rec, ds, v in items)

put("iptc_block", "caption.bin", iptc([(1, 90, b"\x1b%G"), (2, 0, b"\0\4"), (2, 5, b"Title"), (2, 120, b"A caption"), (2, 25, b"one"), (2, 25, b"two")]))
put("iptc_block", "photoshop.bin", b"8BIM\x04\x04\0\0" + struct.pack(">I", 16) + iptc([(2, 0, b"\0\4"), (2, 105, b"Headline")]))

xmp = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
       b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>seed</dc:title>'
       b'</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end="w"?>')
put("xmp_block", "packet.bin", b"http://ns.adobe.com/xap/1.0/\0" + xmp)

put("gfx32_data", "3x2.bin", struct.pack("<ii", 3, 2) + b"".join(struct.pack("<I", 0xFF000000 | i * 0x010203) for i in range(6)))
put("gfx32_data", "1x1.bin", struct.pack("<ii", 1, 1) + struct.pack("<I", 0x80FF8040))

# Packed DIBs: BMP files without their 14-byte file header.
corpora = os.path.join(here, "..", "..", "tests", "corpora", "bmpsuite", "g")
for name in ("rgb24.bmp", "pal8.bmp", "pal4.bmp", "pal1.bmp", "rgb16.bmp", "rgb32bf.bmp"):
    path = os.path.join(corpora, name)
    if os.path.exists(path):
        with open(path, "rb") as f:
            put("dib_reader", name.replace(".bmp", ".dib"), f.read()[14:])


def lzw_tiff(data):
    """A TIFF LZW strip: codes MSB first, starting at 9 bits, Clear first and
    End last, the code width growing where a TIFF reader expects it."""
    table = {bytes([i]): i for i in range(256)}
    nxt, width = 258, 9
    bits, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits = (bits << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 0xFF)

    emit(256)
    w = b""
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        table[wc] = nxt
        nxt += 1
        w = bytes([c])
        if width < 12 and nxt == 1 << width:
            width += 1
        if nxt == 4094:
            emit(256)
            table = {bytes([i]): i for i in range(256)}
            nxt, width = 258, 9
    if w:
        emit(table[w])
        nxt += 1
        if width < 12 and nxt == 1 << width:
            width += 1
    emit(257)
    if nbits:
        out.append((bits << (8 - nbits)) & 0xFF)
    return bytes(out)


# The target's input: two bytes giving the row size less one (12 bits), then
# the strip.
def lzw_seed(row, data):
    return struct.pack("<H", row - 1) + lzw_tiff(data)


put("tiff_lzw_decoder", "gradient.bin", lzw_seed(16, bytes(range(16)) * 8))
put("tiff_lzw_decoder", "repeats.bin", lzw_seed(30, b"ab" * 150))
put("tiff_lzw_decoder", "noise.bin", lzw_seed(64, bytes((i * 97 + (i >> 3) * 13) & 0xFF for i in range(1500))))
put("tiff_lzw_decoder", "one_row.bin", lzw_seed(5, b"\0\0\0\0\0"))

# Imaging annotations: a head, then attribute records (type 5) and named
# blocks (type 2 default, type 6 of the mark).
def annot_block(kind, name, data):
    return struct.pack("<II", kind, 12) + name.ljust(8, b"\0") + struct.pack("<I", len(data)) + data


def annot_mark(mark_type, bounds, named):
    attrs = bytearray(164)
    struct.pack_into("<I4i", attrs, 0, mark_type, *bounds)
    attrs[20:23] = b"\x00\x00\xff"  # colour: blue, green, red
    struct.pack_into("<i", attrs, 48, -16)  # font height
    return (struct.pack("<II", 5, 164) + bytes(attrs) + b"".join(annot_block(6, n, d) for n, d in named) +
            annot_block(6, b"OiGroup", b"0\0"))


annot_head = struct.pack("<II", 0, 1) + annot_block(2, b"OiGroup", b"0\0") + annot_block(2, b"OiIndex", b"1\0")
line = struct.pack("<II", 3, 3) + b"".join(struct.pack("<ii", x, y) for x, y in ((1, 2), (40, 5), (20, 30)))
text = struct.pack("<IIII", 0, 1000, 750, 5) + b"Hello\0"
dib = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0) + b"\0\0\xff\x00\xff\0" + b"\0\0" + \
    b"\xff\0\0\xff\xff\xff" + b"\0\0"
put("imaging_annot", "line.bin", annot_head + annot_mark(4, (0, 0, 50, 40), [(b"OiAnoDat", line)]))
put("imaging_annot", "text.bin", annot_head + annot_mark(7, (5, 5, 90, 30), [(b"OiAnText", text)]))
put("imaging_annot", "image.bin", annot_head + annot_mark(1, (0, 0, 2, 2), [(b"OiDIB", dib)]))
put("imaging_annot", "all.bin", annot_head + annot_mark(4, (0, 0, 50, 40), [(b"OiAnoDat", line)]) +
    annot_mark(7, (5, 5, 90, 30), [(b"OiAnText", text)]) + annot_mark(6, (1, 1, 9, 9), []))

# "IEV" object blocks: head, no shared pictures, then the deflated records.
def iev_common(handle, kind, box, name=b""):
    return (struct.pack("<5i", handle, *box) + bytes([kind, 0, 0]) + struct.pack("<dii", 3.0, 2, 2) +
            struct.pack("<i", len(name)) + name + struct.pack("<iiBiiBBiB", 0, 0x0000FF, 0, 1, 0xFFFFFF, 1, 0, 255, 0) +
            struct.pack("<i", 0))


def iev_block(records):
    body = zlib.compress(struct.pack("<i", len(records)) + b"".join(records))
    head = b"IEVM" + struct.pack("<i", 0) + struct.pack("<d", 1.0) + struct.pack("<i", 0)
    block = head + body
    return block[:4] + struct.pack("<i", len(block)) + block[8:]


iev_line = iev_common(0, 1, (10, 10, 80, 60), b"line") + bytes([0, 1]) + struct.pack("<ii", 5, 10) + b"\0"
iev_box = iev_common(1, 2, (0, 0, 30, 20)) + b"\0"
iev_ellipse = iev_common(2, 3, (5, 5, 25, 45)) + b"\0"
iev_arc = iev_common(3, 4, (0, 0, 40, 40)) + struct.pack("<dd", 0.5, 2.0) + b"\0"
iev_poly = (iev_common(4, 8, (0, 0, 100, 100)) + b"\0" + struct.pack("<i", 3) +
            b"".join(struct.pack("<ii", x, y) for x, y in ((0, 0), (500, 900), (1000, 0))) +
            struct.pack("<4iB", 0, 0, 1000, 1000, 1))
put("iev_stream", "empty.iev", iev_block([]))
put("iev_stream", "line.iev", iev_block([iev_line]))
put("iev_stream", "shapes.iev", iev_block([iev_line, iev_box, iev_ellipse, iev_arc]))
put("iev_stream", "polyline.iev", iev_block([iev_poly]))

# Memo clipboard blocks: the characters, a zero byte, one 280-byte format
# record per character.
def memo_record(font, height, style, colour):
    name = bytes([len(font)]) + font
    return (struct.pack("<i", 1) + name.ljust(256, b"\0") + struct.pack("<iB3xiiBB2x", height, style, colour,
                                                                          0xFFFFFF, 1, 0))


put("textmemo_paste", "two_formats.bin", b"Hi!\0" + memo_record(b"Arial", -12, 0, 0) * 2 +
    memo_record(b"Courier New", -20, 3, 0x0000FF))
put("textmemo_paste", "lines.bin", b"a\rb\0" + memo_record(b"Arial", -12, 1, 0x00FF00) * 3)
put("textmemo_paste", "empty.bin", b"\0")

# Project documents: 32-bit BMP pictures (layers, then the background), a
# table of 108-byte layer records, the list of part sizes and its length.
def bmp32(w, h, seed):
    pixels = b"".join(struct.pack("<I", 0xFF000000 | ((seed * 40 + i * 0x0A1B2C) & 0xFFFFFF)) for i in range(w * h))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 54) + info + pixels


def layer_record(kind, alpha, rect, scaled=1, cropped=0, interpolate=0):
    r = bytearray(108)
    r[0] = len(kind)
    r[1:1 + len(kind)] = kind
    struct.pack_into("<I4f", r, 72, alpha, *rect)
    r[92], r[93], r[104] = scaled, cropped, interpolate
    return bytes(r)


def project(layers, background, records):
    parts = layers + [background] + ([b"".join(records)] if records else [])
    listing = "\r\n".join(str(len(p)) for p in parts).encode() + b"\r\n"
    return b"".join(parts) + listing + struct.pack("<I", len(listing) + 4)


put("app_project", "background.qvt", project([], bmp32(3, 2, 1), []))
put("app_project", "two_layers.qvt", project([bmp32(2, 2, 2), bmp32(1, 3, 3)], bmp32(4, 3, 4),
                                             [layer_record(b"bitmap", 200, (0, 0, 2, 2)),
                                              layer_record(b"magn", 0, (1, 1, 2, 2)),
                                              layer_record(b"bitmap", 255, (1.5, 0, 2.5, 3), 0, 1, 1)]))


# Metafiles: one seed for each record the player handles, in the setting
# that reaches its less common paths (fonts turned by an escapement or an
# orientation, world transforms that rotate, shear and mirror, styled and
# geometric pens, every figure, bitmaps, regions, paths, text with advances),
# at sizes in reach of a 64 x 64 target and at huge ones.
def emf_rec(kind, body=b""):
    return struct.pack("<II", kind, 8 + len(body)) + body


def emf(records, size=(64, 64)):
    body = b"".join(records) + emf_rec(14, struct.pack("<III", 0, 16, 20))
    w, h = size
    header = struct.pack("<II4i4i", 1, 88, 0, 0, w - 1, h - 1, 0, 0, w * 2540 // 96, h * 2540 // 96)
    header += b" EMF" + struct.pack("<IIIHHIII", 0x10000, 88 + len(body), len(records) + 2, 16, 0, 0, 0, 0)
    header += struct.pack("<4i", 1024, 768, 320, 240)
    return header + body


def i32s(*v):
    return struct.pack("<%di" % len(v), *v)


def rect(l, t, r, b):
    return i32s(l, t, r, b)


def xform(m11, m12, m21, m22, dx, dy):
    return struct.pack("<6f", m11, m12, m21, m22, dx, dy)


def dib(w, h, bits=24, seed=0):
    """A bottom-up DIB: BITMAPINFOHEADER, palette, rows."""
    colours = 1 << bits if bits <= 8 else 0
    stride = (w * bits + 31) // 32 * 4
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, stride * h, 0, 0, colours, 0)
    info += b"".join(struct.pack("<BBBB", (i * 85) & 255, (i * 40) & 255, (i * 15) & 255, 0) for i in range(colours))
    rows = bytes((seed + i * 29) & 0xFF for i in range(stride * h))
    return info, rows


def region(rects):
    l = min(r[0] for r in rects)
    t = min(r[1] for r in rects)
    r_ = max(r[2] for r in rects)
    b = max(r[3] for r in rects)
    return struct.pack("<IIII", 32, 1, len(rects), 16 * len(rects)) + rect(l, t, r_, b) + b"".join(rect(*r) for r in rects)


def logfont(height, escapement=0, orientation=0, weight=400, italic=0, underline=0, strike=0, face="Liberation Sans"):
    name = face.encode("utf-16-le")[:62].ljust(64, b"\0")
    return i32s(height, 0, escapement, orientation, weight) + bytes([italic, underline, strike, 0, 0, 0, 0, 0]) + name


def ext_text(x, y, text, options=0, clip=(0, 0, 0, 0), dx=None, mode=1, wide=True):
    """EMR_EXTTEXTOUTW (or A): the string and the advances after the fixed part."""
    s = text.encode("utf-16-le" if wide else "latin-1")
    s += b"\0" * (-len(s) % 4)
    off_string = 76
    off_dx = off_string + len(s) if dx is not None else 0
    body = rect(0, 0, -1, -1) + struct.pack("<Iff", mode, 1.0, 1.0)
    body += i32s(x, y) + struct.pack("<III", len(text), off_string, options) + rect(*clip) + struct.pack("<I", off_dx)
    body += s
    if dx is not None:
        body += i32s(*dx)
    return emf_rec(84 if wide else 83, body)


def pen(handle, style, width, colour=0x0000C8):
    return emf_rec(38, struct.pack("<II", handle, style) + i32s(width, 0) + struct.pack("<I", colour))


def ext_pen(handle, style, width, brush_style=0, colour=0x00C800, hatch=0, entries=()):
    body = struct.pack("<IIIII", handle, 0, 0, 0, 0)
    body += struct.pack("<IIIIII", style, width, brush_style, colour, hatch, len(entries)) + struct.pack("<%dI" % len(entries), *entries)
    return emf_rec(95, body)


def brush(handle, style=0, colour=0x808080, hatch=0):
    return emf_rec(39, struct.pack("<IIII", handle, style, colour, hatch))


def select(handle):
    return emf_rec(37, struct.pack("<I", handle))


def font(handle, *a, **k):
    return emf_rec(82, struct.pack("<I", handle) + logfont(*a, **k))


def world(m):
    return emf_rec(35, m)


def u32rec(kind, *v):
    return emf_rec(kind, struct.pack("<%dI" % len(v), *v))


def stretch_dibits(x, y, cx, cy, w=8, h=8, bits=24, rop=0x00CC0020):
    info, rows = dib(w, h, bits)
    fixed = 80
    body = rect(x, y, x + cx, y + cy) + i32s(x, y, 0, 0, w, h) + struct.pack("<IIIIII", fixed, len(info), fixed + len(info), len(rows), 0, rop) + i32s(cx, cy)
    return emf_rec(81, body + info + rows)


def set_dibits(x, y, w=8, h=8, bits=8):
    info, rows = dib(w, h, bits)
    fixed = 76
    body = rect(x, y, x + w, y + h) + i32s(x, y, 0, 0, w, h) + struct.pack("<IIIIIII", fixed, len(info), fixed + len(info), len(rows), 0, 0, h)
    return emf_rec(80, body + info + rows)


def bitblt(kind, x, y, cx, cy, rop=0x00CC0020, w=8, h=8, extra=b"", source=True, fixed=100):
    """EMR_BITBLT (76), EMR_STRETCHBLT (77), EMR_ALPHABLEND (114), EMR_TRANSPARENTBLT (116)."""
    info, rows = dib(w, h, 32 if kind == 114 else 24) if source else (b"", b"")
    off_bmi = fixed if source else 0
    off_bits = fixed + len(info) if source else 0
    body = rect(x, y, x + cx, y + cy) + i32s(x, y, cx, cy) + struct.pack("<I", rop) + i32s(0, 0)
    body += xform(1, 0, 0, 1, 0, 0) + struct.pack("<IIIIII", 0xFFFFFF, 0, off_bmi, len(info), off_bits, len(rows)) + extra
    return emf_rec(kind, body + info + rows)


def maskblt(x, y, cx, cy):
    info, rows = dib(8, 8)
    minfo, mrows = dib(8, 8, 1)
    fixed = 128
    body = rect(x, y, x + cx, y + cy) + i32s(x, y, cx, cy) + struct.pack("<I", 0xCCAA0020) + i32s(0, 0)
    body += xform(1, 0, 0, 1, 0, 0) + struct.pack("<IIIIII", 0xFFFFFF, 0, fixed, len(info), fixed + len(info), len(rows))
    mo = fixed + len(info) + len(rows)
    body += i32s(0, 0) + struct.pack("<IIIII", 0, mo, len(minfo), mo + len(minfo), len(mrows))
    return emf_rec(78, body + info + rows + minfo + mrows)


def plgblt(points):
    info, rows = dib(8, 8)
    fixed = 140
    body = rect(0, 0, 63, 63) + i32s(*points) + i32s(0, 0, 8, 8) + xform(1, 0, 0, 1, 0, 0)
    body += struct.pack("<IIIIII", 0xFFFFFF, 0, fixed, len(info), fixed + len(info), len(rows)) + i32s(0, 0) + struct.pack("<IIIII", 0, 0, 0, 0, 0)
    return emf_rec(79, body + info + rows)


def poly(kind, points, sixteen=False):
    fmt = "<%dh" if sixteen else "<%di"
    flat = [c for p in points for c in p]
    return emf_rec(kind, rect(0, 0, 63, 63) + struct.pack("<I", len(points)) + struct.pack(fmt % len(flat), *flat))


def polypoly(kind, polys, sixteen=False):
    fmt = "<%dh" if sixteen else "<%di"
    flat = [c for p in polys for pt in p for c in pt]
    body = rect(0, 0, 63, 63) + struct.pack("<II", len(polys), sum(len(p) for p in polys))
    body += struct.pack("<%dI" % len(polys), *[len(p) for p in polys]) + struct.pack(fmt % len(flat), *flat)
    return emf_rec(kind, body)


def polydraw(points, types, sixteen=False):
    fmt = "<%dh" if sixteen else "<%di"
    flat = [c for p in points for c in p]
    body = rect(0, 0, 63, 63) + struct.pack("<I", len(points)) + struct.pack(fmt % len(flat), *flat) + bytes(types)
    body += b"\0" * (-len(body) % 4)
    return emf_rec(92 if sixteen else 56, body)


HUGE = 1 << 26
FIGURES = {
    "ellipse": lambda l, t, r, b: emf_rec(42, rect(l, t, r, b)),
    "rectangle": lambda l, t, r, b: emf_rec(43, rect(l, t, r, b)),
    "roundrect": lambda l, t, r, b: emf_rec(44, rect(l, t, r, b) + i32s((r - l) // 2, (b - t) // 2)),
    "arc": lambda l, t, r, b: emf_rec(45, rect(l, t, r, b) + i32s(r, (t + b) // 2, l, (t + b) // 2 + 40)),
    "chord": lambda l, t, r, b: emf_rec(46, rect(l, t, r, b) + i32s(r, (t + b) // 2, l, (t + b) // 2 + 40)),
    "pie": lambda l, t, r, b: emf_rec(47, rect(l, t, r, b) + i32s(r, (t + b) // 2, l, (t + b) // 2 + 40)),
    "arcto": lambda l, t, r, b: emf_rec(55, rect(l, t, r, b) + i32s(r, (t + b) // 2, l, (t + b) // 2 + 40)),
    "anglearc": lambda l, t, r, b: emf_rec(41, i32s((l + r) // 2, (t + b) // 2) + struct.pack("<Iff", max(1, (r - l) // 2), 30.0, 300.0)),
}
# Inside the target, across it, wholly off it, and touching its last pixel
# from outside.
BOXES = {"small": (4, 6, 58, 50), "huge": (32 - HUGE, 20, 32 + HUGE, 20 + 2 * HUGE),
         "off": (200 - HUGE, 200, 200 + HUGE, 200 + 2 * HUGE), "touching": (63, 63, 63 + 2 * HUGE, 63 + 2 * HUGE)}
PENS = {
    "solid": pen(1, 0, 0),
    "wide": pen(1, 0, 7),
    "dot": pen(1, 2, 0),
    "dashdotdot": pen(1, 4, 1),
    "alternate": ext_pen(1, 8, 1),
    "userstyle": ext_pen(1, 7, 1, entries=(3, 1, 2, 5)),
    "geometric_dash": ext_pen(1, 0x10000 | 1 | 0x200, 6, 2, 0x00C800, 5),
    "geometric_join": ext_pen(1, 0x10000 | 0x1000 | 0x100, 9, 0, 0x008000),
}
setup = brush(2, 0, 0x40A0A0) + select(2)
for fname, fig in FIGURES.items():
    for bname, box in BOXES.items():
        for pname in PENS if bname == "small" else ("solid", "dot", "wide"):
            put("vcl_emf", "%s_%s_%s.emf" % (fname, bname, pname), emf([setup, PENS[pname], select(1), fig(*box)]))
for pname in ("wide", "alternate", "userstyle", "geometric_dash", "geometric_join"):
    put("vcl_emf", "anglearc_huge_%s.emf" % pname, emf([setup, PENS[pname], select(1), FIGURES["anglearc"](*BOXES["huge"])]))

# World transforms: a rotation, a shear, a mirror, a scale, before figures,
# text and bitmaps.
TURNS = {
    "rot45": xform(0.7071, 0.7071, -0.7071, 0.7071, 32, 0),
    "rot90": xform(0, 1, -1, 0, 64, 0),
    "shear": xform(1, 0, 0.8, 1, 0, 0),
    "mirror": xform(-1, 0, 0, 1, 63, 0),
    "huge": xform(1e6, 0, 0, 1e6, -3e7, 0),
}
for tname, m in TURNS.items():
    for what, recs in {
        "figures": [setup, PENS["dot"], select(1), FIGURES["ellipse"](*BOXES["small"]), FIGURES["pie"](8, 8, 40, 40)],
        "bitmap": [stretch_dibits(4, 4, 40, 30)],
        "text": [font(3, 24), select(3), ext_text(10, 20, "Velmora", options=2, clip=(5, 5, 60, 40))],
        "modify": [emf_rec(36, m + struct.pack("<I", 2)), FIGURES["rectangle"](10, 10, 50, 40)],
    }.items():
        put("vcl_emf", "world_%s_%s.emf" % (tname, what), emf([world(m)] + recs))

# Fonts turned by an escapement and an orientation, huge ones, opaque boxes,
# underlines, strike-outs, advances at the ends of the range.
TEXTS = {
    "escapement": ([font(3, 30, 450, 450)], dict(options=2, clip=(0, 0, 64, 64))),
    "escapement_huge": ([font(3, 3000, 450, 450)], dict(options=2, clip=(0, 0, 64, 64))),
    "orientation": ([font(3, 20, 0, 900, italic=1)], {}),
    "underline_strike": ([font(3, 40, 300, 300, underline=1, strike=1)], {}),
    "opaque": ([font(3, 18), u32rec(18, 2), u32rec(25, 0x00FFFF)], dict(options=2, clip=(2, 2, 60, 30))),
    "clipped": ([font(3, 18)], dict(options=4, clip=(2, 2, 30, 30))),
    "dx": ([font(3, 16)], dict(dx=[5, 9, 0x7FFFFFFF, -5, 3, 3, 3, 3])),
    "far": ([font(3, 16)], {}),
    "aligned": ([font(3, 16), u32rec(22, 0x18 | 6)], {}),
    "unknown_face": ([font(3, 16, face="Liberat\u0369on Sans")], {}),
}
for name, (recs, kw) in TEXTS.items():
    x = 2147483000 if name == "far" else 8
    put("vcl_emf", "text_%s.emf" % name, emf(recs + [select(3), ext_text(x, 30, "Velmora\u00e9", **kw)]))
put("vcl_emf", "text_ansi.emf", emf([font(3, 20, 900, 900), select(3), ext_text(30, 60, "ABC", wide=False, dx=[7, 7, 7])]))

# Bitmaps: every blit record, in range and stretched huge.
for name, recs in {
    "stretchdibits": [stretch_dibits(4, 4, 40, 30)],
    "stretchdibits_huge": [stretch_dibits(-HUGE, -HUGE, 2 * HUGE, 2 * HUGE)],
    "stretchdibits_mirror": [stretch_dibits(60, 4, -40, 30, bits=8)],
    "setdibits": [set_dibits(5, 5)],
    "bitblt": [bitblt(76, 5, 5, 8, 8)],
    "bitblt_pattern": [setup, bitblt(76, 0, 0, 64, 64, rop=0x00F00021, source=False)],
    "stretchblt": [bitblt(77, 2, 2, 50, 40, extra=i32s(8, 8), fixed=108)],
    "alphablend": [bitblt(114, 2, 2, 50, 40, rop=0x01FF0000 | 0x80 << 8, extra=i32s(8, 8), fixed=108)],
    "transparentblt": [bitblt(116, 2, 2, 50, 40, rop=0x001D3A73, extra=i32s(8, 8), fixed=108)],
    "maskblt": [maskblt(3, 3, 8, 8)],
    "plgblt": [plgblt((10, 5, 50, 20, 0, 40))],
    "monobrush": [emf_rec(93, struct.pack("<IIIIII", 4, 0, 32, len(dib(8, 8, 1)[0]), 32 + len(dib(8, 8, 1)[0]), len(dib(8, 8, 1)[1])) + dib(8, 8, 1)[0] + dib(8, 8, 1)[1]),
                  select(4), FIGURES["rectangle"](0, 0, 64, 64)],
    "dibpatternbrush": [emf_rec(94, struct.pack("<IIIIII", 4, 0, 32, 40, 72, len(dib(8, 8)[1])) + dib(8, 8)[0] + dib(8, 8)[1]),
                        select(4), FIGURES["ellipse"](0, 0, 64, 64)],
}.items():
    put("vcl_emf", "blit_%s.emf" % name, emf(recs))

# Regions, clipping and paths.
rgn = region([(2, 2, 30, 20), (10, 20, 60, 50)])
huge_rgn = region([(-HUGE, -HUGE, HUGE, HUGE)])
for name, recs in {
    "fillrgn": [setup, emf_rec(71, rect(0, 0, 63, 63) + struct.pack("<II", len(rgn), 2) + rgn)],
    "framergn": [setup, emf_rec(72, rect(0, 0, 63, 63) + struct.pack("<II", len(rgn), 2) + i32s(3, 2) + rgn)],
    "invertrgn": [emf_rec(73, rect(0, 0, 63, 63) + struct.pack("<I", len(huge_rgn)) + huge_rgn)],
    "paintrgn": [setup, emf_rec(74, rect(0, 0, 63, 63) + struct.pack("<I", len(rgn)) + rgn)],
    "selectcliprgn": [emf_rec(75, struct.pack("<II", len(rgn), 1) + rgn), FIGURES["ellipse"](*BOXES["huge"]),
                      u32rec(26, 5, 5), emf_rec(29, rect(10, 10, 20, 20)), emf_rec(30, rect(0, 0, 40, 40)),
                      FIGURES["rectangle"](0, 0, 64, 64)],
    "path": [emf_rec(59), emf_rec(27, i32s(5, 5)), emf_rec(54, i32s(60, 10)), poly(5, [(50, 60), (20, 70), (5, 40)]),
             emf_rec(61), FIGURES["ellipse"](10, 10, 50, 50), emf_rec(60), setup, PENS["wide"], select(1),
             emf_rec(63, rect(0, 0, 63, 63))],
    "path_clip": [emf_rec(59), FIGURES["pie"](0, 0, 64, 64), emf_rec(60), u32rec(67, 1), setup, FIGURES["rectangle"](0, 0, 64, 64)],
    "path_flatten": [emf_rec(59), poly(2, [(0, 0), (90, 10), (-30, 50), (60, 60)]), emf_rec(60), emf_rec(65),
                     emf_rec(64, rect(0, 0, 63, 63)), emf_rec(59), emf_rec(68)],
    "path_huge": [emf_rec(59), FIGURES["ellipse"](*BOXES["huge"]), emf_rec(60), setup, emf_rec(62, rect(0, 0, 63, 63))],
    "floodfill": [FIGURES["ellipse"](5, 5, 55, 55), emf_rec(53, i32s(30, 30) + struct.pack("<II", 0, 0))],
    "gradient_rect": [emf_rec(118, rect(0, 0, 63, 63) + struct.pack("<III", 2, 1, 0) +
                              i32s(0, 0) + struct.pack("<4H", 0xFF00, 0, 0, 0) + i32s(64, 64) + struct.pack("<4H", 0, 0, 0xFF00, 0) +
                              struct.pack("<II", 0, 1))],
    "gradient_triangle": [emf_rec(118, rect(0, 0, 63, 63) + struct.pack("<III", 3, 1, 2) +
                                  i32s(-HUGE, 0) + struct.pack("<4H", 0xFF00, 0, 0, 0) + i32s(64, HUGE) + struct.pack("<4H", 0, 0xFF00, 0, 0) +
                                  i32s(HUGE, -HUGE) + struct.pack("<4H", 0, 0, 0xFF00, 0) + struct.pack("<III", 0, 1, 2))],
}.items():
    put("vcl_emf", "region_%s.emf" % name, emf(recs))

# The rest: lines and polygons of both widths, poly-draw, mapping modes,
# palettes, state, pixels.
pts = [(2, 2), (60, 10), (30, 62), (-HUGE, 40), (HUGE, 50)]
pts16 = [(2, 2), (60, 10), (30, 62), (-32000, 40), (32000, 50)]
for name, recs in {
    "polylines": [PENS["dot"], select(1), poly(4, pts), poly(87, pts16[:3], True), poly(6, pts), poly(89, pts16[:3], True),
                  polypoly(7, [pts[:2], pts[2:]]), polypoly(90, [pts16[:2], pts16[:3]], True)],
    "polygons": [setup, u32rec(19, 2), poly(3, pts), poly(86, pts16[:3], True), polypoly(8, [pts[:3], pts[1:]]),
                 polypoly(91, [pts16[:3], pts16[1:]], True)],
    "beziers": [PENS["wide"], select(1), poly(2, pts[:4]), poly(85, pts16[:4], True), poly(5, pts[:3]), poly(88, pts16[:3], True)],
    "polydraw": [polydraw(pts[:4], [6, 4, 2, 3]), polydraw(pts16[:4], [6, 2, 2, 3], True)],
    "mapping": [u32rec(17, 8), emf_rec(9, i32s(100, 100)), emf_rec(11, i32s(64, -64)), emf_rec(10, i32s(-10, -10)),
                emf_rec(12, i32s(3, 3)), emf_rec(31, i32s(2, 1, 3, 2)), emf_rec(32, i32s(1, 2, 1, 3)),
                emf_rec(13, i32s(3, 5)), FIGURES["ellipse"](0, 0, 90, 90)],
    "state": [emf_rec(33), u32rec(20, 7), u32rec(21, 4), u32rec(57, 2), u32rec(58, 4), u32rec(115, 1),
              FIGURES["arc"](0, 0, 60, 60), emf_rec(34, i32s(-1)), emf_rec(15, i32s(5, 5) + struct.pack("<I", 0xFF)),
              u32rec(24, 0x0000FF), u32rec(40, 1), emf_rec(70, struct.pack("<I", 8) + b"comment!")],
    "palette": [emf_rec(49, struct.pack("<IHH", 5, 0x300, 2) + struct.pack("<II", 0xFF, 0xFF00)), u32rec(48, 5),
                emf_rec(50, struct.pack("<III", 5, 0, 1) + struct.pack("<I", 0xFF0000)), u32rec(51, 5, 4), emf_rec(52),
                brush(2, 0, 0x01000001), select(2), FIGURES["rectangle"](0, 0, 40, 40)],
}.items():
    put("vcl_emf", "misc_%s.emf" % name, emf(recs))


def wmf_rec(function, *words, raw=b""):
    body = struct.pack("<%dH" % len(words), *[w & 0xFFFF for w in words]) + raw
    body += b"\0" * (len(body) % 2)
    return struct.pack("<IH", 3 + len(body) // 2, function) + body


def wmf(records, box=(0, 0, 64, 64), inch=96, objects=8):
    body = b"".join(records) + wmf_rec(0)
    head = struct.pack("<IH4hHI", 0x9AC6CDD7, 0, *box, inch, 0)
    check = 0
    for i in range(0, 20, 2):
        check ^= struct.unpack_from("<H", head, i)[0]
    head += struct.pack("<H", check)
    words = (18 + len(body)) // 2
    return head + struct.pack("<HHHIHIH", 1, 9, 0x300, words, objects, 64, 0) + body


def wmf_font(height, escapement=0, orientation=0, underline=0, strike=0):
    return wmf_rec(0x02FB, height, 0, escapement, orientation, 400,
                   raw=bytes([0, underline, strike, 0, 0, 0, 0, 0]) + b"Liberation Sans\0")


def wmf_dib(w=8, h=8, bits=24):
    info, rows = dib(w, h, bits)
    return info + rows


def wmf_region(rects):
    """META_CREATEREGION: one scan a rectangle."""
    scans = b"".join(struct.pack("<Hhh", 2, t, b) + struct.pack("<hh", l, r) + struct.pack("<H", 2) for l, t, r, b in rects)
    l = min(r[0] for r in rects)
    t = min(r[1] for r in rects)
    r_ = max(r[2] for r in rects)
    b = max(r[3] for r in rects)
    head = struct.pack("<hhhhhhhhhh", 0, 6, 0, 22 + len(scans), len(rects), len(rects), l, t, r_, b)
    return wmf_rec(0x06FF, raw=head + scans)


W_BRUSH = wmf_rec(0x02FC, 0, 0x40A0, 0x0080, 0)
W_PENS = {
    "solid": wmf_rec(0x02FA, 0, 0, 0, 0x00C8, 0),
    "wide": wmf_rec(0x02FA, 0, 7, 0, 0x00C8, 0),
    "dot": wmf_rec(0x02FA, 2, 0, 0, 0x00C8, 0),
    "dashdotdot": wmf_rec(0x02FA, 4, 1, 0, 0x00C8, 0),
}
# Object indices: each create takes the lowest free slot, so brush 0, pen 1.
w_setup = [W_BRUSH, wmf_rec(0x012D, 0)]
W_FIGURES = {
    "ellipse": lambda l, t, r, b: wmf_rec(0x0418, b, r, t, l),
    "rectangle": lambda l, t, r, b: wmf_rec(0x041B, b, r, t, l),
    "roundrect": lambda l, t, r, b: wmf_rec(0x061C, (b - t) // 2, (r - l) // 2, b, r, t, l),
    "arc": lambda l, t, r, b: wmf_rec(0x0817, (t + b) // 2 + 4, l, (t + b) // 2, r, b, r, t, l),
    "chord": lambda l, t, r, b: wmf_rec(0x0830, (t + b) // 2 + 4, l, (t + b) // 2, r, b, r, t, l),
    "pie": lambda l, t, r, b: wmf_rec(0x081A, (t + b) // 2 + 4, l, (t + b) // 2, r, b, r, t, l),
}
W_BOXES = {"small": (4, 6, 58, 50), "huge": (-32000, -32000, 32000, 32000), "off": (200, 200, 32000, 32000),
           "touching": (63, 63, 32000, 32000)}
for fname, fig in W_FIGURES.items():
    for bname, box in W_BOXES.items():
        for pname, p in W_PENS.items():
            put("vcl_wmf", "%s_%s_%s.wmf" % (fname, bname, pname), wmf(w_setup + [p, wmf_rec(0x012D, 1), fig(*box)]))

# A huge picture box scales small figures up: the bound follows the target.
put("vcl_wmf", "scaled_ellipse_dot.wmf", wmf(w_setup + [W_PENS["dot"], wmf_rec(0x012D, 1), W_FIGURES["ellipse"](0, 0, 32000, 32000)],
                                             box=(0, 0, 2, 2), inch=1))
# Text: TEXTOUT is its count, the string (padded to a word), y and x.
def wmf_textout(x, y, text):
    return wmf_rec(0x0521, len(text), raw=text + b"\0" * (len(text) % 2) + struct.pack("<hh", y, x))


for name, recs in {
    "escapement": [wmf_font(30000, 450, 450), wmf_rec(0x012D, 0), wmf_textout(8, 30, b"Velmora Velmora!")],
    "escapement_opaque": [wmf_font(30, 450, 450), wmf_rec(0x012D, 0), wmf_rec(0x0102, 2), wmf_textout(8, 30, b"Velmora")],
    "underline": [wmf_font(-40, 300, 300, underline=1, strike=1), wmf_rec(0x012D, 0), wmf_textout(8, 30, b"Velmora")],
    "exttext_dx": [wmf_font(20), wmf_rec(0x012D, 0),
                   wmf_rec(0x0A32, 20, 5, 4, 6, 2, 2, 60, 40, raw=b"Velm" + struct.pack("<4h", 7, 32767, -5, 9))],
    "charextra": [wmf_font(20, 900), wmf_rec(0x012D, 0), wmf_rec(0x0108, 30000), wmf_rec(0x020A, 2, 32000),
                  wmf_textout(-32000, 30, b"Velmora")],
}.items():
    put("vcl_wmf", "text_%s.wmf" % name, wmf(recs))

for name, recs in {
    "stretchdib": [wmf_rec(0x0F43, 0x0020, 0x00CC, 0, 8, 8, 0, 0, 30, 40, 4, 4, raw=wmf_dib())],
    "stretchdib_huge": [wmf_rec(0x0F43, 0x0020, 0x00CC, 0, 8, 8, 0, 0, 32000, 32000, -16000, -16000, raw=wmf_dib(bits=8))],
    "dibstretchblt": [wmf_rec(0x0B41, 0x0020, 0x00CC, 8, 8, 0, 0, 20, 50, 2, 2, raw=wmf_dib())],
    "dibbitblt": [wmf_rec(0x0940, 0x0020, 0x00CC, 0, 0, 8, 8, 3, 3, raw=wmf_dib(bits=1))],
    "setdibtodev": [wmf_rec(0x0D33, 0, 8, 0, 0, 0, 8, 8, 5, 5, raw=wmf_dib(bits=4))],
    "patblt": w_setup + [wmf_rec(0x061D, 0x0021, 0x00F0, 30, 40, 5, 5)],
    "dibpatternbrush": [wmf_rec(0x0142, 5, 0, raw=wmf_dib()), wmf_rec(0x012D, 0), W_FIGURES["ellipse"](0, 0, 64, 64)],
    "regions": w_setup + [wmf_region([(2, 2, 30, 20), (10, 25, 60, 50)]), wmf_rec(0x0228, 0, 1), wmf_rec(0x0429, 0, 1, 3, 2),
                          wmf_rec(0x012A, 1), wmf_rec(0x012B, 1), wmf_rec(0x012C, 1), W_FIGURES["ellipse"](*W_BOXES["huge"])],
    "clip": w_setup + [wmf_rec(0x0415, 20, 20, 10, 10), wmf_rec(0x0416, 50, 50, 0, 0), wmf_rec(0x0220, 3, 3),
                       W_FIGURES["rectangle"](0, 0, 64, 64)],
    "mapping": [wmf_rec(0x0103, 8), wmf_rec(0x020C, 100, 100), wmf_rec(0x020B, -5, -5), wmf_rec(0x020E, -64, 64),
                wmf_rec(0x020D, 2, 2), wmf_rec(0x020F, 1, 1), wmf_rec(0x0211, 1, 1), wmf_rec(0x0410, 1, 2, 1, 3),
                wmf_rec(0x0412, 3, 2, 2, 1)] + w_setup + [W_FIGURES["ellipse"](0, 0, 90, 90)],
    "lines": [W_PENS["dot"], wmf_rec(0x012D, 0), wmf_rec(0x0214, 2, 2), wmf_rec(0x0213, 60, -32000),
              wmf_rec(0x0325, 4, 2, 2, 60, 10, 30, 62, 32000, 40),
              wmf_rec(0x0324, 3, 2, 2, 60, 10, 30, 62), wmf_rec(0x0538, 2, 3, 3, 2, 2, 60, 10, 30, 62, 5, 5, 50, 5, 5, 50)],
    "state": [wmf_rec(0x001E), wmf_rec(0x0104, 7), wmf_rec(0x0106, 2), wmf_rec(0x0107, 4), wmf_rec(0x0105, 1), wmf_rec(0x0149, 1),
              wmf_rec(0x0231, 0, 0), wmf_rec(0x012E, 0x18), wmf_rec(0x0209, 0x00FF, 0), wmf_rec(0x0201, 0xFF00, 0x00),
              wmf_rec(0x041F, 0x00FF, 0, 5, 5), wmf_rec(0x0127, -1), wmf_rec(0x0626, 15, 4, raw=b"abcd"),
              wmf_rec(0x0419, 0, 0, 30, 30), wmf_rec(0x0548, 1, 0, 0, 30, 30), wmf_rec(0x01F0, 0)],
    "palette": [wmf_rec(0x00F7, 0x300, 2, 0xFF, 0, 0xFF00, 0), wmf_rec(0x0234, 0), wmf_rec(0x0035),
                wmf_rec(0x0037, 0, 1, 0xFF, 0x00), wmf_rec(0x0436, 0, 1, 0xFF, 0x00), wmf_rec(0x0139, 4)],
}.items():
    put("vcl_wmf", "misc_%s.wmf" % name, wmf(recs))


# PNG: each kind of text chunk (plain, compressed, international with and
# without compression), texts that are empty, all zeros or start with a
# zero, and many small chunks.
def png_chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def png(texts):
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 3, 8, 2, 0, 0, 0))
    idat = png_chunk(b"IDAT", zlib.compress(b"".join(b"\0" + bytes((x * 60 + y * 20) & 255 for x in range(12)) for y in range(3))))
    return b"\x89PNG\r\n\x1a\n" + ihdr + b"".join(texts) + idat + png_chunk(b"IEND", b"")


def text_chunks(keyword, value):
    return {
        "text": png_chunk(b"tEXt", keyword + b"\0" + value),
        "ztxt": png_chunk(b"zTXt", keyword + b"\0\0" + zlib.compress(value)),
        "itxt": png_chunk(b"iTXt", keyword + b"\0\0\0en\0Title\0" + value),
        "itxt_z": png_chunk(b"iTXt", keyword + b"\0\1\0en\0Title\0" + zlib.compress(value)),
    }


for value_name, value in {"words": b"A caption for the picture", "zeros": b"\0" * 4096,
                          "zero_first": b"\0" + b"a" * 4096, "empty": b""}.items():
    for kind, c in text_chunks(b"Comment", value).items():
        for target in ("png_reader", "png_reader_ie", "png_direct_ie"):
            put(target, "text_%s_%s.png" % (kind, value_name), png([c]))
many = [png_chunk(b"tEXt", b"Key%d\0value" % i) for i in range(200)] + list(text_chunks(b"Title", b"\0" * 64).values()) * 10
for target in ("png_reader", "png_reader_ie", "png_direct_ie"):
    put(target, "text_many.png", png(many))
