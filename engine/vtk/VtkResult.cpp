#include "engine/vtk/VtkResult.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <vtkCGNSReader.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkIdTypeArray.h>
#include <vtkCellData.h>
#include <vtkCellTypes.h>
#include <vtkCompositeDataSet.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkDataObjectTree.h>
#include <vtkDataObjectTreeIterator.h>
#include <vtkDataSet.h>
#include <vtkExodusIIReader.h>
#include <vtkFLUENTReader.h>
#include <vtkFieldData.h>
#include <vtkGenericCell.h>
#include <vtkGenericDataObjectReader.h>
#include <vtkGenericEnSightReader.h>
#include <vtkDataSetSurfaceFilter.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOpenFOAMReader.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkStructuredGrid.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLGenericDataObjectReader.h>
#include <vtkXMLPPolyDataReader.h>
#include <vtkXMLPUnstructuredGridReader.h>
#include <vtkXMLUtilities.h>

#include "engine/FilePaths.h"
#include "engine/PieceMerge.h"
#include "engine/SeriesIndex.h"
#include "engine/SurfaceStream.h"

namespace engine {

namespace {

// VTK's messages, kept instead of printed: the first error is the reason a
// read failed.
class MessageKeeper : public vtkOutputWindow {
public:
    static MessageKeeper* New();
    vtkTypeMacro(MessageKeeper, vtkOutputWindow);
    void DisplayText(const char*) override {}
    void DisplayErrorText(const char* text) override {
        if (text && errors.size() < 16) errors.push_back(text);
    }
    // Some readers only warn where data went missing (a legacy file cut
    // short: "Error reading binary data!") and go on with what they have:
    // such a warning fails the read, as an error does.
    void DisplayWarningText(const char* text) override { KeepDataLoss(text); }
    void DisplayGenericWarningText(const char* text) override { KeepDataLoss(text); }
    void DisplayDebugText(const char*) override {}
    std::vector<std::string> errors;

private:
    void KeepDataLoss(const char* text) {
        if (!text) return;
        std::string lower = text;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if ((lower.find("error reading") != std::string::npos || lower.find("premature eof") != std::string::npos) &&
            errors.size() < 16)
            errors.push_back(text);
    }
};
vtkStandardNewMacro(MessageKeeper);

MessageKeeper* Keeper() {
    static vtkSmartPointer<MessageKeeper> keeper = [] {
        vtkSmartPointer<MessageKeeper> k = vtkSmartPointer<MessageKeeper>::New();
        vtkOutputWindow::SetInstance(k);
        return k;
    }();
    return keeper;
}

// One line of VTK's error text: "ERROR: In FILE, line N\nCLASS (0x...): what"
// gives "what".
std::string OneLine(const std::string& text) {
    std::string line = text;
    if (const size_t paren = line.find("): "); paren != std::string::npos) line = line.substr(paren + 3);
    // Bytes quoted out of a damaged file come back as they were read.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = c == '\n' ? ' ' : '?';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? "" : line.substr(start);
}

bool TakeError(std::string& why) {
    MessageKeeper* k = Keeper();
    if (k->errors.empty()) return false;
    why = OneLine(k->errors.front());
    k->errors.clear();
    if (why.empty()) why = "the reader reported an error";
    if (why.find("nable to allocate") != std::string::npos || why.find("ould not allocate") != std::string::npos)
        why = kReaderMemoryMessage;
    return true;
}

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::string file = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = file.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file to read: a plain file, or a pipe a program writes the result into
// (a named pipe, or <(...) of the shell).
bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

std::string TimeLabel(double t) {
    std::ostringstream label;
    label << "t = " << t;
    return label.str();
}

// ---- the readers ---------------------------------------------------------

enum class Kind { kXml, kLegacy, kEnSight, kFoam, kCgns, kFluent, kExodus, kPvd, kSeries, kUnknown };

Kind KindOf(const std::string& path) {
    if (IsFolder(path)) return Kind::kFoam;
    const std::string ext = Extension(path);
    static const char* const xml[] = {".vtu", ".vtp", ".vts", ".vtr", ".vti", ".pvtu", ".pvtp",
                                      ".pvts", ".pvtr", ".pvti", ".vtm", ".vtmb"};
    if (std::find(std::begin(xml), std::end(xml), ext) != std::end(xml)) return Kind::kXml;
    if (ext == ".vtk") return Kind::kLegacy;
    if (ext == ".case" || ext == ".encas") return Kind::kEnSight;
    if (ext == ".foam" || ext == ".openfoam") return Kind::kFoam;
    if (ext == ".cgns") return Kind::kCgns;
    if (ext == ".cas") return Kind::kFluent;
    if (ext == ".exo" || ext == ".ex2" || ext == ".exii" || ext == ".e") return Kind::kExodus;
    if (ext == ".pvd") return Kind::kPvd;
    if (ext == ".series") return Kind::kSeries;
    return Kind::kUnknown;
}

// The numeric folders of an OpenFOAM case (its time directories), largest
// time last.
std::vector<double> FoamTimes(const std::string& dir) {
    std::vector<double> times;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir, error)) {
        if (!e.is_directory(error)) continue;
        const std::string n = e.path().filename().string();
        char* end = nullptr;
        const double t = std::strtod(n.c_str(), &end);
        if (!n.empty() && end && !*end && std::isfinite(t)) times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// An OpenFOAM case's reader, file a file in the case folder (the folder is
// what the reader reads; the file itself need not exist, as for the
// processor folders of a decomposed case).
vtkSmartPointer<vtkAlgorithm> MakeFoamReader(const std::string& file) {
    auto r = vtkSmartPointer<vtkOpenFOAMReader>::New();
    r->SetFileName(file.c_str());
    r->SetSkipZeroTime(false);
    r->SetCreateCellToPoint(0);
    r->SetDecomposePolyhedra(0);
    r->SetReadZones(0);
    r->SetCacheMesh(0);
    r->UpdateInformation();
    r->EnableAllPatchArrays();
    r->EnableAllCellArrays();
    r->EnableAllPointArrays();
    r->SetLagrangianArrayStatus("", 0);
    return r;
}

// The processor folders of a case run decomposed with no time reconstructed
// past the decomposed ones, in their numbers' order; empty for a case read
// as it is.
std::vector<std::string> ProcessorFolders(const std::string& dir) {
    const std::vector<double> own = FoamTimes(dir);
    const std::vector<double> decomposed = FoamTimes(dir + "/processor0");
    if (decomposed.empty() || (!own.empty() && own.back() >= decomposed.back())) return {};
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir, error)) {
        const std::string n = e.path().filename().string();
        if (n.size() <= 9 || n.compare(0, 9, "processor") != 0 || !e.is_directory(error)) continue;
        const std::string digits = n.substr(9);
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        found.emplace_back(std::stol(digits), e.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> folders;
    for (auto& f : found) folders.push_back(std::move(f.second));
    return folders;
}

// The field whose file an OpenFOAM reader's error names ("Error reading
// line 28 of CASE/0/U: ..."), empty when it names none.
std::string FoamFieldOf(const std::string& error) {
    const size_t of = error.find(" of ");
    if (error.rfind("Error reading line", 0) != 0 || of == std::string::npos) return "";
    const size_t colon = error.find(':', of);
    const std::string file = error.substr(of + 4, colon == std::string::npos ? std::string::npos : colon - of - 4);
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? "" : file.substr(slash + 1);
}

// The reader for a file with times: the case's structure, ready for
// UpdateInformation.  Fields are enabled; what is not drawn is left out.
vtkSmartPointer<vtkAlgorithm> MakeReader(Kind kind, const std::string& path, std::string& why) {
    switch (kind) {
        case Kind::kXml: {
            auto r = vtkSmartPointer<vtkXMLGenericDataObjectReader>::New();
            r->SetFileName(path.c_str());
            return r;
        }
        case Kind::kLegacy: {
            auto r = vtkSmartPointer<vtkGenericDataObjectReader>::New();
            r->SetFileName(path.c_str());
            r->ReadAllScalarsOn();
            r->ReadAllVectorsOn();
            r->ReadAllNormalsOn();
            r->ReadAllTensorsOn();
            r->ReadAllFieldsOn();
            r->ReadAllColorScalarsOn();
            return r;
        }
        case Kind::kEnSight: {
            auto r = vtkSmartPointer<vtkGenericEnSightReader>::New();
            r->SetCaseFileName(path.c_str());
            r->ReadAllVariablesOn();
            return r;
        }
        case Kind::kFoam: {
            // The case folder itself, or a .foam/.OpenFOAM file in it: the
            // reader takes system/controlDict for the folder.  (A case run
            // decomposed is read folder by folder: ReadAny.)
            const std::string file = IsFolder(path) ? path + "/system/controlDict" : path;
            if (!IsFile(file)) {
                why = "no OpenFOAM case here (no system/controlDict)";
                return nullptr;
            }
            return MakeFoamReader(file);
        }
        case Kind::kCgns: {
            auto r = vtkSmartPointer<vtkCGNSReader>::New();
            r->SetFileName(path.c_str());
            r->SetLoadBndPatch(true);
            r->SetLoadMesh(true);
            r->UpdateInformation();
            for (int i = 0; i < r->GetNumberOfBaseArrays(); ++i) r->SetBaseArrayStatus(r->GetBaseArrayName(i), 1);
            for (int i = 0; i < r->GetNumberOfFamilyArrays(); ++i)
                r->SetFamilyArrayStatus(r->GetFamilyArrayName(i), 1);
            for (int i = 0; i < r->GetNumberOfPointArrays(); ++i) r->SetPointArrayStatus(r->GetPointArrayName(i), 1);
            for (int i = 0; i < r->GetNumberOfCellArrays(); ++i) r->SetCellArrayStatus(r->GetCellArrayName(i), 1);
            return r;
        }
        case Kind::kFluent: {
            auto r = vtkSmartPointer<vtkFLUENTReader>::New();
            r->SetFileName(path.c_str());
            r->UpdateInformation();
            r->EnableAllCellArrays();
            return r;
        }
        case Kind::kExodus: {
            auto r = vtkSmartPointer<vtkExodusIIReader>::New();
            r->SetFileName(path.c_str());
            r->UpdateInformation();
            // Every element block with its element and nodal results.
            r->SetAllArrayStatus(vtkExodusIIReader::ELEM_BLOCK_ELEM_CONN, 1);
            r->SetAllArrayStatus(vtkExodusIIReader::ELEM_BLOCK, 1);
            r->SetAllArrayStatus(vtkExodusIIReader::NODAL, 1);
            return r;
        }
        default:
            why = "not a result file this engine reads";
            return nullptr;
    }
}

std::vector<double> TimeSteps(vtkAlgorithm* reader) {
    vtkInformation* info = reader->GetOutputInformation(0);
    std::vector<double> times;
    if (info && info->Has(vtkStreamingDemandDrivenPipeline::TIME_STEPS())) {
        const int n = info->Length(vtkStreamingDemandDrivenPipeline::TIME_STEPS());
        const double* t = info->Get(vtkStreamingDemandDrivenPipeline::TIME_STEPS());
        times.assign(t, t + n);
    }
    return times;
}

// ---- the blocks of a data object ----------------------------------------

struct Block {
    std::string name;
    vtkSmartPointer<vtkDataSet> data;
};

void CollectBlocks(vtkDataObject* object, const std::string& name, std::vector<Block>& blocks) {
    if (!object) return;
    if (auto* data = vtkDataSet::SafeDownCast(object)) {
        blocks.push_back({name, data});
        return;
    }
    auto* tree = vtkDataObjectTree::SafeDownCast(object);
    if (!tree) return;
    auto* multi = vtkMultiBlockDataSet::SafeDownCast(object);
    const unsigned count = multi ? multi->GetNumberOfBlocks() : 0;
    if (multi) {
        for (unsigned i = 0; i < count; ++i) {
            std::string child;
            if (multi->HasMetaData(i) && multi->GetMetaData(i)->Has(vtkCompositeDataSet::NAME()))
                child = multi->GetMetaData(i)->Get(vtkCompositeDataSet::NAME());
            if (child == "Internal")  // a zone's volume: it takes the zone's name
                child = name;
            else if (child.empty())
                child = count == 1 ? name : name + " " + std::to_string(i);
            CollectBlocks(multi->GetBlock(i), child, blocks);
        }
        return;
    }
    // Pieces and partitions: each a block of the parent's name, numbered.
    vtkSmartPointer<vtkDataObjectTreeIterator> it;
    it.TakeReference(tree->NewTreeIterator());
    it->VisitOnlyLeavesOn();
    it->TraverseSubTreeOn();
    std::vector<vtkDataSet*> leaves;
    for (it->InitTraversal(); !it->IsDoneWithTraversal(); it->GoToNextItem())
        if (auto* d = vtkDataSet::SafeDownCast(it->GetCurrentDataObject())) leaves.push_back(d);
    for (size_t i = 0; i < leaves.size(); ++i)
        blocks.push_back({leaves.size() == 1 ? name : name + " " + std::to_string(i), leaves[i]});
}

// ---- surfaces ------------------------------------------------------------

bool HasVolumeCells(vtkDataSet* data) {
    if (auto* image = vtkImageData::SafeDownCast(data)) return image->GetDataDimension() == 3;
    if (auto* grid = vtkStructuredGrid::SafeDownCast(data)) return grid->GetDataDimension() == 3;
    if (auto* grid = vtkRectilinearGrid::SafeDownCast(data)) return grid->GetDataDimension() == 3;
    if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data)) {
        vtkUnsignedCharArray* types = grid->GetCellTypesArray();
        bool seen[256] = {};
        for (vtkIdType i = 0; types && i < types->GetNumberOfTuples(); ++i) seen[types->GetValue(i)] = true;
        for (int type = 0; type < 256; ++type) {
            if (!seen[type]) continue;
            vtkSmartPointer<vtkCell> cell;
            cell.TakeReference(vtkGenericCell::InstantiateCell(type));
            if (cell && cell->GetCellDimension() == 3) return true;
        }
        return false;
    }
    return false;
}

