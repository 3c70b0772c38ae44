/*
 * Lists the signed-in user's stored periods, one row per stored result, each with its date range,
 * total spent, cap and outcome as ready-made display texts. setApp rebuilds every row inside one
 * model reset, reading periods from the results store. data and roleNames hand the five fields to
 * QML by role.
 */
#include "period_history_model.h"

#include "money.h"
#include "preferences_store.h"
#include "result_store.h"
#include "run_archive.h"
#include "ui_logging.h"
#include "user_record.h"

PeriodHistoryModel::PeriodHistoryModel(QObject *parent) : QAbstractListModel(parent) {}

void PeriodHistoryModel::setApp(AppContext *app)
{
    if (app == _app)
        return;
    // The reset starts before clearing, so views let go of their old rows first.
    beginResetModel();
    _app = app;
    _rows.clear();
    // No context, no signed-in user or no results store leaves the list empty.
    const auto &user = app ? app->config()->userInfo() : nullptr;
    QList<StoredResult> kept;
    if (user && app->results()) {
        try {
            kept = app->results()->periods(user->userId);
        } catch (const PreferencesError &error) {
            qCWarning(lcHome).noquote() << QString::fromUtf8(error.what());
        }
    }
    // Day/month/year, with " -> " between the start and the end of the period.
    const QString pattern = QStringLiteral("dd/MM/yyyy");
    for (const StoredResult &stored : std::as_const(kept)) {
        Row row;
        row.period = stored.periodStart.toString(pattern) + QStringLiteral(" -> ") +
                     stored.periodEnd.toString(pattern);
        if (!RunArchive::canRead(stored)) {
            // Its figures would read as 0đ: none of them is shown.
            row.total = QStringLiteral("Đã dùng: không đọc được");
            row.cap = QStringLiteral("Hạn mức: không đọc được");
            row.outcome = QStringLiteral("Kết quả đã lưu không đọc được");
            _rows.append(row);
            continue;
        }
        // An incomplete result prefixes the total and any overrun with "ít nhất ", marking them as
        // lower bounds.
        const QString atLeast = stored.complete ? QString() : QStringLiteral("ít nhất ");
        row.total = QStringLiteral("Đã dùng: ") + atLeast + Money::format(stored.total);
        row.cap = QStringLiteral("Hạn mức: ") + Money::format(stored.cap);
        // Over means strictly above: a total equal to the cap reads as within it with 0 remaining.
        row.over = stored.total > stored.cap;
        // The overrun is checked first, so an incomplete result already over its cap reports the
        // overrun rather than an unknown remainder.
        if (row.over)
            row.outcome = QStringLiteral("Vượt hạn mức ") + atLeast +
                          Money::format(stored.total - stored.cap);
        else if (!stored.complete)
            row.outcome = QStringLiteral("Thiếu dịch vụ: còn lại chưa biết");
        else
            row.outcome = QStringLiteral("Trong hạn mức, còn ") +
                          Money::format(stored.cap - stored.total);
        _rows.append(row);
    }
    endResetModel();
    emit appChanged();
}

int PeriodHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant PeriodHistoryModel::data(const QModelIndex &index, int role) const
{
    // Out-of-range or nested indexes are rejected before at() runs.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Row &row = _rows.at(index.row());
    switch (role) {
    case PeriodRole:
        return row.period;
    case TotalRole:
        return row.total;
    case CapRole:
        return row.cap;
    case OutcomeRole:
        return row.outcome;
    case OverRole:
        return row.over;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> PeriodHistoryModel::roleNames() const
{
    // The names QML delegates use for each role.
    return {{PeriodRole, "period"},
            {TotalRole, "total"},
            {CapRole, "cap"},
            {OutcomeRole, "outcome"},
            {OverRole, "over"}};
}
