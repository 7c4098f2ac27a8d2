// VTK XML files (.vtu .vtp .vts .vtr .vti and the collections .pvtu .pvtp
// .vtm): a small XML scanner of our own over the published format, data
// arrays in ascii, inline base64 or appended (raw or base64) form, with or
// without zlib compression, 32- or 64-bit block headers, either byte order.
//
// Nothing is allocated before the bytes that would fill it are known to be
// there: declared counts are checked against what the array's bytes can
// hold (for zlib blocks, the most a deflate stream can expand to).
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <type_traits>
#include <sstream>

#include "tools/enginemesh/ResultMesh.h"

namespace engine {

namespace {

// A deflate stream expands its input at most about 1032 times.
constexpr uint64_t kMaxInflate = 1032;
// Limits how deeply element() may recurse, so very deeply nested markup fails with a message
// instead of running out of stack.
constexpr int kMaxDepth = 64;
// Limits how many collection files may lead into one another through ReadEntry, so a collection
// that names itself stops.
constexpr int kMaxCollectionDepth = 4;

using Failure = ReadFailure;

// One parsed element: its attributes by name, its children in file order, and offsets into the
// file's bytes so that arrays are read from their text in place.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;
    size_t begin = 0;                  // offset of the "<" (for messages)
    size_t textBegin = 0, textEnd = 0;  // the character data inside

    // Returns the first child with that name, or null.
    const Element* child(const std::string& n) const {
        for (const Element& e : children)
            if (e.name == n) return &e;
        return nullptr;
    }
    // Returns the attribute's value, or otherwise when it is absent; an attribute that is present
    // but empty gives the empty value.
    std::string attribute(const std::string& key, const std::string& otherwise = "") const {
        auto it = attributes.find(key);
        return it == attributes.end() ? otherwise : it->second;
    }
};

// Scans elements, attributes and character data; stops at the start of
// appended data ("_" after <AppendedData ...>), whose bytes may hold anything.
class XmlScanner {
public:
    XmlScanner(const char* bytes, size_t size) : p_(bytes), n_(size) {}

    // Holds the whole tree once parse() has run; appendedBegin stays npos unless an AppendedData
    // element was met.
    Element root;
    // Appended arrays' offsets count from this byte, just after the "_" mark.
    size_t appendedBegin = std::string::npos;
    std::string appendedEncoding;

    // Skips declarations and comments, then reads exactly one root element. Nothing after the root
    // element is examined.
    void parse() {
        skipProlog();
        if (pos_ >= n_ || p_[pos_] != '<') throw Failure{pos_, "no XML element"};
        element(root, 0);
    }

private:
    const char* p_;
    size_t n_;
    size_t pos_ = 0;

