// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "server/LineReader.h"
#include "server/RequestHandler.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

// One client of the server: a socket, or standard input and output. Holds what came
// in until it makes whole lines, and what is to go out until the client takes it.
class Connection {
public:
    // A socket has inFd == outFd and is non-blocking. Standard input and output may
    // block (they are shared with whoever started the program, so they stay as they
    // are): they are asked whether they are ready before each read and write.
    // Owned descriptors are closed with the connection.
    Connection(ClientId id, int inFd, int outFd, bool owned, bool mayBlock, pid_t peer = 0);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    enum class Input { Some, Nothing, Ended, Failed };
    // Reads what there is, as long as the held input stays under its limit.
    Input read();
    using Line = LineReader::Line;
    // The next whole line; at the end of the input, a last line without a line end too.
    std::optional<Line> nextLine() { return m_reader.next(); }
    bool hasLine() const { return m_reader.hasLine(); }
    // Whether the input may take more: false while it holds its budget.
    bool inputRoom() const { return m_reader.room() > 0; }

    // Queues a line (a line end is added) and writes what the client takes at once.
    // An event finds no room once much is waiting: it is dropped and counted, and
    // "event dropped count=N" goes out once there is room again.
    void queue(const std::string& line, bool event);
    // Writes what it can without waiting; false once the client takes no more (gone).
    bool flush();
    bool outputPending() const { return m_outputOpen && m_outAt < m_out.size(); }
    // Too much waits to go out: no new request is taken until the client reads.
    bool outputFull() const;

    ClientId id() const { return m_id; }
    int inFd() const { return m_inFd; }
    int outFd() const { return m_outFd; }
    pid_t peer() const { return m_peer; }
    bool inputOpen() const { return m_inputOpen; }
    void endInput();
    bool outputOpen() const { return m_outputOpen; }
    // The client can no longer be answered (it hung up): what waits to go out is dropped.
    void closeOutput();

private:
    bool ready(int fd, short events) const;

    ClientId m_id;
    int m_inFd;
    int m_outFd;
    bool m_owned;
    bool m_mayBlock;
    pid_t m_peer;
    bool m_inputOpen = true;
    bool m_outputOpen = true;

    LineReader m_reader;

    std::string m_out;
    std::size_t m_outAt = 0;
    std::uint64_t m_droppedEvents = 0;
};
