/*
 * Turns a finished run into a stored row whose body is compact JSON with one entry per service,
 * holding either its failure text or its count, total and records, and reads such a body back.
 * `stored` and `read` mirror each other: the keys `recordJson` writes are the ones `keptRecord`
 * reads. `read` accepts a row only when the body parses and its figures agree with each other and
 * with the row's own total and completeness. `keep` takes the user id and cap from the session and
 * hands the row to the store.
 */
#include "run_archive.h"

#include "result_store.h"
#include "run_result.h"
#include "service_kind.h"
#include "session.h"
#include "user_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Optional fields are written only when present, so that `keptRecord` can tell a missing name or
// item count from an empty or zero one.
QJsonObject recordJson(const OrderRecord &record)
{
    QJsonObject json{{u"id"_qs, record.engagementId},
                     {u"at"_qs, record.createdDateValue().toString(Qt::ISODateWithMs)},
                     {u"total"_qs, record.total},
                     {u"from"_qs, record.from},
                     {u"to"_qs, record.to}};
    if (record.restaurantName)
        json.insert(u"restaurantName"_qs, *record.restaurantName);
    if (record.numItem)
        json.insert(u"numItem"_qs, *record.numItem);
    return json;
}

// `read` has already checked that "id" is a string and "total" a number; the other fields fall
// back to an empty string or an invalid date-time when absent.
OrderRecord keptRecord(const QJsonValue &json)
{
    OrderRecord record;
    record.engagementId = json[u"id"_qs].toString();
    record.createdDate = QDateTime::fromString(json[u"at"_qs].toString(), Qt::ISODateWithMs);
    record.total = json[u"total"_qs].toDouble();
    record.from = json[u"from"_qs].toString();
    record.to = json[u"to"_qs].toString();
    if (json[u"restaurantName"_qs].isString())
        record.restaurantName = json[u"restaurantName"_qs].toString();
    if (json[u"numItem"_qs].isDouble())
        record.numItem = qint64(json[u"numItem"_qs].toDouble());
    return record;
}

// Within a fraction of a đồng: the figures were written from the same sums.
bool sameAmount(double a, double b)
{
    // A difference of 0.004 between 150000 and 150000.004 passes; 150000.01 against 150000 fails.
    return std::abs(a - b) < 0.005;
}

} // namespace

std::optional<QList<RunArchive::KeptService>> RunArchive::read(const StoredResult &kept)
{
    if (!kept.readable)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(kept.body.toUtf8(), &error);
    const QJsonValue services = document.object()[u"services"_qs];
    // A body that does not parse yields an empty object, so "services" is undefined and the row is
    // rejected either way.
    if (error.error != QJsonParseError::NoError || !services.isArray())
        return std::nullopt;
    QList<KeptService> read;
    double total = 0.0;
    bool anyFailed = false;
    for (const QJsonValue &service : services.toArray()) {
        KeptService body{service[u"service"_qs].toString(), {}, {}, 0.0};
        // A single unknown service code rejects the whole row.
        if (!serviceKind(body.service))
            return std::nullopt;
        // A failed entry carries no records: it keeps a total of 0 and adds nothing to the grand
        // total.
        if (service[u"failure"_qs].isString()) {
            body.failure = service[u"failure"_qs].toString();
            anyFailed = true;
            read.append(body);
            continue;
        }
        const QJsonValue records = service[u"records"_qs];
        // The written count must equal the records present; a count of 3 beside two records
        // rejects the row.
        if (!records.isArray() || !service[u"count"_qs].isDouble() ||
            !service[u"total"_qs].isDouble() ||
            service[u"count"_qs].toDouble() != double(records.toArray().size()))
            return std::nullopt;
        double sum = 0.0;
        for (const QJsonValue &json : records.toArray()) {
            if (!json[u"id"_qs].isString() || !json[u"total"_qs].isDouble())
                return std::nullopt;
            body.records.append(keptRecord(json));
            sum += body.records.constLast().total;
        }
        body.total = service[u"total"_qs].toDouble();
        // The total is recomputed from the records and must match the written one within the
        // tolerance.
        if (!std::isfinite(body.total) || !sameAmount(sum, body.total))
            return std::nullopt;
        total += body.total;
        read.append(body);
    }
    // A row marked complete must hold no failed entry, and one marked incomplete at least one; the
    // counted totals must also add up to the row's total.
    if (anyFailed == kept.complete || !sameAmount(total, kept.total))
        return std::nullopt;
    return read;
}

StoredResult RunArchive::stored(const RunResult &result, const QString &userId, double cap)
{
    QJsonArray json;
    for (const ServiceOutcome &outcome : result.services) {
        QJsonObject entry{{u"service"_qs, outcome.service}};
        // Stopped gets a fixed text, Failed its own failure text, and Unticked or Unknown a fixed
        // text saying it could not be counted.
        if (!outcome.counted()) {
            // Also a service the run reported without counting (unticked during the run).
            entry.insert(u"failure"_qs,
                         outcome.state == ServiceOutcome::State::Stopped ? u"đã dừng"_qs
                         : outcome.state == ServiceOutcome::State::Failed
                             ? outcome.failure.text
                             : u"không tính được"_qs);
        } else {
            QJsonArray records;
            for (const OrderRecord &record : outcome.orders)
                records.append(recordJson(record));
            // The count is taken from the records written, so `read`'s count check holds for every
            // row this writes.
            entry.insert(u"count"_qs, records.size());
            entry.insert(u"total"_qs, outcome.total);
            entry.insert(u"records"_qs, records);
        }
        json.append(entry);
    }
    StoredResult kept;
    kept.userId = userId;
    // Only the dates of the period are kept, not the times.
    kept.periodStart = result.periodStart.date();
    kept.periodEnd = result.periodEnd.date();
    kept.finishedAt = result.endedAt;
    kept.total = result.total;
    kept.cap = cap;
    kept.complete = result.complete();
    kept.body = QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"services"_qs, json}}).toJson(QJsonDocument::Compact));
    return kept;
}

RunArchive::RunArchive(ResultStore &store, const Session &session)
    : _store(store), _session(session)
{
}

void RunArchive::keep(const RunResult &result)
{
    const std::shared_ptr<UserRecord> &user = _session.userInfo();
    // A run with no service is never kept.
    if (!user || !UserRecord::hasKnownId(*user) || result.services.isEmpty())
        return;
    _store.save(stored(result, user->userId, _session.cap()));
}
