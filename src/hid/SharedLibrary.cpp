/*
 * Loads one library when constructed and releases it when destroyed. Load opens the handle with
 * dlopen flags derived from the load options. The lookups resolve names against that handle, and
 * every failure goes to the virtual Error hook.
 */
#include "hid/SharedLibrary.h"

#include <dlfcn.h>

#include <string>

SharedLibrary::SharedLibrary(std::string libName, SharedLibrary::LoadFlags methods)
    : libName_(std::move(libName)), methods_(methods) {
    // A virtual call from the constructor reaches only the base Error, which
    // does nothing; a subclass that wants the failure calls Load again.
    Load();
}

SharedLibrary::~SharedLibrary() { Unload(); }

int SharedLibrary::DlopenFlags() const {
    // Either LazyBinding or DataFile picks RTLD_LAZY. For example, methods_ 2 gives RTLD_LAZY |
    // RTLD_LOCAL, and 0 gives RTLD_NOW | RTLD_LOCAL.
    const auto lazy = static_cast<SharedLibrary::LoadFlags>(SharedLibrary::LoadFlag::LazyBinding) |
                      static_cast<SharedLibrary::LoadFlags>(SharedLibrary::LoadFlag::DataFile);
    return ((methods_ & lazy) != 0 ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL;
}

bool SharedLibrary::Load() {
    // A repeat call on a loaded library succeeds without reloading.
    if (handle_ != nullptr) return true;
    if (!LoadModuleEx(handle_, libName_.c_str(), DlopenFlags())) {
        // dlerror is read right after the failure; the library name stands in when it returns
        // null.
        const char* why = ::dlerror();
        Error(ERROR_MOD_NOT_FOUND, why != nullptr ? why : libName_);
        return false;
    }
    return true;
}

void SharedLibrary::Unload() { UnloadModule(handle_); }

void* SharedLibrary::LookUp(const char* name) {
    void* address = GetModuleSymbol(handle_, name);
    if (address == nullptr) {
        Error(TYPE_E_ELEMENTNOTFOUND, name != nullptr ? name : "");
    }
    return address;
}

bool SharedLibrary::GetExportedSymbol(const char* name, void* buffer, std::size_t size) {
    // A missing symbol reaches Error before any bytes are copied.
    if (LookUp(name) == nullptr) return false;
    return ReadModuleData(handle_, name, buffer, size);
}

bool SharedLibrary::SetExportedSymbol(const char* name, const void* buffer, std::size_t size) {
    if (LookUp(name) == nullptr) return false;
    return WriteModuleData(handle_, name, buffer, size);
}

void SharedLibrary::Error(std::uint32_t /*code*/, std::string_view /*detail*/) {}
