// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/SocketFile.h"

#include "text/PrintableText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::size_t MAX_PATH = sizeof(sockaddr_un{}.sun_path) - 1;

std::string shown(const std::string& path)
{
    return printableText(path, 200);
}

std::string reason(int error)
{
    return std::strerror(error);
}

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// The socket file's folder, "." for a bare name.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

enum class Found { Nothing, Live, Stale, Unknown };

// Whether a server answers on the socket file: a connect that is refused
// (ECONNREFUSED) means nothing listens there any more.
Found probe(const std::string& path, int& error)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return Found::Unknown;
    }
    const sockaddr_un address = addressOf(path);
    const int connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    error = errno;
    close(fd);
    if (connected == 0)
        return Found::Live;
    if (error == ECONNREFUSED)
        return Found::Stale;
    if (error == ENOENT)
        return Found::Nothing;
    return Found::Unknown;
}

std::string liveRefusal(const std::string& path)
{
    return "another server answers on " + shown(path)
           + "; stop it first, or give this one a socket of its own with --socket=PATH";
}

} // namespace

bool fitsSocketAddress(const std::string& path)
{
    return !path.empty() && path.size() <= MAX_PATH && path.find('\0') == std::string::npos;
}

Result<std::string> defaultSocketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/kelvaro.sock";
    // Under sudo the variable is gone, but the user's runtime folder is still there.
    const std::string folder = "/run/user/" + std::to_string(getuid());
    struct stat info {};
    const bool there = stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (there && info.st_uid == getuid())
        return folder + "/kelvaro.sock";
    return Result<std::string>::failure("no folder for the socket: XDG_RUNTIME_DIR is not set and " + folder
                                        + (there ? " is not yours" : " does not exist")
                                        + "; give one with --socket=PATH, or --socket=none for standard input alone");
}

Result<std::unique_ptr<SocketFile>> SocketFile::open(const Settings& settings)
{
    using Failure = Result<std::unique_ptr<SocketFile>>;
    const std::string& path = settings.path;
    if (!fitsSocketAddress(path))
        return Failure::failure("--socket: " + shown(path) + " is too long for a socket ("
                                + std::to_string(path.size()) + " bytes; at most " + std::to_string(MAX_PATH) + ")");
    const std::string folder = folderOf(path);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Failure::failure("--socket: no folder " + shown(folder) + " for " + shown(path));

    auto file = std::unique_ptr<SocketFile>(new SocketFile);
    file->m_path = path;
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return Failure::failure(shown(path) + " is there and is not a socket; it is left as it is");
        int error = 0;
        switch (probe(path, error)) {
        case Found::Live:
            return Failure::failure(liveRefusal(path));
        case Found::Stale:
            // A killed server's socket: nothing will ever answer on it.
            if (unlink(path.c_str()) != 0 && errno != ENOENT)
                return Failure::failure("cannot remove the stale socket " + shown(path) + " (" + reason(errno) + ")");
            file->m_replacedStale = true;
            break;
        case Found::Nothing:
            break;
        case Found::Unknown:
            return Failure::failure("cannot tell whether a server answers on " + shown(path) + " (" + reason(error)
                                    + "); it is left as it is");
        }
    } else if (errno != ENOENT) {
        return Failure::failure("cannot look at " + shown(path) + " (" + reason(errno) + ")");
    }

    file->m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (file->m_fd < 0)
        return Failure::failure("cannot make a socket (" + reason(errno) + ")");

    // Bound and made to listen under a name of its own in the same folder, then moved
    // to its name: the name never stands for a socket that does not answer yet, which
    // another server starting now would take for a stale one. A name too long for
    // that is bound directly.
    std::string bound = path;
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".kelvaro-%06x", static_cast<unsigned>(random()) & 0xFFFFFF);
        const std::string temporary = (folder == "." ? std::string() : folder + "/") + suffix;
        if (!fitsSocketAddress(temporary))
            break;
        const sockaddr_un address = addressOf(temporary);
        // The mode comes from the umask at the bind: the file is never open to others.
        const mode_t before = umask(0177);
        const int result = bind(file->m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int error = errno;
        umask(before);
        if (result == 0) {
            bound = temporary;
            break;
        }
        if (error != EADDRINUSE)
            return Failure::failure("cannot make the socket in " + shown(folder) + " (" + reason(error) + ")");
    }
    if (bound == path) {
        const sockaddr_un address = addressOf(path);
        const mode_t before = umask(0177);
        const int result = bind(file->m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int error = errno;
        umask(before);
        if (result != 0)
            return Failure::failure(error == EADDRINUSE ? liveRefusal(path)
                                                        : "cannot make the socket " + shown(path) + " (" + reason(error) + ")");
    }
    // After the move to its name there is nothing left to remove under the other.
    const auto undoBound = [&bound] { unlink(bound.c_str()); };
    if (listen(file->m_fd, 16) != 0) {
        const int error = errno;
        undoBound();
        return Failure::failure("cannot listen on " + shown(path) + " (" + reason(error) + ")");
    }
    if (settings.group) {
        // Given to the group first, opened to it after: never open to the wrong group.
        if (chown(bound.c_str(), static_cast<uid_t>(-1), *settings.group) != 0) {
            const int error = errno;
            undoBound();
            return Failure::failure("--socket-group: cannot give the socket to group " + shown(settings.groupName) + " ("
                                    + reason(error) + (error == EPERM ? "; you must be one of its members)" : ")"));
        }
        if (chmod(bound.c_str(), 0660) != 0) {
            const int error = errno;
            undoBound();
            return Failure::failure("--socket-group: cannot open the socket to its group (" + reason(error) + ")");
        }
    }
    if (bound != path) {
        // Moved to its name unless something has taken the name meanwhile; where the
        // file system cannot say so in one step, a hard link does the same.
        int published = renameat2(AT_FDCWD, bound.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        int error = errno;
        if (published != 0 && error == EINVAL) {
            published = link(bound.c_str(), path.c_str());
            error = errno;
        }
        undoBound();
        if (published != 0)
            return Failure::failure(error == EEXIST ? liveRefusal(path)
                                                    : "cannot make the socket " + shown(path) + " (" + reason(error) + ")");
    }
    if (lstat(path.c_str(), &info) == 0) {
        file->m_device = info.st_dev;
        file->m_inode = info.st_ino;
    }
    return file;
}

SocketFile::~SocketFile()
{
    remove();
}

void SocketFile::remove()
{
    if (m_fd < 0)
        return;
    // Only the file made here: a name taken over since is somebody else's.
    struct stat info {};
    if (lstat(m_path.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
        unlink(m_path.c_str());
    close(m_fd);
    m_fd = -1;
}
