/*
 * Converts images held in memory blocks to and from RGBA pixels stored bottom row first. readImage
 * asks detectImageKind for the format from the leading bytes, then calls readBundle for a cube
 * bundle or readSingle for one image. readSingle hands PNG and JPEG to their codecs, decodes BMP
 * and PPM here, and then applies the key colour and transparency. Every decoder checks the claimed
 * size against kMaxImagePixels and the block length before allocateRgba commits memory.
 * encodeImageBlock and makeBmpHeaders go the other way, writing a 24-bit BMP or a binary PPM.
 */
#include "geometry/ImageCodecs.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "geometry/JpegCodec.h"
#include "geometry/PngCodec.h"
#include "platform/MessageSink.h"

namespace {

// The top byte is widened to uint32_t before its shift, so a byte of 0x80 or more is never shifted
// into the sign bit of an int. The caller must guarantee four readable bytes.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Big-endian, as used for the bundle's member count and member lengths.
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

void putLe32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void putLe16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Allocates w x h RGBA pixels; false when it cannot.
bool allocateRgba(std::vector<unsigned char>& rgba, uint64_t w, uint64_t h) {
    try {
        // The product is formed in 64 bits. Callers bound w * h by kMaxImagePixels first, so the
        // size_t conversion cannot wrap, and the pixels start zeroed.
        rgba.assign(size_t(w * h * 4), 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Accepts only the plain layout: pixels at offset 54, a 40-byte info header, 24 or 32 bits,
// compression 0 and a colour-table count of 0. BMP rows are already bottom first, so they are
// copied in order, with blue and red swapped.
bool decodeBmp(const unsigned char* b, size_t length, int& width, int& height, std::vector<unsigned char>& rgba) {
    if (length < kBmpHeaderSize || b[0] != 'B' || b[1] != 'M') return false;
    if (le32(b + 10) != kBmpHeaderSize || le32(b + 14) != 40) return false;
    const int32_t w = int32_t(le32(b + 18));
    const int32_t h = int32_t(le32(b + 22));
    const unsigned bits = le16(b + 28);
    if ((bits != 24 && bits != 32) || le32(b + 30) != 0 || le32(b + 46) != 0) return false;
    // A negative height (top-down rows) is not produced by any writer of ours
    // and is refused like other variants.
    if (w < 1 || h < 1) return false;
    const uint64_t pixelBytes = bits / 8;
    // Rows pad to 4 bytes, e.g. a 5-pixel 24-bit row takes 15 bytes, rounded up to 16.
    const uint64_t rowBytes = (uint64_t(w) * pixelBytes + 3) & ~uint64_t(3);
    if (uint64_t(w) * uint64_t(h) > kMaxImagePixels) return false;
    // The subtraction cannot wrap, because length >= kBmpHeaderSize was checked on entry.
    if (rowBytes * uint64_t(h) > length - kBmpHeaderSize) return false;
    if (!allocateRgba(rgba, w, h)) return false;
    const unsigned char* src = b + kBmpHeaderSize;
    unsigned char* dst = rgba.data();
    for (int32_t y = 0; y < h; ++y, src += rowBytes) {
        const unsigned char* p = src;
        for (int32_t x = 0; x < w; ++x, p += pixelBytes, dst += 4) {
            dst[0] = p[2];
            dst[1] = p[1];
            dst[2] = p[0];
            // A 32-bit file's fourth byte is skipped, so every pixel comes out opaque before key
            // and transparency are applied.
            dst[3] = 255;
        }
    }
    width = w;
    height = h;
    return true;
}

// Reads the text of a PPM header without ever passing `end`.
struct PpmCursor {
    const unsigned char* p;
    const unsigned char* end;

    // Skips whitespace, and skips '#' comments up to their newline, which the next pass consumes.
    void skipBlanks() {
        while (p < end) {
            if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
                ++p;
            } else if (*p == '#') {
                while (p < end && *p != '\n') ++p;
            } else {
                break;
            }
        }
    }
    // A decimal number of at most nine digits (no sign).
    bool number(uint32_t& value) {
        skipBlanks();
        const unsigned char* start = p;
        value = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            // Nine digits at most keep the value below 10^9, so a uint32_t cannot overflow. A
            // tenth digit fails the whole number.
            if (p - start >= 9) return false;
            value = value * 10 + (*p - '0');
            ++p;
        }
        return p > start;
    }
};

bool decodePpm(const unsigned char* b, size_t length, int& width, int& height, std::vector<unsigned char>& rgba) {
    PpmCursor c{b, b + length};
    c.skipBlanks();
    // Blanks or comments before the magic are tolerated. P6 is binary, P3 is decimal text.
    if (c.end - c.p < 2 || c.p[0] != 'P' || (c.p[1] != '6' && c.p[1] != '3')) return false;
    const bool binary = c.p[1] == '6';
    c.p += 2;
    uint32_t w = 0, h = 0, maxValue = 0;
    // Only a maximum value of exactly 255 is accepted, so samples map one-to-one onto bytes.
    if (!c.number(w) || !c.number(h) || !c.number(maxValue) || maxValue != 255) return false;
    if (w < 1 || h < 1 || uint64_t(w) * h > kMaxImagePixels) return false;
    const uint64_t values = uint64_t(w) * h * 3;
    if (binary) {
        if (c.p >= c.end) return false;
        // A binary header ends in one separator byte only. The samples must then fit in the bytes
        // that remain.
        ++c.p;  // the single separator after the maximum value
        if (values > uint64_t(c.end - c.p)) return false;
    } else if (values > uint64_t(c.end - c.p) / 2 + 1) {
        // Every decimal value takes a digit and a separator.
        return false;
    }
    if (!allocateRgba(rgba, w, h)) return false;
    // File rows run top first; ours bottom first.
    for (uint32_t y = 0; y < h; ++y) {
        // With h = 3, file row 0 lands in output row 2, so the top row ends up last.
        unsigned char* dst = rgba.data() + size_t(h - 1 - y) * w * 4;
        for (uint32_t x = 0; x < w; ++x, dst += 4) {
            for (int k = 0; k < 3; ++k) {
                if (binary) {
                    dst[k] = *c.p++;
                } else {
                    uint32_t v = 0;
                    if (!c.number(v)) {
                        // The buffer was allocated in full, so it is emptied before text that runs
                        // short is reported.
                        rgba.clear();
                        return false;
                    }
                    // Decimal values above 255 are clamped rather than refused.
                    dst[k] = uint8_t(v > 255 ? 255 : v);
                }
            }
            dst[3] = 255;
        }
    }
    width = int(w);
    height = int(h);
    return true;
}

void applyKeyAndTransparency(std::vector<unsigned char>& rgba, const int* key, float transparency) {
    // A comparison with NaN is false, so NaN and negative values both give 0.
    float t = transparency > 0 ? transparency : 0;  // NaN counts as 0
    if (t > 1) t = 1;
    if (!key && t == 0) return;
    const size_t n = rgba.size() / 4;
    unsigned char* p = rgba.data();
    for (size_t i = 0; i < n; ++i, p += 4) {
        // Key-matched pixels become fully transparent. Others keep int(alpha * (1 - t)), e.g. t =
        // 0.25 turns 255 into 191.
        if (key && p[0] == key[0] && p[1] == key[1] && p[2] == key[2])
            p[3] = 0;
        else
            p[3] = uint8_t(int(p[3] * (1 - t)));
    }
}

// None and Bundle fall to the default case and fail.
bool readSingle(const unsigned char* block, size_t length, ImageKind kind, const int* key, float transparency,
                int& width, int& height, std::vector<unsigned char>& rgba) {
    bool ok = false;
    switch (kind) {
        case ImageKind::Png: ok = decodePng(block, length, width, height, rgba); break;
        case ImageKind::Jpeg: ok = decodeJpeg(block, length, width, height, rgba); break;
        case ImageKind::Bmp: ok = decodeBmp(block, length, width, height, rgba); break;
        case ImageKind::Ppm: ok = decodePpm(block, length, width, height, rgba); break;
        default: break;
    }
    if (ok) applyKeyAndTransparency(rgba, key, transparency);
    return ok;
}

// "CAT", a count and six length-prefixed images of one size: the faces of a
// cube, stacked so that the first image ends up on top.  Only six members are
// accepted (fewer would leave faces undefined, more would not fit), and
// members may not be bundles themselves.
constexpr uint32_t kBundleFaces = 6;

bool readBundle(const unsigned char* block, size_t length, const int* key, float transparency, int& width,
                int& height, std::vector<unsigned char>& rgba) {
    // Seven bytes hold "CAT" and the four-byte count.
    if (length < 7 || be32(block + 3) != kBundleFaces) return false;
    size_t pos = 7;
    int w = 0, h = 0;
    std::vector<unsigned char> member;
    for (uint32_t i = 0; i < kBundleFaces; ++i) {
        // pos never passes length, so length - pos cannot wrap.
        if (length - pos < 4) return false;
        const uint32_t size = be32(block + pos);
        pos += 4;
        if (size > length - pos) return false;
        const unsigned char* data = block + pos;
        pos += size;
        const ImageKind kind = detectImageKind(data, size);
        if (kind == ImageKind::Bundle || kind == ImageKind::None) return false;
        int mw = 0, mh = 0;
        // Each member gets its own key and transparency pass before it is copied.
        if (!readSingle(data, size, kind, key, transparency, mw, mh, member)) return false;
        if (i == 0) {
            w = mw;
            h = mh;
            // The first member fixes the face size, and the limit applies to all six faces
            // together.
            if (uint64_t(w) * h * kBundleFaces > kMaxImagePixels) return false;
            if (!allocateRgba(rgba, w, uint64_t(h) * kBundleFaces)) return false;
        } else if (mw != w || mh != h) {
            platform::ShowMessage(platform::MessageIcon::Error,
                                  "WARNING in ReadImage: Multiple images not same dimensions\n");
            return false;
        }
        const size_t faceBytes = size_t(w) * h * 4;
        // Face i goes to slot 5 - i. With 2 x 2 faces (16 bytes each), face 0 starts at byte 80,
        // in the rows read last, that is, on top.
        std::memcpy(rgba.data() + (kBundleFaces - 1 - i) * faceBytes, member.data(), faceBytes);
    }
    width = w;
    height = h * int(kBundleFaces);
    return true;
}

}  // namespace

// Checks run in this order on leading bytes only. JPEG is recognised by "JFIF" at offset 6 and PNG
// by "PNG" at offset 1, so a block that matches none of the checks is None.
ImageKind detectImageKind(const unsigned char* b, size_t length) {
    if (!b) return ImageKind::None;
    if (length >= 2 && b[0] == 'P' && (b[1] == '3' || b[1] == '6')) return ImageKind::Ppm;
    if (length >= 2 && b[0] == 'B' && b[1] == 'M') return ImageKind::Bmp;
    if (length >= 10 && std::memcmp(b + 6, "JFIF", 4) == 0) return ImageKind::Jpeg;
    if (length >= 4 && std::memcmp(b + 1, "PNG", 3) == 0) return ImageKind::Png;
    if (length >= 3 && std::memcmp(b, "CAT", 3) == 0) return ImageKind::Bundle;
    return ImageKind::None;
}

// The outputs are reset first, so every failure path leaves them empty.
bool readImage(const unsigned char* block, size_t length, const int* keyColour, float transparency, int& width,
               int& height, std::vector<unsigned char>& pixels) {
    width = height = 0;
    pixels.clear();
    const ImageKind kind = detectImageKind(block, length);
    int w = 0, h = 0;
    bool ok = kind == ImageKind::Bundle ? readBundle(block, length, keyColour, transparency, w, h, pixels)
                                        : readSingle(block, length, kind, keyColour, transparency, w, h, pixels);
    if (!ok) {
        pixels.clear();
        // Releases memory a bundle may have committed before a later member failed.
        pixels.shrink_to_fit();
        return false;
    }
    width = w;
    height = h;
    return true;
}

// Writes standard header fields: file size at 2, pixel offset at 10, info size at 14, width and
// height at 18 and 22, one plane, 24 bits, and the two resolution fields. Compression and colour
// counts stay zero from the memset.
void makeBmpHeaders(unsigned char* out, int width, int height, uint32_t fileSize) {
    std::memset(out, 0, kBmpHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    putLe32(out + 2, fileSize);
    putLe32(out + 10, uint32_t(kBmpHeaderSize));
    putLe32(out + 14, 40);
    putLe32(out + 18, uint32_t(width));
    putLe32(out + 22, uint32_t(height));
    putLe16(out + 26, 1);
    putLe16(out + 28, 24);
    putLe32(out + 38, 2835);
    putLe32(out + 42, 2835);
}

// The input's alpha is dropped in both formats. BMP keeps the input's bottom-first row order,
// while PPM rows are written top first.
size_t encodeImageBlock(int kind, int width, int height, const unsigned char* rgba, std::vector<unsigned char>& block) {
    block.clear();
    if (!rgba || width < 1 || height < 1 || (kind != kEncodeBmp && kind != kEncodePpm)) return 0;
    const uint64_t w = uint64_t(width), h = uint64_t(height);
    try {
        if (kind == kEncodeBmp) {
            // Rows are padded like any BMP's; for the widths used here
            // (multiples of 4) there is no padding at all.
            const uint64_t rowBytes = bmpRowBytes(w);
            const uint64_t total = rowBytes * h + kBmpHeaderSize;
            // The BMP file-size field is 32 bits, so a larger file is refused.
            if (total > 0xffffffffu) return 0;
            block.assign(size_t(total), 0);
            makeBmpHeaders(block.data(), width, height, uint32_t(total));
            const unsigned char* src = rgba;
            for (uint64_t y = 0; y < h; ++y) {
                unsigned char* dst = block.data() + kBmpHeaderSize + y * rowBytes;
                for (uint64_t x = 0; x < w; ++x, src += 4, dst += 3) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
            }
        } else {
            char header[48];
            // The widths are padded, e.g. 640 x 480 gives "P6   640   480 255 " (19 bytes). The
            // trailing space is the single separator decodePpm expects.
            const int n = std::snprintf(header, sizeof header, "P6 %5d %5d 255 ", width, height);
            block.resize(size_t(n) + size_t(w * h * 3));
            std::memcpy(block.data(), header, size_t(n));
            unsigned char* dst = block.data() + n;
            for (uint64_t y = 0; y < h; ++y) {
                const unsigned char* src = rgba + (h - 1 - y) * w * 4;
                for (uint64_t x = 0; x < w; ++x, src += 4, dst += 3) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // A failed allocation leaves an empty block and a return value of 0.
        block.clear();
        return 0;
    }
    return block.size();
}
