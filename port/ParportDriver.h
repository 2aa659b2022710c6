// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The few system calls the ppdev backend makes, behind one seam so that tests can
// stand in a driver that records every request. Errors come back as -errno.
class ParportDriver {
public:
    virtual ~ParportDriver() = default;
    // A file descriptor, or -errno.
    virtual int open(const std::string& path) = 0;
    // 0, or -errno. arg points at the request's argument, or is null for none.
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void close(int fd) = 0;
};

// open(2), ioctl(2) and close(2) on the real device files.
class SystemParportDriver final : public ParportDriver {
public:
    int open(const std::string& path) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void close(int fd) override;
};
