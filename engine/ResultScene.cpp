#include "engine/ResultScene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <sstream>
#include <tuple>
#include <type_traits>

namespace engine {

namespace {

// Colour values: 0 is the colour of values that are not finite (magenta on
// surfaces, white for the legend's texts); the field runs from 0.1 to 1.1.
constexpr float kOffset = 0.1f;
const float kStops[][4] = {{0.0f, 0.1f, 0.2f, 0.9f}, {0.25f, 0.0f, 0.75f, 1.0f}, {0.5f, 0.1f, 0.9f, 0.3f},
                           {0.75f, 1.0f, 0.85f, 0.0f}, {1.0f, 0.95f, 0.1f, 0.1f}};

std::vector<float> FieldMap(const float zero[3]) {
    std::vector<float> map{0.0f, zero[0], zero[1], zero[2]};
    for (const auto& s : kStops) map.insert(map.end(), {s[0] + kOffset, s[1], s[2], s[3]});
    return map;
}

struct Choice {
    std::string name;
    int component = -1;  // -1: the magnitude of a vector, or the scalar
    bool onCells = false;
    std::string title;
};

const Field* Find(const std::vector<Field>& fields, const std::string& name) {
    for (const Field& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

// One value per tuple of the chosen field (NaN where the component is missing).
std::vector<float> Scalars(const Field& f, int component) {
    std::vector<float> out(f.tuples());
    for (size_t t = 0; t < out.size(); ++t) {
        const float* v = &f.values[t * size_t(f.components)];
        if (component >= 0) {
            out[t] = component < f.components ? v[component] : std::numeric_limits<float>::quiet_NaN();
        } else if (f.components == 1) {
            out[t] = v[0];
        } else {
            double sum = 0;
            for (int c = 0; c < f.components; ++c) sum += double(v[c]) * v[c];
            out[t] = float(std::sqrt(sum));
        }
    }
    return out;
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// Round values between low and high for the legend's labels: multiples of
// 1, 2 or 5 times a power of ten, about five of them, each with its place
// on the bar (0 at low, 1 at high) and its text, written with the digits
// the step needs and no more.
std::vector<std::pair<float, std::string>> LegendTicks(double low, double high) {
    std::vector<std::pair<float, std::string>> ticks;
    if (!(high > low) || !std::isfinite(high - low)) {
        // A constant field: its one value, in the middle.
        ticks.emplace_back(0.5f, Number(low));
        return ticks;
    }
    // The largest step that still gives four labels (a range just over a
    // step's multiple gets up to eight).
    const double power = std::pow(10.0, std::floor(std::log10((high - low) / 4.0)));
    double step = power / 10.0;
    for (double p : {power / 10.0, power})
        for (double m : {1.0, 2.0, 5.0})
            if (std::floor(high / (m * p) + 1e-9) - std::ceil(low / (m * p) - 1e-9) + 1.0 >= 4.0) step = m * p;
    const int decimals = std::max(0, -int(std::floor(std::log10(step) + 1e-9)));
    const bool fixed = step >= 1e-4 && std::max(std::fabs(low), std::fabs(high)) < 1e6;
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1.0) {
        const double v = std::fabs(k) < 0.5 ? 0.0 : k * step;
        char text[32];
        if (fixed)
            std::snprintf(text, sizeof text, "%.*f", decimals, v);
        else
            std::snprintf(text, sizeof text, "%.3g", v);
        ticks.emplace_back(float((v - low) / (high - low)), text);
    }
    return ticks;
}

Mesh Legend(const std::string& title, float low, float high) {
    Mesh m;
    m.name = "Legend";
    m.overlay = true;
    m.hasLabel = true;
    const float white[3] = {1, 1, 1};
    m.colourMap = FieldMap(white);
    Mesh::Label& l = m.label;
    const int bands = 16;
    const float barWidth = 0.12f;
    for (int i = 0; i <= bands; ++i) {
        const float y = float(i) / bands;
        l.points.insert(l.points.end(), {0.0f, y, barWidth, y});
        l.pointValues.insert(l.pointValues.end(), {kOffset + y, kOffset + y});
    }
    for (int i = 0; i < bands; ++i) {
        const int a = 2 * i;
        l.faceEntries.insert(l.faceEntries.end(), {4, a, a + 1, a + 3, a + 2});
        l.faceValues.push_back(kOffset + (i + 0.5f) / bands);
    }
    l.numFaces = bands;
    auto text = [&l](const std::string& s, float x, float y, float size) {
        l.texts.push_back(s);
        l.textPositions.insert(l.textPositions.end(), {x, y});
        l.textAlignments.push_back(0);
        l.textSizes.push_back(size);
        l.textAngles.push_back(0.0f);
    };
    for (const auto& [f, label] : LegendTicks(low, high)) {
        text(label, barWidth + 0.05f, f - 0.015f, 0.035f);
    }
    // Above the bar and clear of the top label, which a long title would
    // otherwise run into: descenders reach half the text's size below it.
    text(title, 0.0f, 1.1f, 0.045f);
    l.textSize = 0.035f;
    l.font = 1;
    // At the left edge, from three tenths of the height up: the axis triad
    // and the logo keep the bottom right corner and the ruler the middle of
    // the bottom, so at every shape from 2:1 to 1:2 and in the small
    // viewports of a split layout the legend meets none of them.
    l.position[0] = 0.03f;
    l.position[1] = 0.3f;
    l.size = 0.4f;
    return m;
}

}  // namespace

bool ParseRange(const std::string& text, ResultOptions& options) {
    // The colon after a leading number (a minus sign may start either).
    for (size_t colon = text.find(':', 1); colon != std::string::npos; colon = text.find(':', colon + 1)) {
        const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
        char *endA = nullptr, *endB = nullptr;
        const double low = std::strtod(a.c_str(), &endA), high = std::strtod(b.c_str(), &endB);
        if (!a.empty() && !b.empty() && !*endA && !*endB && std::isfinite(low) && std::isfinite(high) && low <= high) {
            options.hasRange = true;
            options.low = float(low);
            options.high = float(high);
            return true;
        }
    }
    return false;
}

namespace {

// Surfaces given to keep are copied into the objects, those given away
// moved (the arrays of a large result are not copied once more).
template <class Surfaces>
bool Build(Surfaces& surfaces, const ResultOptions& options, std::vector<Mesh>& objects, std::string& why) {
    constexpr bool kKept = std::is_const_v<Surfaces>;
    // The field: named (a trailing ":k" picks a component when the name
    // itself is not a field), or the first point field of one component.
    Choice choice;
    auto lookup = [&](const std::string& name) {
        for (const Surface& s : surfaces) {
            if (Find(s.pointFields, name)) return std::make_pair(true, false);
            if (Find(s.cellFields, name)) return std::make_pair(true, true);
        }
        return std::make_pair(false, false);
    };
    if (!options.field.empty()) {
        auto [found, onCells] = lookup(options.field);
        choice.name = options.field;
        const size_t colon = options.field.find_last_of(':');
        if (!found && colon != std::string::npos && colon + 2 == options.field.size() &&
            options.field[colon + 1] >= '0' && options.field[colon + 1] <= '8') {
            choice.name = options.field.substr(0, colon);
            choice.component = options.field[colon + 1] - '0';
            std::tie(found, onCells) = lookup(choice.name);
        }
        if (!found) {
            std::string known;
            for (const Surface& s : surfaces)
                for (const std::vector<Field>* list : {&s.pointFields, &s.cellFields})
                    for (const Field& f : *list)
                        if (known.find(" " + f.name + ",") == std::string::npos) known += " " + f.name + ",";
            if (!known.empty()) known.pop_back();
            why = "no field " + options.field + (known.empty() ? " (the file has none)" : " (fields:" + known + ")");
            return false;
        }
        choice.onCells = onCells;
        choice.title = options.field;
    } else {
        // The file's own choice, then the usual name of the pressure, then
        // the first scalar on points, then on cells.
        auto pick = [&](const std::string& name) {
            auto [found, onCells] = lookup(name);
            if (found) {
                choice.name = choice.title = name;
                choice.onCells = onCells;
            }
            return found;
        };
        bool chosen = false;
        for (const Surface& s : surfaces)
            if (!chosen && !s.activeScalars.empty()) chosen = pick(s.activeScalars);
        for (const char* name : {"p", "pressure"})
            if (!chosen) chosen = pick(name);
        for (bool cells : {false, true})
            for (const Surface& s : surfaces)
                for (const Field& f : cells ? s.cellFields : s.pointFields)
                    if (!chosen && f.components == 1) chosen = pick(f.name);
    }

    // Values per surface and the range over all of them (finite values only).
    std::vector<std::vector<float>> values(surfaces.size());
    double low = std::numeric_limits<double>::infinity(), high = -low;
    if (!choice.name.empty())
        for (size_t i = 0; i < surfaces.size(); ++i) {
            const Field* f = Find(choice.onCells ? surfaces[i].cellFields : surfaces[i].pointFields, choice.name);
            if (!f) continue;
            values[i] = Scalars(*f, choice.component);
            for (float v : values[i])
                if (std::isfinite(v)) {
                    low = std::min(low, double(v));
                    high = std::max(high, double(v));
                }
        }
    if (options.hasRange) {
        low = options.low;
        high = options.high;
    }
    const bool coloured = !choice.name.empty() && low <= high;
    const float magenta[3] = {1.0f, 0.0f, 1.0f}, grey[4] = {0.0f, 0.78f, 0.78f, 0.8f};
    auto colourValue = [&](float v) {
        if (!std::isfinite(v)) return 0.0f;
        const double t = high > low ? (double(v) - low) / (high - low) : 0.5;
        return kOffset + float(std::min(1.0, std::max(0.0, t)));
    };

    for (size_t i = 0; i < surfaces.size(); ++i) {
        auto& s = surfaces[i];
        Mesh m;
        m.name = s.name;
        if constexpr (kKept) {
            m.xyz = s.xyz;
            m.faceEntries = s.faceEntries;
            m.lines = s.lines;
        } else {
            m.xyz = std::move(s.xyz);
            m.faceEntries = std::move(s.faceEntries);
            m.lines = std::move(s.lines);
        }
        m.numFaces = s.numFaces;
        m.lit = true;
        m.smooth = true;
        m.hidden = s.hidden;
        if (coloured && !values[i].empty()) {
            m.colourMap = FieldMap(magenta);
            if (choice.onCells && options.cellsOnPoints) {
                // Each vertex gets the mean of the finite values of the faces
                // and segments around it.
                std::vector<double> sum(size_t(m.numVertices()), 0.0);
                std::vector<int> count(size_t(m.numVertices()), 0);
                auto add = [&](int vertex, float v) {
                    if (!std::isfinite(v)) return;
                    sum[size_t(vertex)] += v;
                    ++count[size_t(vertex)];
                };
                size_t at = 0;
                for (int f = 0; f < m.numFaces; ++f) {
                    const int k = m.faceEntries[at];
                    for (int c = 1; c <= k; ++c) add(m.faceEntries[at + size_t(c)], values[i][size_t(f)]);
                    at += size_t(k) + 1;
                }
                for (size_t l = 0; l < m.lines.size() / 2; ++l)
                    for (int e = 0; e < 2; ++e) add(m.lines[2 * l + size_t(e)], values[i][size_t(m.numFaces) + l]);
                m.values.resize(sum.size());
                for (size_t v = 0; v < sum.size(); ++v)
                    m.values[v] = count[v] ? colourValue(float(sum[v] / count[v])) : 0.0f;
            } else {
                std::vector<float>& target = choice.onCells ? m.faceValues : m.values;
                target.reserve(values[i].size());
                for (float v : values[i]) target.push_back(colourValue(v));
                if (choice.onCells) {
                    // Cell values: one per face, then one per segment.
                    m.lineValues.assign(m.faceValues.begin() + m.numFaces, m.faceValues.end());
                    m.faceValues.resize(size_t(m.numFaces));
                    if (m.numFaces == 0) m.faceValues.clear();
                }
            }
        } else {
            m.colourMap.assign(grey, grey + 4);
            m.faceColour = m.lineColour = 0.0f;
        }
        objects.push_back(std::move(m));
    }
    if (coloured) objects.push_back(Legend(choice.title, float(low), float(high)));
    return true;
}

}  // namespace

bool BuildResultObjects(const std::vector<Surface>& surfaces, const ResultOptions& options,
                        std::vector<Mesh>& objects, std::string& why) {
    return Build(surfaces, options, objects, why);
}

bool BuildResultObjects(std::vector<Surface>&& surfaces, const ResultOptions& options, std::vector<Mesh>& objects,
                        std::string& why) {
    const bool built = Build(surfaces, options, objects, why);
    surfaces.clear();
    return built;
}

std::string DescribeResult(const std::vector<Surface>& surfaces) {
    std::ostringstream out;
    for (const Surface& s : surfaces) {
        out << s.name << ": " << s.sourcePoints << " points, " << s.sourceCells << " cells; surface "
            << s.numVertices() << " vertices, " << s.numFaces << " faces, " << s.numLines() << " lines"
            << (s.hidden ? " (hidden)" : "") << "\n";
        for (const auto& [kind, list] : {std::make_pair("point", &s.pointFields), std::make_pair("cell", &s.cellFields)})
            for (const Field& f : *list) {
                const std::vector<float> v = Scalars(f, -1);
                double low = std::numeric_limits<double>::infinity(), high = -low;
                size_t bad = 0;
                for (float x : v)
                    if (std::isfinite(x)) {
                        low = std::min(low, double(x));
                        high = std::max(high, double(x));
                    } else {
                        ++bad;
                    }
                out << "  " << kind << " " << f.name << " (" << f.components
                    << (f.components == 1 ? " component" : " components, magnitude") << ")";
                if (low <= high) out << " " << Number(low) << " .. " << Number(high);
                if (bad > 0) out << ", " << bad << " not finite";
                out << "\n";
            }
    }
    return out.str();
}

}  // namespace engine
