#pragma once

#include "excluded_order.h"
#include "order_record.h"
#include "service_client.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ServiceKind;

// Why a service was not counted, as the user reads it, and what kind of failure it was when the
// service layer said.
struct RunFailure {
    QString text;
    std::optional<ServiceError::Kind> kind;

    bool operator==(const RunFailure &) const = default;
};

// What one service came to in one run.
struct ServiceOutcome {
    enum class State {
        Counted,  // scanned to its end: its orders and total are the month's
        Failed,   // the scan failed; `failure` says why
        Stopped,  // the run was stopped before this service was finished
        Unticked, // unticked while the run went on: it reported nothing, and nothing is not zero
        Unknown,  // a code the program does not offer
    };

    QString service;
    State state = State::Counted;
    // The orders counted, and their total; none and 0 unless counted.
    QList<OrderRecord> orders;
    double total = 0.0;
    RunFailure failure;
    // What its scan saw in this run and did not count, with the reasons; also for a failed scan,
    // as far as it got.
    QList<ExcludedOrder> excluded;

    bool counted() const { return state == State::Counted; }
    // Null for a code the program does not offer.
    const ServiceKind *kind() const;
    // The service's name, or its code when the program does not offer it.
    QString name() const;

};

// One check run's outcome, the one value every reader of a run takes: its period, when it started
// and ended, and each service it was asked for in run order.
struct RunResult {
    QDateTime periodStart;
    QDateTime periodEnd;
    QDateTime startedAt;
    QDateTime endedAt;
    QList<ServiceOutcome> services;
    // The report's blocks, one per service the run reached, in run order.
    QString blocks;
    // What the services reported, added up in run order.
    double total = 0.0;

    // Every service counted: the total is the month's. A run with no service is not complete.
    bool complete() const;
    // At least one service counted: the total is then a lower bound at least.
    bool anyCounted() const;
    QStringList codes() const;
    // The services not counted, for whatever reason but unticking: failed, stopped, unknown.
    QStringList failedServices() const;
    QStringList stoppedServices() const;
    // Null for a service the run was not asked for.
    const ServiceOutcome *outcome(const QString &service) const;

};
