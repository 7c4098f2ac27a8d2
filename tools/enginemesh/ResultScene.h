#pragma once
// Result surfaces into graphic objects: one object per surface coloured by
// one field under a shared range, and a colour legend.  The engine tool
// (live link and --kvf) and guiviewer's engine process send these same
// objects.
#include <string>
#include <vector>

#include "EngineMesh.h"
#include "ResultMesh.h"

namespace engine {

struct ResultOptions {
    std::string field;  // "NAME", "NAME:k" (a component); empty: the first point scalar
    bool hasRange = false;
    float low = 0, high = 0;
};

// "MIN:MAX" into options; false when it is not two numbers.
bool ParseRange(const std::string& text, ResultOptions& options);

// The objects of the surfaces and, when a field colours them, a legend
// named "Legend" last; false with a reason when the field named is in no
// surface.  Values that are not finite are drawn magenta and left out of
// the range.
bool BuildResultObjects(const std::vector<Surface>& surfaces, const ResultOptions& options,
                        std::vector<Mesh>& objects, std::string& why);

// What --list prints: each block with its counts and its fields with their
// components and ranges.
std::string DescribeResult(const std::vector<Surface>& surfaces);

}  // namespace engine
