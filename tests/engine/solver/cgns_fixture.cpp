// Writes small CGNS files with the CGNS library itself, the way solvers and
// mesh generators write them, for the engine's result tests:
//   mixed.cgns  a 4x3x2 box: its x < 2 half in hexes, the other half in
//               prisms (each hex cut in two along its xy diagonal), all in one
//               MIXED section; a second MIXED section holds the boundary's
//               quads and triangles, with boundary conditions Inlet (x = 0),
//               Outlet (x = 4) and Walls (the other four sides).  A cell
//               solution Pressure (the cell's number from 0) and a vertex
//               solution Temperature (the point's x).
//   nobc.cgns   the same box with boundary faces and conditions for Inlet
//               and Outlet only: its walls carry none.
//   ngon.cgns   a 3x2x2 box of cells given by their faces (NGON_n / NFACE_n),
//               the top face of its first top cell cut in two triangles (a
//               7-faced cell); boundary condition Lid on the top (z = 2),
//               cell Pressure and vertex Temperature (the point's z) again.
//   cgns_fixture OUTDIR
#include <cgnslib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool ok = true;

void Check(int status, const char* what) {
    if (status != CG_OK) {
        std::fprintf(stderr, "cgns_fixture: %s: %s\n", what, cg_get_error());
        ok = false;
    }
}

struct Box {
    int nx, ny, nz;
    cgsize_t Point(int i, int j, int k) const { return 1 + i + (nx + 1) * (j + (ny + 1) * k); }
    int NumPoints() const { return (nx + 1) * (ny + 1) * (nz + 1); }
};

// A file with one base (3D) and one unstructured zone on the box's points,
// with the vertex solution Temperature (the points' x or z).
int OpenZone(const std::string& path, const Box& box, cgsize_t cells, bool temperatureIsZ, int& zone) {
    int file = 0, base = 0, c = 0;
    Check(cg_open(path.c_str(), CG_MODE_WRITE, &file), "cg_open");
    Check(cg_base_write(file, "Base", 3, 3, &base), "cg_base_write");
    cgsize_t size[3] = {box.NumPoints(), cells, 0};
    Check(cg_zone_write(file, base, "Zone", size, CGNS_ENUMV(Unstructured), &zone), "cg_zone_write");
    std::vector<double> xyz[3];
    for (int k = 0; k <= box.nz; ++k)
        for (int j = 0; j <= box.ny; ++j)
            for (int i = 0; i <= box.nx; ++i) {
                xyz[0].push_back(i);
                xyz[1].push_back(j);
                xyz[2].push_back(k);
            }
    const char* names[3] = {"CoordinateX", "CoordinateY", "CoordinateZ"};
    for (int a = 0; a < 3; ++a)
        Check(cg_coord_write(file, base, zone, CGNS_ENUMV(RealDouble), names[a], xyz[a].data(), &c), "cg_coord_write");
    int sol = 0, field = 0;
    Check(cg_sol_write(file, base, zone, "NodeData", CGNS_ENUMV(Vertex), &sol), "cg_sol_write");
    Check(cg_field_write(file, base, zone, sol, CGNS_ENUMV(RealDouble), "Temperature",
                         xyz[temperatureIsZ ? 2 : 0].data(), &field),
          "cg_field_write");
    return file;
}

void CellPressure(int file, int zone, cgsize_t cells) {
    std::vector<double> pressure;
    for (cgsize_t n = 0; n < cells; ++n) pressure.push_back(double(n));
    int sol = 0, field = 0;
    Check(cg_sol_write(file, 1, zone, "CellData", CGNS_ENUMV(CellCenter), &sol), "cg_sol_write");
    Check(cg_field_write(file, 1, zone, sol, CGNS_ENUMV(RealDouble), "Pressure", pressure.data(), &field),
          "cg_field_write");
}

// A boundary condition on the faces first..last (element numbers).
void Boundary(int file, int zone, const char* name, CGNS_ENUMT(BCType_t) type, cgsize_t first, cgsize_t last) {
    int bc = 0;
    cgsize_t range[2] = {first, last};
    Check(cg_boco_write(file, 1, zone, name, type, CGNS_ENUMV(PointRange), 2, range, &bc), "cg_boco_write");
    Check(cg_boco_gridlocation_write(file, 1, zone, bc, CGNS_ENUMV(FaceCenter)), "cg_boco_gridlocation_write");
}

