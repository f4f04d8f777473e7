#pragma once

#include <cstddef>

// Run-time binding of shared libraries over dlopen/dlsym/dlclose.
//
// A module handle of nullptr means "nothing loaded"; any other value counts
// as loaded. The functions take the handle by reference where they change it,
// so a caller keeps one handle variable per library.
using LibraryHandle = void*;

// When module is empty, loads fileName with dlopen(RTLD_NOW | RTLD_LOCAL).
// A handle that is already set is left alone and counts as loaded.
bool LoadModule(LibraryHandle& module, const char* fileName);

// The same with the caller's dlopen flags.
bool LoadModuleEx(LibraryHandle& module, const char* fileName, int dlopenFlags);

// Releases the module when one is loaded; the handle is empty afterwards.
void UnloadModule(LibraryHandle& module);

// The address of symbolName, or nullptr when the module is empty or lacks it.
void* GetModuleSymbol(LibraryHandle module, const char* symbolName);

// As GetModuleSymbol; allFound stays true only when it was true and the
// symbol was found, so one flag can collect a whole table's lookups.
void* GetModuleSymbolEx(LibraryHandle module, const char* symbolName, bool& allFound);

// Copy size bytes from / to the named data symbol; false when it is missing.
bool ReadModuleData(LibraryHandle module, const char* symbolName, void* buffer, std::size_t size);
bool WriteModuleData(LibraryHandle module, const char* symbolName, const void* buffer,
                     std::size_t size);