    bool startsWith(const char* text) const {
        const size_t k = std::strlen(text);
        return pos_ + k <= n_ && std::memcmp(p_ + pos_, text, k) == 0;
    }
    // Moves the cursor just past the next occurrence of end, searching only the bytes left, and
    // fails when there is none.
    void skipPast(const char* end) {
        const char* hit = static_cast<const char*>(memmem(p_ + pos_, n_ - pos_, end, std::strlen(end)));
        if (!hit) throw Failure{pos_, std::string("unterminated markup, no ") + end};
        pos_ = size_t(hit - p_) + std::strlen(end);
    }
    void skipSpace() {
        while (pos_ < n_ && std::isspace(static_cast<unsigned char>(p_[pos_]))) ++pos_;
    }
    // Declarations, comments and processing instructions between elements.
    void skipProlog() {
        for (;;) {
            skipSpace();
            if (startsWith("<?")) skipPast("?>");
            else if (startsWith("<!--")) skipPast("-->");
            else if (startsWith("<!")) skipPast(">");
            else return;
        }
    }
    // A name is a run of letters, digits and the characters _ : - . ; for example, "header_type"
    // and "vtk:Piece" are whole names, and an empty run fails.
    std::string name() {
        const size_t start = pos_;
        while (pos_ < n_ && (std::isalnum(static_cast<unsigned char>(p_[pos_])) || std::strchr("_:-.", p_[pos_])))
            ++pos_;
        if (pos_ == start) throw Failure{pos_, "expected a name"};
        return std::string(p_ + start, pos_ - start);
    }
    // Reads an element starting at its "<": attributes up to ">" or "/>", then character data and
    // children up to the matching closing tag. A self-closed element has no text. A repeated
    // attribute keeps its last value, and values are kept exactly as written between the quotes.
    void element(Element& e, int depth) {
        if (depth > kMaxDepth) throw Failure{pos_, "elements nested too deeply"};
        e.begin = pos_;
        ++pos_;  // '<'
        e.name = name();
        for (;;) {
            skipSpace();
            if (pos_ >= n_) throw Failure{e.begin, "<" + e.name + "> is not closed"};
            if (startsWith("/>")) {
                pos_ += 2;
                return;
            }
            if (p_[pos_] == '>') {
                ++pos_;
                break;
            }
            const std::string key = name();
            skipSpace();
            if (pos_ >= n_ || p_[pos_] != '=') throw Failure{pos_, "attribute " + key + " has no value"};
            ++pos_;
            skipSpace();
            // Either quote may be used; the value runs to the next quote of the same kind, so the
            // other kind may appear inside it.
            if (pos_ >= n_ || (p_[pos_] != '"' && p_[pos_] != '\'')) throw Failure{pos_, "attribute " + key + " is not quoted"};
            const char quote = p_[pos_++];
            const char* end = static_cast<const char*>(std::memchr(p_ + pos_, quote, n_ - pos_));
            if (!end) throw Failure{pos_, "attribute " + key + " is not closed"};
            e.attributes[key] = std::string(p_ + pos_, size_t(end - (p_ + pos_)));
            pos_ = size_t(end - p_) + 1;
        }
        // Appended data starts after the first "_" following this start tag and may contain "<" or
        // any other byte. Scanning therefore stops here: the cursor jumps to the end, and every
        // enclosing element returns without its closing tag.
        if (e.name == "AppendedData") {
            const char* mark = static_cast<const char*>(std::memchr(p_ + pos_, '_', n_ - pos_));
            if (!mark) throw Failure{pos_, "appended data without its \"_\" mark"};
            appendedBegin = size_t(mark - p_) + 1;
            appendedEncoding = e.attribute("encoding", "raw");
            pos_ = n_;
            return;
        }
        e.textBegin = pos_;
        for (;;) {
            const char* lt = static_cast<const char*>(std::memchr(p_ + pos_, '<', n_ - pos_));
            if (!lt) throw Failure{e.begin, "<" + e.name + "> is not closed"};
            pos_ = size_t(lt - p_);
            // textEnd is set only at the first "<", so an element's character data is the text
            // before its first child, comment or closing tag; for a DataArray, that text is all of
            // its values.
            if (e.textEnd == 0) e.textEnd = pos_;
            if (startsWith("</")) {
                pos_ += 2;
                const std::string closing = name();
                // The closing name must equal the opening name exactly; for example, </Piece>
                // cannot close <piece>.
                if (closing != e.name) throw Failure{pos_, "</" + closing + "> closes <" + e.name + ">"};
                skipSpace();
                if (pos_ >= n_ || p_[pos_] != '>') throw Failure{pos_, "</" + closing + " is not closed"};
                ++pos_;
                return;
            }
            if (startsWith("<!--")) {
                skipPast("-->");
                continue;
            }
            // Processing instructions and declarations inside content are skipped the same way as
            // those before the root.
            if (startsWith("<?") || startsWith("<!")) {
                skipProlog();
                continue;
            }
            e.children.emplace_back();
            element(e.children.back(), depth + 1);
            if (appendedBegin != std::string::npos) return;  // everything after it is data
        }
    }
};

// Returns the base64 alphabet value of c (0..63), or -1 for any other byte, "=" included.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes base64 from text[pos] on, skipping white space, until wanted
// bytes are out or a group ends with padding; pos moves past what was used.
bool Base64Decode(const char* text, size_t end, size_t& pos, size_t wanted, std::vector<uint8_t>& out,
                  std::string& why) {
    out.clear();
    // The reservation is limited by what the remaining text could decode to, so a huge wanted
    // count reserves no more than the text could fill.
    out.reserve(std::min(wanted, (end - pos) / 4 * 3 + 3));
    int group[4], have = 0;
    while (out.size() < wanted) {
        while (pos < end && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        if (pos >= end) {
            why = "base64 data ends early";
            return false;
        }
        const unsigned char c = static_cast<unsigned char>(text[pos++]);
        // Padding ends a group: two symbols then "=" give one byte, three symbols give two.
        // Decoding then stops, and the next call starts after the padding.
        if (c == '=') {
            if (have < 2) {
                why = "malformed base64 padding";
                return false;
            }
            while (pos < end && text[pos] == '=') ++pos;
            out.push_back(uint8_t((group[0] << 2) | (group[1] >> 4)));
            if (have == 3) out.push_back(uint8_t((group[1] << 4) | (group[2] >> 2)));
            have = 0;
            break;
        }
        const int v = Base64Value(c);
        if (v < 0) {
            why = std::string("malformed base64 (character ") + (std::isprint(c) ? std::string(1, char(c)) : "\\x" + std::to_string(c)) + ")";
            return false;
        }
        group[have++] = v;
        // Four symbols carry 24 bits, which are split into three bytes.
        if (have == 4) {
            out.push_back(uint8_t((group[0] << 2) | (group[1] >> 4)));
            out.push_back(uint8_t((group[1] << 4) | (group[2] >> 2)));
            out.push_back(uint8_t((group[2] << 6) | group[3]));
            have = 0;
        }
    }
    // The last full group can overshoot wanted; for example, wanted 4 gives 6 bytes after two
    // groups, and they are trimmed back to 4.
    if (out.size() > wanted) out.resize(wanted);
    return true;
}

// The numeric DataArray types this reader converts; Bad stands for any other type name.
enum class Type { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64, Bad };

// Char and UChar are read as 8-bit integers. Names such as String or Bit give Bad, which
// readFields skips and readArray rejects.
Type TypeOf(const std::string& name) {
    static const std::pair<const char*, Type> names[] = {
        {"Int8", Type::Int8},       {"UInt8", Type::UInt8},     {"Int16", Type::Int16},   {"UInt16", Type::UInt16},
        {"Int32", Type::Int32},     {"UInt32", Type::UInt32},   {"Int64", Type::Int64},   {"UInt64", Type::UInt64},
        {"Float32", Type::Float32}, {"Float64", Type::Float64}, {"Char", Type::Int8},     {"UChar", Type::UInt8}};
    for (const auto& [n, t] : names)
        if (name == n) return t;
    return Type::Bad;
}

// Width in bytes. The default of 8 covers the 64-bit integers and Float64; Bad never reaches here
// because readArray rejects it first.
size_t SizeOf(Type t) {
    switch (t) {
        case Type::Int8: case Type::UInt8: return 1;
        case Type::Int16: case Type::UInt16: return 2;
        case Type::Int32: case Type::UInt32: case Type::Float32: return 4;
        default: return 8;
    }
}

// Values are stored as the grid keeps them: coordinates and fields as
// floats, cell numbers as indices (see ToIndex), the rest as doubles.
template <typename Out>
Out Stored(double v) {
    // Cell numbers go through ToIndex, so 2.5 or anything below -1 becomes -1.
    if constexpr (std::is_same_v<Out, int64_t>)
        return ToIndex(v);
    else
        return Out(v);
}

// Reads out.size() values of T from p. Each value is copied out byte by byte, so p need not be
// aligned for T. Its bytes are reversed when swap is set, and it is then widened through double
// into the output type.
template <typename T, typename Out>
void ConvertAs(const uint8_t* p, bool swap, std::vector<Out>& out) {
    for (size_t i = 0; i < out.size(); ++i, p += sizeof(T)) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, p, sizeof(T));
        if (swap) std::reverse(b, b + sizeof(T));
        T v;
        std::memcpy(&v, b, sizeof(T));
        out[i] = Stored<Out>(double(v));
    }
}

