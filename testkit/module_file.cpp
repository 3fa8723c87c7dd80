#include "module_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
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

ModuleFile::ModuleFile(const std::string& path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : ("dlopen failed for " + path);
    }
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
