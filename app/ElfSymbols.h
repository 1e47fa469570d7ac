// Reads a shared object's dynamic symbol table straight from its file, without loading it: no
// constructor of the library runs. Used to tell whether a library the user names is one the
// workbench can use before it is ever loaded.
#pragma once

#include <string>

namespace app {

// Whether the file is an ELF object (64- or 32-bit, either byte order) whose dynamic symbol table
// defines a function of that name. Any file that is not ELF, or is cut short, answers false.
bool gElfDefinesFunction(const std::string& path, const char* lpszName);

} // namespace app