// All values of a binary array at once (one dispatch on the type).
template <typename Out>
void Convert(const uint8_t* p, Type t, bool swap, std::vector<Out>& out) {
    // out must already have its final size. Bad leaves it untouched, but readArray has already
    // rejected Bad.
    switch (t) {
        case Type::Int8: ConvertAs<int8_t>(p, swap, out); break;
        case Type::UInt8: ConvertAs<uint8_t>(p, swap, out); break;
        case Type::Int16: ConvertAs<int16_t>(p, swap, out); break;
        case Type::UInt16: ConvertAs<uint16_t>(p, swap, out); break;
        case Type::Int32: ConvertAs<int32_t>(p, swap, out); break;
        case Type::UInt32: ConvertAs<uint32_t>(p, swap, out); break;
        case Type::Int64: ConvertAs<int64_t>(p, swap, out); break;
        case Type::UInt64: ConvertAs<uint64_t>(p, swap, out); break;
        case Type::Float32: ConvertAs<float>(p, swap, out); break;
        case Type::Float64: ConvertAs<double>(p, swap, out); break;
        default: break;
    }
}

// Reads the arrays and pieces of one parsed file. ReadXml sets swap, headerSize and zlib from the
// root element before any array is read, and they decide how every binary array's header and
// blocks are interpreted.
struct Reader {
    const char* bytes;
    size_t size;
    XmlScanner xml;
    // Set for a BigEndian file, so that header numbers and values have their bytes reversed.
    bool swap = false;
    // Width in bytes of each binary header number: 4 for UInt32 headers, 8 for UInt64.
    size_t headerSize = 4;
    // True for vtkZLibDataCompressor; binary arrays then carry a block table and zlib blocks.
    bool zlib = false;

    Reader(const char* b, size_t n) : bytes(b), size(n), xml(b, n) {}

    // The bytes of one binary array (header and blocks) starting at text
    // position pos (base64) or byte position pos (raw), at most limit bytes.
    uint64_t header(const uint8_t* p) const {
        // Returns one header number at p, little-endian unless swap is set; for example, the 4
        // bytes 10 00 00 00 give 16 without swap.
        uint64_t v = 0;
        for (size_t i = 0; i < headerSize; ++i) v |= uint64_t(p[swap ? headerSize - 1 - i : i]) << (8 * i);
        return v;
    }

    // Source of binary bytes: either raw bytes of the file or base64 text.
    struct Source {
        const char* base;
        size_t pos, end;
        bool base64;
    };
    // Returns the next n bytes of the source and advances its pos. A raw source fails when fewer
    // than n bytes are left; a base64 source fails when its text runs out.
    bool take(Source& s, size_t n, std::vector<uint8_t>& out, std::string& why) const {
        if (s.base64) return Base64Decode(s.base, s.end, s.pos, n, out, why);
        if (n > s.end - s.pos) {
            why = "data ends early (" + std::to_string(n) + " bytes wanted, " + std::to_string(s.end - s.pos) + " left)";
            return false;
        }
        out.assign(s.base + s.pos, s.base + s.pos + n);
        s.pos += n;
        return true;
    }
    // Upper bound of the bytes a source can still give.
    size_t available(const Source& s) const { return s.base64 ? (s.end - s.pos) / 4 * 3 + 3 : s.end - s.pos; }

