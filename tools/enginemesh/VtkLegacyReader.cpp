// Legacy VTK files (.vtk), ASCII and binary (big-endian): POLYDATA,
// UNSTRUCTURED_GRID, STRUCTURED_GRID, RECTILINEAR_GRID, STRUCTURED_POINTS,
// classic cell lists and the OFFSETS/CONNECTIVITY layout of 5.x files,
// POINT_DATA and CELL_DATA attributes and FIELD arrays.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/enginemesh/ResultMesh.h"

namespace engine {

namespace {

using Failure = ReadFailure;

// Reads one legacy file into one grid through a single byte cursor, pos_. Every helper advances
// that cursor, so calls must follow the order in which the keywords appear in the file. Every
// Failure carries the cursor as the place where reading stopped.
class Legacy {
public:
    Legacy(const char* bytes, size_t size) : p_(bytes), n_(size) {}

    // The header is fixed: a magic line, a title line, ASCII or BINARY, then DATASET and its kind.
    // After that, geometry keywords may come in any order until POINT_DATA or CELL_DATA, which
    // hands the rest of the file to attributes. Structured kinds get their points and cells only
    // after the loop, and the grid is checked last, so nothing reaches grids unchecked.
    void read(const std::string& name, std::vector<Grid>& grids) {
        const std::string magic = line();
        // rfind with position 0 is a prefix test: only a first line that begins with the magic
        // text passes.
        if (magic.rfind("# vtk DataFile", 0) != 0) throw Failure{0, "not a legacy VTK file"};
        line();  // title
        const std::string format = upper(word());
        if (format != "ASCII" && format != "BINARY") throw Failure{pos_, "expected ASCII or BINARY, found " + format};
        // From here on, binary_ switches values() between text numbers and big-endian bytes for
        // every array read.
        binary_ = format == "BINARY";
        Grid g;
        g.name = name;
        std::string w = upper(word());
        if (w != "DATASET") throw Failure{pos_, "expected DATASET, found " + w};
        const std::string kind = upper(word());
        int64_t dims[3] = {0, 0, 0};
        bool structured = false;
        double origin[3] = {0, 0, 0}, spacing[3] = {1, 1, 1};
        std::vector<double> axes[3];
        for (;;) {
            w = upper(word());
            // An empty word means the bytes are used up, so a file with geometry and no attributes
            // ends here.
            if (w.empty()) break;
            if (w == "POINT_DATA" || w == "CELL_DATA") {
                // attributes returns only at the end of the bytes, so nothing after it is read by
                // this loop.
                attributes(g, w == "POINT_DATA");
                break;
            }
            if (w == "POINTS") {
                const int64_t n = count("POINTS");
                std::vector<double> v;
                // The word after the count is the data type; for example, "POINTS 4 float" reads
                // 12 floats.
                values(n * 3, word(), v);
                g.xyz.assign(v.begin(), v.end());
            } else if (w == "DIMENSIONS") {
                for (int64_t& d : dims) d = count("DIMENSIONS");
                // Each of the three counts must be at least 1. Their product may be at most eight
                // points per byte of the file plus 64; for example, a 1000-byte file allows at
                // most 8064 points.
                if (dims[0] < 1 || dims[1] < 1 || dims[2] < 1 ||
                    double(dims[0]) * double(dims[1]) * double(dims[2]) > double(n_) * 8 + 64)
                    throw Failure{pos_, "DIMENSIONS larger than the file can describe"};
                structured = true;
            } else if (w == "ORIGIN" || w == "SPACING" || w == "ASPECT_RATIO") {
                // ASPECT_RATIO fills spacing, just as SPACING does.
                double* target = w == "ORIGIN" ? origin : spacing;
                for (int a = 0; a < 3; ++a) target[a] = number();
            } else if (w == "X_COORDINATES" || w == "Y_COORDINATES" || w == "Z_COORDINATES") {
                // X, Y and Z give axes 0, 1 and 2.
                const int a = w[0] - 'X';
                const int64_t n = count(w.c_str());
                values(n, word(), axes[a]);
            } else if (w == "POLYGONS" || w == "LINES" || w == "TRIANGLE_STRIPS" || w == "VERTICES") {
                // Each polydata section gives all its cells one type. CELLS passes 0, so its types
                // must come from a later CELL_TYPES.
                const uint8_t type = w == "POLYGONS" ? kPolygon : w == "LINES" ? kPolyLine
                                     : w == "TRIANGLE_STRIPS" ? kTriangleStrip : kPolyVertex;
                cells(g, type);
            } else if (w == "CELLS") {
                cells(g, 0);
            } else if (w == "CELL_TYPES") {
                const int64_t n = count("CELL_TYPES");
                // CELL_TYPES must match the number of cells already read, because it overwrites
                // the 0 types that cells() pushed.
                if (n != int64_t(g.types.size())) throw Failure{pos_, "CELL_TYPES " + std::to_string(n) + " for " + std::to_string(g.types.size()) + " cells"};
                std::vector<double> v;
                values(n, "int", v);
                // Numbers outside 0..255 become type 0, which is left for CheckGrid to reject.
                for (size_t i = 0; i < v.size(); ++i) g.types[i] = uint8_t(v[i] >= 0 && v[i] < 256 ? v[i] : 0);
            } else if (w == "METADATA") {
                skipMetadata();
            } else if (w == "FIELD") {
                // A dataset-level FIELD block is read past but not kept: a tuple count of -1
                // matches no array.
                std::vector<Field> ignored;
                fieldArrays(ignored, -1);
            } else {
                throw Failure{pos_, "unexpected keyword " + w.substr(0, 40)};
            }
        }
        if (structured) {
            const int64_t points = dims[0] * dims[1] * dims[2];
            // Rectilinear axes come from the coordinate keywords, and structured points are built
            // from ORIGIN and SPACING. For both, the point list is then made with i fastest; for
            // example, dims 2x2x1 give (x0,y0), (x1,y0), (x0,y1), (x1,y1).
            if (kind == "RECTILINEAR_GRID" || kind == "STRUCTURED_POINTS") {
                for (int a = 0; a < 3; ++a) {
                    if (kind == "STRUCTURED_POINTS") {
                        axes[a].clear();
                        for (int64_t i = 0; i < dims[a]; ++i) axes[a].push_back(origin[a] + spacing[a] * double(i));
                    }
                    // Each axis must give exactly one coordinate per point along it.
                    if (int64_t(axes[a].size()) != dims[a]) throw Failure{pos_, "coordinates do not match DIMENSIONS"};
                }
                g.xyz.clear();
                g.xyz.reserve(size_t(points) * 3);
                for (int64_t k = 0; k < dims[2]; ++k)
                    for (int64_t j = 0; j < dims[1]; ++j)
                        for (int64_t i = 0; i < dims[0]; ++i)
                            g.xyz.insert(g.xyz.end(), {float(axes[0][size_t(i)]), float(axes[1][size_t(j)]), float(axes[2][size_t(k)])});
            } else if (g.numPoints() != points) {
                throw Failure{pos_, std::to_string(g.numPoints()) + " points for DIMENSIONS of " + std::to_string(points)};
            }
            // Structured cells are only added here, after any attributes were read, so attributes
            // cannot check CELL_DATA counts for these kinds.
            AddStructuredCells(g, dims);
        } else if (kind != "POLYDATA" && kind != "UNSTRUCTURED_GRID") {
            throw Failure{0, "DATASET " + kind + " not supported"};
        }
        std::string why;
        if (!CheckGrid(g, why)) throw Failure{pos_, why};
        grids.push_back(std::move(g));
    }

private:
    const char* p_;
    size_t n_;
    size_t pos_ = 0;
    bool binary_ = false;

