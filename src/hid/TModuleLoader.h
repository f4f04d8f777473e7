#pragma once

#include "hid/ModuleLoader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How TModuleLoader opens its library. The names keep their Windows meaning
// as closely as dlopen allows:
// - ltDontResolveDllReferences: bind symbols lazily (RTLD_LAZY), not at load;
// - ltLoadAsDataFile: also lazy; dlopen has no data-only load, so the
//   library's initialisers still run;
// - ltAlteredSearchPath: a name with a slash is always taken as a path by
//   dlopen, so this adds nothing.
enum class TModuleLoadMethod : std::uint8_t {
    ltDontResolveDllReferences = 1,
    ltLoadAsDataFile = 2,
    ltAlteredSearchPath = 8,
};

// A set of TModuleLoadMethod values.
using TModuleLoadMethods = std::uint8_t;

constexpr TModuleLoadMethods operator|(TModuleLoadMethod a, TModuleLoadMethod b) {
    return static_cast<TModuleLoadMethods>(static_cast<std::uint8_t>(a) |
                                           static_cast<std::uint8_t>(b));
}

// One library, loaded on construction and released on destruction.
class TModuleLoader {
  public:
    // The code given to Error when a procedure or symbol is missing.
    static constexpr std::uint32_t TYPE_E_ELEMENTNOTFOUND = 0x8002802B;
    // The code given to Error when the library cannot be loaded.
    static constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;

    explicit TModuleLoader(std::string libName, TModuleLoadMethods methods = 0);
    virtual ~TModuleLoader();

    TModuleLoader(const TModuleLoader&) = delete;
    TModuleLoader& operator=(const TModuleLoader&) = delete;

    // Loads the library unless it is loaded; calls Error when that fails.
    bool Load();
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }
    TModuleHandle Handle() const { return handle_; }
    const std::string& LibName() const { return libName_; }

    // Fills procedure when it is empty. When the library is not loaded or
    // lacks the name, procedure is emptied and Error gets
    // TYPE_E_ELEMENTNOTFOUND. True when procedure holds an address.
    template <typename F>
    bool GetProcedure(const char* name, F*& procedure) {
        void* address = procedure != nullptr ? reinterpret_cast<void*>(procedure) : LookUp(name);
        procedure = reinterpret_cast<F*>(address);
        return procedure != nullptr;
    }

    // Copy size bytes from / to the named symbol; Error as GetProcedure.
    bool GetExportedSymbol(const char* name, void* buffer, std::size_t size);
    bool SetExportedSymbol(const char* name, const void* buffer, std::size_t size);

  protected:
    // Called with the failure's code and the loader's explanation. The base
    // does nothing.
    virtual void Error(std::uint32_t code, std::string_view detail);

  private:
    void* LookUp(const char* name);
    int DlopenFlags() const;

    std::string libName_;
    TModuleLoadMethods methods_;
    TModuleHandle handle_ = nullptr;
};