    // The uncompressed bytes of a binary array of expected size.
    bool binaryBytes(Source s, uint64_t expected, std::vector<uint8_t>& data, std::string& why) const {
        // s is a copy, so reading advances only this array's own cursor.
        std::vector<uint8_t> head;
        // Uncompressed form: one header number gives the byte count, which must equal expected
        // (100 Float32 values need 400), and the bytes follow.
        if (!zlib) {
            if (!take(s, headerSize, head, why)) return false;
            const uint64_t n = header(head.data());
            if (n != expected) {
                why = "array holds " + std::to_string(n) + " bytes, " + std::to_string(expected) + " expected";
                return false;
            }
            if (expected > available(s)) {
                why = "array of " + std::to_string(expected) + " bytes past the end of the file";
                return false;
            }
            return take(s, size_t(expected), data, why);
        }
        // Compressed form: three header numbers (block count, block size, and size of the last
        // block, 0 when it is full), then one compressed size per block.
        if (!take(s, 3 * headerSize, head, why)) return false;
        const uint64_t blocks = header(head.data()), blockSize = header(head.data() + headerSize),
                       lastSize = header(head.data() + 2 * headerSize);
        // These checks come before any allocation: the block table must fit in the bytes left,
        // blocks must have a size, and the last block cannot be larger than the others.
        if (blocks > available(s) / headerSize || (blocks > 0 && blockSize == 0) || lastSize > blockSize) {
            why = "compressed block header is damaged";
            return false;
        }
        // Trace: 3 blocks of 32768 with a last block of 1000 hold 2*32768 + 1000 = 66536 bytes;
        // with a last size of 0 they hold 98304.
        const uint64_t total = blocks == 0 ? 0 : (blocks - 1) * blockSize + (lastSize ? lastSize : blockSize);
        if (blocks > 0 && (blockSize > (uint64_t(1) << 40) || total != expected)) {
            why = "compressed array holds " + std::to_string(total) + " bytes, " + std::to_string(expected) + " expected";
            return false;
        }
        std::vector<uint8_t> sizes, packed, block;
        if (!take(s, size_t(blocks * headerSize), sizes, why)) return false;
        uint64_t compressed = 0;
        for (uint64_t b = 0; b < blocks; ++b) compressed += header(sizes.data() + b * headerSize);
        // The compressed sizes must fit in the bytes left, and expected cannot exceed what they
        // can inflate to, so the resize below is limited by the file's size.
        if (compressed > available(s) || expected > compressed * kMaxInflate + 64 * blocks) {
            why = "compressed blocks of " + std::to_string(compressed) + " bytes past the end of the file";
            return false;
        }
        // The blocks follow as one run (one base64 stream when encoded).
        if (!take(s, size_t(compressed), packed, why)) return false;
        data.resize(size_t(expected));
        size_t at = 0, from = 0;
        for (uint64_t b = 0; b < blocks; ++b) {
            const size_t length = size_t(header(sizes.data() + b * headerSize));
            // Every block except a partial last one inflates to blockSize. uncompress must succeed
            // and produce exactly that many bytes, or the array fails.
            uLongf out = uLongf(b + 1 == blocks && lastSize ? lastSize : blockSize);
            const uLongf want = out;
            // The sum of the block sizes has already been checked against expected; this test also
            // keeps each write inside data.
            if (at + want > data.size() ||
                uncompress(data.data() + at, &out, packed.data() + from, uLong(length)) != Z_OK || out != want) {
                why = "zlib block " + std::to_string(b) + " does not inflate to " + std::to_string(want) + " bytes";
                return false;
            }
            // at moves by the inflated bytes and from by the compressed length, walking both runs
            // in step.
            at += out;
            from += length;
        }
        return true;
    }

    // Reads the array e: tuples x components values.
    template <typename Out>
    void readArray(const Element& e, uint64_t tuples, int components, std::vector<Out>& out) const {
        // Fills out with tuples*components values of e. Values come from ascii text parsed in
        // place, inline base64 ("binary"), or the appended section at e's offset. The binary forms
        // go through binaryBytes and Convert, and an unknown type or format throws at e's start.
        const Type type = TypeOf(e.attribute("type"));
        if (type == Type::Bad) throw Failure{e.begin, "DataArray type \"" + e.attribute("type") + "\" not supported"};
        const uint64_t count = tuples * uint64_t(components);
        // The division catches a product that overflowed, and the 2^40 limit keeps count*width
        // within 64 bits.
        if (components < 1 || (tuples > 0 && count / tuples != uint64_t(components)) || count > (uint64_t(1) << 40))
            throw Failure{e.begin, "impossible array size"};
        const std::string format = e.attribute("format", "ascii");
        std::string why;
        if (format == "ascii") {
            // Every value takes at least two characters.
            if (count > (e.textEnd - e.textBegin + 1) / 2 + 1)
                throw Failure{e.begin, std::to_string(count) + " values declared, the text cannot hold them"};
            out.clear();
            out.reserve(size_t(count));
            const char* p = bytes + e.textBegin;
            const char* end = bytes + e.textEnd;
            std::string word;
            // Values are taken word by word from the element's text. Words beyond count are
            // ignored, and too few words fail.
            while (out.size() < count) {
                while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
                const char* start = p;
                while (p < end && !std::isspace(static_cast<unsigned char>(*p))) ++p;
                if (start == p)
                    throw Failure{e.begin, std::to_string(count) + " values declared, " + std::to_string(out.size()) + " present"};
                word.assign(start, p);
                char* stop = nullptr;
                const double v = std::strtod(word.c_str(), &stop);
                // A word must be one number in full; for example, "1,2" fails with "not a number".
                if (stop == word.c_str() || *stop) throw Failure{size_t(start - bytes), "not a number: " + word.substr(0, 20)};
                out.push_back(Stored<Out>(v));
            }
            return;
        }
        Source src{};
        if (format == "binary") {
            // Inline binary data is base64 text inside the element itself.
            src = {bytes, e.textBegin, e.textEnd, true};
        } else if (format == "appended") {
            if (xml.appendedBegin == std::string::npos) throw Failure{e.begin, "appended array without AppendedData"};
            const std::string offsetText = e.attribute("offset");
            char* stop = nullptr;
            const unsigned long long offset = std::strtoull(offsetText.c_str(), &stop, 10);
            // The offset is in bytes, or in base64 characters, after the "_" mark, and must not
            // pass the end of the file. The source runs to the end of the file, so an array is not
            // bounded by the next array's offset.
            if (offsetText.empty() || *stop || offset > size - xml.appendedBegin)
                throw Failure{e.begin, "offset " + offsetText + " points past the end of the file"};
            // Appended data is raw unless the encoding is base64; any other encoding is rejected
            // below.
            src = {bytes, size_t(xml.appendedBegin + offset), size, xml.appendedEncoding == "base64"};
            if (!src.base64 && xml.appendedEncoding != "raw")
                throw Failure{e.begin, "appended encoding \"" + xml.appendedEncoding + "\" not supported"};
        } else {
            throw Failure{e.begin, "DataArray format \"" + format + "\" not supported"};
        }
        const size_t width = SizeOf(type);
        std::vector<uint8_t> data;
        // The expected byte count is values times width; for example, 50 tuples of 3 Float32
        // components need 600 bytes.
        if (!binaryBytes(src, count * width, data, why)) throw Failure{e.begin, why};
        out.resize(size_t(count));
        Convert(data.data(), type, swap, out);
    }

