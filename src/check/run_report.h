#pragma once

#include <QString>

struct RunResult;

// The report of a run as shared, saved and printed by the command line.
namespace RunReport {

// The summary (the period, each service's name, count and total, the grand total, the cap and
// what is left, and what the run could not count, in words), then the run's blocks.
QString text(const RunResult &result, double cap);
// The summary alone.
QString summary(const RunResult &result, double cap);
// "Check vexacorp [26/11 -> 25/12]": the run's own period.
QString subject(const RunResult &result);

} // namespace RunReport
