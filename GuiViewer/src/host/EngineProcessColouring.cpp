// The colouring of results chosen in the window: which field colours them,
// over which range, under which colour map, with or without the legend.  A
// change sends colour values and the legend, never the geometry again: the
// viewer takes an item of colours alone as a recolouring of the object it
// names.
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

#include "GuiViewer/src/host/EngineProcess.h"
#include "link/LinkStream.h"
#include "QORGuiViewer/host/EngineMesh.h"

namespace {

using Tok = LinkStream::Tok;
using Cmd = LinkStream::Cmd;

// Colour values of the result objects: 0 stands for values that are not
// finite, the field runs from 0.1 (low) to 1.1 (high).
constexpr float kOffset = 0.1f;

// One stop of a colour map: t is its place on the map, from 0 to 1, and r, g, b its colour, each
// also from 0 to 1.
struct Stop {
    float t, r, g, b;
};

// The stops of a colour map over 0..1; empty for the engine's own rainbow,
// which the objects bring with them.
std::vector<Stop> MapStops(const QString& name) {
    // Names are matched exactly against the names that colourMapNames lists; "Rainbow" and any
    // name not matched here fall through to the empty list.
    if (name == "Cool to Warm")
        return {{0.0f, 0.230f, 0.299f, 0.754f},
                {0.25f, 0.554f, 0.690f, 0.996f},
                {0.5f, 0.865f, 0.865f, 0.865f},
                {0.75f, 0.957f, 0.598f, 0.477f},
                {1.0f, 0.706f, 0.016f, 0.150f}};
    if (name == "Viridis")
        return {{0.0f, 0.267f, 0.005f, 0.329f},   {0.125f, 0.283f, 0.141f, 0.458f}, {0.25f, 0.254f, 0.265f, 0.530f},
                {0.375f, 0.207f, 0.372f, 0.553f}, {0.5f, 0.164f, 0.471f, 0.558f},   {0.625f, 0.128f, 0.567f, 0.551f},
                {0.75f, 0.135f, 0.659f, 0.518f},  {0.875f, 0.478f, 0.821f, 0.318f}, {1.0f, 0.993f, 0.906f, 0.144f}};
    if (name == "Grey") return {{0.0f, 0.12f, 0.12f, 0.12f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    return {};
}

// Flattens the stops into four floats per entry (place, r, g, b). Entry 0 at place 0 holds the
// colour for values that are not finite, and each stop is shifted up by kOffset. For "Grey" with
// white as that colour the result is {0,1,1,1, 0.1,0.12,0.12,0.12, 1.1,1,1,1}: three entries,
// twelve floats.
std::vector<float> MapEntries(const std::vector<Stop>& stops, float zeroR, float zeroG, float zeroB) {
    std::vector<float> map{0.0f, zeroR, zeroG, zeroB};
    for (const Stop& s : stops) map.insert(map.end(), {s.t + kOffset, s.r, s.g, s.b});
    return map;
}

// Linear search that returns the first field of that name, or nullptr when none matches, including
// on an empty list.
const engine::Field* FindField(const std::vector<engine::Field>& fields, const std::string& name) {
    for (const engine::Field& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

// The field a colouring names on a surface (nullptr where it has none).
const engine::Field* ChosenField(const engine::Surface& s, const EngineProcess::Colouring& c) {
    const std::string name = c.field.toStdString();
    // A colouring names either a cell field or a point field, never both, so only one of the
    // surface's lists is searched.
    return c.onCells ? FindField(s.cellFields, name) : FindField(s.pointFields, name);
}

// The scalar of tuple t: a component, the value or a vector's magnitude.
double TupleValue(const engine::Field& f, size_t t, int component) {
    // Values are stored tuple after tuple, components values per tuple, so t must be below
    // f.tuples(). A component past the end gives NaN, which WidenRange skips. With no component
    // chosen, a vector (3, 4) gives its magnitude 5.
    const float* v = &f.values[t * size_t(f.components)];
    if (component >= 0) return component < f.components ? v[component] : std::numeric_limits<double>::quiet_NaN();
    if (f.components == 1) return v[0];
    double sum = 0;
    for (int k = 0; k < f.components; ++k) sum += double(v[k]) * v[k];
    return std::sqrt(sum);
}

// Widens low..high by the finite values of the field on the surfaces.
bool WidenRange(const std::vector<engine::Surface>& surfaces, const EngineProcess::Colouring& c, double& low,
                double& high) {
    // Returns true once any surface holds the field, even if none of its values is finite. low and
    // high may then still be +inf and -inf, so callers test low <= high before using them.
    bool any = false;
    for (const engine::Surface& s : surfaces) {
        const engine::Field* f = ChosenField(s, c);
        if (!f) continue;
        any = true;
        for (size_t t = 0; t < f->tuples(); ++t) {
            const double v = TupleValue(*f, t, c.component);
            if (!std::isfinite(v)) continue;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    return any;
}

// The colouring in force while none was chosen: the field of the result
// options ("NAME", "NAME:k"), else the first point field of one component.
EngineProcess::Colouring FromOptions(const std::vector<engine::Surface>& surfaces, const engine::ResultOptions& o) {
    // The other members of c keep their defaults unless set below.
    EngineProcess::Colouring c;
    std::string name = o.field;
    const auto isField = [&](const std::string& n, bool cells) {
        for (const engine::Surface& s : surfaces)
            if (FindField(cells ? s.cellFields : s.pointFields, n)) return true;
        return false;
    };
    // Surfaces are scanned in order, and the empty() test keeps the first one-component point
    // field found rather than the last.
    if (name.empty()) {
        for (const engine::Surface& s : surfaces)
            for (const engine::Field& f : s.pointFields)
                if (name.empty() && f.components == 1) name = f.name;
    } else if (!isField(name, false) && !isField(name, true)) {
        const size_t colon = name.find_last_of(':');
        if (colon != std::string::npos && colon + 2 == name.size() && name[colon + 1] >= '0' && name[colon + 1] <= '8') {
            c.component = name[colon + 1] - '0';
            name = name.substr(0, colon);
        }
    }
    c.field = QString::fromStdString(name);
    // A name that is both a point and a cell field is taken as the point field, matching the
    // builder's own preference.
    c.onCells = !isField(name, false) && isField(name, true);
    if (o.hasRange) {
        c.range = EngineProcess::Colouring::Typed;
        c.low = o.low;
        c.high = o.high;
    }
    return c;
}

}  // namespace

// Built once, on the first call. "Rainbow" has no stops in MapStops, so choosing it keeps the
// colours the builder gives the objects.
const QStringList& EngineProcess::colourMapNames() {
    static const QStringList names = {"Rainbow", "Cool to Warm", "Viridis", "Grey"};
    return names;
}

// With set false the stored result options are used as they stand. Otherwise fresh options are
// made from the colouring, with the component written back as a ":k" suffix. A ThisStep range
// sends no range, so the builder spans the values it is given.
bool EngineProcess::BuildColoured(const std::vector<engine::Surface>& surfaces, const Colouring& c, bool set,
                                  const engine::ResultOptions& options, std::vector<engine::Mesh>& objects,
                                  std::string& why) {
    if (!set) return engine::BuildResultObjects(surfaces, options, objects, why);
    engine::ResultOptions o;
    o.field = c.field.toStdString();
    if (c.component >= 0) o.field += ":" + std::to_string(c.component);
    if (c.range != Colouring::ThisStep) {
        o.hasRange = true;
        o.low = float(c.low);
        o.high = float(c.high);
    }
    // The builder takes a point field before a cell field of the same name:
    // for the cell field the point field is left out of a copy.
    bool shadowed = false;
    // Looks in each surface for a point field named as the options' field. Only then is the full
    // copy below made.
    if (c.onCells)
        for (const engine::Surface& s : surfaces) shadowed = shadowed || FindField(s.pointFields, o.field) != nullptr;
    bool ok = false;
    if (shadowed) {
        // The copy takes the whole surfaces, geometry included. Only the point fields of the
        // chosen name are removed from it.
        std::vector<engine::Surface> copy = surfaces;
        for (engine::Surface& s : copy)
            s.pointFields.erase(std::remove_if(s.pointFields.begin(), s.pointFields.end(),
                                               [&](const engine::Field& f) { return f.name == c.field.toStdString(); }),
                                s.pointFields.end());
        ok = engine::BuildResultObjects(copy, o, objects, why);
    } else {
        ok = engine::BuildResultObjects(surfaces, o, objects, why);
    }
    if (!ok) return false;
    // An empty stop list leaves every object's colour map as the builder made it.
    const std::vector<Stop> stops = MapStops(c.colourMap);
    if (stops.empty()) return true;
    // Legend objects show non-finite values in white, and coloured objects in magenta. Objects
    // without any values keep their map.
    for (engine::Mesh& m : objects) {
        if (m.hasLabel)
            m.colourMap = MapEntries(stops, 1.0f, 1.0f, 1.0f);
        else if (!m.values.empty() || !m.faceValues.empty() || !m.lineValues.empty())
            m.colourMap = MapEntries(stops, 1.0f, 0.0f, 1.0f);
    }
    return true;
}

// Before any colouring is chosen, the colouring is derived from the first result and the stored
// options. With no result, or no surfaces in the first one, the stored colouring is returned
// unchanged.
EngineProcess::Colouring EngineProcess::colouring() const {
    Colouring c = colouring_;
    if (!colouringSet_) {
        if (results_.empty() || !results_.front().surfaces) return c;
        c = FromOptions(*results_.front().surfaces, resultOptions_);
    }
    // A ThisStep range is worked out again from every open result's current surfaces. It is kept
    // only when some finite value was found.
    if (c.range == Colouring::ThisStep) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (const ResultRecord& r : results_)
            if (r.surfaces) WidenRange(*r.surfaces, c, low, high);
        if (low <= high) c.low = low, c.high = high;
    }
    return c;
}

// Point fields come first, then cell fields. An entry equal to one already listed is not added
// again, so a field seen on many surfaces or results appears once.
QList<EngineProcess::ResultField> EngineProcess::resultFields() const {
    QList<ResultField> points, cells;
    for (const ResultRecord& r : results_) {
        if (!r.surfaces) continue;
        for (const engine::Surface& s : *r.surfaces) {
            for (const engine::Field& f : s.pointFields) {
                const ResultField field{QString::fromStdString(f.name), false, f.components};
                if (!points.contains(field)) points << field;
            }
            for (const engine::Field& f : s.cellFields) {
                const ResultField field{QString::fromStdString(f.name), true, f.components};
                if (!cells.contains(field)) cells << field;
            }
        }
    }
    return points + cells;
}

// Nothing is sent and no state changes until every check and every build below has succeeded. Any
// failure returns false with a reason in why.
bool EngineProcess::setColouring(const Colouring& wanted, QString& why, const QStringList& domains) {
    // The results to colour: those showing one of the domains, else all.
    std::vector<ResultRecord*> targets;
    for (ResultRecord& r : results_) {
        if (!r.surfaces) continue;
        bool chosen = domains.isEmpty();
        // An empty domain string never matches, so a list of empty strings selects no result.
        for (const QString& d : domains) chosen = chosen || (!d.isEmpty() && r.domains.contains(d));
        if (chosen) targets.push_back(&r);
    }
    if (targets.empty()) {
        why = "no result is open";
        return false;
    }
    Colouring c = wanted;
    // A typed range is kept as typed, the others are found again.
    if (c.range == Colouring::Typed && !(c.low <= c.high)) {
        why = "the range's low end is above its high end";
        return false;
    }
    // One range over every result coloured, so that one legend reads for
    // all; over all steps, the series' steps are read (once) for it.
    if (c.range != Colouring::Typed) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        bool found = false;
        for (ResultRecord* r : targets) {
            // Every step of the series is read once and cached in stepSurfaces_. The cache keeps
            // what was read even when a later read fails and the call returns false.
            if (c.range == Colouring::AllSteps && r->series) {
                for (int step = 0; step < steps_.size(); ++step) {
                    auto cached = stepSurfaces_.find(step);
                    if (cached == stepSurfaces_.end()) {
                        SurfaceSet read;
                        if (!readResult(seriesPath_, step, read, why)) return false;
                        cached = stepSurfaces_.emplace(step, std::move(read)).first;
                    }
                    // WidenRange is called before || found so that short-circuiting never skips it
                    // once a field has been found.
                    found = WidenRange(*cached->second, c, low, high) || found;
                }
            } else {
                found = WidenRange(*r->surfaces, c, low, high) || found;
            }
        }
        // Reached only when no surface of any target holds the field.
        if (!found) {
            why = QString("no result holds the %1 field %2").arg(c.onCells ? "cell" : "point", c.field);
            return false;
        }
        // For example, a field whose values are all NaN gets the range 0..0.
        if (!(low <= high)) low = high = 0.0;  // nothing finite: one value, as a constant field
        // With one target and ThisStep, low and high are left as given and the builder spans the
        // values. A ThisStep over several targets is stored as Typed, so the shared range is kept
        // and sent.
        if (c.range == Colouring::AllSteps || targets.size() > 1) {
            c.low = low;
            c.high = high;
            if (c.range == Colouring::ThisStep) c.range = Colouring::Typed;
        }
    }
    // Build everything first: a field that is nowhere changes nothing.
    std::vector<std::vector<engine::Mesh>> built(targets.size());
    // Each light surface carries its name, its face count, a line list of the right size left
    // empty, and the chosen field alone. This is enough for the builder to make colour arrays of
    // the right length.
    for (size_t i = 0; i < targets.size(); ++i) {
        // Colours only: the builder gets the fields and counts, not the geometry.
        std::vector<engine::Surface> light;
        for (const engine::Surface& s : *targets[i]->surfaces) {
            engine::Surface t;
            t.name = s.name;
            t.numFaces = s.numFaces;
            t.lines.resize(s.lines.size());
            if (const engine::Field* f = ChosenField(s, c)) (c.onCells ? t.cellFields : t.pointFields).push_back(*f);
            light.push_back(std::move(t));
        }
        std::string reason;
        // Passing set as true makes BuildColoured use c, not the stored options.
        if (!BuildColoured(light, c, true, resultOptions_, built[i], reason)) {
            why = QString::fromStdString(reason);
            return false;
        }
    }
    // From here on the change is committed.
    colouring_ = c;
    colouringSet_ = true;
    // The steps shown later and the results opened later take it too.
    resultOptions_.field = (c.field + (c.component >= 0 ? QString(":%1").arg(c.component) : QString())).toStdString();
    // Both Typed and AllSteps ranges are kept as a fixed range in the options.
    resultOptions_.hasRange = c.range != Colouring::ThisStep;
    resultOptions_.low = float(c.low);
    resultOptions_.high = float(c.high);
    bool legendSent = false;
    // Legend objects are dropped from every target but the last, and from all targets when the
    // legend is off.
    for (size_t i = 0; i < targets.size(); ++i) {
        std::vector<engine::Mesh>& objects = built[i];
        // One legend for all: the last result's (they share the range).
        if (i + 1 < targets.size() || !c.legend)
            objects.erase(std::remove_if(objects.begin(), objects.end(), [](const engine::Mesh& m) { return m.hasLabel; }),
                          objects.end());
        for (const engine::Mesh& m : objects) legendSent = legendSent || m.hasLabel;
        sendColours(targets[i]->domains, objects);
    }
    // When no legend went out, any legend already in the viewer is removed so that it does not
    // show an old range.
    if (!legendSent) post([](LinkStream& link) { return link.SendStringCommand(Cmd::DELETE_GRAPHIC, "Legend"); });
    emit stateChanged();
    return true;
}

// Legend objects are sent whole. Every other object is matched by order to the domain list: the
// k-th such object recolours domains[k], and objects past the end of the list or with an empty
// domain are skipped.
void EngineProcess::sendColours(const QStringList& domains, const std::vector<engine::Mesh>& objects) {
    int block = 0;
    for (const engine::Mesh& m : objects) {
        if (m.hasLabel) {
            post([m](LinkStream& link) { return engine::SendObject(link, m); });
            continue;
        }
        const QString domain = block < domains.size() ? domains[block] : QString();
        ++block;
        if (domain.isEmpty()) continue;
        const std::string name = viewerNameFor(domain).toStdString();
        const bool coloured = !m.values.empty() || !m.faceValues.empty() || !m.lineValues.empty();
        // Uncoloured surfaces are light grey, as they were first sent.
        std::vector<float> map = coloured ? m.colourMap : std::vector<float>{0.0f, 0.8f, 0.8f, 0.8f};
        // The posted lambda captures these copies, so it does not depend on objects once this
        // function returns.
        std::vector<float> vertex = m.values, face = m.faceValues, line = m.lineValues;
        post([name, coloured, map, vertex, face, line](LinkStream& link) {
            // An empty array writes nothing and counts as success. Otherwise it writes the token,
            // the count, then the values.
            auto counted = [&link](int token, const std::vector<float>& values) {
                const int count = int(values.size());
                return values.empty() || (link.WriteToken(token) && link.WriteIntDataBlock(&count, 1, 1) &&
                                          link.WriteIntDataBlock(values.data(), count, 0));
            };
            // Four floats per entry, as built by MapEntries.
            const int entries = int(map.size() / 4);
            const float grey = 0.0f;
            // The && chain stops at the first write that fails. Its result is what the posted task
            // returns.
            bool ok = link.SendStringCommand(Cmd::NEW_GRAPHIC, name.c_str()) && link.BeginLoadGraphic() &&
                      link.WriteToken(Tok::COLOR_MAP) && link.WriteIntDataBlock(&entries, 1, 1) &&
                      link.WriteIntDataBlock(map.data(), 4 * entries, 0);
            if (coloured)
                ok = ok && counted(Tok::VERTEX_COLORS, vertex) && counted(Tok::FACE_COLORS, face) &&
                     counted(Tok::LINE_COLORS, line);
            else
                ok = ok && link.WriteToken(Tok::FACE_COLOR) && link.WriteIntDataBlock(&grey, 1, 0) &&
                     link.WriteToken(Tok::VERTEX_COLOR) && link.WriteIntDataBlock(&grey, 1, 0);
            return ok && link.EndLoadGraphic();
        });
    }
}

namespace {

// Squared, without a square root, because it is only used to compare distances.
double Distance2(const float* a, const float* b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The point of triangle abc nearest to p, as barycentric weights; the
// squared distance to it.
double NearestOnTriangle(const float* p, const float* a, const float* b, const float* c, double w[3]) {
    // Solves for the barycentric weights of p projected onto the triangle's plane. den is the Gram
    // determinant, which is zero for a degenerate triangle. In that case v and u stay 0 and the
    // nearest point is taken to be a.
    double ab[3], ac[3], ap[3];
    for (int i = 0; i < 3; ++i) ab[i] = b[i] - a[i], ac[i] = c[i] - a[i], ap[i] = p[i] - a[i];
    auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    const double d00 = dot(ab, ab), d01 = dot(ab, ac), d11 = dot(ac, ac), d20 = dot(ap, ab), d21 = dot(ap, ac);
    const double den = d00 * d11 - d01 * d01;
    double v = 0, u = 0;
    if (den > 0) {
        v = (d11 * d20 - d01 * d21) / den;
        u = (d00 * d21 - d01 * d20) / den;
    }
    // Outside the triangle: clamp to it (good enough to choose a face).
    v = std::clamp(v, 0.0, 1.0);
    u = std::clamp(u, 0.0, 1.0 - v);
    w[0] = 1.0 - v - u, w[1] = v, w[2] = u;
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = w[0] * a[i] + w[1] * b[i] + w[2] * c[i];
    const float qf[3] = {float(q[0]), float(q[1]), float(q[2])};
    return Distance2(p, qf);
}

}  // namespace

// The first result that shows the domain decides. Any failure inside it returns false without
// trying later results.
bool EngineProcess::resultValue(const QString& domainPath, const float point[3], bool atNode, double& value,
                                QString& field) const {
    // Strips the eight-character "/DOMAIN:" prefix when present.
    const QString domain = domainPath.startsWith("/DOMAIN:") ? domainPath.mid(8) : domainPath;
    for (const ResultRecord& r : results_) {
        const int block = r.domains.indexOf(domain);
        if (block < 0 || !r.surfaces || block >= int(r.surfaces->size())) continue;
        // Each result is read under the chosen colouring, or under the one its own surfaces and
        // the stored options give.
        const Colouring c = colouringSet_ ? colouring_ : FromOptions(*r.surfaces, resultOptions_);
        const engine::Surface& s = (*r.surfaces)[size_t(block)];
        const engine::Field* f = ChosenField(s, c);
        if (!f || c.field.isEmpty() || s.xyz.empty()) return false;
        const float* xyz = s.xyz.data();
        const int nodes = s.numVertices();
        // For a point field picked at a node: a brute-force search for the nearest vertex, with
        // the first one winning ties.
        if (atNode && !c.onCells) {
            int best = -1;
            double bestD = 0;
            for (int i = 0; i < nodes; ++i) {
                const double d = Distance2(point, xyz + 3 * size_t(i));
                if (best < 0 || d < bestD) best = i, bestD = d;
            }
            if (best < 0 || size_t(best) >= f->tuples()) return false;
            value = TupleValue(*f, size_t(best), c.component);
        } else {
            // The face under the point: the nearest of the faces' fans.
            int bestFace = -1, corners[3] = {0, 0, 0};
            double bestD = 0, weights[3] = {1, 0, 0};
            size_t at = 0;
            for (int face = 0; face < s.numFaces && at < s.faceEntries.size(); ++face) {
                const int k = s.faceEntries[at];
                const int* v = &s.faceEntries[at + 1];
                at += size_t(k) + 1;
                if (at > s.faceEntries.size()) break;
                for (int t = 1; t + 1 < k; ++t) {
                    if (v[0] >= nodes || v[t] >= nodes || v[t + 1] >= nodes || v[0] < 0 || v[t] < 0 || v[t + 1] < 0)
                        continue;
                    double w[3];
                    const double d = NearestOnTriangle(point, xyz + 3 * size_t(v[0]), xyz + 3 * size_t(v[t]),
                                                       xyz + 3 * size_t(v[t + 1]), w);
                    if (bestFace < 0 || d < bestD) {
                        bestFace = face, bestD = d;
                        corners[0] = v[0], corners[1] = v[t], corners[2] = v[t + 1];
                        std::copy(w, w + 3, weights);
                    }
                }
            }
            if (bestFace < 0) return false;
            // A cell field gives the value of the face index. A point field is interpolated from
            // the three corners with the barycentric weights.
            if (c.onCells) {
                if (size_t(bestFace) >= f->tuples()) return false;
                value = TupleValue(*f, size_t(bestFace), c.component);
            } else {
                value = 0;
                for (int i = 0; i < 3; ++i) {
                    if (size_t(corners[i]) >= f->tuples()) return false;
                    value += weights[i] * TupleValue(*f, size_t(corners[i]), c.component);
                }
            }
        }
        // The label shows what was read, for example "stress[2] (cell)" or "velocity magnitude".
        field = c.field;
        if (c.component >= 0)
            field += QString("[%1]").arg(c.component);
        else if (f->components > 1)
            field += " magnitude";
        if (c.onCells) field += " (cell)";
        return true;
    }
    return false;
}
