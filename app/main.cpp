#include "KestraApplication.h"

#include "diagnostics/TfmHidData.h"
#include "diagnostics/TfmProgData.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/TfmIsp.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    try {
        KestraApplication app(argc, argv);
        WindowThreadHandOff handOff;

        // Created in this order: the main window, then the two hidden views.
        TfmIsp fmIsp(handOff);
        TfmHidData fmHidData(handOff);
        TfmProgData fmProgData;
        fmIsp.AttachDiagnostics(&fmHidData, &fmProgData);
        fmIsp.show();

        const int rc = app.exec();
        fmIsp.AttachDiagnostics(nullptr, nullptr);
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestra-updater: %s\n", e.what());
        return 1;
    }
}