    // NumberOfComponents must be a plain integer in 1..64 and is 1 when absent; "3x" or "0" fail.
    int componentsOf(const Element& e) const {
        const std::string c = e.attribute("NumberOfComponents", "1");
        char* stop = nullptr;
        const long v = std::strtol(c.c_str(), &stop, 10);
        if (c.empty() || *stop || v < 1 || v > 64) throw Failure{e.begin, "NumberOfComponents \"" + c + "\""};
        return int(v);
    }

    // Reads every convertible DataArray of a PointData or CellData element as a field with the
    // given number of tuples; absent data adds nothing. Unnamed arrays become "array 0", "array 1"
    // and so on, counting only the unnamed ones.
    void readFields(const Element* data, uint64_t tuples, std::vector<Field>& fields) const {
        if (!data) return;
        int unnamed = 0;
        for (const Element& e : data->children) {
            if (e.name != "DataArray") continue;
            if (TypeOf(e.attribute("type")) == Type::Bad) continue;  // strings and bits are not fields
            Field f;
            f.name = e.attribute("Name");
            if (f.name.empty()) f.name = "array " + std::to_string(unnamed++);
            f.components = componentsOf(e);
            readArray(e, tuples, f.components, f.values);
            fields.push_back(std::move(f));
        }
    }

    // Points are read from the first DataArray under Points, which must have 3 components. A
    // missing array is allowed only for a piece of 0 points.
    void readPoints(const Element& piece, uint64_t points, Grid& g) const {
        const Element* pts = piece.child("Points");
        const Element* array = pts ? pts->child("DataArray") : nullptr;
        if (!array) {
            if (points == 0) return;
            throw Failure{piece.begin, "piece without Points"};
        }
        if (componentsOf(*array) != 3) throw Failure{array->begin, "Points need 3 components"};
        readArray(*array, points, 3, g.xyz);
    }

    // connectivity/offsets of a cell section; offsets are the ends of the
    // cells (a leading 0 is accepted too).
    void readCellArrays(const Element& section, uint64_t cells, std::vector<int64_t>& conn,
                        std::vector<int64_t>& ends) const {
        // Arrays are found by Name, not by position; when a name repeats, the last array with it
        // is used.
        const Element *c = nullptr, *o = nullptr;
        for (const Element& e : section.children) {
            if (e.attribute("Name") == "connectivity") c = &e;
            if (e.attribute("Name") == "offsets") o = &e;
        }
        // With no cells, nothing is read, not even when the arrays are missing.
        if (cells == 0) return;
        if (!c || !o) throw Failure{section.begin, "<" + section.name + "> without connectivity and offsets"};
        // Offsets are read first, one per cell, because the last one gives the connectivity
        // length; for example, offsets 3 6 give 6 connectivity entries.
        readArray(*o, cells, 1, ends);
        const int64_t last = ends.empty() ? 0 : ends.back();
        // The last offset is checked against the file's size before it sizes a read, so a huge
        // value fails here before anything is allocated.
        if (last < 0 || uint64_t(last) > uint64_t(size)) throw Failure{o->begin, "offsets point past any connectivity the file can hold"};
        readArray(*c, uint64_t(last), 1, conn);
    }

    // Reads a count attribute, 0 when absent. It must be plain decimal digits up to 2^31, so "-1",
    // "1e3" or "" fail.
    uint64_t count(const Element& e, const char* key) const {
        const std::string t = e.attribute(key, "0");
        char* stop = nullptr;
        const unsigned long long v = std::strtoull(t.c_str(), &stop, 10);
        if (t.empty() || *stop || t[0] == '-' || v > (uint64_t(1) << 31))
            throw Failure{e.begin, std::string(key) + " \"" + t + "\""};
        return v;
    }

