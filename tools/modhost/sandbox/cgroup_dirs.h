// Where this process may make a cgroup of its own for a contained child, and
// the small file operations that groups need. Shared by the pids group and
// the memory group.
#pragma once

#include <string>
#include <vector>

namespace modhost::sandbox {

// The folders of this process's own groups that hold `controller`: its group
// on a cgroup (v1) mount with that controller, then its group on the unified
// (v2) mount, whose controllers the caller checks by the files it finds.
std::vector<std::string> cgroup_dirs(const std::string& controller);

// A new, empty group below `base` named for this process, or empty where none
// can be made. Empty groups beside it that a process now gone left behind
// (one killed before it could remove its group) are removed first.
std::string make_group(const std::string& base);

// Removes a group made by make_group; the last task may still be leaving it.
void remove_group(const std::string& dir);

bool write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
// The number after `key` on a line of a "key value" file such as
// memory.events; 0 where there is none.
long long keyed_value(const std::string& path, const std::string& key);

} // namespace modhost::sandbox
