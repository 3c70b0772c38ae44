/*
 * Answers questions about a run's outcomes: whether it is complete or counted anything, its codes
 * in run order, which services went uncounted and why, and lookup by code.
 */
#include "run_result.h"

#include "service_kind.h"

#include <algorithm>

const ServiceKind *ServiceOutcome::kind() const
{
    return serviceKind(service);
}

QString ServiceOutcome::name() const
{
    const ServiceKind *found = kind();
    return found ? found->displayName : service;
}

bool RunResult::complete() const
{
    // `all_of` is true on an empty list, so the emptiness check is what keeps a run without
    // services from being complete.
    return !services.isEmpty() &&
           std::ranges::all_of(services, [](const ServiceOutcome &s) { return s.counted(); });
}

bool RunResult::anyCounted() const
{
    return std::ranges::any_of(services, [](const ServiceOutcome &s) { return s.counted(); });
}

QStringList RunResult::codes() const
{
    QStringList codes;
    for (const ServiceOutcome &outcome : services)
        codes.append(outcome.service);
    return codes;
}

QStringList RunResult::failedServices() const
{
    QStringList failed;
    for (const ServiceOutcome &outcome : services) {
        // Only Failed, Stopped and Unknown remain.
        if (outcome.state != ServiceOutcome::State::Counted &&
            outcome.state != ServiceOutcome::State::Unticked)
            failed.append(outcome.service);
    }
    return failed;
}

QStringList RunResult::stoppedServices() const
{
    QStringList stopped;
    for (const ServiceOutcome &outcome : services) {
        if (outcome.state == ServiceOutcome::State::Stopped)
            stopped.append(outcome.service);
    }
    return stopped;
}

const ServiceOutcome *RunResult::outcome(const QString &service) const
{
    for (const ServiceOutcome &outcome : services) {
        if (outcome.service == service)
            return &outcome;
    }
    return nullptr;
}
