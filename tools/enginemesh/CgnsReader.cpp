// CGNS files through the CGNS library: unstructured zones (sections of one
// element type each) and structured zones; each boundary condition patch an
// object of its own named by its family or its BC name, a zone without
// patches by its surface; FlowSolution fields at vertices and cell centres.
#include <cgnslib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "tools/enginemesh/ResultMesh.h"

namespace engine {

namespace {

// Owns an open CGNS handle and closes it when ReadCgns leaves by any path, including the catch
// blocks; -1 means there is nothing to close.
struct CgnsFile {
    int fn = -1;
    ~CgnsFile() {
        if (fn >= 0) cg_close(fn);
    }
};

// The VTK cell type and node order of a CGNS element type (CGNS numbers
// its prism's bottom triangle the other way round); 0 when not drawn.
uint8_t VtkType(CGNS_ENUMT(ElementType_t) type, std::vector<int>& order) {
    // order is cleared first, so a type that needs no reordering leaves it empty, and the element
    // loop then reads node k from position k.
    order.clear();
    switch (type) {
        case CGNS_ENUMV(BAR_2): return kLine;
        case CGNS_ENUMV(TRI_3): return kTriangle;
        case CGNS_ENUMV(QUAD_4): return kQuad;
        case CGNS_ENUMV(TETRA_4): return kTetra;
        case CGNS_ENUMV(PYRA_5): return kPyramid;
        // For PENTA_6, VTK node k comes from CGNS position order[k], so positions 1 and 2 swap,
        // and so do 4 and 5.
        case CGNS_ENUMV(PENTA_6): order = {0, 2, 1, 3, 5, 4}; return kWedge;
        case CGNS_ENUMV(HEXA_8): return kHexahedron;
        // Any other type, including mixed and higher-order sections, returns 0, and ReadZone skips
        // it.
        default: return 0;
    }
}

// Only these four types form a zone's volume cells; every other drawn type is treated as a face or
// edge element.
bool IsVolume(uint8_t type) { return type == kTetra || type == kPyramid || type == kWedge || type == kHexahedron; }

struct Cells {
    std::vector<int64_t> ids;  // element number of each cell
    Grid grid;                  // the zone's points and these cells
};

void ReadFields(int fn, int b, int z, int64_t points, int64_t cells, const cgsize_t* vertexMax,
                const cgsize_t* cellMax, Grid& zone) {
    // Solutions are numbered from 1. Only those stored at vertices or cell centres are read; any
    // other location is skipped whole.
    int sols = 0;
    cg_nsols(fn, b, z, &sols);
    for (int s = 1; s <= sols; ++s) {
        char solName[33];
        CGNS_ENUMT(GridLocation_t) location;
        if (cg_sol_info(fn, b, z, s, solName, &location) != CG_OK) continue;
        const bool atVertices = location == CGNS_ENUMV(Vertex);
        if (!atVertices && location != CGNS_ENUMV(CellCenter)) continue;
        int fields = 0;
        cg_nfields(fn, b, z, s, &fields);
        for (int f = 1; f <= fields; ++f) {
            CGNS_ENUMT(DataType_t) type;
            char name[33];
            if (cg_field_info(fn, b, z, s, f, &type, name) != CG_OK) continue;
            // Each field gets one component and one value per point or per cell to match its
            // location. The 33-byte name buffers hold CGNS's 32-character names plus a terminator.
            Field field{name, 1, std::vector<float>(size_t(atVertices ? points : cells))};
            // The range runs from index 1 to the zone's maxima, so the whole field is read,
            // converted to single precision by the library. A field that fails to read is dropped
            // rather than added empty.
            const cgsize_t one[3] = {1, 1, 1};
            if (cg_field_read(fn, b, z, s, name, CGNS_ENUMV(RealSingle), one, atVertices ? vertexMax : cellMax,
                              field.values.data()) == CG_OK)
                (atVertices ? zone.pointFields : zone.cellFields).push_back(std::move(field));
        }
    }
}

// A boundary condition's name, the kind of its point set and its count.
bool BocoInfo(int fn, int b, int z, int bc, char name[33], CGNS_ENUMT(PointSetType_t)& setType, cgsize_t& count) {
    // cg_boco_info needs outputs for the normal and dataset details; these go into locals and are
    // discarded. The caller receives only the name, set type and count, and false when the call
    // fails.
    CGNS_ENUMT(BCType_t) bcType;
    cgsize_t normalSize = 0;
    int normalIndex[3], datasets = 0;
    CGNS_ENUMT(DataType_t) normalType;
    return cg_boco_info(fn, b, z, bc, name, &bcType, &setType, &count, normalIndex, &normalSize, &normalType,
                        &datasets) == CG_OK;
}

std::string PatchName(int fn, int b, int z, int bc, const char* boco) {
    // Goes to the boundary condition node under the zone's first ZoneBC_t. A non-empty family name
    // there wins; otherwise the BC's own name is used. family starts empty, so a failed read
    // cannot return leftover bytes.
    char family[33] = "";
    if (cg_goto(fn, b, "Zone_t", z, "ZoneBC_t", 1, "BC_t", bc, "end") == CG_OK && cg_famname_read(family) == CG_OK &&
        family[0])
        return family;
    return boco;
}

// A structured block's patch: the points of an index range, flat in one
// direction, with the point fields of those points.
Grid StructuredPatch(const Grid& zone, const cgsize_t dims[3], const cgsize_t range[6]) {
    Grid g;
    int64_t lo[3], hi[3], sub[3];
    for (int a = 0; a < 3; ++a) {
        // Corners are 1-based and may come in either order; each axis is clamped to 1..dims and
        // shifted to 0-based. Example: dims {5, 4, 3} with range {5, 1, 1, 5, 4, 3} gives lo {4,
        // 0, 0}, hi {4, 3, 2} and sub {1, 4, 3}, a face of 12 points at i = 4.
        lo[a] = std::clamp<int64_t>(std::min(range[a], range[a + 3]), 1, dims[a]) - 1;
        hi[a] = std::clamp<int64_t>(std::max(range[a], range[a + 3]), 1, dims[a]) - 1;
        sub[a] = hi[a] - lo[a] + 1;
    }
    std::vector<int64_t> picked;
    // Points are picked with i fastest, matching the zone's numbering, so the patch is a compact
    // sub grid whose own dimensions are sub.
    for (int64_t k = lo[2]; k <= hi[2]; ++k)
        for (int64_t j = lo[1]; j <= hi[1]; ++j)
            for (int64_t i = lo[0]; i <= hi[0]; ++i) picked.push_back(i + dims[0] * (j + dims[1] * k));
    for (int64_t p : picked) g.xyz.insert(g.xyz.end(), &zone.xyz[size_t(3 * p)], &zone.xyz[size_t(3 * p + 3)]);
    // Point fields are cut down to the picked points in the same order; cell fields are not
    // carried over.
    for (const Field& f : zone.pointFields) {
        Field out{f.name, 1, {}};
        for (int64_t p : picked) out.values.push_back(f.values[size_t(p)]);
        g.pointFields.push_back(std::move(out));
    }
    // With one axis of sub flat, AddStructuredCells makes quads over the other two axes.
    AddStructuredCells(g, sub);
    return g;
}

void ReadZone(int fn, int b, int z, std::vector<Grid>& grids) {
    char zoneName[33];
    cgsize_t size[9] = {};
    CGNS_ENUMT(ZoneType_t) zoneType;
    int cellDim = 0, physDim = 0;
    char baseName[33];
    // A failure reading the base, zone type or zone throws the library's message, which ReadCgns
    // reports as the reason.
    if (cg_base_read(fn, b, baseName, &cellDim, &physDim) != CG_OK || cg_zone_type(fn, b, z, &zoneType) != CG_OK ||
        cg_zone_read(fn, b, z, zoneName, size) != CG_OK)
        throw std::string(cg_get_error());
    const bool structured = zoneType == CGNS_ENUMV(Structured);
    // A structured zone's size holds cellDim vertex counts followed by cellDim cell counts. A 3D
    // block of 5 by 4 by 3 points gives 60 points and 4 * 3 * 2 = 24 cells. An unstructured zone
    // has vertices in size[0] and cells in size[1]. Unused axes stay at 1, so the read ranges stay
    // valid.
    cgsize_t vertexMax[3] = {1, 1, 1}, cellMax[3] = {1, 1, 1};
    int64_t points = 1, cells = 1;
    if (structured) {
        for (int a = 0; a < cellDim; ++a) {
            vertexMax[a] = size[a];
            cellMax[a] = size[cellDim + a];
            points *= size[a];
            cells *= size[cellDim + a];
        }
    } else {
        vertexMax[0] = points = size[0];
        cellMax[0] = cells = size[1];
    }
    Grid zone;
    zone.name = zoneName;
    // Coordinates start at zero, so a missing Z leaves the zone flat at z = 0.
    zone.xyz.assign(size_t(points) * 3, 0.0f);
    std::vector<float> axis(static_cast<size_t>(points));
    const cgsize_t one[3] = {1, 1, 1};
    const char* names[3] = {"CoordinateX", "CoordinateY", "CoordinateZ"};
    for (int a = 0; a < 3; ++a) {
        // Each axis is read whole into axis and spread into the interleaved x, y, z array; X and Y
        // are required, while Z may be absent.
        if (cg_coord_read(fn, b, z, names[a], CGNS_ENUMV(RealSingle), one, vertexMax, axis.data()) != CG_OK) {
            if (a < 2) throw std::string("zone ") + zoneName + ": " + cg_get_error();
            continue;  // a 2D zone
        }
        for (size_t p = 0; p < axis.size(); ++p) zone.xyz[3 * p + size_t(a)] = axis[p];
    }
    // Fields are read before cells are built, so the unstructured branch can match cell-centre
    // values against its volume cells.
    ReadFields(fn, b, z, points, cells, vertexMax, cellMax, zone);

    int bocos = 0;
    cg_nbocos(fn, b, z, &bocos);
    std::vector<Grid> patches;
    if (structured) {
        int64_t dims[3] = {vertexMax[0], vertexMax[1], vertexMax[2]};
        // The whole block gets its cells first, because a zone without usable patches is added as
        // it is.
        AddStructuredCells(zone, dims);
        for (int bc = 1; bc <= bocos; ++bc) {
            char boco[33];
            CGNS_ENUMT(PointSetType_t) setType;
            cgsize_t count = 0;
            // Only PointRange patches given by two corners are used; lists and other set types are
            // skipped.
            if (!BocoInfo(fn, b, z, bc, boco, setType, count) || setType != CGNS_ENUMV(PointRange) || count != 2)
                continue;
            cgsize_t raw[6] = {1, 1, 1, 1, 1, 1};
            // raw starts as all ones, so slots the read leaves unfilled still hold a valid index.
            // The corners lie one after the other with cellDim values each: a 3D pair {i1, j1, k1,
            // i2, j2, k2} is used as it is, and a 2D pair {i1, j1, i2, j2} becomes {i1, j1, 1, i2,
            // j2, 1}.
            if (cg_boco_read(fn, b, z, bc, raw, nullptr) != CG_OK) continue;
            // Two corners of cellDim indices each.
            const cgsize_t range[6] = {raw[0], raw[1], cellDim == 3 ? raw[2] : 1,
                                       cellDim == 3 ? raw[3] : raw[2], cellDim == 3 ? raw[4] : raw[3],
                                       cellDim == 3 ? raw[5] : 1};
            patches.push_back(StructuredPatch(zone, vertexMax, range));
            patches.back().name = PatchName(fn, b, z, bc, boco);
        }
    } else {
        // Element numbers to cells; volume cells make the zone's surface,
        // face elements the patches.
        std::map<int64_t, std::pair<uint8_t, std::vector<int64_t>>> elements;
        int sections = 0;
        cg_nsections(fn, b, z, &sections);
        std::vector<int> order;
        // volume starts with the zone's points and point fields. Its cell fields are cleared and
        // later refilled only with values that fit the volume cells.
        Grid volume = zone;
        volume.cellFields.clear();
        for (int s = 1; s <= sections; ++s) {
            char name[33];
            CGNS_ENUMT(ElementType_t) type;
            cgsize_t start = 0, end = 0;
            int boundary = 0, parent = 0;
            // A section is skipped whole when it fails to read, has an undrawn type or an unknown
            // node count, or its data size is not (end - start + 1) times the nodes per element.
            if (cg_section_read(fn, b, z, s, name, &type, &start, &end, &boundary, &parent) != CG_OK) continue;
            const uint8_t vtk = VtkType(type, order);
            int npe = 0;
            if (vtk == 0 || cg_npe(type, &npe) != CG_OK || npe <= 0 || end < start) continue;
            cgsize_t dataSize = 0;
            if (cg_ElementDataSize(fn, b, z, s, &dataSize) != CG_OK || dataSize != (end - start + 1) * npe) continue;
            std::vector<cgsize_t> nodes(static_cast<size_t>(dataSize));
            if (cg_elements_read(fn, b, z, s, nodes.data(), nullptr) != CG_OK) continue;
            for (cgsize_t e = 0; e <= end - start; ++e) {
                std::vector<int64_t> ids;
                // Node numbers in the file are 1-based and become 0-based here, taken through
                // order when the type reorders its nodes.
                for (int k = 0; k < npe; ++k) ids.push_back(int64_t(nodes[size_t(e * npe + (order.empty() ? k : order[size_t(k)]))]) - 1);
                if (IsVolume(vtk)) {
                    volume.types.push_back(vtk);
                    volume.connectivity.insert(volume.connectivity.end(), ids.begin(), ids.end());
                    volume.offsets.push_back(int64_t(volume.connectivity.size()));
                }
                // Every drawn element, volume or not, is kept under its element number so patches
                // can look faces up; a later section reusing a number replaces the earlier entry.
                elements[start + e] = {vtk, std::move(ids)};
            }
        }
        // Cell-centre values belong to the volume cells in element order.
        for (Field& f : zone.cellFields)
            if (f.values.size() == volume.types.size()) volume.cellFields.push_back(std::move(f));
        // elements is an ordered map, so a surface zone's cells come out in ascending element
        // number.
        if (volume.types.empty())  // a surface zone: its elements as they are
            for (const auto& [id, cell] : elements) {
                volume.types.push_back(cell.first);
                volume.connectivity.insert(volume.connectivity.end(), cell.second.begin(), cell.second.end());
                volume.offsets.push_back(int64_t(volume.connectivity.size()));
            }
        zone = std::move(volume);
        for (int bc = 1; bc <= bocos; ++bc) {
            char boco[33];
            CGNS_ENUMT(PointSetType_t) setType;
            cgsize_t count = 0;
            // Sets with no ids, or with more than two beyond the number of elements, are skipped
            // before their ids are allocated.
            if (!BocoInfo(fn, b, z, bc, boco, setType, count) || count <= 0 ||
                count > int64_t(elements.size()) + 2)
                continue;
            const bool range = setType == CGNS_ENUMV(ElementRange) || setType == CGNS_ENUMV(PointRange);
            const bool list = setType == CGNS_ENUMV(ElementList) || setType == CGNS_ENUMV(PointList);
            if (!range && !list) continue;
            std::vector<cgsize_t> ids(static_cast<size_t>(count));
            if (cg_boco_read(fn, b, z, bc, ids.data(), nullptr) != CG_OK) continue;
            // Only element sets name faces (a point set would need the faces found first).
            CGNS_ENUMT(GridLocation_t) location = CGNS_ENUMV(Vertex);
            // If this read fails, location stays Vertex. A point set is therefore treated as
            // elements only when the file puts it on face or edge centres.
            cg_boco_gridlocation_read(fn, b, z, bc, &location);
            const bool byElements = setType == CGNS_ENUMV(ElementRange) || setType == CGNS_ENUMV(ElementList) ||
                                    location == CGNS_ENUMV(FaceCenter) || location == CGNS_ENUMV(EdgeCenter);
            if (!byElements) continue;
            std::vector<int64_t> chosen;
            // A two-id range expands to every number between them, in either order, and stops once
            // it holds one more than the element count. Any other set is taken as a list of
            // element numbers.
            if (range && count == 2)
                for (int64_t e = std::min(ids[0], ids[1]); e <= std::max(ids[0], ids[1]) && chosen.size() <= elements.size(); ++e)
                    chosen.push_back(e);
            else
                chosen.assign(ids.begin(), ids.end());
            Grid patch;
            patch.name = PatchName(fn, b, z, bc, boco);
            // Each patch carries all of the zone's points and point fields, so its connectivity
            // can keep the zone's numbering; points the patch does not use stay in it.
            patch.xyz = zone.xyz;
            patch.pointFields = zone.pointFields;
            for (int64_t e : chosen) {
                auto it = elements.find(e);
                // Numbers with no element, and volume elements, are skipped, so only face and edge
                // elements enter a patch.
                if (it == elements.end() || IsVolume(it->second.first)) continue;
                patch.types.push_back(it->second.first);
                patch.connectivity.insert(patch.connectivity.end(), it->second.second.begin(), it->second.second.end());
                patch.offsets.push_back(int64_t(patch.connectivity.size()));
            }
            // A patch that found no faces is dropped.
            if (!patch.types.empty()) patches.push_back(std::move(patch));
        }
    }
    // When any patch was found, the patches replace the zone in the output; otherwise the whole
    // zone is added.
    if (patches.empty()) {
        grids.push_back(std::move(zone));
    } else {
        for (Grid& p : patches) grids.push_back(std::move(p));
    }
}

}  // namespace

bool ReadCgns(const std::string& path, std::vector<Grid>& grids, std::string& why) {
    CgnsFile file;
    if (cg_open(path.c_str(), CG_MODE_READ, &file.fn) != CG_OK) {
        // fn is reset so CgnsFile's destructor does not close a handle that the failed open never
        // gave.
        file.fn = -1;
        why = std::string("not a CGNS file (") + cg_get_error() + ")";
        return false;
    }
    try {
        int bases = 0;
        if (cg_nbases(file.fn, &bases) != CG_OK) throw std::string(cg_get_error());
        // Zones of all bases are gathered first. Any error inside ReadZone is thrown as a string
        // and caught below.
        std::vector<Grid> read;
        for (int b = 1; b <= bases; ++b) {
            int zones = 0;
            cg_nzones(file.fn, b, &zones);
            for (int z = 1; z <= zones; ++z) ReadZone(file.fn, b, z, read);
        }
        for (Grid& g : read) {
            // Each grid is checked in turn and appended when it passes. The first failure stops
            // the loop with the grid's name in front of CheckGrid's reason, and grids appended
            // before it stay in grids.
            if (!CheckGrid(g, why)) throw g.name + ": " + why;
            grids.push_back(std::move(g));
        }
        return true;
    } catch (const std::string& reason) {
        why = reason;
        return false;
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return false;
    }
}

}  // namespace engine
