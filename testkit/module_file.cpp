#include "module_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include <fstream>
#endif

#include <cstdlib>

namespace testkit {

#if defined(_WIN32)

ModuleFile::ModuleFile(const std::string& path)
{
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (!handle_)
        error_ =
            "LoadLibrary failed for " + path + " (error " + std::to_string(GetLastError()) + ")";
}

ModuleFile::~ModuleFile()
{
    if (handle_)
        FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void* ModuleFile::symbol(const char* name) const
{
    if (!handle_)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

#else

namespace {

// A Windows DLL (its file starts with the DOS header's "MZ") handed to dlopen
// fails as an "invalid ELF header"; that names neither the file's kind nor
// what to do about it.
bool is_windows_dll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[2] = {};
    return in.read(head, sizeof head) && head[0] == 'M' && head[1] == 'Z';
}

} // namespace

ModuleFile::ModuleFile(const std::string& path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_)
        return;
    const char* why = dlerror();
    if (is_windows_dll(path))
        error_ = path + ": a Windows DLL, which loads only on Windows (or under Wine); build the "
                        "module for this machine (its native build) to load it here";
    else
        error_ = why ? why : ("dlopen failed for " + path);
}

ModuleFile::~ModuleFile()
{
    if (handle_)
        dlclose(handle_);
}

void* ModuleFile::symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

#endif

const ModDescriptor* ModuleFile::descriptor() const
{
    return static_cast<const ModDescriptor*>(symbol(MOD_DESCRIPTOR_SYMBOL));
}

} // namespace testkit