// Elements in a MIXED section: each its type, then its points.
struct Mixed {
    std::vector<cgsize_t> data, offsets{0};
    void Add(CGNS_ENUMT(ElementType_t) type, std::initializer_list<cgsize_t> points) {
        data.push_back(type);
        data.insert(data.end(), points);
        offsets.push_back(cgsize_t(data.size()));
    }
    cgsize_t Count() const { return cgsize_t(offsets.size()) - 1; }
};

void WriteMixed(const std::string& path, bool walls) {
    const Box box{4, 3, 2};
    Mixed cells;
    for (int k = 0; k < box.nz; ++k)
        for (int j = 0; j < box.ny; ++j)
            for (int i = 0; i < box.nx; ++i) {
                const cgsize_t a = box.Point(i, j, k), b = box.Point(i + 1, j, k), c = box.Point(i + 1, j + 1, k),
                               d = box.Point(i, j + 1, k), e = box.Point(i, j, k + 1),
                               f = box.Point(i + 1, j, k + 1), g = box.Point(i + 1, j + 1, k + 1),
                               h = box.Point(i, j + 1, k + 1);
                if (i < box.nx / 2) {
                    cells.Add(CGNS_ENUMV(HEXA_8), {a, b, c, d, e, f, g, h});
                } else {
                    cells.Add(CGNS_ENUMV(PENTA_6), {a, b, c, e, f, g});
                    cells.Add(CGNS_ENUMV(PENTA_6), {a, c, d, e, g, h});
                }
            }
    // The boundary: x = 0 and x = nx first (Inlet, Outlet), then the walls.
    Mixed faces;
    for (int side = 0; side < 2; ++side) {
        const int i = side == 0 ? 0 : box.nx;
        for (int k = 0; k < box.nz; ++k)
            for (int j = 0; j < box.ny; ++j)
                faces.Add(CGNS_ENUMV(QUAD_4), {box.Point(i, j, k), box.Point(i, j + 1, k), box.Point(i, j + 1, k + 1),
                                               box.Point(i, j, k + 1)});
    }
    const cgsize_t ends = faces.Count();
    if (walls) {
        for (int side = 0; side < 2; ++side) {
            const int j = side == 0 ? 0 : box.ny;
            for (int k = 0; k < box.nz; ++k)
                for (int i = 0; i < box.nx; ++i)
                    faces.Add(CGNS_ENUMV(QUAD_4), {box.Point(i, j, k), box.Point(i + 1, j, k),
                                                   box.Point(i + 1, j, k + 1), box.Point(i, j, k + 1)});
        }
        for (int side = 0; side < 2; ++side) {
            const int k = side == 0 ? 0 : box.nz;
            for (int j = 0; j < box.ny; ++j)
                for (int i = 0; i < box.nx; ++i) {
                    const cgsize_t a = box.Point(i, j, k), b = box.Point(i + 1, j, k), c = box.Point(i + 1, j + 1, k),
                                   d = box.Point(i, j + 1, k);
                    if (i < box.nx / 2) {
                        faces.Add(CGNS_ENUMV(QUAD_4), {a, b, c, d});
                    } else {
                        faces.Add(CGNS_ENUMV(TRI_3), {a, b, c});
                        faces.Add(CGNS_ENUMV(TRI_3), {a, c, d});
                    }
                }
        }
    }
    int zone = 0, section = 0;
    const int file = OpenZone(path, box, cells.Count(), false, zone);
    const cgsize_t n = cells.Count(), m = faces.Count();
    Check(cg_poly_section_write(file, 1, zone, "Cells", CGNS_ENUMV(MIXED), 1, n, 0, cells.data.data(),
                                cells.offsets.data(), &section),
          "cg_poly_section_write");
    Check(cg_poly_section_write(file, 1, zone, "Boundary", CGNS_ENUMV(MIXED), n + 1, n + m, 0, faces.data.data(),
                                faces.offsets.data(), &section),
          "cg_poly_section_write");
    Boundary(file, zone, "Inlet", CGNS_ENUMV(BCInflow), n + 1, n + ends / 2);
    Boundary(file, zone, "Outlet", CGNS_ENUMV(BCOutflow), n + ends / 2 + 1, n + ends);
    if (walls) Boundary(file, zone, "Walls", CGNS_ENUMV(BCWall), n + ends + 1, n + m);
    CellPressure(file, zone, n);
    Check(cg_close(file), "cg_close");
}

