// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/UserFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

Result<std::string> readUserFile(const std::string& path, std::size_t maxBytes)
{
    // O_NOCTTY keeps a terminal named here from becoming the controlling terminal; O_CLOEXEC keeps
    // the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Result<std::string>::failure(std::strerror(errno));
    std::string text;
    std::string why;
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be read, whatever the name leads
    // to later.
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        ok = false, why = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
    // The size may change under us: never read past the limit.
    text.assign(maxBytes + 1, '\0');
    std::size_t total = 0;
    // The buffer holds maxBytes + 1, so the loop ends at end of file, on an error, or once that
    // extra byte is filled, which only a too-large file reaches.
    while (ok && total < text.size()) {
        const ssize_t n = ::read(fd, text.data() + total, text.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false, why = std::strerror(errno);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (ok && total > maxBytes) {
        ok = false;
        // Example: a limit of 65536 says "larger than 64 KiB"; 1000 says "larger than 1000 bytes".
        why = maxBytes % 1024 == 0 ? "larger than " + std::to_string(maxBytes / 1024) + " KiB"
                                   : "larger than " + std::to_string(maxBytes) + " bytes";
    }
    if (!ok)
        return Result<std::string>::failure(why);
    text.resize(total);
    return text;
}

std::string_view withoutByteOrderMark(std::string_view text)
{
    // Only a mark at the very start is removed, once; the result views the same characters.
    constexpr std::string_view MARK = "\xEF\xBB\xBF";
    return text.substr(0, MARK.size()) == MARK ? text.substr(MARK.size()) : text;
}
