// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DecodeCommand.h"

#include "app/ConsoleLines.h"
#include "decode/DecoderBackend.h"
#include "decode/DecoderLibrary.h"
#include "decode/PinStreamDecoder.h"
#include "recording/RecordingReader.h"
#include "text/PrintableText.h"

#include <cerrno>
#include <cstdio>
#include <pwd.h>

namespace {

// Exit statuses of this command: EXIT_USAGE for a decoder that cannot be planned or fails while
// decoding, EXIT_FAILED for an unreadable file, a decoder library that cannot be loaded, or
// standard output that cannot be flushed.
enum : int { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

// Loads the decoder library and prints one description line per decoder; a decoder that cannot be
// described is reported on standard error and skipped, so the listing still succeeds.
int listDecoders()
{
    std::string error;
    DecoderBackend* backend = DecoderLibrary::backend(error);
    if (!backend) {
        tellLine(error);
        return EXIT_FAILED;
    }
    // The lines are collected first and written with a single fputs.
    std::string out;
    for (const std::string& id : backend->decoderIds()) {
        DecoderInfo info;
        std::string why;
        if (backend->describe(id, info, why))
            out += describeDecoder(info) + "\n";
        else
            tellLine(id + ": " + why);
    }
    std::fputs(out.c_str(), stdout);
    // A closed pipe on standard output (EPIPE) still counts as success; any other flush failure
    // gives status 1.
    return std::fflush(stdout) == 0 || errno == EPIPE ? EXIT_OK : EXIT_FAILED;
}

} // namespace

// "list" may appear anywhere among the values. Each other value is parsed in turn, and the first
// bad one returns its error, leaving in requests only the values parsed before it.
QString parseDecodeOptions(const QStringList& values, std::vector<DecoderRequest>& requests, bool& list)
{
    requests.clear();
    list = false;
    for (const QString& value : values) {
        if (value == QLatin1String("list")) {
            list = true;
            continue;
        }
        DecoderRequest request;
        std::string error;
        if (!parseDecoderRequest(value.toStdString(), request, error))
            return QString::fromStdString(error);
        requests.push_back(std::move(request));
    }
    if (list && !requests.empty())
        return QStringLiteral("--decode=list goes alone, without decoders");
    return {};
}

// command is reset first, so an empty return with requested still false means the words were not a
// decode command at all. Example: "decode a.vcd" with --decode=uart:rx=2 gives file "a.vcd" and
// one request.
QString parseDecodeCommand(const QStringList& positional, const QStringList& decodeValues,
                           const std::optional<std::int64_t>& unitNs, DecodeCommand& command)
{
    command = DecodeCommand{};
    if (positional.isEmpty() || positional.first() != QLatin1String("decode"))
        return {};
    command.requested = true;
    if (const QString error = parseDecodeOptions(decodeValues, command.requests, command.list); !error.isEmpty())
        return error;
    const QStringList rest = positional.mid(1);
    if (command.list) {
        if (!rest.isEmpty())
            return QStringLiteral("decode --decode=list takes no file");
        return {};
    }
    if (rest.isEmpty())
        return QStringLiteral("decode: no recording given (kelvaro decode FILE --decode=DECODER:CHANNEL=PIN...)");
    if (rest.size() > 1)
        return QStringLiteral("decode: one recording at a time, not also %1")
            .arg(QString::fromStdString(QuotedText(rest[1].toStdString())));
    if (command.requests.empty())
        return QStringLiteral("decode: no decoder given (--decode=DECODER:CHANNEL=PIN..., --decode=list lists them)");
    command.file = rest.first().toStdString();
    // 0 means the recording's own time unit, chosen later in runDecodeCommand.
    command.unitNs = unitNs.value_or(0);
    return {};
}

// backend is set before any request is checked, so a caller can tell a library that failed to load
// (backend null) from a request that does not fit (backend set).
bool planDecoders(const std::vector<DecoderRequest>& requests, std::vector<DecoderPlan>& plans,
                  DecoderBackend*& backend, std::string& error)
{
    plans.clear();
    backend = DecoderLibrary::backend(error);
    if (!backend)
        return false;
    for (const DecoderRequest& request : requests) {
        DecoderPlan plan;
        if (!planDecoder(*backend, request, plan, error))
            return false;
        plans.push_back(std::move(plan));
    }
    // Labels are given only once every plan exists, since they are assigned across the whole list.
    labelPlans(plans);
    return true;
}

namespace {

// Without a passwd entry the uid is shown by number, e.g. "user 1000".
std::string userName(uid_t uid)
{
    const passwd* entry = getpwuid(uid);
    return entry ? std::string(entry->pw_name) : "user " + std::to_string(uid);
}

} // namespace

int runDecodeCommand(const DecodeCommand& command)
{
    if (command.list)
        return listDecoders();
    RecordingReader reader;
    if (!reader.open(command.file)) {
        // errno is taken right after the failed open, before tellLine or getpwuid can change it.
        const bool denied = errno == EACCES;
        // Root's refusal would be a puzzle without this: the file was read as the user.
        tellLine(reader.error()
                 + (denied && command.readsAs ? " (read as " + userName(*command.readsAs)
                                                    + ": kelvaro gave up root's privileges before opening it)"
                                              : std::string()));
        return EXIT_FAILED;
    }
    std::vector<DecoderPlan> plans;
    DecoderBackend* backend = nullptr;
    std::string error;
    if (!planDecoders(command.requests, plans, backend, error)) {
        tellLine(error);
        // Null backend: the library itself failed, status 1; otherwise a request did not fit,
        // status 2.
        return backend ? EXIT_USAGE : EXIT_FAILED;
    }
    // An explicit unit wins: given 1000 ns, that is used whatever the file says; given 0, the
    // reader's unit is used.
    const std::int64_t unit = command.unitNs > 0 ? command.unitNs : reader.unitNs();
    std::vector<std::unique_ptr<PinStreamDecoder>> decoders;
    for (DecoderPlan& plan : plans)
        decoders.push_back(std::make_unique<PinStreamDecoder>(*backend, std::move(plan), unit));

    std::string failure;
    std::string details;
    // Every decoder is given the same history; what they said is printed as it comes.
    const auto each = [&](const auto& step) {
        for (auto& decoder : decoders) {
            if (!step(*decoder)) {
                failure = decoder->error();
                details = decoder->details();
                return false;
            }
            // A file's decoding waits for its reader: nothing is dropped.
            for (const Annotation& annotation : decoder->takeAnnotations())
                std::fprintf(stdout, "%s\n", annotationLine(annotation, 0, unit).c_str());
        }
        return true;
    };
    RecordingReader::Visitor visitor;
    // Every decoder starts at time 0 with the recording's first pin levels.
    visitor.started = [&](PinLevels levels) { return each([&](PinStreamDecoder& d) { return d.begin(0, levels); }); };
    visitor.changed = [&](std::int64_t ns, PinLevels levels) {
        return each([&](PinStreamDecoder& d) { return d.change(ns, levels); });
    };
    visitor.gap = [&](std::int64_t from, std::int64_t to) {
        return each([&](PinStreamDecoder& d) { return d.gap(from, to); });
    };
    visitor.ended = [&](std::int64_t ns) { return each([&](PinStreamDecoder& d) { return d.end(ns); }); };
    const bool read = reader.read(visitor);
    // A decoder's failure is reported ahead of the reader's own error, and with status 2.
    if (!failure.empty()) {
        tellLine(failure);
        if (command.verbose && !details.empty())
            std::fputs(details.c_str(), stderr);
        return EXIT_USAGE;
    }
    if (!read) {
        tellLine(reader.error());
        return EXIT_FAILED;
    }
    // Drops are summed over all decoders and reported once, as a single total.
    std::uint64_t dropped = 0;
    for (const auto& decoder : decoders)
        dropped += decoder->dropped();
    if (dropped > 0)
        tellLine(droppedLine(dropped));
    return std::fflush(stdout) == 0 || errno == EPIPE ? EXIT_OK : EXIT_FAILED;
}
