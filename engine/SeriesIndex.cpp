/*
 * Reads a series index, a JSON text listing data files with their times, into SeriesEntry records.
 * Parser walks the bytes once by recursive descent, building a tree of Value and throwing a Fault
 * with the byte offset of the first thing it cannot accept. ParseSeries catches that and turns the
 * offset into a line number with LineOf. It then requires a top-level object whose "files" array
 * holds objects, each with a relative, non-empty "name" string and a finite numeric "time", and
 * keeps them in the array's order.
 */
#include "engine/SeriesIndex.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace engine {

namespace {

// A JSON value, just enough of one: objects keep their members in order.
struct Value {
    // Only the field that matches kind is filled; a boolean keeps no truth value at all.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
    // Linear search that returns the first match, so with a duplicated key the first member wins;
    // null when the key is absent.
    const Value* member(const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key) return &m.second;
        return nullptr;
    }
};

// at is a byte offset into the input, which LineOf turns into a line number.
struct Fault {
    size_t at;
    std::string what;
};

class Parser {
public:
    // The bytes need no terminating NUL, since every read checks at_ against n_; they must outlive
    // the parser.
    Parser(const char* p, size_t n) : p_(p), n_(n) {}

    // Whitespace may follow the top value but nothing else may, so "{} x" fails at offset 3.
    Value document() {
        Value v = value(0);
        space();
        if (at_ != n_) throw Fault{at_, "text after the index"};
        return v;
    }

private:
    // Nesting deeper than any index needs is refused, not recursed into.
    static constexpr int kMaxDepth = 32;

    void space() {
        while (at_ < n_ && (p_[at_] == ' ' || p_[at_] == '\t' || p_[at_] == '\n' || p_[at_] == '\r')) ++at_;
    }
    // Skips whitespace first, so callers need not; on a mismatch at_ stays past that whitespace.
    bool take(char c) {
        space();
        if (at_ < n_ && p_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) throw Fault{at_, std::string("'") + c + "' expected"};
    }

