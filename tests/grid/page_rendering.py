#!/usr/bin/env python3
"""Checks of the campaign page as headless Chromium rendered it.

  page_rendering.py pixels SCREENSHOT COLOUR...
      The screenshot is not blank, and each plot colour (#rrggbb; the page
      uses them for nothing but its plots) covers enough pixels. Prints the
      counts; exit 1 when a check fails.
  page_rendering.py netlog NETLOG
      Every connection Chromium opened went to 127.0.0.1, and it sent no
      datagram anywhere else. Prints what it saw; exit 1 when not.
"""
import json
import struct
import sys
import zlib

MIN_PLOT_PIXELS = 150      # a drawn plot series covers far more
MIN_INK_SHARE = 0.02       # share of pixels that are not the background
TOLERANCE = 12             # per channel, for colour management and antialiasing


def read_png(path):
    """Width, height and rows of (r, g, b) tuples of an 8-bit RGB/RGBA PNG."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit(f'{path}: not a PNG')
    at, idat = 8, b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    if depth != 8 or colour not in (2, 6) or interlace:
        raise SystemExit(f'{path}: depth {depth}, colour type {colour}, interlace {interlace}: not read here')
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def pixels(path, colours):
    width, height, rows = read_png(path)
    targets = [tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)) for c in colours]
    counts = [0] * len(targets)
    ink = 0
    for row in rows:
        for p in row:
            if p != (255, 255, 255):
                ink += 1
            for k, t in enumerate(targets):
                if all(abs(p[i] - t[i]) <= TOLERANCE for i in range(3)):
                    counts[k] += 1
    ok = True
    share = ink / (width * height)
    print(f'{path}: {width}x{height}, {share:.1%} of the pixels not background')
    if share < MIN_INK_SHARE:
        print('FAIL: the rendering is blank')
        ok = False
    for colour, n in zip(colours, counts):
        print(f'  {colour}: {n} pixels')
        if n < MIN_PLOT_PIXELS:
            print(f'FAIL: the plot drawn in {colour} is missing')
            ok = False
    return ok


def is_loopback(address):
    host = address.rsplit(':', 1)[0]
    return host in ('127.0.0.1', '[::1]')


def netlog(path):
    log = json.load(open(path))
    names = {v: k for k, v in log['constants']['logEventTypes'].items()}
    ok = True
    udp_peer = {}   # UDP socket -> the address it is connected to
    seen = set()
    for e in log['events']:
        name = names.get(e['type'], '')
        params = e.get('params') or {}
        source = e.get('source', {}).get('id')
        if name in ('TCP_CONNECT_ATTEMPT', 'TCP_CONNECT'):
            # A TCP connection is a request on its way out.
            for address in [params.get('address')] + list(params.get('address_list') or []):
                if address is None:
                    continue
                seen.add((name, address))
                if not is_loopback(address):
                    print(f'FAIL: {name} to {address}')
                    ok = False
        elif name == 'UDP_CONNECT':
            # Connecting a UDP socket sends nothing (the resolver does it to
            # learn whether IPv6 is routed); a datagram sent on it would.
            udp_peer[source] = params.get('address', '')
            seen.add((name, udp_peer[source]))
        elif name == 'UDP_BYTES_SENT':
            address = params.get('address') or udp_peer.get(source, '?')
            seen.add((name, address))
            if not is_loopback(address):
                print(f'FAIL: a datagram to {address}')
                ok = False
    for name, address in sorted(seen):
        print(f'  {name} {address}')
    return ok


if __name__ == '__main__':
    if len(sys.argv) >= 3 and sys.argv[1] == 'pixels':
        sys.exit(0 if pixels(sys.argv[2], sys.argv[3:]) else 1)
    if len(sys.argv) == 3 and sys.argv[1] == 'netlog':
        sys.exit(0 if netlog(sys.argv[2]) else 1)
    print(__doc__, file=sys.stderr)
    sys.exit(2)