// Cells that name points the block lacks, or fewer or more points than
// their type has, are faults of the file that VTK's filters do not check
// (they read past their arrays): refused here with the first of them.
bool CheckCells(vtkDataSet* data, std::string& why) {
    auto* grid = vtkUnstructuredGrid::SafeDownCast(data);
    auto* poly = vtkPolyData::SafeDownCast(data);
    if (!grid && !poly) return true;  // structured blocks cannot name points
    const vtkIdType points = data->GetNumberOfPoints();
    static int fixedSize[256];
    static bool sized = [] {
        for (int type = 0; type < 256; ++type) {
            vtkSmartPointer<vtkCell> cell;
            cell.TakeReference(vtkGenericCell::InstantiateCell(type));
            // -1: not a type; 0: any number of points.
            fixedSize[type] = !cell || (type != VTK_EMPTY_CELL && cell->GetCellType() == VTK_EMPTY_CELL)
                                  ? -1
                                  : (type == VTK_POLY_VERTEX || type == VTK_POLY_LINE || type == VTK_POLYGON ||
                                     type == VTK_TRIANGLE_STRIP || type == VTK_POLYHEDRON || type == VTK_CONVEX_POINT_SET)
                                        ? 0
                                        : int(cell->GetNumberOfPoints());
        }
        return true;
    }();
    (void)sized;
    auto fault = [&why](vtkIdType cell, const std::string& what) {
        why = "cell " + std::to_string(cell) + " " + what;
        return false;
    };
    // Every point a cell names, in one pass over the connectivity (the
    // cell at fault is then looked for cell by cell).
    // The offsets must rise from 0 to the end of the connectivity, so that
    // no cell reaches past it.
    auto allPointsExist = [points](vtkCellArray* cells) {
        const vtkIdType n = cells->GetNumberOfConnectivityIds(), m = cells->GetNumberOfOffsets();
        auto inRange = [points, n, m](const auto* ids, const auto* offsets) {
            bool ok = m >= 1 && offsets[0] == 0 && vtkIdType(offsets[m - 1]) == n;
            for (vtkIdType i = 1; ok && i < m; ++i) ok = offsets[i] >= offsets[i - 1];
            for (vtkIdType i = 0; i < n; ++i) ok &= ids[i] >= 0 && vtkIdType(ids[i]) < points;
            return ok;
        };
        return cells->IsStorage64Bit() ? inRange(cells->GetConnectivityArray64()->GetPointer(0),
                                                 cells->GetOffsetsArray64()->GetPointer(0))
                                       : inRange(cells->GetConnectivityArray32()->GetPointer(0),
                                                 cells->GetOffsetsArray32()->GetPointer(0));
    };
    auto checkArray = [&](vtkCellArray* cells, vtkIdType first, bool typed) {
        if (!cells) return true;
        // With every point known to exist, only the cells' types and sizes
        // are left to check, by their offsets alone.
        const bool pointsExist = allPointsExist(cells);
        if (!typed && pointsExist) return true;
        vtkSmartPointer<vtkCellArrayIterator> it;
        it.TakeReference(cells->NewIterator());
        vtkIdType id = first, npts = 0;
        const vtkIdType* pts = nullptr;
        const vtkIdType count = cells->GetNumberOfCells();
        for (it->GoToFirstCell(); pointsExist ? id - first < count : !it->IsDoneWithTraversal(); ++id) {
            if (pointsExist) {
                npts = cells->GetCellSize(id - first);
            } else {
                it->GetCurrentCell(npts, pts);
                it->GoToNextCell();
                for (vtkIdType k = 0; k < npts; ++k)
                    if (pts[k] < 0 || pts[k] >= points)
                        return fault(id, "names point " + std::to_string(pts[k]) + " of " + std::to_string(points));
            }
            if (typed) {
                const int type = grid->GetCellType(id);
                if (type < 0 || type > 255 || fixedSize[type] < 0)
                    return fault(id, "has the unknown type " + std::to_string(type));
                if (fixedSize[type] > 0 && npts != fixedSize[type])
                    return fault(id, "has " + std::to_string(npts) + " points, its type " + std::to_string(fixedSize[type]));
                if (type == VTK_POLYHEDRON) {
                    // The faces of a polyhedron: a count, then per face its
                    // size and points, all inside the face stream.
                    vtkIdTypeArray* faces = grid->GetFaces();
                    vtkIdTypeArray* where = grid->GetFaceLocations();
                    if (!faces || !where || id >= where->GetNumberOfTuples())
                        return fault(id, "is a polyhedron without faces");
                    const vtkIdType size = faces->GetNumberOfTuples();
                    vtkIdType at = where->GetValue(id);
                    if (at < 0 || at >= size) return fault(id, "is a polyhedron without faces");
                    const vtkIdType count = faces->GetValue(at++);
                    if (count < 1 || count > size) return fault(id, "is a polyhedron of a bad face count");
                    for (vtkIdType f = 0; f < count; ++f) {
                        if (at >= size) return fault(id, "has faces past the face list");
                        const vtkIdType k = faces->GetValue(at++);
                        if (k < 3 || k > size - at) return fault(id, "has a face of a bad size");
                        for (vtkIdType c = 0; c < k; ++c) {
                            const vtkIdType p = faces->GetValue(at++);
                            if (p < 0 || p >= points) return fault(id, "has a face naming point " + std::to_string(p));
                        }
                    }
                }
            }
        }
        return true;
    };
    if (grid) {
        if (grid->GetCells() && grid->GetCells()->GetNumberOfCells() != grid->GetNumberOfCells())
            return fault(0, "types and cells do not match");
        return checkArray(grid->GetCells(), 0, true);
    }
    const vtkIdType verts = poly->GetNumberOfVerts(), lines = poly->GetNumberOfLines(), polys = poly->GetNumberOfPolys();
    return checkArray(poly->GetVerts(), 0, false) && checkArray(poly->GetLines(), verts, false) &&
           checkArray(poly->GetPolys(), verts + lines, false) && checkArray(poly->GetStrips(), verts + lines + polys, false);
}

