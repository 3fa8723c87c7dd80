// What the project's mesh generator (scripts/make_meshes.py) can make, asked
// of its scripts, so that a test covers every style the generator knows.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace generator {

// The names of the OBJ styles of scripts/obj_styles.py, beside make_meshes
// (the path of make_meshes.py), run by `python`.
inline std::vector<std::string> obj_styles(const std::string& make_meshes,
                                           const std::string& python)
{
    const std::string scripts = make_meshes.substr(0, make_meshes.find_last_of('/'));
    const std::string command = python + " -c \"import sys; sys.path.insert(0, '" + scripts +
                                "'); import obj_styles; print('\\n'.join(obj_styles.STYLES))\"";
    std::vector<std::string> names;
    if (std::FILE* out = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, out)) {
            std::string name(line);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                name.pop_back();
            names.push_back(name);
        }
        ::pclose(out);
    }
    return names;
}

} // namespace generator