    static std::string upper(std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    // Returns the rest of the current line without its newline or a trailing carriage return, and
    // moves past the newline. At the end of the bytes it returns whatever is left.
    std::string line() {
        const size_t start = pos_;
        while (pos_ < n_ && p_[pos_] != '\n') ++pos_;
        std::string s(p_ + start, pos_ - start);
        if (pos_ < n_) ++pos_;
        if (!s.empty() && s.back() == '\r') s.pop_back();
        return s;
    }
    // Skips white space and returns the next run of non-space bytes, cut to its first 256. The
    // cursor still moves past the whole run. The result is empty only at the end of the bytes.
    std::string word() {
        while (pos_ < n_ && std::isspace(static_cast<unsigned char>(p_[pos_]))) ++pos_;
        const size_t start = pos_;
        while (pos_ < n_ && !std::isspace(static_cast<unsigned char>(p_[pos_]))) ++pos_;
        return std::string(p_ + start, std::min<size_t>(pos_ - start, 256));
    }
    // The whole word must parse: "1.5e3" gives 1500, "12abc" fails with "not a number", and an
    // empty word fails with "file ends early".
    double number() {
        const std::string w = word();
        char* stop = nullptr;
        const double v = std::strtod(w.c_str(), &stop);
        if (w.empty() || *stop) throw Failure{pos_, w.empty() ? "file ends early" : "not a number: " + w.substr(0, 20)};
        return v;
    }
    // A count must be a whole number from 0 to 2^31, so later products such as n*3 or components*n
    // stay within int64.
    int64_t count(const char* what) {
        const double v = number();
        if (v < 0 || v != std::floor(v) || v > double(1LL << 31)) throw Failure{pos_, std::string(what) + ": bad count"};
        return int64_t(v);
    }
    // The rest of the keyword's line (binary data starts on the next one).
    void endOfLine() {
        while (pos_ < n_ && p_[pos_] != '\n') ++pos_;
        if (pos_ < n_) ++pos_;
    }

    // Maps a type name, in any case, to its byte width and sets isFloat and isSigned. Unknown
    // names give 0, which values() rejects. A name is signed unless it starts with UNSIGNED or
    // contains UINT, so VTKTYPEUINT32 is 4 bytes and unsigned.
    static size_t widthOf(const std::string& type, bool& isFloat, bool& isSigned) {
        const std::string t = upper(type);
        isFloat = t == "FLOAT" || t == "DOUBLE";
        isSigned = t.rfind("UNSIGNED", 0) != 0 && t.find("UINT") == std::string::npos;
        if (t == "FLOAT" || t == "INT" || t == "UNSIGNED_INT" || t == "VTKIDTYPE" || t == "VTKTYPEINT32" || t == "VTKTYPEUINT32") return 4;
        if (t == "DOUBLE" || t == "LONG" || t == "UNSIGNED_LONG" || t == "VTKTYPEINT64" || t == "VTKTYPEUINT64") return 8;
        if (t == "SHORT" || t == "UNSIGNED_SHORT") return 2;
        if (t == "CHAR" || t == "UNSIGNED_CHAR") return 1;
        return 0;
    }

    // n values of the given type; in a binary file big-endian bytes on the
    // line after the keyword.
    void values(int64_t n, const std::string& type, std::vector<double>& out) {
        bool isFloat, isSigned;
        const size_t width = widthOf(type, isFloat, isSigned);
        if (width == 0) throw Failure{pos_, "data type \"" + type.substr(0, 40) + "\" not supported"};
        out.clear();
        if (binary_) {
            endOfLine();
            // The count is checked against the bytes left before anything is allocated. Dividing
            // the remaining bytes by width avoids computing n*width, which could overflow.
            if (n < 0 || uint64_t(n) > (n_ - pos_) / width)
                throw Failure{pos_, std::to_string(n) + " values declared, the file ends before them"};
            out.resize(size_t(n));
            for (size_t i = 0; i < out.size(); ++i, pos_ += width) {
                uint64_t bits = 0;
                // Bytes are assembled most significant first, following the file's big-endian
                // order; for example, the two bytes 01 00 give 256.
                for (size_t b = 0; b < width; ++b) bits = (bits << 8) | static_cast<unsigned char>(p_[pos_ + b]);
                if (isFloat) {
                    if (width == 4) {
                        float f;
                        // The float's bit pattern is copied, not converted, so the stored value is
                        // the float the file holds.
                        const uint32_t u = uint32_t(bits);
                        std::memcpy(&f, &u, 4);
                        out[i] = f;
                    } else {
                        std::memcpy(&out[i], &bits, 8);
                    }
                } else if (isSigned) {
                    const int shift = int(64 - 8 * width);
                    // Sign extension: the value is shifted to the top of the 64 bits and back
                    // arithmetically. For example, a 2-byte FF FE is shifted by 48 and gives -2.
                    out[i] = double(int64_t(bits << shift) >> shift);
                } else {
                    out[i] = double(bits);
                }
            }
            return;
        }
        // An ASCII value takes at least two characters.
        if (n < 0 || uint64_t(n) > (n_ - pos_) / 2 + 1)
            throw Failure{pos_, std::to_string(n) + " values declared, the file cannot hold them"};
        // A count that passed the check above is at most about half the remaining bytes, so this
        // reservation stays bounded by the file size.
        out.reserve(size_t(n));
        // ASCII values are separated by any white space and are not tied to lines.
        for (int64_t i = 0; i < n; ++i) out.push_back(number());
    }

    // POLYGONS/LINES/... n size, or CELLS n size (type 0: types follow in
    // CELL_TYPES); 5.x files give OFFSETS and CONNECTIVITY arrays instead.
    void cells(Grid& g, uint8_t type) {
        // In the classic layout, n is the number of cells and size is the total number of
        // integers, each cell's node count included. In the 5.x layout, n counts offsets (cells
        // plus one) and size counts connectivity entries.
        const int64_t n = count("cells"), size = count("cells");
        std::vector<double> v;
        // The cursor is saved so that, when no OFFSETS keyword follows, the word just read is read
        // again as the first integer of the classic list.
        const size_t save = pos_;
        const std::string next = upper(word());
        if (next == "OFFSETS") {
            std::vector<double> offsets, conn;
            values(n, word(), offsets);
            if (upper(word()) != "CONNECTIVITY") throw Failure{pos_, "OFFSETS without CONNECTIVITY"};
            values(size, word(), conn);
            // Offsets must start at 0 and end at the connectivity length; for example, OFFSETS 0 3
            // 7 with 7 connectivity entries gives a triangle and a quad.
            if (offsets.empty() || offsets[0] != 0 || offsets.back() != double(conn.size()))
                throw Failure{pos_, "OFFSETS do not match CONNECTIVITY"};
            // base shifts these offsets past the connectivity of sections read earlier.
            const int64_t base = int64_t(g.connectivity.size());
            // ToIndex turns any non-whole or out-of-range number into -1, which CheckGrid rejects.
            for (double c : conn) g.connectivity.push_back(ToIndex(c));
            for (size_t i = 1; i < offsets.size(); ++i) {
                if (offsets[i] < offsets[i - 1] || offsets[i] > double(conn.size())) throw Failure{pos_, "OFFSETS decrease"};
                g.offsets.push_back(base + ToIndex(offsets[i]));
                g.types.push_back(type);
            }
            return;
        }
        pos_ = save;
        values(size, "int", v);
        size_t at = 0;
        // Trace for "CELLS 2 8" followed by 3 0 1 2 3 2 1 3: each cell reads its count k, then k
        // node numbers, and the offsets pushed are 3 and 6.
        for (int64_t c = 0; c < n; ++c) {
            if (at >= v.size()) throw Failure{pos_, "cell list ends after " + std::to_string(c) + " of " + std::to_string(n) + " cells"};
            const double k = v[at++];
            // A negative count, or one longer than the integers left, stops the read before
            // indexing past the list.
            if (k < 0 || k > double(v.size() - at)) throw Failure{pos_, "cell " + std::to_string(c) + ": node count past the list"};
            for (size_t i = 0; i < size_t(k); ++i) g.connectivity.push_back(ToIndex(v[at + i]));
            at += size_t(k);
            g.offsets.push_back(int64_t(g.connectivity.size()));
            g.types.push_back(type);
        }
    }

    // Reading starts after the keyword's own line. A file that ends without an empty line simply
    // ends here, with no error.
    void skipMetadata() {
        // Up to the first empty line.
        endOfLine();
        while (pos_ < n_) {
            const std::string l = line();
            if (l.find_first_not_of(" \t\r") == std::string::npos) return;
        }
    }

    // Reads every array of a FIELD block (name, components, tuples, type, values) so the cursor
    // ends past the block, but keeps only arrays with exactly tuples tuples; -1 keeps none.
    void fieldArrays(std::vector<Field>& fields, int64_t tuples) {
        word();  // the field's name
        const int64_t arrays = count("FIELD");
        for (int64_t a = 0; a < arrays; ++a) {
            Field f;
            f.name = word();
            const int64_t components = count("FIELD array"), n = count("FIELD array");
            const std::string type = word();
            // Components are limited to 1..64 before components*n sizes the read.
            if (components < 1 || components > 64) throw Failure{pos_, "FIELD array " + f.name + ": bad component count"};
            std::vector<double> v;
            values(components * n, type, v);
            f.components = int(components);
            f.values.assign(v.begin(), v.end());
            if (n == tuples) fields.push_back(std::move(f));
        }
    }

    // Reads POINT_DATA and CELL_DATA sections until the bytes run out. Each section starts with
    // its count, and a further POINT_DATA or CELL_DATA keyword begins the next one and switches
    // points. Every field reads tuples*components values, so the count decides how far the cursor
    // moves.
    void attributes(Grid& g, bool points) {
        for (;;) {
            const int64_t n = count(points ? "POINT_DATA" : "CELL_DATA");
            const int64_t expect = points ? g.numPoints() : g.numCells();
            // Structured cells are made later: trust the count there.
            const int64_t tuples = n;
            std::vector<Field>& fields = points ? g.pointFields : g.cellFields;
            // expect is 0 for a structured block's cells (made later) or when no points were read,
            // so only known counts are checked; for example, POINT_DATA 10 for 12 points fails.
            if (expect > 0 && n != expect)
                throw Failure{pos_, std::string(points ? "POINT_DATA " : "CELL_DATA ") + std::to_string(n) + " for " + std::to_string(expect)};
            for (;;) {
                // save lets an unknown keyword be reported where it starts.
                const size_t save = pos_;
                const std::string w = upper(word());
                if (w.empty()) return;
                if (w == "POINT_DATA" || w == "CELL_DATA") {
                    points = w == "POINT_DATA";
                    break;
                }
                if (w == "SCALARS") {
                    Field f;
                    f.name = word();
                    const std::string type = word();
                    // An optional component count, then LOOKUP_TABLE name.
                    const size_t before = pos_;
                    std::string next = word();
                    int components = 1;
                    // The form is "SCALARS name type [components] LOOKUP_TABLE name". A component
                    // count is clamped to 1..4, so atoi of "7" gives 4. When the word after the
                    // type is neither a number nor LOOKUP_TABLE, the cursor goes back and that
                    // word is read as the first value.
                    if (!next.empty() && std::isdigit(static_cast<unsigned char>(next[0]))) {
                        components = std::max(1, std::min(4, std::atoi(next.c_str())));
                        next = word();
                    } else if (upper(next) != "LOOKUP_TABLE") {
                        pos_ = before;
                    }
                    // The lookup table's name is read past; the field does not keep it.
                    if (upper(next) == "LOOKUP_TABLE") word();
                    std::vector<double> v;
                    values(tuples * components, type, v);
                    f.components = components;
                    f.values.assign(v.begin(), v.end());
                    fields.push_back(std::move(f));
                } else if (w == "VECTORS" || w == "NORMALS" || w == "TENSORS") {
                    Field f;
                    f.name = word();
                    // Vectors and normals have 3 components per tuple, tensors 9.
                    f.components = w == "TENSORS" ? 9 : 3;
                    std::vector<double> v;
                    values(tuples * f.components, word(), v);
                    f.values.assign(v.begin(), v.end());
                    fields.push_back(std::move(f));
                } else if (w == "TEXTURE_COORDINATES") {
                    Field f;
                    f.name = word();
                    f.components = int(count("TEXTURE_COORDINATES"));
                    if (f.components < 1 || f.components > 3) throw Failure{pos_, "TEXTURE_COORDINATES dimension"};
                    std::vector<double> v;
                    values(tuples * f.components, word(), v);
                    f.values.assign(v.begin(), v.end());
                    fields.push_back(std::move(f));
                } else if (w == "COLOR_SCALARS") {
                    Field f;
                    f.name = word();
                    f.components = int(count("COLOR_SCALARS"));
                    if (f.components < 1 || f.components > 4) throw Failure{pos_, "COLOR_SCALARS components"};
                    std::vector<double> v;
                    // COLOR_SCALARS are bytes in a binary file and floats in an ASCII one. Bytes
                    // are divided by 255 so that both forms give 0..1; for example, 255 becomes
                    // 1.0.
                    values(tuples * f.components, binary_ ? "unsigned_char" : "float", v);
                    if (binary_)
                        for (double& x : v) x /= 255.0;
                    f.values.assign(v.begin(), v.end());
                    fields.push_back(std::move(f));
                } else if (w == "LOOKUP_TABLE") {
                    word();
                    // A lookup table's entries have four numbers each and are read only to move
                    // the cursor past them.
                    const int64_t entries = count("LOOKUP_TABLE");
                    std::vector<double> v;
                    values(entries * 4, binary_ ? "unsigned_char" : "float", v);
                } else if (w == "FIELD") {
                    fieldArrays(fields, tuples);
                } else if (w == "METADATA") {
                    skipMetadata();
                } else {
                    // The cursor is rewound to the keyword's start so the message points at it.
                    pos_ = save;
                    throw Failure{pos_, "unexpected keyword " + w.substr(0, 40)};
                }
            }
        }
    }
};

}  // namespace

// ReadGuarded turns a Failure thrown anywhere in read into a one-line message in why. Because read
// pushes the grid only after CheckGrid passes, a failed read adds nothing to grids.
bool ReadVtkLegacy(const char* bytes, size_t size, const std::string& name, std::vector<Grid>& grids,
                   std::string& why) {
    Legacy reader(bytes, size);
    return ReadGuarded(bytes, size, why, [&] {
        reader.read(name, grids);
        return true;
    });
}

}  // namespace engine