// Arrays VTK adds for its own bookkeeping (the Exodus reader's block and
// pedigree numbers among them) are not fields of the result.
bool IsField(vtkDataArray* a) {
    if (!a || !a->GetName() || a->GetNumberOfComponents() < 1 || a->GetNumberOfComponents() > 64) return false;
    const std::string n = a->GetName();
    return n != "vtkGhostType" && n != "vtkOriginalCellIds" && n != "vtkOriginalPointIds" && n != "vtkValidPointMask" &&
           n != "ObjectId" && n != "PedigreeElementId" && n != "PedigreeNodeId";
}

// A field's tuples at the given ids, as floats.  Float and double arrays,
// nearly all a solver writes, are read in place; others tuple by tuple.
template <class T>
void GatherFrom(const T* from, int components, const std::vector<vtkIdType>& ids, float* to) {
    const size_t k = size_t(components);
    for (size_t i = 0; i < ids.size(); ++i, to += k) {
        const T* tuple = from + size_t(ids[i]) * k;
        for (size_t c = 0; c < k; ++c) to[c] = float(tuple[c]);
    }
}

Field Gather(vtkDataArray* a, const std::vector<vtkIdType>& ids) {
    Field f;
    f.name = a->GetName() ? a->GetName() : "";
    f.components = a->GetNumberOfComponents();
    f.values.resize(ids.size() * size_t(f.components));
    if (auto* floats = vtkFloatArray::FastDownCast(a)) {
        GatherFrom(floats->GetPointer(0), f.components, ids, f.values.data());
    } else if (auto* doubles = vtkDoubleArray::FastDownCast(a)) {
        GatherFrom(doubles->GetPointer(0), f.components, ids, f.values.data());
    } else {
        std::vector<double> tuple(size_t(f.components));
        for (size_t i = 0; i < ids.size(); ++i) {
            a->GetTuple(ids[i], tuple.data());
            for (int c = 0; c < f.components; ++c)
                f.values[i * size_t(f.components) + size_t(c)] = float(tuple[size_t(c)]);
        }
    }
    return f;
}

// Every field holds a tuple for each point or cell (a damaged file can
// state fewer values than the block has, and the rest would be read from
// memory past them).
bool CheckFields(vtkDataSet* data, std::string& why) {
    for (const auto& [fields, count, kind] :
         {std::make_tuple(static_cast<vtkFieldData*>(data->GetPointData()), data->GetNumberOfPoints(), "points"),
          std::make_tuple(static_cast<vtkFieldData*>(data->GetCellData()), data->GetNumberOfCells(), "cells")})
        for (int i = 0; i < fields->GetNumberOfArrays(); ++i)
            if (vtkDataArray* a = fields->GetArray(i); IsField(a) && a->GetNumberOfTuples() < count) {
                why = std::string("field ") + a->GetName() + " holds " + std::to_string(a->GetNumberOfTuples()) +
                      " values for " + std::to_string(count) + " " + kind;
                return false;
            }
    return true;
}

