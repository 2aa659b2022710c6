// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/DecoderLibrary.h"

#include "decode/DecoderBackend.h"

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#ifndef KELVARO_MODULE_FROM_BIN
// This path is relative to the program's folder and is joined to it in backend().
#define KELVARO_MODULE_FROM_BIN "../lib/kelvaro/modules"
#endif

namespace {

constexpr const char* MODULE_NAME = "kelvaro-sigrok.so";

// Shared load state, guarded by lock. Once tried is set, every later backend() call returns the
// remembered backend or error without searching again. A path set by setModulePath after the first
// call is therefore never used.
struct Loaded {
    std::mutex lock;
    std::string firstPath;
    bool tried = false;
    DecoderBackend* backend = nullptr;
    std::string error;
};

Loaded& loaded()
{
    // A function-local static is initialized once, even when several threads call this first.
    static Loaded state;
    return state;
}

std::string programFolder()
{
    std::vector<char> path(4096);
    // readlink does not terminate the path with a null, so the length it returns is used to build
    // the string. A failure gives an empty folder, which leaves only the path set by setModulePath
    // to try.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    std::string exe(path.data(), std::size_t(length));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

} // namespace

void DecoderLibrary::setModulePath(const std::string& path)
{
    const std::lock_guard<std::mutex> hold(loaded().lock);
    loaded().firstPath = path;
}

bool DecoderLibrary::isLoaded()
{
    const std::lock_guard<std::mutex> hold(loaded().lock);
    return loaded().backend != nullptr;
}

DecoderBackend* DecoderLibrary::backend(std::string& error)
{
    Loaded& state = loaded();
    const std::lock_guard<std::mutex> hold(state.lock);
    // The result of the first attempt, success or failure, is repeated.
    if (state.tried) {
        error = state.error;
        return state.backend;
    }
    state.tried = true;
    std::vector<std::string> candidates;
    if (!state.firstPath.empty())
        candidates.push_back(state.firstPath);
    const std::string folder = programFolder();
    if (!folder.empty()) {
        // Adjacent string literals merge, so a program in /opt/k/bin looks for
        // /opt/k/bin/../lib/kelvaro/modules/kelvaro-sigrok.so and then
        // /opt/k/bin/kelvaro-sigrok.so.
        candidates.push_back(folder + "/" KELVARO_MODULE_FROM_BIN "/" + MODULE_NAME);
        candidates.push_back(folder + "/" + MODULE_NAME);
    }
    std::string reasons;
    for (const std::string& candidate : candidates) {
        // A file that cannot be read is skipped without adding a reason. When no candidate is
        // readable, the "not installed" message is given.
        if (::access(candidate.c_str(), R_OK) != 0)
            continue;
        // Global: the library's Python loads extension modules that expect to find
        // Python's own symbols.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!module) {
            const char* why = ::dlerror();
            // Each failure overwrites reasons, so only the last failing candidate's reason is
            // reported.
            reasons = why ? why : candidate;
            continue;
        }
        auto entry = reinterpret_cast<KelvaroDecoderBackendEntry>(::dlsym(module, KELVARO_DECODER_BACKEND_ENTRY));
        if (!entry) {
            reasons = candidate + " is not Kelvaro's decoder module";
            continue;
        }
        std::string why;
        // A module whose entry returns nullptr ends the search with its own reason, and later
        // candidates are not tried.
        state.backend = entry(&why);
        if (state.backend)
            return state.backend;
        state.error = why;
        error = why;
        return nullptr;
    }
    // An empty reasons string means no candidate was even readable.
    state.error = reasons.empty()
                      ? std::string("the protocol decoders are not installed (") + MODULE_NAME
                            + " was not found beside the program or in its library folder)"
                      : "the protocol decoders cannot be loaded: " + reasons
                            + " (is the package libsigrokdecode4 installed?)";
    error = state.error;
    return nullptr;
}
