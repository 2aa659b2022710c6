// SPDX-License-Identifier: GPL-3.0-or-later
#include "Report.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* format, ...)
{
    // vsnprintf truncates anything past 159 characters, so a longer row text is cut short.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

ReportRow Exactly(std::string figure, double perTick, double goal)
{
    // The per-tick figure must equal the goal exactly as a double.
    return {std::move(figure), Format("%g /tick", perTick), Format("= %g", goal),
            perTick == goal ? ReportRow::Met : ReportRow::Missed};
}

ReportRow AtMost(std::string figure, double perTick, double limit)
{
    return {std::move(figure), Format("%g /tick", perTick), Format("<= %g", limit),
            perTick <= limit ? ReportRow::Met : ReportRow::Missed};
}

ReportRow Ratio(std::string figure, double ours, double floor, const char* unit)
{
    // A floor of 0 or below gives a ratio of 0 instead of a division by zero.
    const double ratio = floor > 0 ? ours / floor : 0;
    return {std::move(figure), Format("%.2fx (%.4g vs %.4g %s)", ratio, ours, floor, unit), {}, ReportRow::Info};
}

ReportRow RatioAtMost(std::string figure, double ours, double floor, const char* unit, double limit)
{
    ReportRow row = Ratio(std::move(figure), ours, floor, unit);
    row.goal = Format("<= %.1fx floor", limit);
    // With ours 110, floor 100 and limit 1.2, 110 <= 120 is met. A floor of 0 is always Missed.
    row.verdict = floor > 0 && ours <= limit * floor ? ReportRow::Met : ReportRow::Missed;
    return row;
}

void PrintRow(const ReportRow& row)
{
    // Indexed by the Verdict enum, in its order; Info prints an empty verdict.
    static const char* const VERDICTS[] = {"met", "MISSED", "", "over: text (docs/benchmark.md)"};
    std::printf("%-38s %-34s %-16s %s\n", row.figure.c_str(), row.measured.c_str(), row.goal.c_str(),
                VERDICTS[row.verdict]);
    std::fflush(stdout);
}

ReportRow RatioAtLeast(std::string figure, double ours, double theirs, double limit)
{
    // When theirs is 0, the ratio is 0, which misses any positive limit.
    const double ratio = theirs > 0 ? ours / theirs : 0;
    return {std::move(figure), Format("%.2fx", ratio), Format(">= %.1fx", limit),
            ratio >= limit ? ReportRow::Met : ReportRow::Missed};
}
