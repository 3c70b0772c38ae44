/*
 * Turns one service's order records into list rows for QML. Two lists sit behind one model: the
 * counted histories and the excluded orders, switched by showsExcluded. Each row's strings are
 * written once into a per-list Card cache with one slot per order, and data serves every role from
 * that cache or straight from the record. setExcluded and setShowsExcluded reset the model so
 * views read their rows again, and title and count follow listChanged.
 */
#include "detail_list_model.h"

#include "date_format.h"
#include "money.h"
#include "service_kind.h"

#include <QStringList>

namespace {

// A service code with no known kind has a null kind, so the raw code becomes the name.
QString titleOf(const ServiceKind *kind, const QString &service)
{
    return kind ? kind->displayName : service;
}

// An icon, a gap as wide as the one between an icon and its text elsewhere, then the text.
QString iconLine(QChar icon, const QString &text)
{
    // QChar(0x2002) is the Unicode en space, which is wider than an ordinary space.
    return QString(icon) + QChar(0x2002) + text;
}

} // namespace

// Each history gets an empty card slot here. The excluded slots are made by setExcluded.
DetailListModel::DetailListModel(QList<OrderRecord> histories, const QString &service,
                                 double serviceTotal, QObject *parent)
    : QAbstractListModel(parent), _histories(std::move(histories)),
      _name(titleOf(serviceKind(service), service)),
      // The food kind is the one whose orders come from restaurants.
      _isFood(serviceKind(service) &&
              serviceKind(service)->decision == ServiceKind::Decision::FoodDetail),
      _serviceTotal(serviceTotal), _cards(std::size_t(_histories.size()))
{
}

void DetailListModel::setExcluded(QList<ExcludedOrder> excluded)
{
    beginResetModel();
    _excluded = std::move(excluded);
    // Every excluded slot is emptied, so cards written for an earlier excluded list are never
    // served again.
    _excludedCards.assign(std::size_t(_excluded.size()), std::nullopt);
    // For example, with no counted orders and 3 excluded ones, the model opens on the excluded
    // list. With any counted order it opens on the counted list. Setting the field directly avoids
    // a second reset inside setShowsExcluded.
    _showsExcluded = _histories.isEmpty() && !_excluded.isEmpty();
    endResetModel();
    emit listChanged();
}

void DetailListModel::setPeriod(const QDateTime &start, const QDateTime &end)
{
    _periodStart = start;
    _periodEnd = end;
    // The period only changes the title, so no model reset is needed, just listChanged.
    emit listChanged();
}

void DetailListModel::setShowsExcluded(bool showsExcluded)
{
    // Returning early on the same value spares the views a needless reset and signal.
    if (showsExcluded == _showsExcluded)
        return;
    // A reset is needed because every row and the row count change when the list switches.
    beginResetModel();
    _showsExcluded = showsExcluded;
    endResetModel();
    emit listChanged();
}

QString DetailListModel::reasonText(ExclusionReason reason)
{
    switch (reason) {
    case ExclusionReason::PaidPersonally:
        return QStringLiteral("Trả bằng tiền cá nhân");
    case ExclusionReason::NotCompleted:
        return QStringLiteral("Đã hủy hoặc không giao thành công");
    case ExclusionReason::OutsidePeriod:
        return QStringLiteral("Ngoài kỳ tính");
    case ExclusionReason::OthersGroupOrder:
        return QStringLiteral("Đơn nhóm của thành viên khác");
    case ExclusionReason::Gift:
        return QStringLiteral("Quà tặng do người khác đặt");
    case ExclusionReason::Repeated:
        return QStringLiteral("Lặp lại: đơn đã có ở trang trước");
    case ExclusionReason::PaymentCheckFailed:
        return QStringLiteral("Không kiểm tra được thanh toán");
    case ExclusionReason::UnpaidRemainder:
        return QStringLiteral("Còn nợ tiền chuyến");
    case ExclusionReason::NoAmount:
        return QStringLiteral("Số tiền 0đ");
    case ExclusionReason::NotPaid:
        return QStringLiteral("Chưa thanh toán");
    }
    // Reached only for a value outside the enum, in which case the screen shows no reason.
    return QString();
}

QString DetailListModel::title() const
{
    // For example, 3 excluded orders of service X read "X · 3 không tính". The counted list uses
    // the "chuyến" suffix instead.
    QString title = _showsExcluded ? QStringLiteral("%1 · %2 không tính").arg(_name).arg(count())
                                   : QStringLiteral("%1 · %2 chuyến").arg(_name).arg(count());
    // The period is added only when both ends are valid, as day and month with no year.
    if (_periodStart.isValid() && _periodEnd.isValid()) {
        const QString pattern = QStringLiteral("dd/MM");
        title += QStringLiteral(" · kỳ %1 -> %2")
                     .arg(DateFormat::format(_periodStart, pattern),
                          DateFormat::format(_periodEnd, pattern));
    }
    return title;
}

QString DetailListModel::countedTabText() const
{
    // Counts the whole counted list whether or not it is the list shown. The excluded tab does the
    // same for its list.
    return QStringLiteral("Tính (%1)").arg(_histories.size());
}

