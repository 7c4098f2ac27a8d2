#!/usr/bin/env bash
# CGNS files written by the CGNS library (cgns_fixture: a MIXED zone of hexes
# and prisms with boundary quads and triangles, the same zone with
# conditions on two of its six sides only, and an NGON_n/NFACE_n zone)
# through `engine --list`.  The expected counts are by hand from the boxes
# cgns_fixture.cpp describes.
#   cgns_results.sh ENGINE CGNS_FIXTURE
set -u
engine=$1 fixture=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/listing.sh"
"$fixture" "$work" || { echo "FAILED: $fixture $work"; exit 1; }
zone='Zone|Internal'

# The 4x3x2 box: 5x4x3 = 60 points; 12 hexes (x < 2) and 2x12 prisms (x > 2),
# 36 cells.  Its outer faces: x = 0 and x = 4 3x2 quads each (Inlet, Outlet),
# y = 0 and y = 3 4x2 quads each, z = 0 and z = 2 2x3 quads and 2x3x2
# triangles each: 6 + 6 + 16 + 2x(6 + 12) = 64, so Walls has 52.
if list "$work/mixed.cgns"; then
    block "$zone" 60 36 64 hidden
    block Inlet - 6 6
    block Outlet - 6 6
    block Walls - 52 52
    expect_range "$zone" point Temperature "0 .. 4"
    expect_range "$zone" cell Pressure "0 .. 35"
    expect_range Outlet point Temperature "4 .. 4"
fi
# Walls without a boundary condition are still the zone's boundary: all 64
# faces are shown, with Inlet and Outlet as objects of their own.
if list "$work/nobc.cgns"; then
    block "$zone" 60 36 64 shown
    block Inlet - 6 6
    block Outlet - 6 6
    expect_range "$zone" cell Pressure "0 .. 35"
fi
# The 3x2x2 box of faces: 4x3x3 = 36 points, 12 cells, outer faces 2x(2x2) +
# 2x(3x2) + 2x(3x2) = 32 with one top quad cut in two: 33, the top (Lid) 7.
if list "$work/ngon.cgns"; then
    block "$zone" 36 12 33 shown
    block Lid - 7 7
    expect_range "$zone" point Temperature "0 .. 2"
    expect_range "$zone" cell Pressure "0 .. 11"
fi
exit $fail
