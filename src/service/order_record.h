#pragma once

#include "json_fwd.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// One order of any service in a common form. Fields a service does not fill stay absent.
struct OrderRecord {
    Q_GADGET
    Q_PROPERTY(QDateTime createdDate READ createdDateValue)
    Q_PROPERTY(QString engagementId MEMBER engagementId)
    Q_PROPERTY(double total MEMBER total)
    Q_PROPERTY(QString from MEMBER from)
    Q_PROPERTY(QString to MEMBER to)
    Q_PROPERTY(QString restaurantName READ restaurantNameValue)
    Q_PROPERTY(QVariant numItem READ numItemValue)

public:
    // 2^53: below it every whole amount is held exactly, so the CSV, the JSON, the report and the
    // window all write the same digits; a larger one (which the service never charges) may
    // already have been rounded on reading.
    static constexpr double exactAmountLimit = 9007199254740992.0;

    std::optional<QDateTime> createdDate;
    QString engagementId;
    double total = 0.0;
    // Whether the amount read as a non-negative number below exactAmountLimit; `total` is 0 when
    // it did not.
    bool totalReadable = true;
    std::optional<double> debt_money;
    std::optional<QString> foodDeliveryStatus;
    std::optional<QString> payment_mode;
    std::optional<bool> is_paid;
    QString from;
    QString to;
    std::optional<QString> restaurantName;
    std::optional<qint64> numItem;

    // Each reads one element of its service's history list. Throws RecordError when "is_corp" is
    // present and neither a boolean nor null; no other value ever fails a record.
    static OrderRecord fromTransJson(const Json &object);
    static OrderRecord fromPADJson(const Json &object);
    static OrderRecord fromFoodJson(const Json &object);

    // Invalid when absent.
    QDateTime createdDateValue() const { return createdDate.value_or(QDateTime()); }
    // Null when absent.
    QString restaurantNameValue() const { return restaurantName.value_or(QString()); }
    // Undefined when absent.
    QVariant numItemValue() const { return numItem ? QVariant(*numItem) : QVariant(); }
};

// ISO 8601 date or date-time: a date alone is midnight; 'T' or a blank before the time; optional
// seconds and fraction; optional "Z" or ±hh:mm, which give a UTC value. Without a zone the value
// is local time. Absent for anything else.
std::optional<QDateTime> parseIso8601(const QString &text);
