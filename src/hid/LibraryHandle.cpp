/*
 * Thin wrappers over dlopen, dlsym and dlclose that keep one void* handle per library, with
 * nullptr meaning nothing is loaded. A load fills the handle only when it is empty. Every lookup
 * and data copy goes through GetModuleSymbol, so an empty handle or a null name gives nullptr or
 * false without reaching dlsym.
 */
#include "hid/LibraryHandle.h"

#include <dlfcn.h>

#include <cstring>

bool LoadModule(LibraryHandle& module, const char* fileName) {
    return LoadModuleEx(module, fileName, RTLD_NOW | RTLD_LOCAL);
}

bool LoadModuleEx(LibraryHandle& module, const char* fileName, int dlopenFlags) {
    if (module == nullptr && fileName != nullptr) module = ::dlopen(fileName, dlopenFlags);
    return module != nullptr;
}

void UnloadModule(LibraryHandle& module) {
    if (module != nullptr) ::dlclose(module);
    module = nullptr;
}

void* GetModuleSymbol(LibraryHandle module, const char* symbolName) {
    if (module == nullptr || symbolName == nullptr) return nullptr;
    return ::dlsym(module, symbolName);
}

void* GetModuleSymbolEx(LibraryHandle module, const char* symbolName, bool& allFound) {
    void* address = GetModuleSymbol(module, symbolName);
    // Example: three lookups that start from true, with the second one missing, leave false; later
    // hits cannot set it back.
    allFound = allFound && address != nullptr;
    return address;
}

bool ReadModuleData(LibraryHandle module, const char* symbolName, void* buffer, std::size_t size) {
    const void* address = GetModuleSymbol(module, symbolName);
    if (address == nullptr) return false;
    if (size > 0) std::memcpy(buffer, address, size);
    return true;
}

bool WriteModuleData(LibraryHandle module, const char* symbolName, const void* buffer,
                     std::size_t size) {
    void* address = GetModuleSymbol(module, symbolName);
    if (address == nullptr) return false;
    if (size > 0) std::memcpy(address, buffer, size);
    return true;
}
