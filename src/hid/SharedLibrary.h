#pragma once

#include "hid/LibraryHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One library, loaded on construction and released on destruction.
class SharedLibrary {
  public:
    // How the library is opened, as far as dlopen allows:
    // - LazyBinding: bind symbols lazily (RTLD_LAZY), not at load;
    // - DataFile: also lazy; dlopen has no data-only load, so the
    //   library's initialisers still run;
    // - AlteredSearchPath: a name with a slash is always taken as a path by
    //   dlopen, so this adds nothing.
    enum class LoadFlag : std::uint8_t {
        LazyBinding = 1,
        DataFile = 2,
        AlteredSearchPath = 8,
    };
    // A set of LoadFlag values.
    using LoadFlags = std::uint8_t;

    // The code given to Error when a procedure or symbol is missing.
    static constexpr std::uint32_t TYPE_E_ELEMENTNOTFOUND = 0x8002802B;
    // The code given to Error when the library cannot be loaded.
    static constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;

    explicit SharedLibrary(std::string libName, LoadFlags methods = 0);
    virtual ~SharedLibrary();

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library unless it is loaded; calls Error when that fails.
    bool Load();
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }
    LibraryHandle Handle() const { return handle_; }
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
    SharedLibrary::LoadFlags methods_;
    LibraryHandle handle_ = nullptr;
};

constexpr SharedLibrary::LoadFlags operator|(SharedLibrary::LoadFlag a, SharedLibrary::LoadFlag b) {
    return static_cast<SharedLibrary::LoadFlags>(static_cast<std::uint8_t>(a) |
                                                 static_cast<std::uint8_t>(b));
}