// The surface of one block: its polygons and strips as faces (in that
// order), its lines as segments, only the points these use, the fields
// carried over (a cell's value to each face or segment made of it).
Surface SurfaceOf(vtkDataSet* data, const std::string& name) {
    Surface s;
    s.name = name;
    s.sourcePoints = data->GetNumberOfPoints();
    s.sourceCells = data->GetNumberOfCells();
    vtkSmartPointer<vtkPolyData> poly = vtkPolyData::SafeDownCast(data);
    if (!poly) {
        // vtkDataSetSurfaceFilter, not vtkGeometryFilter: both find the
        // outer faces of polyhedra, but the latter takes six times as long
        // on a million hexahedra (VTK 9.1).
        vtkNew<vtkDataSetSurfaceFilter> filter;
        filter->PassThroughPointIdsOn();  // to keep the file's point order
        filter->SetInputData(data);
        filter->Update();
        poly = filter->GetOutput();
    }
    // Faces and lines first name the block's points (written straight into
    // the surface's arrays: a surface of millions of faces is not copied
    // once more); the points they use are then numbered in the block's own
    // order, so that the vertices keep the order of the file's points.
    const vtkIdType numPoints = poly->GetNumberOfPoints();
    std::vector<int> index(size_t(numPoints), -1);
    std::vector<vtkIdType> usedPoints, faceCells, lineCells;
    auto use = [&](vtkIdType p) {
        if (p >= 0 && p < numPoints) index[size_t(p)] = 0;
        return int(p);
    };
    vtkCellData* cd = poly->GetCellData();
    bool cellFields = false;
    for (int i = 0; i < cd->GetNumberOfArrays(); ++i) cellFields = cellFields || IsField(cd->GetArray(i));
    const vtkIdType verts = poly->GetNumberOfVerts(), lines = poly->GetNumberOfLines(),
                    polys = poly->GetNumberOfPolys();
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    vtkCellArray* cells = poly->GetPolys();
    vtkCellArray* strips = poly->GetStrips();
    s.faceEntries.reserve(size_t(cells->GetNumberOfConnectivityIds() + cells->GetNumberOfCells()) +
                          4 * size_t(strips->GetNumberOfConnectivityIds()));
    if (cellFields) faceCells.reserve(size_t(polys));
    vtkIdType cell = verts + lines;
    int faces = 0;
    for (cells->InitTraversal(); cells->GetNextCell(npts, pts); ++cell) {
        if (npts < 3) continue;
        s.faceEntries.push_back(int(npts));
        for (vtkIdType k = 0; k < npts; ++k) s.faceEntries.push_back(use(pts[k]));
        if (cellFields) faceCells.push_back(cell);
        ++faces;
    }
    cell = verts + lines + polys;
    for (strips->InitTraversal(); strips->GetNextCell(npts, pts); ++cell)
        for (vtkIdType k = 2; k < npts; ++k) {
            // Every other triangle of a strip turns the other way.
            const vtkIdType a = pts[k - 2], b = pts[k - 1], c = pts[k];
            s.faceEntries.insert(s.faceEntries.end(), {3, use(k % 2 ? b : a), use(k % 2 ? a : b), use(c)});
            if (cellFields) faceCells.push_back(cell);
            ++faces;
        }
    cells = poly->GetLines();
    cell = verts;
    for (cells->InitTraversal(); cells->GetNextCell(npts, pts); ++cell)
        for (vtkIdType k = 1; k < npts; ++k) {
            s.lines.insert(s.lines.end(), {use(pts[k - 1]), use(pts[k])});
            lineCells.push_back(cell);
        }
    for (vtkIdType p = 0; p < numPoints; ++p)
        if (index[size_t(p)] == 0) usedPoints.push_back(p);
    // The surface filter numbers its points as it meets them; the numbers
    // they had in the block put them back in order.
    if (vtkDataArray* original = poly->GetPointData()->GetArray("vtkOriginalPointIds"))
        std::stable_sort(usedPoints.begin(), usedPoints.end(), [original](vtkIdType a, vtkIdType b) {
            return original->GetComponent(a, 0) < original->GetComponent(b, 0);
        });
    bool renumber = false;
    for (size_t i = 0; i < usedPoints.size(); ++i) {
        index[size_t(usedPoints[i])] = int(i);
        renumber = renumber || usedPoints[i] != vtkIdType(i);
    }
    // A block whose faces use all its points in their order (the usual
    // surface file) keeps its numbers.
    if (renumber) {
        for (size_t at = 0; at < s.faceEntries.size(); at += size_t(s.faceEntries[at]) + 1)
            for (int k = 1; k <= s.faceEntries[at]; ++k)
                s.faceEntries[at + size_t(k)] = index[size_t(s.faceEntries[at + size_t(k)])];
        for (int& v : s.lines) v = index[size_t(v)];
    }
    s.numFaces = faces;
    if (vtkPoints* points = poly->GetPoints(); points && !usedPoints.empty())
        s.xyz = std::move(Gather(points->GetData(), usedPoints).values);
    vtkPointData* pd = poly->GetPointData();
    for (int i = 0; i < pd->GetNumberOfArrays(); ++i)
        if (IsField(pd->GetArray(i))) s.pointFields.push_back(Gather(pd->GetArray(i), usedPoints));
    std::vector<vtkIdType>& faceThenLine = faceCells;
    faceThenLine.insert(faceThenLine.end(), lineCells.begin(), lineCells.end());
    for (int i = 0; cellFields && i < cd->GetNumberOfArrays(); ++i)
        if (IsField(cd->GetArray(i))) s.cellFields.push_back(Gather(cd->GetArray(i), faceThenLine));
    if (vtkDataArray* a = data->GetPointData()->GetScalars(); a && a->GetName())
        s.activeScalars = a->GetName();
    else if (vtkDataArray* c = data->GetCellData()->GetScalars(); c && c->GetName())
        s.activeScalars = c->GetName();
    // A time the data set carries (some writers put it in its field data).
    if (vtkDataArray* t = data->GetFieldData()->GetArray("TimeValue"); t && t->GetNumberOfTuples() > 0)
        s.time = t->GetComponent(0, 0);
    return s;
}

// A face by the positions of its vertices, whatever their order and
// numbering: blocks of one result share positions, not point numbers.
uint64_t FaceKey(const Surface& s, size_t at) {
    const int k = s.faceEntries[at];
    using Corner = std::array<uint32_t, 3>;
    Corner few[8];
    std::vector<Corner> many;
    Corner* corners = few;
    if (k > 8) {
        many.resize(size_t(k));
        corners = many.data();
    }
    for (int c = 0; c < k; ++c) {
        const float* p = &s.xyz[3 * size_t(s.faceEntries[at + 1 + size_t(c)])];
        for (int d = 0; d < 3; ++d) {
            const float v = p[d] == 0.0f ? 0.0f : p[d];  // -0 and 0 are one place
            std::memcpy(&corners[c][size_t(d)], &v, 4);
        }
    }
    std::sort(corners, corners + k);
    uint64_t h = 1469598103934665603ull ^ uint64_t(k);
    for (int c = 0; c < k; ++c)
        for (uint32_t w : corners[c]) h = (h ^ w) * 1099511628211ull + (h >> 29);
    return h;
}

