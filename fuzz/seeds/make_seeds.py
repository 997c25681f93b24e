#!/usr/bin/env python3
"""Writes the generated seeds: small valid inputs for the targets that no
file of tests/corpora fits (AVI files, HTTP answers, zlib streams, IPTC and
XMP blocks, the bitmap's data form, TIFF LZW strips, imaging annotations,
"IEV" object blocks, memo clipboard blocks, project documents). Run again after changing it; the files
it writes are kept in the repository beside it."""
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
