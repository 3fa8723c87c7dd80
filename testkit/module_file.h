/// \file
/// A module file loaded with the platform loader (dlopen, or LoadLibrary on
/// Windows), and its exported descriptor. Unloads when it goes out of scope.
#pragma once

#include <halvane/halvane.h>

#include <string>

namespace testkit {

/// A loaded module file; see the file's description.
class ModuleFile {
  public:
    /// Loads `path`; on failure ok() is false and error() says why.
    explicit ModuleFile(const std::string& path);
    ~ModuleFile();
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    /// Whether the file loaded.
    bool ok() const { return handle_ != nullptr; }
    /// Why it did not, from the platform loader.
    const std::string& error() const { return error_; }
    /// The exported `_mod_descrip`, or null when the module has none.
    const ModDescriptor* descriptor() const;
    /// Any exported data or function symbol, or null.
    void* symbol(const char* name) const;

  private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace testkit