    // Reads six integers, lo and hi for x, y and z; dims are hi-lo+1. For example, "0 9 0 4 0 0"
    // gives 10 x 5 x 1, a block that is flat in z.
    void extent(const Element& e, const char* key, int64_t dims[3]) const {
        std::istringstream in(e.attribute(key));
        long long x[6];
        for (long long& v : x)
            if (!(in >> v)) throw Failure{e.begin, std::string(key) + " needs six numbers"};
        uint64_t total = 1;
        for (int a = 0; a < 3; ++a) {
            // An axis may span at most 2^30. total is checked after each axis, so the product
            // cannot overflow before it fails.
            if (x[2 * a + 1] < x[2 * a] || x[2 * a + 1] - x[2 * a] > (1 << 30)) throw Failure{e.begin, std::string(key) + " is not an extent"};
            dims[a] = x[2 * a + 1] - x[2 * a] + 1;
            total *= uint64_t(dims[a]);
            // Image and rectilinear points are made, not read: bound them by
            // what the file's bytes could describe, as for compressed data.
            if (total > (uint64_t(1) << 31) || total > kMaxInflate * uint64_t(size) + 1024)
                throw Failure{e.begin, std::string(key) + " is larger than the file can describe"};
        }
    }

    // Turns one Piece element into a grid. Unstructured and polygonal pieces read points and cell
    // arrays. Structured kinds read or build their points from the extent and get cells from
    // AddStructuredCells. Fields come last, sized by the grid's own point and cell counts.
    Grid piece(const std::string& type, const Element& p) const {
        Grid g;
        if (type == "UnstructuredGrid" || type == "PolyData") {
            const uint64_t points = count(p, "NumberOfPoints");
            readPoints(p, points, g);
            if (type == "UnstructuredGrid") {
                const uint64_t cells = count(p, "NumberOfCells");
                const Element* section = p.child("Cells");
                // A piece may omit Cells only when it declares 0 cells.
                if (cells > 0 && !section) throw Failure{p.begin, "piece without Cells"};
                std::vector<int64_t> ends;
                if (section) readCellArrays(*section, cells, g.connectivity, ends);
                // A leading 0 is dropped when ends has one entry more than there are cells,
                // because g.offsets already starts with 0.
                if (!ends.empty() && ends.size() == cells + 1 && ends[0] == 0) ends.erase(ends.begin());
                for (int64_t e : ends) g.offsets.push_back(e);
                if (cells > 0) {
                    const Element* t = nullptr;
                    for (const Element& e : section->children)
                        if (e.attribute("Name") == "types") t = &e;
                    if (!t) throw Failure{section->begin, "Cells without types"};
                    std::vector<double> v;
                    readArray(*t, cells, 1, v);
                    // Type numbers outside 0..255 become 0, left for CheckGrid to reject.
                    for (double x : v) g.types.push_back(uint8_t(x >= 0 && x < 256 ? x : 0));
                }
            } else {
                // Verts are not drawn; lines, strips and polygons are.
                const std::pair<const char*, std::pair<const char*, uint8_t>> sections[] = {
                    {"Verts", {"NumberOfVerts", kPolyVertex}},
                    {"Lines", {"NumberOfLines", kPolyLine}},
                    {"Strips", {"NumberOfStrips", kTriangleStrip}},
                    {"Polys", {"NumberOfPolys", kPolygon}}};
                // Sections go into one grid in this order: connectivity is appended and each
                // section's ends are shifted by the connectivity already there. For example, 2
                // lines of 2 nodes followed by 1 triangle give offsets 0 2 4 7.
                for (const auto& [name, what] : sections) {
                    const uint64_t cells = count(p, what.first);
                    const Element* section = p.child(name);
                    // A section with a zero count is skipped, even when its element is present.
                    if (cells == 0) continue;
                    if (!section) throw Failure{p.begin, std::string("piece without ") + name};
                    std::vector<int64_t> conn, ends;
                    readCellArrays(*section, cells, conn, ends);
                    if (ends.size() == cells + 1 && ends[0] == 0) ends.erase(ends.begin());
                    const int64_t base = int64_t(g.connectivity.size());
                    g.connectivity.insert(g.connectivity.end(), conn.begin(), conn.end());
                    for (int64_t e : ends) {
                        g.offsets.push_back(base + e);
                        g.types.push_back(what.second);
                    }
                }
            }
        } else {
            int64_t dims[3];
            extent(p, "Extent", dims);
            // extent has limited each axis and the total to 2^31, so this product cannot overflow.
            const uint64_t points = uint64_t(dims[0] * dims[1] * dims[2]);
            if (type == "StructuredGrid") {
                readPoints(p, points, g);
            } else {
                std::vector<double> axes[3];
                // The first three DataArrays under Coordinates give x, y and z in that order, each
                // with one value per point along its axis.
                if (type == "RectilinearGrid") {
                    const Element* coords = p.child("Coordinates");
                    int a = 0;
                    if (coords)
                        for (const Element& e : coords->children)
                            if (e.name == "DataArray" && a < 3) {
                                readArray(e, uint64_t(dims[a]), 1, axes[a]);
                                ++a;
                            }
                    if (a < 3) throw Failure{p.begin, "RectilinearGrid piece without three Coordinates"};
                } else {
                    // Origin and Spacing are attributes of the ImageData element itself, which
                    // ReadXml has already found. Missing values leave origin 0 and spacing 1.
                    const Element& image = *xml.root.child(type);
                    double origin[3] = {0, 0, 0}, spacing[3] = {1, 1, 1};
                    std::istringstream o(image.attribute("Origin", "0 0 0")), s(image.attribute("Spacing", "1 1 1"));
                    for (int a = 0; a < 3; ++a) o >> origin[a], s >> spacing[a];
                    long long x[6] = {0, 0, 0, 0, 0, 0};
                    std::istringstream ex(p.attribute("Extent"));
                    for (long long& v : x) ex >> v;
                    // Coordinates start at the extent's lower bound; for example, origin 0,
                    // spacing 0.5 and an extent starting at 4 give x = 2.0, 2.5, and so on.
                    for (int a = 0; a < 3; ++a)
                        for (int64_t i = 0; i < dims[a]; ++i) axes[a].push_back(origin[a] + spacing[a] * double(x[2 * a] + i));
                }
                // Points are made with i fastest, then j, then k, the order AddStructuredCells
                // numbers them in.
                g.xyz.reserve(size_t(points) * 3);
                for (int64_t k = 0; k < dims[2]; ++k)
                    for (int64_t j = 0; j < dims[1]; ++j)
                        for (int64_t i = 0; i < dims[0]; ++i)
                            g.xyz.insert(g.xyz.end(), {float(axes[0][size_t(i)]), float(axes[1][size_t(j)]), float(axes[2][size_t(k)])});
            }
            AddStructuredCells(g, dims);
        }
        // Fields are read after the cells, so the cell count includes structured cells made from
        // the extent.
        readFields(p.child("PointData"), uint64_t(g.numPoints()), g.pointFields);
        readFields(p.child("CellData"), uint64_t(g.numCells()), g.cellFields);
        return g;
    }
};