    // The top value has depth 0 and each enclosing array or object adds 1, so a value at depth 33
    // is refused before recursing further.
    Value value(int depth) {
        if (depth > kMaxDepth) throw Fault{at_, "nested too deep"};
        space();
        if (at_ >= n_) throw Fault{at_, "the index ends early"};
        Value v;
        const char c = p_[at_];
        if (c == '{') {
            ++at_;
            v.kind = Value::kObject;
            // An empty container returns at once; otherwise reading continues while a comma
            // follows, so a trailing comma fails at the member name or value expected next.
            if (take('}')) return v;
            do {
                space();
                if (at_ >= n_ || p_[at_] != '"') throw Fault{at_, "a member name expected"};
                std::string key = string();
                expect(':');
                v.members.emplace_back(std::move(key), value(depth + 1));
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++at_;
            v.kind = Value::kArray;
            if (take(']')) return v;
            do v.items.push_back(value(depth + 1));
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.kind = Value::kString;
            v.text = string();
        } else if (word("true") || word("false")) {
            v.kind = Value::kBool;
        } else if (word("null")) {
            v.kind = Value::kNull;
        } else {
            // Anything else must be a number; number throws "a value expected" when no digit
            // starts it.
            v.kind = Value::kNumber;
            v.number = number();
        }
        return v;
    }

    bool word(const char* w) {
        const size_t n = std::char_traits<char>::length(w);
        if (n_ - at_ >= n && std::char_traits<char>::compare(p_ + at_, w, n) == 0) {
            at_ += n;
            return true;
        }
        return false;
    }

    // Checks the number's shape (minus, digits, fraction, exponent) before converting, and strtod
    // gets a copy of just that span because the input need not end in a NUL.
    double number() {
        const size_t start = at_;
        if (at_ < n_ && p_[at_] == '-') ++at_;
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < n_ && p_[at_] >= '0' && p_[at_] <= '9') ++at_;
            return at_ > from;
        };
        if (!digits()) throw Fault{start, "a value expected"};
        // The comma expression consumes the dot before requiring digits, so "1." fails just after
        // the dot.
        if (at_ < n_ && p_[at_] == '.' && (++at_, !digits())) throw Fault{at_, "digits expected"};
        if (at_ < n_ && (p_[at_] == 'e' || p_[at_] == 'E')) {
            ++at_;
            if (at_ < n_ && (p_[at_] == '+' || p_[at_] == '-')) ++at_;
            if (!digits()) throw Fault{at_, "digits expected"};
        }
        return std::strtod(std::string(p_ + start, at_ - start).c_str(), nullptr);
    }

    // Called with at_ on the opening quote, which Faults for an unclosed string point back to.
    std::string string() {
        const size_t start = at_++;
        std::string s;
        for (;;) {
            if (at_ >= n_) throw Fault{start, "a string is not closed"};
            const char c = p_[at_++];
            if (c == '"') return s;
            if (static_cast<unsigned char>(c) < 0x20) throw Fault{at_ - 1, "a control character in a string"};
            if (c != '\\') {
                s += c;
                continue;
            }
            if (at_ >= n_) throw Fault{start, "a string is not closed"};
            const char e = p_[at_++];
            switch (e) {
                case '"': case '\\': case '/': s += e; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'u': {
                    if (n_ - at_ < 4) throw Fault{at_, "a short \\u escape"};
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = p_[at_++];
                        code <<= 4;
                        if (h >= '0' && h <= '9') code |= unsigned(h - '0');
                        else if (h >= 'a' && h <= 'f') code |= unsigned(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F') code |= unsigned(h - 'A' + 10);
                        else throw Fault{at_ - 1, "a bad \\u escape"};
                    }
                    // UTF-8 of the code unit (file names here are ASCII in practice).
                    if (code < 0x80) {
                        s += char(code);
                    } else if (code < 0x800) {
                        s += char(0xC0 | (code >> 6));
                        s += char(0x80 | (code & 0x3F));
                    } else {
                        s += char(0xE0 | (code >> 12));
                        s += char(0x80 | ((code >> 6) & 0x3F));
                        s += char(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default: throw Fault{at_ - 1, "a bad escape in a string"};
            }
        }
    }

    const char* p_;
    size_t n_, at_ = 0;
};

std::string LineOf(const char* bytes, size_t size, size_t at) {
    size_t line = 1;
    for (size_t i = 0; i < at && i < size; ++i)
        if (bytes[i] == '\n') ++line;
    return "line " + std::to_string(line) + ": ";
}

}  // namespace

// Entries are added as items pass their checks, so on a failure entries holds those before the bad
// item.
bool ParseSeries(const char* bytes, size_t size, std::vector<SeriesEntry>& entries, std::string& why) {
    entries.clear();
    Value root;
    try {
        root = Parser(bytes, size).document();
    } catch (const Fault& f) {
        why = LineOf(bytes, size, f.at) + f.what;
        return false;
    }
    // A root that is not an object, or lacks "files", falls through to the same failure as a
    // "files" that is not an array.
    const Value* files = root.kind == Value::kObject ? root.member("files") : nullptr;
    if (!files || files->kind != Value::kArray) {
        why = "no \"files\" list";
        return false;
    }
    for (size_t i = 0; i < files->items.size(); ++i) {
        const Value& item = files->items[i];
        const Value* name = item.kind == Value::kObject ? item.member("name") : nullptr;
        const Value* time = item.kind == Value::kObject ? item.member("time") : nullptr;
        const std::string which = "file " + std::to_string(i + 1);
        if (!name || name->kind != Value::kString || name->text.empty() || name->text[0] == '/' ||
            name->text.find('\0') != std::string::npos) {
            why = which + " has no relative \"name\"";
            return false;
        }
        if (!time || time->kind != Value::kNumber || !std::isfinite(time->number)) {
            why = which + " has no numeric \"time\"";
            return false;
        }
        entries.push_back({name->text, time->number});
    }
    // A well-formed index with no files is still a failure.
    if (entries.empty()) {
        why = "the \"files\" list is empty";
        return false;
    }
    return true;
}

}  // namespace engine
