# Hand-made "IEV" blocks for the stream tests, written byte by byte.
# Usage: python3 vect_stream_blocks.py CASE  (the block goes to stdout)
import struct, sys, zlib

def i32(v): return struct.pack('<i', v)
def u8(v): return struct.pack('<B', v)
def f64(v): return struct.pack('<d', v)
def lstr(b): return i32(len(b)) + b

def logfont(height, face):
    return (struct.pack('<5i', height, 0, 0, 0, 400) + bytes(8) + face.ljust(32, b'\0'))

def png(w, h, rgb):
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    raw = b''.join(b'\0' + bytes(rgb) * w for _ in range(h))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

def bmp(w, h, bgr):
    row = bytes(bgr) * w
    row += bytes((4 - len(row) % 4) % 4)
    data = row * h
    return (b'BM' + struct.pack('<IHHI', 14 + 40 + len(data), 0, 0, 54) +
            struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0) + data)

def common(v, kind, tag, x=(1, 2, 30, 40)):
    """Fields 1 to 13 of a record for version v."""
    b = b''
    if v >= ord('<'): b += i32(77)                       # handle when written
    b += struct.pack('<4i', *x) + u8(kind)
    if v >= ord('M'): b += u8(0)                          # KeepAspect
    if v >= ord('='): b += u8(1) + f64(4.5) + i32(3) + i32(-2)  # soft shadow
    b += lstr(b'obj%d' % tag) + i32(tag)
    b += i32(0x0000FF) + u8(0) + i32(3)                   # pen
    b += i32(0x00FF00) + u8(1)                            # brush
    b += u8(15)                                           # flags
    if v >= ord('='): b += i32(200)                       # transparency
    if v >= 0x40: b += u8(0)                              # BoxHighlight
    if v >= ord('I'): b += i32(0)                         # user data
    return b

def tail(v):
    return u8(1) if v >= ord('J') else b''                 # TextEditable

def line(v, tag, x=(1, 2, 30, 40)):
    return common(v, 1, tag, x) + u8(1) + u8(2) + i32(11) + i32(21) + tail(v)

def header(v, scale, slots):
    b = b'IEV' + bytes([v]) + i32(0)
    b += i32(scale) if v == ord('1') else f64(scale)
    return b + i32(len(slots)) + b''.join(slots)

def block(v, scale, slots, records, count=None):
    body = i32(len(records) if count is None else count) + b''.join(records)
    return header(v, scale, slots) + zlib.compress(body)

def case(name):
    if name == 'v1':
        v = ord('1')
        return block(v, 3, [], [line(v, 1)])
    if name == 'v2':
        v = ord('2')
        pic = common(v, 5, 2) + i32(0) + tail(v)
        return block(v, 1, [i32(1) + bmp(3, 2, (10, 20, 30))], [pic])
    if name == 'v9':
        v = ord('9')
        alpha = zlib.compress(bytes([1, 2, 3, 4]) + bytes([5, 6, 7, 8]))  # last row first
        pic = common(v, 5, 3) + i32(0) + tail(v)
        return block(v, 1.5, [i32(1) + png(4, 2, (40, 50, 60)) + lstr(alpha)], [pic])
    if name == 'veq':
        v = ord('=')
        pic = common(v, 5, 4) + i32(0) + tail(v)
        return block(v, 1, [i32(1) + png(4, 2, (40, 50, 60))], [pic])
    if name == 'vgt':
        v = ord('>')
        text = common(v, 6, 5) + u8(2) + u8(1) + lstr(b'hello') + u8(1) + logfont(-20, b'Serif') + tail(v)
        return block(v, 1, [], [text])
    if name == 'vB':
        v = ord('B')
        fmt = i32(2) + bytes([4]) + b'Sans'.ljust(255, b'\0') + i32(-12) + u8(1) + bytes(3) + i32(0xFF) + i32(0xFFFFFF) + u8(0) + u8(3) + bytes(2)
        assert len(fmt) == 280
        memo = (common(v, 10, 6) + lstr(b'ab') + u8(0) + i32(0) + i32(0) + i32(1) + fmt +
                u8(0) + u8(1) + i32(4) + i32(0x123456) + u8(2) + u8(3) + i32(9) + tail(v))
        return block(v, 1, [], [memo])
    if name == 'v40':
        v = 0x40
        ruler = common(v, 7, 7) + tail(v) + u8(5) + u8(0)
        return block(v, 1, [], [ruler])
    if name == 'vN':
        return block(ord('N'), 1, [], [line(ord('M'), 1)])
    if name == 'nested':
        v = ord('M')
        group = common(v, 0, 8) + i32(3) + tail(v)
        lines = [line(v, 10 + i, (i, i, 10 + i, 10 + i)) for i in range(3)]
        return block(v, 1, [], [group] + lines + [line(v, 20)], count=2)
    if name == 'bad-picture-index':
        v = ord('M')
        pic = common(v, 5, 9) + i32(5) + u8(0) + i32(0) + tail(v)
        fmt = i32(2) + bytes([4]) + b'Sans'.ljust(255, b'\0') + i32(-12) + u8(0) + bytes(3) + i32(0) + i32(0xFFFFFF) + u8(0) + u8(0) + bytes(2)
        memo = (common(v, 10, 10) + lstr(b'xy') + u8(0) + u8(1) + i32(0) + i32(7) + i32(1) + fmt +
                u8(0) + u8(0) + i32(0) + i32(0) + u8(0) + u8(0) + i32(0) + u8(1) + i32(-9) + u8(0) +
                f64(0) * 4 + u8(0) + tail(v))
        return block(v, 1, [], [pic, memo])
    v = ord('M')
    if name == 'lying-object-count':
        return block(v, 1, [], [line(v, 1)], count=0x7FFFFFFF)
    if name == 'lying-name':
        rec = line(v, 1)
        at = rec.index(b'obj1') - 4
        return block(v, 1, [], [rec[:at] + i32(0x7FFFFFF0) + rec[at + 4:]])
    if name == 'negative-name':
        rec = line(v, 1)
        at = rec.index(b'obj1') - 4
        return block(v, 1, [], [rec[:at] + i32(-1) + rec[at + 4:]])
    if name == 'lying-slots':
        return header(v, 1, [i32(0)]).replace(i32(1) + i32(0), i32(0x7FFFFFFF) + i32(0)) + zlib.compress(i32(0))
    if name == 'lying-nested':
        return block(v, 1, [], [common(v, 0, 8) + i32(0x7FFFFFFF) + tail(v)])
    if name == 'lying-alpha':
        v = ord('9')
        return block(v, 1, [i32(1) + png(4, 2, (1, 2, 3)) + i32(0x7FFFFFFF)], [])
    if name == 'short-alpha':
        v = ord('9')
        return block(v, 1, [i32(1) + png(4, 2, (1, 2, 3)) + lstr(zlib.compress(b'\1\2\3'))], [])
    raise SystemExit('unknown case ' + name)

sys.stdout.buffer.write(case(sys.argv[1]))