void WriteNgon(const std::string& path) {
    const Box box{3, 2, 2};
    auto cellOf = [&](int i, int j, int k) { return i + box.nx * (j + box.ny * k); };
    const int numCells = box.nx * box.ny * box.nz;
    std::vector<std::vector<cgsize_t>> cellFaces(numCells);
    std::vector<cgsize_t> faces, offsets{0};
    std::vector<cgsize_t> lid;  // the top faces' numbers
    // A face with its normal along +axis: the cell below it on that axis
    // has it outward (+), the cell above inward (-).
    auto face = [&](std::initializer_list<cgsize_t> points, int below, int above) {
        faces.insert(faces.end(), points);
        offsets.push_back(cgsize_t(faces.size()));
        const cgsize_t number = cgsize_t(offsets.size()) - 1;
        if (below >= 0) cellFaces[below].push_back(number);
        if (above >= 0) cellFaces[above].push_back(-number);
        return number;
    };
    for (int k = 0; k < box.nz; ++k)  // faces across x
        for (int j = 0; j < box.ny; ++j)
            for (int i = 0; i <= box.nx; ++i)
                face({box.Point(i, j, k), box.Point(i, j + 1, k), box.Point(i, j + 1, k + 1), box.Point(i, j, k + 1)},
                     i > 0 ? cellOf(i - 1, j, k) : -1, i < box.nx ? cellOf(i, j, k) : -1);
    for (int k = 0; k < box.nz; ++k)  // across y
        for (int j = 0; j <= box.ny; ++j)
            for (int i = 0; i < box.nx; ++i)
                face({box.Point(i, j, k), box.Point(i, j, k + 1), box.Point(i + 1, j, k + 1), box.Point(i + 1, j, k)},
                     j > 0 ? cellOf(i, j - 1, k) : -1, j < box.ny ? cellOf(i, j, k) : -1);
    for (int k = 0; k <= box.nz; ++k)  // across z
        for (int j = 0; j < box.ny; ++j)
            for (int i = 0; i < box.nx; ++i) {
                const cgsize_t a = box.Point(i, j, k), b = box.Point(i + 1, j, k), c = box.Point(i + 1, j + 1, k),
                               d = box.Point(i, j + 1, k);
                const int below = k > 0 ? cellOf(i, j, k - 1) : -1, above = k < box.nz ? cellOf(i, j, k) : -1;
                if (k == box.nz && i == 0 && j == 0) {
                    lid.push_back(face({a, b, c}, below, above));
                    lid.push_back(face({a, c, d}, below, above));
                } else {
                    const cgsize_t n = face({a, b, c, d}, below, above);
                    if (k == box.nz) lid.push_back(n);
                }
            }
    const cgsize_t numFaces = cgsize_t(offsets.size()) - 1;
    std::vector<cgsize_t> cells, cellOffsets{0};
    for (const auto& list : cellFaces) {
        cells.insert(cells.end(), list.begin(), list.end());
        cellOffsets.push_back(cgsize_t(cells.size()));
    }
    int zone = 0, section = 0, bc = 0;
    const int file = OpenZone(path, box, numCells, true, zone);
    Check(cg_poly_section_write(file, 1, zone, "Faces", CGNS_ENUMV(NGON_n), 1, numFaces, 0, faces.data(),
                                offsets.data(), &section),
          "cg_poly_section_write");
    Check(cg_poly_section_write(file, 1, zone, "Cells", CGNS_ENUMV(NFACE_n), numFaces + 1, numFaces + numCells, 0,
                                cells.data(), cellOffsets.data(), &section),
          "cg_poly_section_write");
    Check(cg_boco_write(file, 1, zone, "Lid", CGNS_ENUMV(BCWall), CGNS_ENUMV(PointList), cgsize_t(lid.size()),
                        lid.data(), &bc),
          "cg_boco_write");
    Check(cg_boco_gridlocation_write(file, 1, zone, bc, CGNS_ENUMV(FaceCenter)), "cg_boco_gridlocation_write");
    CellPressure(file, zone, numCells);
    Check(cg_close(file), "cg_close");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cgns_fixture OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    WriteMixed(dir + "/mixed.cgns", true);
    WriteMixed(dir + "/nobc.cgns", false);
    WriteNgon(dir + "/ngon.cgns");
    return ok ? 0 : 1;
}
