// Writes the inputs of bench/engine_f3d.sh with VTK's own XML writers (their
// default encoding, as users get it from VTK-based tools):
//   sphere.vtp  a sphere of 2,000,000 triangles with a point scalar "p"
//               (the height), the active scalars
//   box.vtu     a box of 100x100x100 hexahedra (1,000,000 cells) as an
//               unstructured grid with a point scalar "p"
//   engine_f3d_data OUTDIR
// and, as the baseline of the engine's reading, VTK alone reading a .vtu and
// taking its outer surface (vtkDataSetSurfaceFilter, VTK's quickest on
// linear cells) in this process (no child, no hand-over):
//   engine_f3d_data --read FILE.vtu
#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkElevationFilter.h>
#include <vtkDataSetSurfaceFilter.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridReader.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <chrono>

#include <cstdio>
#include <string>

int ReadAndSurface(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    vtkNew<vtkXMLUnstructuredGridReader> reader;
    reader->SetFileName(path);
    vtkNew<vtkDataSetSurfaceFilter> surface;
    surface->SetInputConnection(reader->GetOutputPort());
    surface->Update();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vtkPolyData* out = surface->GetOutput();
    std::printf("%.3f s: %lld cells read, surface %lld faces\n", seconds,
                (long long)reader->GetOutput()->GetNumberOfCells(), (long long)out->GetNumberOfPolys());
    return out->GetNumberOfPolys() > 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read") return ReadAndSurface(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: engine_f3d_data OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    // 2 x theta x (phi - 2) triangles.
    vtkNew<vtkSphereSource> sphere;
    sphere->SetThetaResolution(1000);
    sphere->SetPhiResolution(1002);
    sphere->SetRadius(1.0);
    vtkNew<vtkElevationFilter> height;
    height->SetInputConnection(sphere->GetOutputPort());
    height->SetLowPoint(0, 0, -1);
    height->SetHighPoint(0, 0, 1);
    height->Update();
    vtkPolyData* surface = vtkPolyData::SafeDownCast(height->GetOutput());
    surface->GetPointData()->GetScalars()->SetName("p");
    vtkNew<vtkXMLPolyDataWriter> surfaceWriter;
    surfaceWriter->SetInputData(surface);
    surfaceWriter->SetFileName((dir + "/sphere.vtp").c_str());
    if (!surfaceWriter->Write()) return 1;
    std::printf("sphere.vtp: %lld points, %lld triangles\n", (long long)surface->GetNumberOfPoints(),
                (long long)surface->GetNumberOfPolys());

    const int n = 100;
    vtkNew<vtkPoints> points;
    vtkNew<vtkFloatArray> p;
    p->SetName("p");
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                points->InsertNextPoint(i, j, k);
                p->InsertNextValue(float(i * j + k));
            }
    vtkNew<vtkUnstructuredGrid> box;
    box->SetPoints(points);
    box->Allocate(vtkIdType(n) * n * n);
    auto at = [&](int i, int j, int k) { return vtkIdType(i + (n + 1) * (j + (n + 1) * k)); };
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const vtkIdType hex[8] = {at(i, j, k),         at(i + 1, j, k),     at(i + 1, j + 1, k),
                                          at(i, j + 1, k),     at(i, j, k + 1),     at(i + 1, j, k + 1),
                                          at(i + 1, j + 1, k + 1), at(i, j + 1, k + 1)};
                box->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
            }
    box->GetPointData()->SetScalars(p);
    vtkNew<vtkXMLUnstructuredGridWriter> boxWriter;
    boxWriter->SetInputData(box);
    boxWriter->SetFileName((dir + "/box.vtu").c_str());
    if (!boxWriter->Write()) return 1;
    std::printf("box.vtu: %lld points, %lld cells\n", (long long)box->GetNumberOfPoints(),
                (long long)box->GetNumberOfCells());
    return 0;
}
