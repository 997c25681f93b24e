#!/usr/bin/env python3
"""Writes the generated seeds: small valid inputs for the targets that no
file of tests/corpora fits (AVI files, HTTP answers, zlib streams, IPTC and
XMP blocks, the bitmap's data form). Run again after changing it; the files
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
