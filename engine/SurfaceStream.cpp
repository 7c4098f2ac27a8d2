/*
 * Encodes the engine's result surfaces, the step labels of a file, or a failure reason as one byte
 * stream, and decodes such a stream back into StreamContents. The writers push fixed-size values,
 * strings (uint32 length, then the characters) and arrays (uint64 count, then the raw elements)
 * through a Sink, which either appends to a string or hands each piece to a caller's function.
 * Every stream opens with the eight-byte magic and closes with the end tag. The parser walks the
 * same layout with a Reader that throws a Fault before any read past the bytes left, and any Fault
 * or failed allocation leaves the contents empty with a reason.
 */
#include "engine/SurfaceStream.h"

#include <cstdint>
#include <compare>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace engine {

namespace {

// Compared byte for byte at the start of every stream; a stream shorter than these eight bytes, or
// differing in any of them, is refused before any tag is read.
const char kMagic[8] = {'K', 'V', 'S', 'S', 1, 0, 0, 0};
// One tag char opens each part of a stream, and the parser loops over tags until kEnd, which must
// be the stream's last byte.
enum Tag : char { kSurface = 'S', kSteps = 'T', kFailure = 'F', kEnd = 'E' };
// Components of a field: VTK's widest are full tensors (9); more is damage.
constexpr uint32_t kMaxComponents = 64;

// Bytes go to a sink: a string, or a descriptor piece by piece.
using Sink = std::function<bool(const char*, size_t)>;

// Writes v's bytes in native width and order, so each value must be read back with exactly the
// type it was written with.
template <class T>
bool Put(const Sink& out, const T& v) {
    return out(reinterpret_cast<const char*>(&v), sizeof v);
}
// Example: three floats give an 8-byte count plus 12 bytes of data, 20 in all; an empty vector
// writes only the count, so data() is never handed on for it.
template <class T>
bool PutArray(const Sink& out, const std::vector<T>& v) {
    return Put(out, uint64_t(v.size())) &&
           (v.empty() || out(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)));
}
bool PutString(const Sink& out, const std::string& s) {
    return Put(out, uint32_t(s.size())) && (s.empty() || out(s.data(), s.size()));
}
// The && chain stops writing at the first failed piece, and ok then stays false for the remaining
// fields.
bool PutFields(const Sink& out, const std::vector<Field>& fields) {
    bool ok = Put(out, uint32_t(fields.size()));
    for (const Field& f : fields) ok = ok && PutString(out, f.name) && Put(out, uint32_t(f.components)) && PutArray(out, f.values);
    return ok;
}

// The Sink never fails, and it keeps a reference to out, so the string must outlive it.
Sink Appender(std::string& out) {
    return [&out](const char* p, size_t n) {
        out.append(p, n);
        return true;
    };
}