// The normal of a face (Newell's: any polygon, any vertex first).
std::array<double, 3> FaceNormal(const Surface& s, size_t at) {
    const int k = s.faceEntries[at];
    std::array<double, 3> n{0, 0, 0};
    for (int c = 0; c < k; ++c) {
        const float* p = &s.xyz[3 * size_t(s.faceEntries[at + 1 + size_t(c)])];
        const float* q = &s.xyz[3 * size_t(s.faceEntries[at + 1 + size_t((c + 1) % k)])];
        n[0] += (double(p[1]) - q[1]) * (double(p[2]) + q[2]);
        n[1] += (double(p[2]) - q[2]) * (double(p[0]) + q[0]);
        n[2] += (double(p[0]) - q[0]) * (double(p[1]) + q[1]);
    }
    return n;
}

// Keeps the faces of s for which keep says so, the points they and the
// lines use, and the fields' tuples of what is kept.
void KeepFaces(Surface& s, const std::vector<bool>& keep) {
    Surface out = s.describedOnly();
    // The vertices still used keep their order.
    std::vector<int> index(size_t(s.numVertices()), -1);
    std::vector<size_t> cellsKept;
    size_t at = 0;
    for (int f = 0; f < s.numFaces; ++f) {
        const int k = s.faceEntries[at];
        if (keep[size_t(f)]) {
            for (int c = 1; c <= k; ++c) index[size_t(s.faceEntries[at + size_t(c)])] = 0;
            cellsKept.push_back(size_t(f));
        }
        at += size_t(k) + 1;
    }
    for (int v : s.lines) index[size_t(v)] = 0;
    std::vector<int> used;
    for (size_t v = 0; v < index.size(); ++v)
        if (index[v] == 0) {
            index[v] = int(used.size());
            used.push_back(int(v));
        }
    at = 0;
    for (int f = 0; f < s.numFaces; ++f) {
        const int k = s.faceEntries[at];
        if (keep[size_t(f)]) {
            out.faceEntries.push_back(k);
            for (int c = 1; c <= k; ++c) out.faceEntries.push_back(index[size_t(s.faceEntries[at + size_t(c)])]);
        }
        at += size_t(k) + 1;
    }
    out.numFaces = int(cellsKept.size());
    for (int v : s.lines) out.lines.push_back(index[size_t(v)]);
    for (size_t l = 0; l < s.lines.size() / 2; ++l) cellsKept.push_back(size_t(s.numFaces) + l);
    for (int v : used) out.xyz.insert(out.xyz.end(), &s.xyz[3 * size_t(v)], &s.xyz[3 * size_t(v)] + 3);
    for (const Field& f : s.pointFields) {
        Field g{f.name, f.components, {}};
        for (int v : used)
            g.values.insert(g.values.end(), f.values.begin() + ptrdiff_t(size_t(v) * size_t(f.components)),
                            f.values.begin() + ptrdiff_t(size_t(v + 1) * size_t(f.components)));
        out.pointFields.push_back(std::move(g));
    }
    for (const Field& f : s.cellFields) {
        Field g{f.name, f.components, {}};
        for (size_t c : cellsKept)
            g.values.insert(g.values.end(), f.values.begin() + ptrdiff_t(c * size_t(f.components)),
                            f.values.begin() + ptrdiff_t((c + 1) * size_t(f.components)));
        out.cellFields.push_back(std::move(g));
    }
    s = std::move(out);
}

// Patches that lack a cell field of their volume (CGNS boundary patches
// carry none of the cell-centred solution) get it from the cell behind each
// of their faces: the volume's outer face at the same place has that
// cell's value.  Faces without one, and lines, get NaN.
void CarryCellFields(std::vector<Surface>& surfaces, const std::vector<bool>& volume) {
    struct Behind {
        size_t block;
        int face;
    };
    std::unordered_map<uint64_t, Behind> outer;
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (!volume[i] || surfaces[i].cellFields.empty()) continue;
        const Surface& s = surfaces[i];
        size_t at = 0;
        for (int f = 0; f < s.numFaces; ++f) {
            outer.emplace(FaceKey(s, at), Behind{i, f});
            at += size_t(s.faceEntries[at]) + 1;
        }
    }
    if (outer.empty()) return;
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (volume[i]) continue;
        Surface& patch = surfaces[i];
        std::vector<const Behind*> behind(size_t(patch.numFaces), nullptr);
        size_t at = 0, found = 0;
        for (int f = 0; f < patch.numFaces; ++f) {
            const auto it = outer.find(FaceKey(patch, at));
            if (it != outer.end()) behind[size_t(f)] = &it->second, ++found;
            at += size_t(patch.faceEntries[at]) + 1;
        }
        if (found == 0) continue;
        std::vector<Field> added;
        for (const Behind* b : behind) {
            if (!b) continue;
            for (const Field& source : surfaces[b->block].cellFields) {
                const auto has = [&](const Field& f) { return f.name == source.name; };
                if (std::any_of(patch.cellFields.begin(), patch.cellFields.end(), has) ||
                    std::any_of(added.begin(), added.end(), has))
                    continue;
                Field carried{source.name, source.components, {}};
                carried.values.assign((size_t(patch.numFaces) + patch.lines.size() / 2) * size_t(source.components),
                                      std::numeric_limits<float>::quiet_NaN());
                for (size_t f = 0; f < behind.size(); ++f) {
                    if (!behind[f]) continue;
                    for (const Field& from : surfaces[behind[f]->block].cellFields)
                        if (from.name == source.name && from.components == source.components)
                            std::copy_n(from.values.begin() + ptrdiff_t(size_t(behind[f]->face) * size_t(from.components)),
                                        from.components, carried.values.begin() + ptrdiff_t(f * size_t(from.components)));
                }
                added.push_back(std::move(carried));
            }
        }
        for (Field& f : added) patch.cellFields.push_back(std::move(f));
    }
}

// The patches' polygons by their corners, to find the faces of a volume
// that lie inside one of them without matching it: a volume whose cells
// were split (foamToVTK -poly-decomp) has its outer polygons cut into
// triangles and quads about added centre points, while the patches keep
// them whole.
class PatchPolygons {
public:
    explicit PatchPolygons(const std::vector<Surface>& surfaces, const std::vector<bool>& volume) {
        for (size_t i = 0; i < surfaces.size(); ++i) {
            if (volume[i]) continue;
            const Surface& s = surfaces[i];
            size_t at = 0;
            for (int f = 0; f < s.numFaces; ++f) {
                const int k = s.faceEntries[at];
                if (k >= 3) {
                    const uint32_t id = uint32_t(polygons_.size());
                    polygons_.push_back({&s, at, FaceNormal(s, at)});
                    for (int c = 0; c < k; ++c) byCorner_[Corner(s, s.faceEntries[at + 1 + size_t(c)])].push_back(id);
                }
                at += size_t(k) + 1;
            }
        }
    }
    bool empty() const { return polygons_.empty(); }

