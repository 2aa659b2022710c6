// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

// The listening Unix socket of kelvaro serve, as a file. It is made with the user's
// permissions only (mode 0600, set by the umask before the bind, so that no moment
// exists where it is open to others), or 0660 for a group the user names; it is
// published under its name only once it listens, so whoever finds the name finds a
// server that answers. A socket file that nothing answers on (a server that was
// killed) is replaced; one that answers is left alone, and so is anything that is not
// a socket. The file is removed when the object goes, if it is still the one made.
class SocketFile {
public:
    struct Settings {
        std::string path;
        std::optional<gid_t> group; // 0660 for this group; none: 0600
        std::string groupName;      // for messages
    };

    // The listening socket, or one line saying why there is none.
    static Result<std::unique_ptr<SocketFile>> open(const Settings& settings);
    ~SocketFile();
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Whether a stale socket file was there and replaced.
    bool replacedStale() const { return m_replacedStale; }
    // Removes the file now (if it is still this one) and closes the socket.
    void remove();

private:
    SocketFile() = default;

    int m_fd = -1;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_replacedStale = false;
};

// Where a server listens when not told: $XDG_RUNTIME_DIR/kelvaro.sock, else
// /run/user/UID/kelvaro.sock when that folder is the user's. Else one line saying
// what to do.
Result<std::string> defaultSocketPath();

// Whether a path fits a Unix socket address (107 bytes at most).
bool fitsSocketAddress(const std::string& path);