// Values of type T at any byte of the stream (its arrays follow strings
// of any length, so they need not be aligned), as a random-access range.
template <class T>
struct Unaligned {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;
    // The byte where the current value starts; operator* copies it out with memcpy, so no T
    // pointer into the stream is ever formed, whatever its alignment.
    const char* at;
    T operator*() const {
        T v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    T operator[](difference_type i) const { return *(*this + i); }
    Unaligned& operator++() {
        at += sizeof(T);
        return *this;
    }
    Unaligned operator++(int) {
        Unaligned before = *this;
        at += sizeof(T);
        return before;
    }
    Unaligned& operator--() {
        at -= sizeof(T);
        return *this;
    }
    Unaligned operator--(int) {
        Unaligned before = *this;
        at -= sizeof(T);
        return before;
    }
    Unaligned& operator+=(difference_type n) {
        at += n * difference_type(sizeof(T));
        return *this;
    }
    Unaligned& operator-=(difference_type n) { return *this += -n; }
    Unaligned operator+(difference_type n) const { return Unaligned{at + n * difference_type(sizeof(T))}; }
    Unaligned operator-(difference_type n) const { return *this + -n; }
    // The distance in whole elements, which lets the vector's range constructor size its storage
    // once; both iterators must point into the same run.
    difference_type operator-(const Unaligned& o) const { return (at - o.at) / difference_type(sizeof(T)); }
    auto operator<=>(const Unaligned&) const = default;
};

// Thrown by Reader and by the checks below; ParseSurfaceStream catches it and puts its message
// after a fixed prefix.
struct Fault {
    std::string what;
};

// A cursor over the bytes after the magic: at_ only grows, and every read checks that its bytes
// fit in n_ - at_ before copying.
class Reader {
public:
    Reader(const char* p, size_t n) : p_(p), n_(n) {}
    size_t left() const { return n_ - at_; }
    template <class T>
    T get(const char* what) {
        T v;
        need(sizeof v, what);
        std::memcpy(&v, p_ + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    template <class T>
    std::vector<T> array(const char* what) {
        const uint64_t count = get<uint64_t>(what);
        // Divides the bytes left rather than multiplying count by sizeof(T), so a huge count
        // cannot overflow; example: 10 bytes left allow two floats, so a count of 3 throws before
        // anything is allocated.
        if (count > left() / sizeof(T)) throw Fault{std::string(what) + " longer than the stream"};
        // Built from the bytes in one pass, not zeroed first and then
        // overwritten: the arrays of a large result run to hundreds of MB.
        const Unaligned<T> first{p_ + at_};
        std::vector<T> v(first, first + ptrdiff_t(count));
        at_ += size_t(count) * sizeof(T);
        return v;
    }
    std::string string(const char* what) {
        const uint32_t length = get<uint32_t>(what);
        need(length, what);
        std::string s(p_ + at_, length);
        at_ += length;
        return s;
    }

private:
    void need(size_t bytes, const char* what) {
        if (bytes > left()) throw Fault{std::string(what) + " cut short"};
    }
    const char* p_;
    size_t n_, at_ = 0;
};

// Every field must hold exactly tuples times components floats; example: 100 vertices and a
// 3-component field need 300 values, and 299 throws.
std::vector<Field> GetFields(Reader& r, size_t tuples, const char* kind) {
    const uint32_t count = r.get<uint32_t>(kind);
    std::vector<Field> fields;
    for (uint32_t i = 0; i < count; ++i) {
        // Gives a fields-specific message when the stream ends between fields; the reads below
        // would also throw, with a less telling one.
        if (r.left() == 0) throw Fault{std::string(kind) + " fields cut short"};
        Field f;
        f.name = r.string(kind);
        const uint32_t components = r.get<uint32_t>(kind);
        if (components < 1 || components > kMaxComponents)
            throw Fault{"field " + f.name + " has " + std::to_string(components) + " components"};
        f.components = int(components);
        f.values = r.array<float>(kind);
        if (f.values.size() != tuples * components)
            throw Fault{std::string(kind) + " field " + f.name + " has " + std::to_string(f.values.size()) +
                        " values for " + std::to_string(tuples) + " tuples"};
        fields.push_back(std::move(f));
    }
    return fields;
}

Surface GetSurface(Reader& r) {
    Surface s;
    s.name = r.string("name");
    // Bit 1 is hidden, 2 piece, 4 volume, the same bits WriteStreamSurfaces packs; other bits are
    // ignored.
    const uint8_t flags = r.get<uint8_t>("flags");
    s.hidden = (flags & 1) != 0;
    s.piece = (flags & 2) != 0;
    s.volume = (flags & 4) != 0;
    s.activeScalars = r.string("active scalars");
    s.time = r.get<double>("time");
    s.sourcePoints = r.get<int64_t>("point count");
    s.sourceCells = r.get<int64_t>("cell count");
    if (s.sourcePoints < 0 || s.sourceCells < 0) throw Fault{"negative counts"};
    s.xyz = r.array<float>("vertices");
    // Three floats per vertex, and the vertex count must fit an int32, because faces and lines
    // hold their vertex indices as int.
    if (s.xyz.size() % 3 != 0 || s.xyz.size() / 3 > size_t(INT32_MAX)) throw Fault{"vertex array of a bad size"};
    const int64_t vertices = int64_t(s.xyz.size() / 3);
    const int64_t faces = r.get<int32_t>("face count");
    s.faceEntries = r.array<int>("faces");
    int64_t walked = 0;
    // Face entries are runs of a count k of at least 3 followed by k vertex indices; walked counts
    // the runs. Example: 3 0 1 2 4 0 1 2 3 is two faces, the second at index 4 with k = 4, which
    // passes because 4 < 9 - 4.
    for (size_t at = 0; at < s.faceEntries.size(); ++walked) {
        const int k = s.faceEntries[at];
        // Since at < size, size - at is at least 1 and cannot wrap; k must be smaller than it so
        // that all k indices fit after the count.
        if (k < 3 || size_t(k) >= s.faceEntries.size() - at) throw Fault{"face " + std::to_string(walked) + " of a bad size"};
        for (int c = 1; c <= k; ++c) {
            const int v = s.faceEntries[at + size_t(c)];
            if (v < 0 || v >= vertices) throw Fault{"face " + std::to_string(walked) + " names a missing vertex"};
        }
        at += size_t(k) + 1;
    }
    // numFaces is set only from a stored count that matches the faces actually walked.
    if (walked != faces) throw Fault{"face count does not match the faces"};
    s.numFaces = int(faces);
    s.lines = r.array<int>("lines");
    if (s.lines.size() % 2 != 0) throw Fault{"line array of a bad size"};
    for (int v : s.lines)
        if (v < 0 || v >= vertices) throw Fault{"a line names a missing vertex"};
    s.pointFields = GetFields(r, size_t(vertices), "point");
    // Cell fields have one tuple per face plus one per line segment; example: 10 faces and 4 line
    // entries (2 segments) need 12 tuples.
    s.cellFields = GetFields(r, size_t(s.numFaces) + s.lines.size() / 2, "cell");
    return s;
}

}  // namespace

// Writes the parts in the order GetSurface reads them; after the first failed write ok stays false
// and nothing more is written.
bool WriteStreamSurfaces(const Sink& out, const std::vector<Surface>& surfaces) {
    bool ok = out(kMagic, sizeof kMagic);
    for (const Surface& s : surfaces) {
        const char tag = kSurface;
        const uint8_t flags = uint8_t((s.hidden ? 1 : 0) | (s.piece ? 2 : 0) | (s.volume ? 4 : 0));
        ok = ok && Put(out, tag) && PutString(out, s.name) && Put(out, flags) &&
             PutString(out, s.activeScalars) && Put(out, s.time) && Put(out, s.sourcePoints) &&
             Put(out, s.sourceCells) && PutArray(out, s.xyz) && Put(out, int32_t(s.numFaces)) &&
             PutArray(out, s.faceEntries) && PutArray(out, s.lines) && PutFields(out, s.pointFields) &&
             PutFields(out, s.cellFields);
    }
    const char end = kEnd;
    return ok && Put(out, end);
}

// The result is dropped, since the Appender sink never fails.
void WriteStreamSurfaces(std::string& out, const std::vector<Surface>& surfaces) {
    WriteStreamSurfaces(Appender(out), surfaces);
}

// The step count, each label, then the current step as int32; the parser requires that index to
// name one of the labels.
void WriteStreamSteps(std::string& out, const std::vector<std::string>& labels, int current) {
    const Sink sink = Appender(out);
    sink(kMagic, sizeof kMagic);
    Put(sink, char(kSteps));
    Put(sink, uint32_t(labels.size()));
    for (const std::string& l : labels) PutString(sink, l);
    Put(sink, int32_t(current));
    Put(sink, char(kEnd));
}

void WriteStreamFailure(std::string& out, const std::string& why) {
    const Sink sink = Appender(out);
    sink(kMagic, sizeof kMagic);
    Put(sink, char(kFailure));
    PutString(sink, why);
    Put(sink, char(kEnd));
}

// contents is reset both on entry and on every failure, so a caller never sees the surfaces of a
// half-parsed stream.
bool ParseSurfaceStream(const char* bytes, size_t size, StreamContents& contents, std::string& why) {
    contents = StreamContents{};
    if (size < sizeof kMagic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        why = size == 0 ? "the reader gave no result" : "the reader's result is not in its form";
        return false;
    }
    Reader r(bytes + sizeof kMagic, size - sizeof kMagic);
    try {
        for (;;) {
            // A stream that stops before its end tag throws "result cut short" here.
            const char tag = r.get<char>("result");
            if (tag == kEnd) {
                // Bytes after the end tag make the whole stream count as damaged.
                if (r.left() != 0) throw Fault{"bytes after the end"};
                return true;
            }
            if (tag == kSurface) {
                contents.surfaces.push_back(GetSurface(r));
            } else if (tag == kSteps) {
                const uint32_t count = r.get<uint32_t>("steps");
                // Each label takes at least its 4-byte length, so this refuses impossible counts
                // before any label is read; example: 12 bytes left allow at most 3 steps.
                if (count > r.left() / 4) throw Fault{"more steps than the stream holds"};
                for (uint32_t i = 0; i < count; ++i) contents.stepLabels.push_back(r.string("step label"));
                contents.currentStep = r.get<int32_t>("current step");
                // The current step must index a label; with no labels only 0 passes.
                if (contents.currentStep < 0 || (count > 0 && uint32_t(contents.currentStep) >= count))
                    throw Fault{"current step out of range"};
            } else if (tag == kFailure) {
                contents.failed = true;
                contents.failure = r.string("failure");
            } else {
                throw Fault{"unknown part"};
            }
        }
    } catch (const Fault& f) {
        why = "the reader's result is damaged: " + f.what;
    } catch (const std::bad_alloc&) {
        why = "the reader's result is too large";
    }
    contents = StreamContents{};
    return false;
}

}  // namespace engine
