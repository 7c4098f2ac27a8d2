/*
 * Loads a stroke font from a .fnt file, a text buffer or the compiled-in line table, then
 * measures, lays out and draws text with it through Graphics. Each source is wrapped in a
 * LineSource, and read parses the header's format number (odd means monospaced, above 1 means
 * polygons) and the glyph records from kFirstCode on. read commits to the object only after the
 * whole font parsed, and every load entry point refuses once loaded_ is set. The advance and width
 * helpers feed layoutLines, which splits at line breaks and optionally wraps by words. drawText
 * and the label helpers build on that layout, so drawn text and computed bounds share one
 * geometry.
 */
#include "render/StrokeFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/ModulePath.h"
#include "render/Graphics.h"
#include "scene/GraphicData.h"

// The font compiled into the library (render/BuiltinFont.cpp), one .fnt line
// per entry.
extern const char* const kBuiltinStrokeFont[];
extern const int kBuiltinStrokeFontCount;

namespace {

// Start values for running minima and maxima; the first point read replaces them.
constexpr int kInitialMin = 100000;
constexpr int kInitialMax = -100000;
// Upper bound on the header's format number.
constexpr long kMaxFormat = 1000000;

// Folds only A to Z, so the current locale plays no part.
int lowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Case-insensitive prefix test; stops at the end of text.
bool startsWithNoCase(const char* text, const char* prefix) {
    // A text ending before the prefix fails at its terminator, e.g. "<br" against "<BR>".
    for (; *prefix; ++text, ++prefix)
        if (!*text || lowerAscii(static_cast<unsigned char>(*text)) != lowerAscii(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Returns -1 for any other character, including the terminator, which colourTagLength relies on to
// stop at the end of the text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty line counts as blank; a stray carriage return from CRLF files is tolerated.
bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// Reads up to count integers separated by white space from the start of the
// line, as sscanf("%d %d ...") would; what follows them is ignored.  A value
// beyond the coordinate limit stops the scan (the line then fails the
// caller's count check), so no overflow can occur.  Returns how many were read.
int parseInts(const std::string& line, long* out, int count) {
    size_t i = 0;
    const size_t n = line.size();
    int got = 0;
    while (got < count) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        bool negative = false;
        // A sign with no digit after it ends the scan. No blank is needed between numbers: "3-4"
        // reads as 3 and -4.
        if (i < n && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
        if (i >= n || line[i] < '0' || line[i] > '9') return got;
        long value = 0;
        while (i < n && line[i] >= '0' && line[i] <= '9') {
            value = value * 10 + (line[i] - '0');
            // Checked after every digit, so value stays within the limit and cannot overflow a
            // long.
            if (value > StrokeFont::kMaxCoordinate) return got;
            ++i;
        }
        out[got++] = negative ? -value : value;
    }
    return got;
}

}  // namespace

// ---- line sources -----------------------------------------------------------

// One line at a time without its line end.  A line longer than
// kMaxLineLength or a read error marks the source failed and ends it, so a
// file without line breaks (or a device) cannot grow a line without bound.
class StrokeFont::LineSource {
public:
    virtual ~LineSource() = default;
    // Fills line and returns true for each line; false means the end of input or a failure, which
    // failed() tells apart.
    virtual bool next(std::string& line) = 0;
    bool failed() const { return failed_; }

protected:
    bool failed_ = false;
};

namespace {

// Reads the stream byte by byte with getc; a carriage return stays in the line for the parsers to
// skip.
class FileLines : public StrokeFont::LineSource {
public:
    explicit FileLines(std::FILE* file) : file_(file) {}
    bool next(std::string& line) override {
        line.clear();
        // After the end or a failure every further call returns false.
        if (failed_ || done_) return false;
        int c;
        while ((c = std::getc(file_)) != EOF) {
            if (c == '\n') return true;
            // Checked before appending, so a line of exactly kMaxLineLength bytes is still
            // accepted.
            if (line.size() >= static_cast<size_t>(StrokeFont::kMaxLineLength)) {
                failed_ = true;
                return false;
            }
            line.push_back(static_cast<char>(c));
        }
        done_ = true;
        if (std::ferror(file_)) {
            failed_ = true;
            return false;
        }
        // A file ending in a line end yields no extra empty line.
        return !line.empty();  // a last line without a line end
    }

private:
    std::FILE* file_;
    bool done_ = false;
};

// Holds only a view: the caller's text must outlive this source.
class TextLines : public StrokeFont::LineSource {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    bool next(std::string& line) override {
        line.clear();
        if (failed_ || pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        if (end - pos_ > static_cast<size_t>(StrokeFont::kMaxLineLength)) {
            failed_ = true;
            return false;
        }
        line.assign(text_.substr(pos_, end - pos_));
        // Past the last line pos_ moves beyond the size, which ends the source on the next call.
        pos_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Ends at count_ or at the first null entry, whichever comes first; it never fails.
class ArrayLines : public StrokeFont::LineSource {
public:
    ArrayLines(const char* const* lines, int count) : lines_(lines), count_(count) {}
    bool next(std::string& line) override {
        line.clear();
        if (index_ >= count_ || !lines_[index_]) return false;
        line = lines_[index_++];
        return true;
    }

private:
    const char* const* lines_;
    int count_;
    int index_ = 0;
};

// unique_ptr deleter, so the file is closed on every return path of load.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// ---- reading ----------------------------------------------------------------

bool StrokeFont::load(const char* name) {
    // The path is tried in order: DRAV_FONT_DIR/name.fnt, then DRAV_DIR/Utility/name.fnt, then the
    // module directory joined to name with no separator added.
    if (loaded_ || !name) return false;
    std::string path;
    if (const char* fontDir = std::getenv("DRAV_FONT_DIR")) {
        path = std::string(fontDir) + "/" + name + ".fnt";
    } else if (const char* dravDir = std::getenv("DRAV_DIR")) {
        path = std::string(dravDir) + "/Utility/" + name + ".fnt";
    } else {
        std::string programDir = platform::ModuleDirectory();
        // An unknown program directory would make this a path relative to
        // the working directory; the built-in font is the better choice.
        if (!programDir.empty()) path = programDir + name + ".fnt";
    }
    std::unique_ptr<std::FILE, FileCloser> file(path.empty() ? nullptr : std::fopen(path.c_str(), "rb"));
    // Only a file that cannot be opened falls back to the built-in font; a file that opens but
    // fails to parse makes load return false.
    if (!file) return loadBuiltin();
    FileLines lines(file.get());
    if (!read(lines)) return false;
    // source_ records where the font came from; the text and built-in loaders clear it.
    source_ = path;
    builtin_ = false;
    return true;
}

bool StrokeFont::loadFromText(std::string_view text) {
    if (loaded_) return false;
    TextLines lines(text);
    if (!read(lines)) return false;
    source_.clear();
    builtin_ = false;
    return true;
}

bool StrokeFont::loadBuiltin() {
    if (loaded_) return false;
    ArrayLines lines(kBuiltinStrokeFont, kBuiltinStrokeFontCount);
    if (!read(lines)) return false;
    source_.clear();
    builtin_ = true;
    return true;
}

// Parses the whole font into locals and commits only a complete one, so a
// damaged font leaves this object unloaded and empty.
bool StrokeFont::read(LineSource& in) {
    std::string line;
    long value[4];
    // The header's first integer is the format; anything after it on the line is ignored.
    if (!in.next(line) || parseInts(line, value, 1) != 1) return false;
    const long format = value[0];
    if (format < 0 || format > kMaxFormat) return false;
    // Examples: format 0 gives proportional segments, 2 proportional polygons, 3 monospaced
    // polygons.
    const bool monospaced = format % 2 == 1;
    const bool polygons = format > 1;

    std::vector<Glyph> glyphs;
    int minY = kInitialMin, maxY = kInitialMax;
    int widest = 0, digitWidth = 0;

    // Records past code 127 are ignored: the renderer's glyph lists of the
    // next font begin there.
    while (glyphs.size() < static_cast<size_t>(kMaxGlyphs)) {
        if (!in.next(line)) break;  // the end of the file ends the font
        // Blank lines are skipped only before a glyph's code line; inside a record a blank line
        // fails its parseInts check.
        if (isBlank(line)) continue;
        // Codes must run in order with no gap: the third record must be kFirstCode + 2.
        const long expected = kFirstCode + static_cast<long>(glyphs.size());
        if (parseInts(line, value, 1) != 1 || value[0] != expected) return false;
        if (!in.next(line) || parseInts(line, value, 1) != 1) return false;
        const long count = value[0];
        if (count < 0 || count > kMaxItemsPerGlyph) return false;

        Glyph glyph;
        int xmin = kInitialMin, xmax = kInitialMax;
        // Tracks this glyph's x range and the font-wide y range at once.
        auto addPoint = [&](long x, long y) {
            glyph.data.push_back(static_cast<int>(x));
            glyph.data.push_back(static_cast<int>(y));
            ++glyph.points;
            xmin = std::min(xmin, static_cast<int>(x));
            xmax = std::max(xmax, static_cast<int>(x));
            minY = std::min(minY, static_cast<int>(y));
            maxY = std::max(maxY, static_cast<int>(y));
        };
        // Segment format: each item is one line of x1 y1 x2 y2, stored as two points.
        if (!polygons) {
            // Storage grows with the lines actually read, never with the
            // promised count.
            for (long i = 0; i < count; ++i) {
                if (!in.next(line) || parseInts(line, value, 4) != 4) return false;
                addPoint(value[0], value[1]);
                addPoint(value[2], value[3]);
                ++glyph.items;
            }
        } else {
            // Polygon format: count is the number of lines in the record, each polygon taking one
            // line with its point count n plus n point lines. Example: count 5 can be one polygon
            // of 4 points. Data holds n followed by n x,y pairs.
            long left = count;
            while (left > 0) {
                if (!in.next(line) || parseInts(line, value, 1) != 1) return false;
                --left;
                const long n = value[0];
                // Rejects a polygon that claims more lines than remain; n of 0 adds an item
                // without points.
                if (n < 0 || n > left) return false;
                glyph.data.push_back(static_cast<int>(n));
                for (long j = 0; j < n; ++j) {
                    if (!in.next(line) || parseInts(line, value, 2) != 2) return false;
                    addPoint(value[0], value[1]);
                }
                left -= n;
                ++glyph.items;
            }
        }
        // A glyph without points leaves widest and digitWidth untouched and keeps its xmin and
        // xmax as constructed.
        if (glyph.points > 0) {
            glyph.xmin = xmin;
            glyph.xmax = xmax;
            widest = std::max(widest, xmax - xmin);
            if (expected >= '0' && expected <= '9') digitWidth = std::max(digitWidth, xmax - xmin);
        }
        glyphs.push_back(std::move(glyph));
    }
    // Reaching the end also breaks the loop above when the source failed, so an over-long line or
    // a read error is caught here.
    if (in.failed()) return false;
    // The maximum y is the unit of every text size: a font without any
    // point above the baseline has none.
    if (maxY <= 0) return false;

    loaded_ = true;
    monospaced_ = monospaced;
    polygons_ = polygons;
    minY_ = minY;
    maxY_ = maxY;
    widest_ = widest;
    digitWidth_ = digitWidth;
    glyphs_ = std::move(glyphs);
    return true;
}

// ---- metrics ------------------------------------------------------------------

const StrokeFont::Glyph* StrokeFont::glyph(int code) const {
    // Codes below kFirstCode or past the last glyph read give null.
    int index = code - kFirstCode;
    if (index < 0 || index >= static_cast<int>(glyphs_.size())) return nullptr;
    return &glyphs_[static_cast<size_t>(index)];
}

float StrokeFont::lineHeight() const {
    if (maxY_ <= 0) return 0.0f;
    // In units of maxY: 1.1 x (maxY - minY) / maxY. Example: minY -7, maxY 21 gives 1.1 x 4/3,
    // about 1.467.
    return 1.1f * (1.0f - static_cast<float>(minY_) / static_cast<float>(maxY_));
}

int StrokeFont::advance(int code) const {
    const Glyph* g = glyph(code);
    if (!g) return 0;
    // Monospaced fonts give every glyph the widest stroke width, blank ones included.
    if (monospaced_) return widest_;
    // A glyph without strokes advances like a digit for the space and like the widest glyph
    // otherwise.
    if (!g->hasStrokes()) return code == ' ' ? digitWidth_ : widest_;
    // Digits, signs and the point share one width, so columns of numbers line up.
    if ((code >= '0' && code <= '9') || code == '+' || code == '-' || code == '.') return digitWidth_;
    return g->xmax - g->xmin;
}

int StrokeFont::lineBreakLength(const char* text) {
    if (!text) return 0;
    if (*text == '\n') return 1;
    // "<BR>" matches in any case; a newline is one character.
    return startsWithNoCase(text, "<BR>") ? 4 : 0;
}

int StrokeFont::colourTagLength(const char* text, unsigned char rgb[3]) {
    // The tag is "<COLOR=" plus six hex digits plus ">", 14 characters. Example: "<color=FF8000>"
    // gives 255, 128, 0.
    if (!text || !startsWithNoCase(text, "<COLOR=")) return 0;
    const char* p = text + 7;
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = hexValue(p[i]);
        if (digits[i] < 0) return 0;  // also stops at the end of the text
    }
    // p[6] is read only after six hex digits, so the text is never read past its terminator.
    if (p[6] != '>') return 0;
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(digits[2 * c] * 16 + digits[2 * c + 1]);
    return 14;
}

int StrokeFont::colourEndLength(const char* text) {
    return (text && startsWithNoCase(text, "</COLOR>")) ? 8 : 0;
}

namespace {

// Length of the markup tag at text (colour or its end), 0 for none.
int tagLength(const char* text) {
    // Colour values are parsed only to recognise the tag and then dropped.
    unsigned char rgb[3];
    if (int n = StrokeFont::colourTagLength(text, rgb)) return n;
    return StrokeFont::colourEndLength(text);
}

}  // namespace

bool StrokeFont::measure(const char* text, float* width, float* minY, float* maxY, float* lineHeight,
                         float* spacing, int* lines) const {
    if (!loaded_) return false;
    const float sp = letterSpacing();
    float widest = 0.0f;
    int lineCount = 0;
    // Empty or null text reports 0 lines and 0 width. No wrapping is done here; only line breaks
    // start lines.
    if (text && *text) {
        lineCount = 1;
        float sum = 0.0f;
        int glyphsInLine = 0;
        auto endLine = [&] {
            // Each glyph added its spacing, so the spacing after the last one is taken off; a line
            // with only tags or missing glyphs adds no width.
            if (glyphsInLine > 0) widest = std::max(widest, sum - sp);
            sum = 0.0f;
            glyphsInLine = 0;
        };
        for (const char* p = text; *p;) {
            if (int n = lineBreakLength(p)) {
                endLine();
                ++lineCount;
                p += n;
                continue;
            }
            if (int n = tagLength(p)) {
                p += n;
                continue;
            }
            int code = static_cast<unsigned char>(*p++);
            if (glyph(code)) {
                sum += static_cast<float>(advance(code)) + sp;
                ++glyphsInLine;
            }
        }
        endLine();
    }
    const float lh = this->lineHeight();
    if (width) *width = widest;
    if (maxY) *maxY = static_cast<float>(maxY_);
    // Lowered by one line step per extra line, in font units. Example: 3 lines, minY_ -7, maxY_
    // 21, line height about 1.467 gives about -7 - 2 x 1.467 x 21 = -68.6.
    if (minY) *minY = static_cast<float>(minY_) - static_cast<float>(std::max(0, lineCount - 1)) * lh * maxY_;
    if (lineHeight) *lineHeight = lh;
    if (spacing) *spacing = sp;
    if (lines) *lines = lineCount;
    return true;
}

// Measures one wrap unit in font units: leading spaces, then characters up to a space, a line
// break or the end, or through a hyphen. Every glyph's width includes its spacing; tags count
// toward consumed but not the width. Example: "ab-cd" consumes 3.
float StrokeFont::wordWidth(const char* text, int* consumed) const {
    if (consumed) *consumed = 0;
    if (!loaded_) return -1.0f;
    if (!text) return 0.0f;
    const float sp = letterSpacing();
    float w = 0.0f;
    const char* p = text;
    while (*p == ' ') {
        // A missing space glyph adds no spacing and, by advance, no width.
        w += static_cast<float>(advance(' ')) + (glyph(' ') ? sp : 0.0f);
        ++p;
    }
    while (*p && *p != ' ' && !lineBreakLength(p)) {
        if (int n = tagLength(p)) {
            p += n;
            continue;
        }
        int code = static_cast<unsigned char>(*p++);
        if (glyph(code)) w += static_cast<float>(advance(code)) + sp;
        if (code == '-') break;
    }
    if (consumed) *consumed = static_cast<int>(p - text);
    return w;
}

// Each Line holds byte offsets into text and a width in text units, that is font units divided by
// maxY.
std::vector<StrokeFont::Line> StrokeFont::layoutLines(const char* text, float wrapWidth) const {
    std::vector<Line> lines;
    if (!loaded_ || !text) return lines;
    const float unit = static_cast<float>(maxY_);
    const float sp = letterSpacing();
    const bool wrap = wrapWidth > 0.0f && std::isfinite(wrapWidth);
    size_t pos = 0;
    while (text[pos]) {
        while (text[pos] == ' ') ++pos;
        Line line;
        line.begin = pos;
        float sum = 0.0f;  // font units, each character with its spacing
        bool first = true;
        size_t breakLength = 0;
        while (text[pos]) {
            if ((breakLength = static_cast<size_t>(lineBreakLength(text + pos)))) break;
            int consumed = 0;
            float w = wordWidth(text + pos, &consumed);
            // The first word is always placed, so a word wider than the wrap width gets its own
            // overflowing line. Example: unit 21, wrap 2, sum 30, word 16, spacing 2: (30 + 16 -
            // 2) / 21 is about 2.095, so the line breaks.
            if (!first && wrap && (sum + w - sp) / unit > wrapWidth) break;
            sum += w;
            pos += static_cast<size_t>(consumed);
            first = false;
        }
        line.end = pos;
        // Removes the spacing counted after the last character.
        line.width = sum > 0.0f ? (sum - sp) / unit : 0.0f;
        lines.push_back(line);
        // Steps over the break itself; a text ending in a break yields no empty last line.
        pos += breakLength;
    }
    return lines;
}

// Outputs points normalised so the glyph's xmin sits at x 0 and maxY maps to 1, plus the point
// count of each stroke in counts.
void StrokeFont::glyphStrokes(int code, std::vector<float>& xy, std::vector<int>& counts) const {
    xy.clear();
    counts.clear();
    const Glyph* g = glyph(code);
    if (!g || !g->hasStrokes()) return;
    const float unit = static_cast<float>(maxY_);
    auto point = [&](int x, int y) {
        xy.push_back(static_cast<float>(x - g->xmin) / unit);
        xy.push_back(static_cast<float>(y) / unit);
    };
    const std::vector<int>& d = g->data;
    if (!polygons_) {
        // Segment data is four ints per item, each item one two-point stroke.
        for (size_t i = 0; i + 3 < d.size(); i += 4) {
            point(d[i], d[i + 1]);
            point(d[i + 2], d[i + 3]);
            counts.push_back(2);
        }
    } else {
        for (size_t i = 0; i < d.size();) {
            int n = d[i++];
            for (int j = 0; j < n; ++j, i += 2) point(d[i], d[i + 1]);
            counts.push_back(n);
        }
    }
}

// The strokes of one glyph as 3D lines; polygons as closed outlines, since
// the renderer interface has no filled immediate polygon.
void StrokeFont::emitStrokes(Graphics& g, int code) const {
    std::vector<float> xy;
    std::vector<int> counts;
    glyphStrokes(code, xy, counts);
    size_t at = 0;
    for (int n : counts) {
        const float* p = xy.data() + at;
        if (!polygons_) {
            if (n == 2) {
                const float a[3] = {p[0], p[1], 0.0f}, b[3] = {p[2], p[3], 0.0f};
                g.drawLine3D(a, b);
            }
        } else if (n >= 2) {
            // n points give n edges, the last closing back to the first; strokes with fewer than 2
            // points draw nothing.
            const int edges = n == 2 ? 1 : n;  // a two-point polygon is one line
            for (int j = 0; j < edges; ++j) {
                const int k = (j + 1) % n;
                const float a[3] = {p[2 * j], p[2 * j + 1], 0.0f}, b[3] = {p[2 * k], p[2 * k + 1], 0.0f};
                g.drawLine3D(a, b);
            }
        }
        // Moves past every stroke, drawn or not, to stay in step with xy.
        at += static_cast<size_t>(2 * n);
    }
}

// ---- drawing ------------------------------------------------------------------

void StrokeFont::drawText(Graphics& g, const char* text, const float anchor[3], int alignment, float height,
                          float wrapWidth, float angle, int fontIndex, float colour, bool screen, GlyphSink* sink) {
    // fontIndex selects from g.fonts; a bad index, no fonts or an unloaded font draws nothing.
    if (!text || !anchor || fontIndex < 0 || fontIndex >= g.fontCount || !g.fonts) return;
    const StrokeFont* font = g.fonts[fontIndex];
    if (!font || !font->loaded_) return;
    const StrokeFont& f = *font;
    const float unit = static_cast<float>(f.maxY_);
    const float spacing = f.letterSpacing();

    g.pushMatrix();
    // One text unit, the font's maxY, is drawn as 2 x height.
    const float s = 2.0f * height;
    float wrap = wrapWidth;
    if (screen) {
        // Screen anchors run from 0 to 1 and are mapped to -1 to 1.
        g.translate(2.0f * anchor[0] - 1.0f, 2.0f * anchor[1] - 1.0f, 0.0f);
        float ax = 1.0f, ay = 1.0f;
        int w = 0, h = 0;
        g.getWindowSize(&w, &h);
        if (w > 0 && h > 0) {
            if (w > h)
                ax = static_cast<float>(w) / static_cast<float>(h);
            else
                ay = static_cast<float>(h) / static_cast<float>(w);
        }
        float vl = 0, vb = 0, vw = 0, vh = 0;
        g.getViewport(&vl, &vb, &vw, &vh);
        if (vw > 0.0f && vh > 0.0f) {
            if (vw > vh)
                ax *= vw / vh;
            else
                ay *= vh / vw;
        }
        // ax and ay multiply the window and viewport aspect ratios; example: an 800 x 600 window
        // and viewport give ax 4/3 x 4/3, about 1.78.
        g.scale(s / ax, s / ay, 1.0f);
        // A zero height gives no text unit to wrap in: no wrapping.
        wrap = s != 0.0f ? 2.0f * wrapWidth * ax / std::fabs(s) : 0.0f;
    } else {
        g.translate(anchor[0], anchor[1], anchor[2]);
        g.scale(s, s, 1.0f);
    }
    // By matrix-stack order glyph points are rotated about the anchor first and then shifted down
    // half a unit; labelBounds repeats this order.
    g.translate(0.0f, -0.5f, 0.0f);
    g.rotate(0.0f, 0.0f, 1.0f, angle);

    auto setBaseColour = [&] {
        // Non-negative values go through setColourValue; a negative one encodes grey -colour - 1,
        // so -1 is 0 and -2 is 1.
        if (colour >= 0.0f) {
            // A tag colour set in between is not known to the value cache.
            g.currentColourValue = -1.0f;
            g.setColourValue(colour);
        } else {
            float grey = -colour - 1.0f;
            const float rgb[3] = {grey, grey, grey};
            g.setColour(rgb, g.alpha);
        }
    };
    setBaseColour();

    const float lineStep = f.lineHeight();
    for (const Line& line : f.layoutLines(text, wrap)) {
        float offset = 0.0f;
        // Alignment 1 centres each line on the anchor, 2 right-aligns it, anything else
        // left-aligns it.
        if (alignment == 1)
            offset = -line.width / 2.0f;
        else if (alignment == 2)
            offset = -line.width;
        g.translate(offset, 0.0f, 0.0f);
        float moved = 0.0f;
        for (size_t i = line.begin; i < line.end;) {
            const char* p = text + i;
            unsigned char rgb[3];
            // A tag colour lasts until the end tag or the end of the text; line boundaries do not
            // reset it.
            if (int n = colourTagLength(p, rgb)) {
                const float c[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
                g.setColour(c, g.alpha);
                g.currentColourValue = -1.0f;
                i += static_cast<size_t>(n);
                continue;
            }
            if (int n = colourEndLength(p)) {
                setBaseColour();
                i += static_cast<size_t>(n);
                continue;
            }
            int code = static_cast<unsigned char>(*p);
            ++i;
            const Glyph* gl = f.glyph(code);
            // Characters without a glyph take no room, as in layoutLines.
            if (!gl) continue;
            const float adv = static_cast<float>(f.advance(code));
            float lead = 0.0f;
            if (gl->hasStrokes()) {
                // Centres the strokes inside the advance; example: advance 20, stroke width 14
                // gives a lead of 3.
                lead = (adv + static_cast<float>(gl->xmin - gl->xmax)) / 2.0f;
                g.translate(lead / unit, 0.0f, 0.0f);
                if (sink)
                    sink->drawGlyph(g, f, fontIndex, code);
                else
                    f.emitStrokes(g, code);
            }
            // The rest of the advance plus spacing; lead cancels out, so moved counts only advance
            // and spacing.
            g.translate((adv - lead + spacing) / unit, 0.0f, 0.0f);
            moved += (adv + spacing) / unit;
        }
        // Back to the line start exactly (the moves include the spacing after
        // the last character), then down one line.
        g.translate(-(offset + moved), -lineStep, 0.0f);
    }
    g.popMatrix();
}

// Draws each text up to numTexts while a string and a position pair exist; missing sizes, angles
// and alignments fall back to the label size, 0 and 0. Font 0 stays 0; any other asks for font 1,
// or 0 with a single font, and with no fonts the index -1 draws nothing.
void StrokeFont::drawLabelTexts(Graphics& g, const LabelRecord& label, GlyphSink* sink) {
    for (int t = 0; t < label.numTexts && size_t(t) < label.textStrings.size(); ++t) {
        if (size_t(2 * t + 1) >= label.textPositions.size()) break;
        const float at[3] = {label.textPositions[size_t(2 * t)], label.textPositions[size_t(2 * t + 1)], 0.0f};
        const float size = size_t(t) < label.textSizes.size() ? label.textSizes[size_t(t)] : label.textSize;
        const float angle = size_t(t) < label.textAngles.size() ? label.textAngles[size_t(t)] : 0.0f;
        const int alignment = size_t(t) < label.textAlignments.size() ? label.textAlignments[size_t(t)] : 0;
        drawText(g, label.textStrings[size_t(t)].c_str(), at, alignment, size, 0.0f, angle,
                 label.textFont == 0 ? 0 : std::min(1, g.fontCount - 1), label.textColour, false, sink);
    }
}

// box is xmin, ymin, xmax, ymax; it is written only once a finite point is added, and the return
// value tells whether any was.
bool StrokeFont::labelBounds(const Graphics& g, const LabelRecord& label, float box[4]) {
    bool any = false;
    auto add = [&](float x, float y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        if (!any) box[0] = box[2] = x, box[1] = box[3] = y, any = true;
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
    };
    for (int i = 0; i < label.numPoints && size_t(2 * i + 1) < label.points.size(); ++i)
        add(label.points[size_t(2 * i)], label.points[size_t(2 * i + 1)]);
    const int fontIndex = label.textFont == 0 ? 0 : std::min(1, g.fontCount - 1);
    if (fontIndex < 0 || fontIndex >= g.fontCount || !g.fonts || !g.fonts[fontIndex]) return any;
    const StrokeFont& f = *g.fonts[fontIndex];
    if (!f.loaded_ || f.maxY_ <= 0) return any;
    // The first line's bottom in text units, minY over maxY.
    const float bottom = float(f.minY_) / float(f.maxY_);  // text units, first line
    for (int t = 0; t < label.numTexts && size_t(t) < label.textStrings.size(); ++t) {
        if (size_t(2 * t + 1) >= label.textPositions.size()) break;
        const float size = size_t(t) < label.textSizes.size() ? label.textSizes[size_t(t)] : label.textSize;
        const float angle = size_t(t) < label.textAngles.size() ? label.textAngles[size_t(t)] : 0.0f;
        const int alignment = size_t(t) < label.textAlignments.size() ? label.textAlignments[size_t(t)] : 0;
        const std::vector<Line> lines = f.layoutLines(label.textStrings[size_t(t)].c_str(), 0.0f);
        if (lines.empty()) continue;
        // Starting at 0 keeps the anchor's x inside the range for every alignment.
        float x0 = 0.0f, x1 = 0.0f;
        for (const Line& line : lines) {
            const float offset = alignment == 1 ? -line.width / 2.0f : alignment == 2 ? -line.width : 0.0f;
            x0 = std::min(x0, offset);
            x1 = std::max(x1, offset + line.width);
        }
        // drawText: rotated, moved down by half a unit, scaled by 2 x size.
        const float y1 = 1.0f, y0 = bottom - float(lines.size() - 1) * f.lineHeight();
        const float s = 2.0f * size, radians = angle * 3.14159265f / 180.0f;
        const float c = std::cos(radians), sn = std::sin(radians);
        const float tx = label.textPositions[size_t(2 * t)], ty = label.textPositions[size_t(2 * t + 1)];
        // The four corners go through the drawText transform: rotate, lower by half a unit, scale
        // by 2 x size, move to the anchor.
        for (float x : {x0, x1})
            for (float y : {y0, y1}) add(tx + s * (c * x - sn * y), ty + s * (sn * x + c * y - 0.5f));
    }
    return any;
}

void StrokeFont::keepLabelInside(const float box[4], double ox, double oy, double hx, double hy, double& ax,
                                 double& ay, double& k) {
    // Room is left at the edges, a fortieth of the shorter side (the units
    // make it 1): a label's texts stand clear of the window's frame, and no
    // stroke lands on the last pixel row, where the raster would cut it.
    const double margin = 0.025 * std::min(1.0, std::min(hx, hy));
    // box is in label units, k its scale, ax and ay its anchor, hx and hy the half extents of the
    // area; example: hx 1.5, hy 1 give a margin 0.025 and limits 1.475 and 0.975.
    const double limitX = hx - margin, limitY = hy - margin;
    const double bw = double(box[2]) - box[0], bh = double(box[3]) - box[1];
    // The scale is reduced first, so the box fits within twice each limit; example: height 2.5 at
    // k 1 against 1.95 gives k 0.78.
    if (bw * k > 2.0 * limitX) k = 2.0 * limitX / bw;
    if (bh * k > 2.0 * limitY) k = 2.0 * limitY / bh;
    // Shifts the anchor so the scaled range ends inside -limit to limit; example: anchor 0.9, k
    // 0.5, high 0.4 puts the end at 1.1, so with limit 0.975 the anchor moves to 0.775.
    auto inside = [&](double& anchor, double low, double high, double limit) {
        const double a = anchor + k * low, b = anchor + k * high;
        if (b > limit) anchor -= b - limit;
        else if (a < -limit) anchor += -limit - a;
    };
    // ox and oy offset the box before the check, so the stored box itself stays unchanged.
    inside(ax, box[0] + ox, box[2] + ox, limitX);
    inside(ay, box[1] + oy, box[3] + oy, limitY);
}
