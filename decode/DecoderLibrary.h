// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

class DecoderBackend;

// Finds and loads the module that links the decoder library, the first time a
// decoder is wanted: a program that decodes nothing never loads the library or
// Python. The module sits beside the program in the build tree and in the library
// folder of an installation (found from the program's own folder, so a moved
// installation finds it too).
class DecoderLibrary {
public:
    // The backend, loaded on the first call; nullptr with a reason when there is none.
    static DecoderBackend* backend(std::string& error);
    // True once the module is loaded.
    static bool isLoaded();
    // Where to look first; for tests that do not run from the program's folder.
    static void setModulePath(const std::string& path);
};
