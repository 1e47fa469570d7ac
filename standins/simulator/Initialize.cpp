#include "standins/simulator/Initialize.h"

#include "params/ParamsFile.h"
#include "standins/simulator/ParamMode.h"

#include <exception>
#include <ostream>

namespace standin {

int gInitializeUserData(std::ostream& err) {
    CStringU error;
    const CStringU path = gGetModelsCacheFilePath(CStringU("Varkon"), CStringU("params"), &error);
    if (path.IsEmpty()) {
        err << "Cannot write the models file: " << error.GetText() << '\n';
        return 1;
    }
    try {
        // The model classes that a run in parameter mode links its models and devices to.
        WriteTextArchive(path, gSupportedModelClasses());
    } catch (const std::exception& e) {
        err << "Cannot write the models file \"" << path.GetText() << "\": " << e.what() << '\n';
        return 1;
    }
    return 0;
}

} // namespace standin
