#!/usr/bin/env python3
"""Counts an ASCII legacy unstructured grid the slow, obvious way: its
points, its cells and the faces of its outer surface (faces that belong to
one cell only; polyhedra give their faces as written).  Prints
"POINTS CELLS FACES"."""
import collections
import sys

# The faces of the linear cell types, by their local point numbers.
FACES = {
    10: [(0, 1, 3), (1, 2, 3), (2, 0, 3), (0, 2, 1)],
    12: [(0, 4, 7, 3), (1, 2, 6, 5), (0, 1, 5, 4), (3, 7, 6, 2), (0, 3, 2, 1), (4, 5, 6, 7)],
    13: [(0, 1, 2), (3, 5, 4), (0, 3, 4, 1), (1, 4, 5, 2), (2, 5, 3, 0)],
    14: [(0, 3, 2, 1), (0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)],
}

tokens = open(sys.argv[1]).read().split()
points = int(tokens[tokens.index('POINTS') + 1])
at = tokens.index('CELLS')
cells, size = int(tokens[at + 1]), int(tokens[at + 2])
stream = [int(t) for t in tokens[at + 3:at + 3 + size]]
at = tokens.index('CELL_TYPES')
types = [int(t) for t in tokens[at + 2:at + 2 + cells]]

count = collections.Counter()
p = 0
for kind in types:
    n = stream[p]
    ids = stream[p + 1:p + 1 + n]
    p += 1 + n
    if kind == 42:
        q = 1
        for _ in range(ids[0]):
            k = ids[q]
            count[frozenset(ids[q + 1:q + 1 + k])] += 1
            q += 1 + k
    elif kind in FACES:
        for face in FACES[kind]:
            count[frozenset(ids[i] for i in face)] += 1
    else:
        sys.exit('cell type %d not counted' % kind)
print(points, cells, sum(1 for c in count.values() if c == 1))