    // Whether face (at) of s lies inside a patch polygon that has one of its
    // corners: its centre on the polygon's plane and within its outline.
    bool covers(const Surface& s, size_t at) const {
        const int k = s.faceEntries[at];
        double centre[3] = {0, 0, 0};
        for (int c = 0; c < k; ++c)
            for (int d = 0; d < 3; ++d) centre[d] += s.xyz[3 * size_t(s.faceEntries[at + 1 + size_t(c)]) + size_t(d)];
        for (double& v : centre) v /= k;
        for (int c = 0; c < k; ++c) {
            const auto found = byCorner_.find(Corner(s, s.faceEntries[at + 1 + size_t(c)]));
            if (found == byCorner_.end()) continue;
            for (uint32_t id : found->second)
                if (Inside(polygons_[id], centre)) return true;
        }
        return false;
    }

private:
    struct Polygon {
        const Surface* s;
        size_t at;
        std::array<double, 3> normal;  // Newell's: twice the area long
    };
    static std::array<uint32_t, 3> Corner(const Surface& s, int v) {
        std::array<uint32_t, 3> key;
        for (int d = 0; d < 3; ++d) {
            const float x = s.xyz[3 * size_t(v) + size_t(d)] == 0.0f ? 0.0f : s.xyz[3 * size_t(v) + size_t(d)];
            std::memcpy(&key[size_t(d)], &x, 4);
        }
        return key;
    }
    struct CornerHash {
        size_t operator()(const std::array<uint32_t, 3>& k) const {
            return size_t((uint64_t(k[0]) * 0x9e3779b97f4a7c15ull) ^ (uint64_t(k[1]) * 0xc2b2ae3d27d4eb4full) ^ k[2]);
        }
    };
    static bool Inside(const Polygon& p, const double centre[3]) {
        const Surface& s = *p.s;
        const int k = s.faceEntries[p.at];
        const float* o = &s.xyz[3 * size_t(s.faceEntries[p.at + 1])];
        const double length = std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2]);
        if (!(length > 0)) return false;
        // On the plane: within a thousandth of the polygon's size, and what
        // float coordinates so far from the origin can tell apart.
        const double distance = ((centre[0] - o[0]) * p.normal[0] + (centre[1] - o[1]) * p.normal[1] +
                                 (centre[2] - o[2]) * p.normal[2]) / length;
        const double far = std::max({std::abs(double(o[0])), std::abs(double(o[1])), std::abs(double(o[2]))});
        if (std::abs(distance) > 1e-3 * std::sqrt(length) + 1e-6 * far) return false;
        // Within the outline, seen along the normal's largest axis.
        int drop = 0;
        for (int d = 1; d < 3; ++d)
            if (std::abs(p.normal[size_t(d)]) > std::abs(p.normal[size_t(drop)])) drop = d;
        const int u = (drop + 1) % 3, v = (drop + 2) % 3;
        bool in = false;
        for (int c = 0, prev = k - 1; c < k; prev = c++) {
            const float* a = &s.xyz[3 * size_t(s.faceEntries[p.at + 1 + size_t(c)])];
            const float* b = &s.xyz[3 * size_t(s.faceEntries[p.at + 1 + size_t(prev)])];
            if ((a[v] > centre[v]) != (b[v] > centre[v]) &&
                centre[u] < (b[u] - a[u]) * (centre[v] - a[v]) / (double(b[v]) - a[v]) + a[u])
                in = !in;
        }
        return in;
    }
    std::vector<Polygon> polygons_;
    std::unordered_map<std::array<uint32_t, 3>, std::vector<uint32_t>, CornerHash> byCorner_;
};

// Volume blocks against themselves and the surface blocks of the same
// result: one whose outer faces the surface blocks all draw is hidden; of
// one they partly cover only the faces they do not draw stay.
void SettleOverlaps(std::vector<Surface>& surfaces, const std::vector<bool>& volume) {
    // Pieces of a volume read side by side (a decomposed case, a parallel
    // file) do not share their points: where two pieces meet, VTK's filter
    // finds each one's face as outer.  Such faces lie at the same place
    // facing opposite ways and are inside the block; faces at one place
    // facing the same way are copies (pieces that overlap), of which one
    // stays.
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (!volume[i]) continue;
        Surface& s = surfaces[i];
        std::vector<uint64_t> keys(size_t(s.numFaces));
        std::vector<size_t> starts(size_t(s.numFaces));
        std::unordered_map<uint64_t, std::vector<int>> places;
        size_t at = 0;
        for (int f = 0; f < s.numFaces; ++f) {
            starts[size_t(f)] = at;
            keys[size_t(f)] = FaceKey(s, at);
            places[keys[size_t(f)]].push_back(f);
            at += size_t(s.faceEntries[at]) + 1;
        }
        if (places.size() == keys.size()) continue;
        std::vector<bool> keep(keys.size(), true);
        for (const auto& [key, faces] : places) {
            if (faces.size() < 2) continue;
            const std::array<double, 3> first = FaceNormal(s, starts[size_t(faces[0])]);
            bool opposite = false;
            for (size_t k = 1; k < faces.size(); ++k) {
                const std::array<double, 3> n = FaceNormal(s, starts[size_t(faces[k])]);
                if (n[0] * first[0] + n[1] * first[1] + n[2] * first[2] < 0) opposite = true;
            }
            for (size_t k = opposite ? 0 : 1; k < faces.size(); ++k) keep[size_t(faces[k])] = false;
        }
        KeepFaces(s, keep);
    }
    if (std::find(volume.begin(), volume.end(), true) == volume.end()) return;
    CarryCellFields(surfaces, volume);
    std::unordered_set<uint64_t> drawn;
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (volume[i]) continue;
        const Surface& s = surfaces[i];
        size_t at = 0;
        for (int f = 0; f < s.numFaces; ++f) {
            drawn.insert(FaceKey(s, at));
            at += size_t(s.faceEntries[at]) + 1;
        }
    }
    if (drawn.empty()) return;
    std::unique_ptr<PatchPolygons> polygons;
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (!volume[i]) continue;
        Surface& s = surfaces[i];
        std::vector<bool> keep(size_t(s.numFaces), true);
        size_t at = 0, covered = 0;
        for (int f = 0; f < s.numFaces; ++f) {
            if (drawn.count(FaceKey(s, at))) {
                keep[size_t(f)] = false;
                ++covered;
            }
            at += size_t(s.faceEntries[at]) + 1;
        }
        if (covered == 0) continue;
        // Faces the patches draw in larger pieces: only where some match
        // exactly, so that a volume beside unrelated surfaces costs nothing.
        if (covered < size_t(s.numFaces)) {
            if (!polygons) polygons = std::make_unique<PatchPolygons>(surfaces, volume);
            at = 0;
            for (int f = 0; f < s.numFaces; ++f) {
                if (keep[size_t(f)] && polygons->covers(s, at)) {
                    keep[size_t(f)] = false;
                    ++covered;
                }
                at += size_t(s.faceEntries[at]) + 1;
            }
        }
        if (covered == size_t(s.numFaces))
            s.hidden = true;
        else
            KeepFaces(s, keep);
    }
}

void UniqueNames(std::vector<Surface>& surfaces) {
    std::map<std::string, int> seen;
    for (Surface& s : surfaces) {
        const int n = seen[s.name]++;
        if (n > 0) s.name += " (" + std::to_string(n + 1) + ")";
    }
}

// ---- files of files ------------------------------------------------------

constexpr int kMaxNesting = 4;

// What one process of a parallel run reads of a partitioned result: the
// pieces, processor folders, blocks or collection members whose number
// modulo count is rank.  What comes whole is read by the first process.
struct Share {
    int rank = 0, count = 1;
    bool takes(size_t i) const { return int(i % size_t(count)) == rank; }
};

bool ReadAny(const std::string& path, int step, const std::string& name, std::vector<Surface>& surfaces,
             std::vector<bool>& volume, std::string& why, int depth, const Share& share);

bool ReadSeriesIndex(const std::string& path, std::vector<SeriesEntry>& entries, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open";
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    const std::string bytes = all.str();
    return ParseSeries(bytes.data(), bytes.size(), entries, why);
}