QString DetailListModel::excludedTabText() const
{
    return QStringLiteral("Không tính (%1)").arg(_excluded.size());
}

QString DetailListModel::totalText() const
{
    return QStringLiteral("Total : ") + Money::format(_serviceTotal);
}

int DetailListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no rows.
    return parent.isValid() ? 0 : count();
}

const OrderRecord &DetailListModel::record(int row) const
{
    // at() checks the row's range, and data() has already checked the index.
    return _showsExcluded ? _excluded.at(row).record : _histories.at(row);
}

const DetailListModel::Card &DetailListModel::card(int row) const
{
    // The cache picked and the list record() reads both depend on _showsExcluded, so switching
    // lists never mixes cards. The caches are mutable so that a const read can fill them.
    std::optional<Card> &kept = (_showsExcluded ? _excludedCards : _cards).at(std::size_t(row));
    if (kept)
        return *kept;
    const OrderRecord &record = this->record(row);
    // A missing dish count is taken as 0, which leaves dishes empty and hides its line.
    const qint64 dishes = record.numItem.value_or(0);
    Card card;
    card.created = DateFormat::orderTime(record.createdDateValue());
    card.engagementText = QStringLiteral("Enga/order Id : ") + record.engagementId;
    // Food cards put the restaurant in the "from" slot. Other services put the start address
    // there.
    card.from = _isFood ? record.restaurantNameValue() : record.from;
    card.dishes = dishes > 0 ? QString::number(dishes) + QStringLiteral(" món") : QString();
    card.amount = Money::format(record.total);

    // The time line is kept apart from the body. The body lists from, to, the dishes when present,
    // the amount, and the reason in the excluded list.
    card.timeLine = iconLine(u'◷', card.created);
    QStringList lines{iconLine(_isFood ? u'⌂' : u'☺', card.from), iconLine(u'⚑', record.to)};
    if (!card.dishes.isEmpty())
        lines.append(iconLine(u'☰', card.dishes));
    lines.append(iconLine(u'₫', card.amount));
    // Only cards in the excluded list get a reason, so counted cards keep an empty reason role.
    if (_showsExcluded) {
        card.reason = reasonText(_excluded.at(row).reason);
        lines.append(iconLine(u'⊘', card.reason));
    }
    card.bodyLines = lines.join(u'\n');

    // The words of the service's report, so that a card sounds the same as its lines there.
    QStringList said{QStringLiteral("Ngày tạo : ") + card.created, card.engagementText,
                     (_isFood ? QStringLiteral("Nhà hàng : ") : QStringLiteral("Từ : ")) +
                         card.from,
                     QStringLiteral("Đến : ") + record.to};
    // Dishes and the reason follow the same conditions as the drawn lines, so the spoken card and
    // the drawn card carry the same fields.
    if (dishes > 0)
        said.append(QStringLiteral("Số món : ") + QString::number(dishes));
    said.append(QStringLiteral("Tổng cộng : ") + card.amount);
    if (_showsExcluded)
        said.append(QStringLiteral("Không tính : ") + card.reason);
    card.accessibleText = said.join(u'\n');

    // The cache slot is filled and a reference into it returned, so later calls for this row take
    // the early return above.
    kept = std::move(card);
    return *kept;
}

QVariant DetailListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes from other models, out-of-range rows and child indexes before card() or
    // record() use the row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const int row = index.row();
    switch (role) {
    case CreatedTextRole:
        return card(row).created;
    // The engagement id and the destination come straight from the record. The other roles go
    // through the cached card, which is written the first time it is asked for.
    case EngagementIdRole:
        return record(row).engagementId;
    case EngagementTextRole:
        return card(row).engagementText;
    case FromTextRole:
        return card(row).from;
    case ToTextRole:
        return record(row).to;
    case DishesTextRole:
        return card(row).dishes;
    case ShowsDishesRole:
        return !card(row).dishes.isEmpty();
    case AmountTextRole:
        return card(row).amount;
    case TimeLineRole:
        return card(row).timeLine;
    case BodyLinesRole:
        return card(row).bodyLines;
    case AccessibleTextRole:
        return card(row).accessibleText;
    case ReasonTextRole:
        return card(row).reason;
    }
    // Roles not listed, Qt's display role among them, give an empty value.
    return QVariant();
}

QHash<int, QByteArray> DetailListModel::roleNames() const
{
    // These are the property names QML delegates read, and each must stay paired with its Role.
    return {{CreatedTextRole, "createdText"},
            {EngagementIdRole, "engagementId"},
            {EngagementTextRole, "engagementText"},
            {FromTextRole, "fromText"},
            {ToTextRole, "toText"},
            {DishesTextRole, "dishesText"},
            {ShowsDishesRole, "showsDishes"},
            {AmountTextRole, "amountText"},
            {TimeLineRole, "timeLine"},
            {BodyLinesRole, "bodyLines"},
            {AccessibleTextRole, "accessibleText"},
            {ReasonTextRole, "reasonText"}};
}
