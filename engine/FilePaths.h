#pragma once
// The parts of a path that the engine's readers go by.
#include <cctype>
#include <string>

namespace engine {

inline std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension with its dot, in lower case; empty when the file name has none.
inline std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot));
}

}  // namespace engine
