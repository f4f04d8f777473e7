#pragma once

#include <cstddef>

// Run-time binding of shared libraries over dlopen/dlsym/dlclose.
//
// A module handle of nullptr means "nothing loaded"; any other value counts
// as loaded. The functions take the handle by reference where they change it,
// so a caller keeps one handle variable per library.
using TModuleHandle = void*;

// When module is empty, loads fileName with dlopen(RTLD_NOW | RTLD_LOCAL).
// A handle that is already set is left alone and counts as loaded.
bool LoadModule(TModuleHandle& module, const char* fileName);

// The same with the caller's dlopen flags.
bool LoadModuleEx(TModuleHandle& module, const char* fileName, int dlopenFlags);

// Releases the module when one is loaded; the handle is empty afterwards.
void UnloadModule(TModuleHandle& module);

// The address of symbolName, or nullptr when the module is empty or lacks it.
void* GetModuleSymbol(TModuleHandle module, const char* symbolName);

// As GetModuleSymbol; allFound stays true only when it was true and the
// symbol was found, so one flag can collect a whole table's lookups.
void* GetModuleSymbolEx(TModuleHandle module, const char* symbolName, bool& allFound);

// Copy size bytes from / to the named data symbol; false when it is missing.
bool ReadModuleData(TModuleHandle module, const char* symbolName, void* buffer, std::size_t size);
bool WriteModuleData(TModuleHandle module, const char* symbolName, const void* buffer,
                     std::size_t size);