// An empty or absolute file name, or an empty dir, is returned as it is; otherwise the two are
// joined with "/".
std::string Join(const std::string& dir, const std::string& file) {
    if (file.empty() || file[0] == '/' || dir.empty()) return file;
    return dir + "/" + file;
}

// Declared early because ReadEntry calls it for nested collections.
bool ReadXml(const char* bytes, size_t size, const std::string& name, const std::string& dir,
             std::vector<Grid>& grids, std::string& why, int depth, int step);

// A collection entry: the file it names, read relative to dir.
bool ReadEntry(const std::string& dir, const std::string& file, const std::string& name, std::vector<Grid>& grids,
               std::string& why, int depth) {
    // depth counts the collection files opened along one chain; beyond kMaxCollectionDepth the
    // read fails.
    if (depth > kMaxCollectionDepth) {
        why = "collections nested too deeply";
        return false;
    }
    const std::string path = Join(dir, file);
    std::string bytes;
    if (!ReadFileBytes(path, bytes, why)) return false;
    const size_t slash = path.find_last_of('/');
    // An entry's own entries are relative to its folder. A path without a slash uses ".", so a
    // nested collection is never refused for lack of a folder.
    const std::string subdir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::vector<Grid> read;
    // Nested files are read with step -1, which gives the first time step of a series.
    if (!ReadXml(bytes.data(), bytes.size(), name, subdir, read, why, depth + 1, -1)) {
        // The entry's path is put in front of the reason, so a failure deep in the nesting names
        // every file on the way.
        why = path + ": " + why;
        return false;
    }
    for (Grid& g : read) grids.push_back(std::move(g));
    return true;
}

// Walks Block, DataSet and Piece elements depth first in file order and reads each entry that
// names a file. A Block's name becomes the name of entries inside it that have none of their own.
// index counts the entries read, for "block N" names.
void CollectBlocks(const Element& e, const std::string& dir, const std::string& prefix, std::vector<Grid>& grids,
                   int depth, int& index) {
    for (const Element& c : e.children) {
        const std::string label = c.attribute("name", c.attribute("Name"));
        if (c.name == "Block") {
            CollectBlocks(c, dir, label.empty() ? prefix : label, grids, depth, index);
        } else if (c.name == "DataSet" || c.name == "Piece") {
            // Blocks and time steps name a "file", parallel pieces a "Source".
            const std::string file = c.attribute("file", c.attribute("Source"));
            if (file.empty()) continue;  // an empty block
            std::string why;
            // For example, an unnamed DataSet read as the third entry, outside any named Block, is
            // called "block 2".
            std::string name = !label.empty() ? label : !prefix.empty() ? prefix : "block " + std::to_string(index);
            ++index;
            // The failure is placed at this entry's element, with the nested file's message as its
            // text.
            if (!ReadEntry(dir, file, name, grids, why, depth)) throw Failure{c.begin, why};
        }
    }
}

// The data sets of one time step of a time series (.pvd): the step-th of
// the distinct timestep values in increasing order.
double TimeOf(const Element& e) { return std::strtod(e.attribute("timestep", "0").c_str(), nullptr); }

