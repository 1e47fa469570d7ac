#include "standins/simulator/Initialize.h"

#include "params/ParamsFile.h"

#include <exception>
#include <ostream>

namespace standin {

int gInitializeUserData(std::ostream& err) {
    const CStringU path = gGetModelsCacheFilePath(CStringU("Varkon"), CStringU("params"));
    try {
        // The stand-in brings no device models of its own: the file holds an empty model.
        WriteTextArchive(path, TCircuitParams());
    } catch (const std::exception& e) {
        err << "Cannot write the models file \"" << path.GetText() << "\": " << e.what() << '\n';
        return 1;
    }
    return 0;
}

} // namespace standin
