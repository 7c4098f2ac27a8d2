#!/usr/bin/env python3
"""Damaged copies of real result files, the same ones every run (a fixed
seed): cut short, bytes overwritten at random, and the sizes a file states
replaced by huge numbers.  Writes the copies into OUTDIR and prints one line
per copy: "KIND PATH SOURCE", KIND being cut, flip or huge.
    damage.py OUTDIR COPIES_PER_FILE FILE..."""
import base64
import os
import random
import re
import struct
import sys

out, flips, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
rng = random.Random(20261213)


def write(kind, name, data):
    path = os.path.join(out, name)
    with open(path, 'wb') as f:
        f.write(data)
    print(kind, path, source)


def huge_sizes(data):
    """Copies with one stated size replaced by a huge number each."""
    copies = []
    # Legacy: "POINTS n type", "CELLS n size", "CELL_TYPES n",
    # "CELL_DATA n", "POINT_DATA n", "POLYGONS n size", "NAME comps n type".
    for m in re.finditer(rb'^(POINTS|CELLS|CELL_TYPES|CELL_DATA|POINT_DATA|POLYGONS) (\d+)( \d+)?', data, re.M):
        for group, number in ((2, b'2000000000'), (3, b' 4000000000')):
            if m.group(group):
                copies.append(data[:m.start(group)] + number + data[m.end(group):])
    fields = list(re.finditer(rb'^(\w+) (\d+) (\d+) (float|double|int)', data, re.M))
    if fields:
        m = fields[-1]
        copies.append(data[:m.start(3)] + b'2000000000' + data[m.end(3):])
    # XML: the counts of a piece, and the byte count heading an inline
    # base64 array (UInt64 or UInt32 as the file's header_type says).
    for key in (rb'NumberOfPoints', rb'NumberOfCells', rb'NumberOfPolys'):
        m = re.search(key + rb"=['\"](\d+)['\"]", data)
        if m:
            copies.append(data[:m.start(1)] + b'9000000000000' + data[m.end(1):])
    m = re.search(rb"Name=['\"]Points['\"][^>]*format=['\"]binary['\"][^>]*>\s*([A-Za-z0-9+/]{12})", data)
    if m:
        wide = b"header_type='UInt64'" in data or b'header_type="UInt64"' in data
        head = struct.pack('<Q', 1 << 50) if wide else struct.pack('<I', 0xFFFFFFF0)
        first = base64.b64decode(m.group(1))  # 9 bytes: the byte count and what follows
        encoded = base64.b64encode(head + first[len(head):])
        copies.append(data[:m.start(1)] + encoded + data[m.end(1):])
    return copies


for source in files:
    data = open(source, 'rb').read()
    stem, ext = os.path.splitext(source)
    base = '_'.join(stem.strip('/').split('/')[-3:])
    for fraction in (0.02, 0.3, 0.6, 0.97):
        write('cut', '%s.cut%02d%s' % (base, int(fraction * 100), ext),
              data[:int(len(data) * fraction)])
    for n, copy in enumerate(huge_sizes(data)):
        write('huge', '%s.huge%d%s' % (base, n, ext), copy)
    for n in range(flips):
        copy = bytearray(data)
        for _ in range(rng.choice((1, 4, 16))):
            copy[rng.randrange(len(copy))] = rng.randrange(256)
        write('flip', '%s.flip%d%s' % (base, n, ext), bytes(copy))