// Returns the sorted distinct timesteps. A DataSet whose timestep is missing or unreadable counts
// as 0; for example, 0, 0.5, 0.5, 1 give 0, 0.5, 1.
std::vector<double> TimesOf(const Element& collection) {
    std::vector<double> times;
    for (const Element& e : collection.children)
        if (e.name == "DataSet") times.push_back(TimeOf(e));
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Returns a copy of the collection that keeps only the DataSets of that time; with the times
// above, step 1 keeps both data sets at 0.5. The exact comparison holds because both sides come
// from the same strtod of the same text.
Element StepOf(const Element& collection, int step) {
    const std::vector<double> times = TimesOf(collection);
    if (step < 0 || size_t(step) >= times.size())
        throw Failure{collection.begin, "step " + std::to_string(step) + " of a series of " + std::to_string(times.size())};
    Element chosen = collection;
    chosen.children.clear();
    for (const Element& e : collection.children)
        if (e.name == "DataSet" && TimeOf(e) == times[size_t(step)]) chosen.children.push_back(e);
    return chosen;
}

// Parses the file, reads the root's byte order, header width and compressor into the Reader, then
// either follows a collection's entries through files of their own or reads each Piece of a data
// set. Each piece is checked as it is read, and grids gets pieces only after all have passed.
bool ReadXml(const char* bytes, size_t size, const std::string& name, const std::string& dir,
             std::vector<Grid>& grids, std::string& why, int depth, int step) {
    Reader r(bytes, size);
    return ReadGuarded(bytes, size, why, [&] {
        r.xml.parse();
        const Element& root = r.xml.root;
        if (root.name != "VTKFile") throw Failure{root.begin, "not a VTK XML file (root <" + root.name + ">)"};
        const std::string type = root.attribute("type");
        // A missing byte_order, or any value other than BigEndian, means little-endian.
        r.swap = root.attribute("byte_order", "LittleEndian") == "BigEndian";
        const std::string header = root.attribute("header_type", "UInt32");
        if (header != "UInt32" && header != "UInt64") throw Failure{root.begin, "header_type \"" + header + "\""};
        r.headerSize = header == "UInt64" ? 8 : 4;
        const std::string compressor = root.attribute("compressor");
        r.zlib = compressor == "vtkZLibDataCompressor";
        if (!compressor.empty() && !r.zlib) throw Failure{root.begin, "compressor " + compressor + " not supported"};
        const Element* body = root.child(type);
        if (!body) throw Failure{root.begin, "no <" + type + "> element"};
        // PUnstructuredGrid, PPolyData, ...: pieces in files of their own.
        const bool parallel = type.size() > 1 && type[0] == 'P' && std::isupper(static_cast<unsigned char>(type[1]));
        if (type == "vtkMultiBlockDataSet" || type == "Collection" || parallel) {
            // Entries are files relative to dir; without it, none could be opened.
            if (dir.empty()) throw Failure{root.begin, "collection read without its folder"};
            int index = 0;
            const bool series = type == "Collection";
            // A negative step reads the first time step. Multiblock entries keep their own labels
            // (the prefix is empty), while parallel pieces and a step's data sets take the file's
            // name.
            CollectBlocks(series ? StepOf(*body, std::max(step, 0)) : *body, dir, parallel || series ? name : "", grids,
                          depth, index);
            // Pieces of a parallel file or of a time step are named after the
            // file and numbered.
            if ((parallel || series) && grids.size() > 1)
                for (size_t i = 0; i < grids.size(); ++i) grids[i].name = name + " " + std::to_string(i);
            return true;
        }
        static const char* const kinds[] = {"UnstructuredGrid", "PolyData", "StructuredGrid", "RectilinearGrid", "ImageData"};
        if (std::find(std::begin(kinds), std::end(kinds), type) == std::end(kinds))
            throw Failure{root.begin, "data set type \"" + type + "\" not supported"};
        std::vector<Grid> pieces;
        // Pieces are checked one by one, so the message points at the element of the first piece
        // that fails.
        for (const Element& p : body->children)
            if (p.name == "Piece") {
                pieces.push_back(r.piece(type, p));
                Grid& g = pieces.back();
                if (!CheckGrid(g, why)) throw Failure{p.begin, why};
            }
        for (size_t i = 0; i < pieces.size(); ++i) {
            // A single piece takes name; several pieces are numbered "name 0", "name 1" and so on.
            pieces[i].name = pieces.size() == 1 ? name : name + " " + std::to_string(i);
            grids.push_back(std::move(pieces[i]));
        }
        return true;
    });
}

}  // namespace

bool ReadVtkXml(const char* bytes, size_t size, const std::string& name, const std::string& dir,
                std::vector<Grid>& grids, std::string& why, int step) {
    // The top-level call starts at collection depth 0.
    return ReadXml(bytes, size, name, dir, grids, why, 0, step);
}

// Parses only the markup and opens no data set. A file that is not a Collection succeeds with no
// times.
bool ReadVtkXmlTimes(const char* bytes, size_t size, std::vector<double>& times, std::string& why) {
    times.clear();
    Reader r(bytes, size);
    return ReadGuarded(bytes, size, why, [&] {
        r.xml.parse();
        const Element& root = r.xml.root;
        if (root.name != "VTKFile") throw Failure{root.begin, "not a VTK XML file (root <" + root.name + ">)"};
        if (root.attribute("type") != "Collection") return true;
        const Element* body = root.child("Collection");
        if (!body) throw Failure{root.begin, "no <Collection> element"};
        times = TimesOf(*body);
        return true;
    });
}

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& why) {
    // Opening at the end makes tellg return the file's size. A negative tellg gives an empty
    // buffer, and a short read fails with "cannot read".
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        why = path + ": cannot open";
        return false;
    }
    bytes.assign(size_t(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) {
        why = path + ": cannot read";
        return false;
    }
    return true;
}

}  // namespace engine