// A .pvd collection: its data sets with their timestep attribute.
struct PvdEntry {
    double time;
    std::string file;
    int part;
};

bool ReadPvd(const std::string& path, std::vector<PvdEntry>& entries, std::string& why) {
    vtkXMLDataElement* root = vtkXMLUtilities::ReadElementFromFile(path.c_str());
    if (!root) {
        if (!TakeError(why)) why = "not an XML collection";
        return false;
    }
    std::unique_ptr<vtkXMLDataElement, void (*)(vtkXMLDataElement*)> owner(root,
                                                                             [](vtkXMLDataElement* e) { e->Delete(); });
    vtkXMLDataElement* collection = root->FindNestedElementWithName("Collection");
    if (!root->GetName() || std::strcmp(root->GetName(), "VTKFile") != 0 || !collection) {
        why = "not a VTK collection (no <Collection>)";
        return false;
    }
    for (int i = 0; i < collection->GetNumberOfNestedElements(); ++i) {
        vtkXMLDataElement* e = collection->GetNestedElement(i);
        if (!e->GetName() || std::strcmp(e->GetName(), "DataSet") != 0 || !e->GetAttribute("file")) continue;
        double t = 0;
        if (e->GetAttribute("timestep")) t = std::strtod(e->GetAttribute("timestep"), nullptr);
        int part = 0;
        if (e->GetAttribute("part")) part = std::atoi(e->GetAttribute("part"));
        entries.push_back({std::isfinite(t) ? t : 0.0, e->GetAttribute("file"), part});
    }
    if (entries.empty()) {
        why = "the collection names no data set";
        return false;
    }
    return true;
}

std::vector<double> DistinctTimes(const std::vector<PvdEntry>& entries) {
    std::vector<double> times;
    for (const PvdEntry& e : entries) times.push_back(e.time);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

std::string Relative(const std::string& dir, const std::string& file) {
    return !file.empty() && file[0] == '/' ? file : dir + "/" + file;
}

// The blocks of a reader's output as surfaces; pieces of a partitioned
// block are marked so, and the faces between processor folders (their
// "procBoundary" patches) are left out.
bool AddBlocks(vtkDataObject* output, const std::string& name, double time, bool piece,
               std::vector<Surface>& surfaces, std::vector<bool>& volume, std::string& why) {
    std::vector<Block> blocks;
    CollectBlocks(output, name, blocks);
    for (const Block& b : blocks) {
        if (piece && b.name.compare(0, 12, "procBoundary") == 0) continue;
        if (!CheckCells(b.data, why) || !CheckFields(b.data, why)) {
            why = b.name + ": " + why;
            return false;
        }
        surfaces.push_back(SurfaceOf(b.data, b.name));
        volume.push_back(HasVolumeCells(b.data));
        surfaces.back().volume = volume.back();
        surfaces.back().piece = piece;
        if (std::isfinite(time)) surfaces.back().time = time;
    }
    return !TakeError(why);
}

// Runs reader (its information updated) at the step asked for: without
// one, the first, of an OpenFOAM case or EnSight its latest; share.count pieces of its
// output, this process's share.  The time read in time.
bool UpdateAtStep(vtkAlgorithm* reader, Kind kind, int step, const Share& share, double& time, std::string& why) {
    const std::vector<double> times = TimeSteps(reader);
    time = std::numeric_limits<double>::quiet_NaN();
    if (!times.empty()) {
        // A solver's own output (an OpenFOAM case, EnSight) opens at its last
        // time, what the run ended with; collections of data sets at their first.
        const bool latest = kind == Kind::kFoam || kind == Kind::kEnSight;
        const int chosen = step >= 0 ? step : latest ? int(times.size()) - 1 : 0;
        if (size_t(chosen) >= times.size()) {
            why = "no step " + std::to_string(step) + " (" + std::to_string(times.size()) + " steps)";
            return false;
        }
        time = times[size_t(chosen)];
        reader->UpdateTimeStep(time, share.rank, share.count, 0);
    } else {
        if (step > 0) {
            why = "no step " + std::to_string(step) + " (the file has one)";
            return false;
        }
        reader->UpdatePiece(share.rank, share.count, 0);
    }
    // A field file of an OpenFOAM case that VTK cannot read (macros such
    // as $Uinlet in a case not yet run) would fail the whole case: that
    // field is left out, the mesh and the other fields are read.
    for (int left = 16; kind == Kind::kFoam && left > 0 && TakeError(why); --left) {
        const std::string field = FoamFieldOf(why);
        auto* foam = vtkOpenFOAMReader::SafeDownCast(reader);
        if (field.empty() || !foam || !foam->GetCellArrayStatus(field.c_str())) return false;
        foam->SetCellArrayStatus(field.c_str(), 0);
        foam->SetPointArrayStatus(field.c_str(), 0);
        foam->Modified();
        if (std::isfinite(time))
            reader->UpdateTimeStep(time, share.rank, share.count, 0);
        else
            reader->UpdatePiece(share.rank, share.count, 0);
    }
    return !TakeError(why);
}

// Files whose parts a parallel run shares out (the rest the first process
// reads whole): an OpenFOAM case only when it is read decomposed.
bool Partitioned(const std::string& path) {
    const std::string ext = Extension(path);
    if (ext == ".pvtu" || ext == ".pvtp" || ext == ".vtm" || ext == ".vtmb") return true;
    return KindOf(path) == Kind::kFoam && !ProcessorFolders(IsFolder(path) ? path : Folder(path)).empty();
}

bool ReadAny(const std::string& path, int step, const std::string& name, std::vector<Surface>& surfaces,
             std::vector<bool>& volume, std::string& why, int depth, const Share& share) {
    if (depth > kMaxNesting) {
        why = "collections nested too deep";
        return false;
    }
    const Kind kind = KindOf(path);
    if (kind != Kind::kFoam && !IsFile(path)) {
        why = IsFolder(path) ? "a folder, not a result file" : "cannot open";
        return false;
    }
    if (kind == Kind::kPvd || kind == Kind::kSeries) {
        std::vector<std::pair<std::string, double>> files;  // of the step chosen
        if (kind == Kind::kPvd) {
            std::vector<PvdEntry> entries;
            if (!ReadPvd(path, entries, why)) return false;
            const std::vector<double> times = DistinctTimes(entries);
            const int chosen = std::max(step, 0);
            if (size_t(chosen) >= times.size()) {
                why = "no step " + std::to_string(step) + " (" + std::to_string(times.size()) + " steps)";
                return false;
            }
            for (const PvdEntry& e : entries)
                if (e.time == times[size_t(chosen)]) files.emplace_back(e.file, e.time);
        } else {
            std::vector<SeriesEntry> entries;
            if (!ReadSeriesIndex(path, entries, why)) return false;
            const int chosen = std::max(step, 0);
            if (size_t(chosen) >= entries.size()) {
                why = "no step " + std::to_string(step) + " (" + std::to_string(entries.size()) + " steps)";
                return false;
            }
            files.emplace_back(entries[size_t(chosen)].name, entries[size_t(chosen)].time);
        }
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string file = Relative(Folder(path), files[i].first);
            // A member that is itself partitioned is shared out piece by
            // piece, the others member by member.
            Share own = share;
            if (!Partitioned(file)) {
                if (!share.takes(i)) continue;
                own = Share{};
            }
            const size_t before = surfaces.size();
            if (!ReadAny(file, -1, files.size() == 1 ? name : name + " " + std::to_string(i), surfaces, volume, why,
                         depth + 1, own)) {
                why = file + ": " + why;
                return false;
            }
            for (size_t s = before; s < surfaces.size(); ++s) surfaces[s].time = files[i].second;
        }
        return true;
    }

    Keeper()->errors.clear();
    if (kind == Kind::kFoam) {
        // A decomposed case: each processor folder holds a piece of every
        // block, read as a case of its own.
        const std::vector<std::string> processors = ProcessorFolders(IsFolder(path) ? path : Folder(path));
        for (size_t i = 0; i < processors.size(); ++i) {
            if (!share.takes(i)) continue;
            const std::string folder = std::filesystem::path(processors[i]).filename().string();
            vtkSmartPointer<vtkAlgorithm> reader = MakeFoamReader(processors[i] + "/" + folder + ".foam");
            double time;
            if (TakeError(why) || !UpdateAtStep(reader, kind, step, Share{}, time, why) ||
                !AddBlocks(reader->GetOutputDataObject(0), name, time, true, surfaces, volume, why)) {
                why = folder + ": " + why;
                return false;
            }
        }
        if (!processors.empty()) return true;
    }
    const std::string ext = Extension(path);
    if (ext == ".pvtu" || ext == ".pvtp") {
        // The pieces of a parallel file one by one: side by side in one
        // data set they would not share their points, and the faces where
        // they meet would be drawn as walls.
        vtkSmartPointer<vtkXMLPDataReader> reader;
        if (ext == ".pvtu")
            reader = vtkSmartPointer<vtkXMLPUnstructuredGridReader>::New();
        else
            reader = vtkSmartPointer<vtkXMLPPolyDataReader>::New();
        reader->SetFileName(path.c_str());
        reader->UpdateInformation();
        if (TakeError(why)) return false;
        if (step > 0) {
            why = "no step " + std::to_string(step) + " (the file has one)";
            return false;
        }
        const int pieces = reader->GetNumberOfPieces();
        for (int i = 0; i < pieces; ++i) {
            if (!share.takes(size_t(i))) continue;
            reader->UpdatePiece(i, pieces, 0);
            if (TakeError(why)) return false;
            vtkDataObject* output = reader->GetOutputDataObject(0);
            vtkSmartPointer<vtkDataObject> piece;
            piece.TakeReference(output->NewInstance());
            piece->DeepCopy(output);
            if (!AddBlocks(piece, name, std::numeric_limits<double>::quiet_NaN(), true, surfaces, volume, why)) {
                why = "piece " + std::to_string(i) + ": " + why;
                return false;
            }
        }
        return true;
    }
    if (share.count > 1 && !Partitioned(path) && share.rank != 0) return true;
    const Share pieces = share.count > 1 && Partitioned(path) ? share : Share{};
    vtkSmartPointer<vtkAlgorithm> reader = MakeReader(kind, path, why);
    if (!reader) return false;
    reader->UpdateInformation();
    if (TakeError(why)) return false;
    double time;
    if (!UpdateAtStep(reader, kind, step, pieces, time, why)) return false;
    return AddBlocks(reader->GetOutputDataObject(0), name, time, false, surfaces, volume, why);
}

