// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/ParportDriver.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int SystemParportDriver::open(const std::string& path)
{
    // Close-on-exec: the help viewer or anything else started later must not inherit the claim.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

int SystemParportDriver::ioctl(int fd, unsigned long request, void* arg)
{
    int result;
    do
        result = ::ioctl(fd, request, arg);
    while (result < 0 && errno == EINTR);
    return result < 0 ? -errno : 0;
}

void SystemParportDriver::close(int fd)
{
    ::close(fd);
}
