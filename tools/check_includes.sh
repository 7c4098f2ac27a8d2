#!/usr/bin/env bash
# Keeps the folders layered: a folder may include only folders below it,
#   platform < link < scene < render < geometry < output < viewer < engine < GuiViewer
# with one exception: scene/ draws through the renderer interface and may
# include render/Graphics.h and render/MatrixStack.h.  Code below viewer/
# reaches the viewer through its own interfaces (scene/ViewerOwner.h,
# render/GLWindowClient.h), so no file there may name a viewer class.
# The engine's library (engine/, not engine/vtk/) is linked into the viewer
# library and so includes no VTK header.
# tests/, bench/, fuzz/ and tools/ are not layered and are not read.
# Prints file:line for every fault and exits 1 when there is one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

folders=(platform link scene render geometry output viewer engine GuiViewer)
mapfile -d '' files < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.cc' \) -print0 | sort -z)
[ "${#files[@]}" -gt 0 ] || { echo "check_includes: no sources found under $top" >&2; exit 1; }

awk -v order="${folders[*]}" '
BEGIN {
    n = split(order, names, " ")
    for (i = 1; i <= n; ++i) rank[names[i]] = i
    viewerRank = rank["viewer"]
    bad = 0
}
FNR == 1 {
    split(FILENAME, parts, "/")
    here = parts[1]
    inComment = 0
}
{
    # The line without its comments (block comments may span lines).
    line = $0; code = ""
    while (line != "") {
        if (inComment) {
            end = index(line, "*/")
            if (end == 0) { line = ""; break }
            line = substr(line, end + 2); inComment = 0
            continue
        }
        slash = index(line, "//"); block = index(line, "/*")
        if (slash && (!block || slash < block)) { code = code substr(line, 1, slash - 1); line = ""; break }
        if (block) { code = code substr(line, 1, block - 1) " "; line = substr(line, block + 2); inComment = 1; continue }
        code = code line; line = ""
    }

    if (code ~ /^[ \t]*#[ \t]*include[ \t]*"/) {
        inc = code
        sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", inc)
        sub(/".*$/, "", inc)
        split(inc, ip, "/")
        there = ip[1]
        if ((there in rank) && rank[there] > rank[here] &&
            !(here == "scene" && (inc == "render/Graphics.h" || inc == "render/MatrixStack.h"))) {
            printf "%s:%d: #include \"%s\" points up (%s/ may not include %s/)\n", FILENAME, FNR, inc, here, there
            bad = 1
        }
    }

    if (rank[here] < viewerRank && code ~ /(^|[^A-Za-z0-9_])(vkoViewer|krvViewer)([^A-Za-z0-9_]|$)/) {
        sub(/^[ \t]+/, "", code)
        printf "%s:%d: names a viewer class below viewer/: %s\n", FILENAME, FNR, code
        bad = 1
    }
}
END { exit bad }
' "${files[@]}" || { echo "check_includes: folders include or call upwards (see above)" >&2; exit 1; }

if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]vtk' engine/*.h engine/*.cpp; then
    echo "check_includes: the engine's library includes VTK (see above); VTK belongs in engine/vtk/" >&2
    exit 1
fi