// The steps of a file: the times it gives, and the one read by default.
bool StepsOf(const std::string& path, std::vector<double>& times, int& current, std::string& why) {
    current = 0;
    const Kind kind = KindOf(path);
    if (kind != Kind::kFoam && !IsFile(path)) {
        why = "cannot open";
        return false;
    }
    if (kind == Kind::kPvd) {
        std::vector<PvdEntry> entries;
        if (!ReadPvd(path, entries, why)) return false;
        times = DistinctTimes(entries);
        return true;
    }
    if (kind == Kind::kSeries) {
        std::vector<SeriesEntry> entries;
        if (!ReadSeriesIndex(path, entries, why)) return false;
        for (const SeriesEntry& e : entries) times.push_back(e.time);
        return true;
    }
    Keeper()->errors.clear();
    vtkSmartPointer<vtkAlgorithm> reader = MakeReader(kind, path, why);
    if (!reader) return false;
    reader->UpdateInformation();
    if (TakeError(why)) return false;
    times = TimeSteps(reader);
    if ((kind == Kind::kFoam || kind == Kind::kEnSight) && !times.empty()) current = int(times.size()) - 1;
    return true;
}

}  // namespace

bool ReadWithVtk(const std::string& path, int step, const std::string& name, std::vector<Surface>& surfaces,
                 std::string& why, int rank, int count) {
    std::vector<Surface> read;
    std::vector<bool> volume;
    try {
        const Share share{std::clamp(rank, 0, std::max(count, 1) - 1), std::max(count, 1)};
        if (!ReadAny(path, step, name.empty() ? BaseName(path) : name, read, volume, why, 0, share)) return false;
        // A share is put together with the others' by the first process.
        if (share.count == 1) AssembleSurfaces(read);
    } catch (const std::bad_alloc&) {
        why = kReaderMemoryMessage;
        return false;
    }
    for (Surface& s : read) surfaces.push_back(std::move(s));
    return true;
}

void AssembleSurfaces(std::vector<Surface>& surfaces) {
    MergePieces(surfaces);
    std::vector<bool> volume;
    for (const Surface& s : surfaces) volume.push_back(s.volume);
    SettleOverlaps(surfaces, volume);
    UniqueNames(surfaces);
}

bool StepsWithVtk(const std::string& path, std::vector<std::string>& labels, int& current, std::string& why) {
    std::vector<double> times;
    if (!StepsOf(path, times, current, why)) return false;
    labels.clear();
    for (double t : times) labels.push_back(TimeLabel(t));
    return true;
}

namespace {

[[noreturn]] void OutOfMemory() { _exit(kReaderMemoryExit); }

bool WriteAll(int fd, const char* bytes, size_t size) {
    size_t at = 0;
    while (at < size) {
        const ssize_t n = write(fd, bytes + at, size - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

}  // namespace

int RunReaderChild(int argc, char** argv) {
    if (argc < 3) return 2;
    const long memoryMb = std::atol(argv[0]);
    const std::string mode = argv[1], path = argv[2];
#if !defined(__SANITIZE_ADDRESS__)
    // The address space stands for memory: VTK allocates what a file
    // declares, and a limit makes an absurd declaration a failed
    // allocation instead of a machine that swaps.
    if (memoryMb > 0) {
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t(memoryMb) * 1024 * 1024;
        setrlimit(RLIMIT_AS, &limit);
    }
#else
    (void)memoryMb;
#endif
    std::set_new_handler(OutOfMemory);
    // A reader that crashes leaves no core behind: the engine reports it.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    Keeper();
    std::string stream, why;
    if (mode == "surfaces" && argc >= 5) {
        std::vector<Surface> surfaces;
        const int rank = argc >= 7 ? std::atoi(argv[5]) : 0, count = argc >= 7 ? std::atoi(argv[6]) : 1;
        if (ReadWithVtk(path, std::atoi(argv[3]), argv[4], surfaces, why, rank, count))
            // Straight to the pipe: a large result is not copied once more.
            return WriteStreamSurfaces([](const char* p, size_t n) { return WriteAll(3, p, n); }, surfaces) ? 0 : 1;
        WriteStreamFailure(stream, why);
    } else if (mode == "steps") {
        std::vector<std::string> labels;
        int current = 0;
        if (StepsWithVtk(path, labels, current, why))
            WriteStreamSteps(stream, labels, current);
        else
            WriteStreamFailure(stream, why);
    } else {
        return 2;
    }
    if (why == kReaderMemoryMessage) return kReaderMemoryExit;
    return WriteAll(3, stream.data(), stream.size()) ? 0 : 1;
}

}  // namespace engine
