#include "detail_list_model.h"

#include "date_format.h"
#include "money.h"
#include "service_kind.h"

namespace {

QString titleOf(const ServiceKind *kind, const QString &service)
{
    return kind ? kind->displayName : service;
}

} // namespace

DetailListModel::DetailListModel(QList<OrderRecord> histories, const QString &service,
                                 double serviceTotal, QObject *parent)
    : QAbstractListModel(parent), _histories(std::move(histories)),
      _title(titleOf(serviceKind(service), service)),
      // The food kind is the one whose orders come from restaurants.
      _isFood(serviceKind(service) &&
              serviceKind(service)->decision == ServiceKind::Decision::FoodDetail),
      _serviceTotal(serviceTotal)
{
}

QString DetailListModel::totalText() const
{
    return QStringLiteral("Total : ") + Money::format(_serviceTotal);
}

int DetailListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_histories.size());
}

QVariant DetailListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const OrderRecord &record = _histories.at(index.row());
    const qint64 dishes = record.numItem.value_or(0);
    switch (role) {
    case CreatedTextRole:
        return DateFormat::format(record.createdDateValue(),
                                                  QStringLiteral("hh:mm | dd/MM"));
    case EngagementIdRole:
        return record.engagementId;
    case EngagementTextRole:
        return QStringLiteral("Enga/order Id : ") + record.engagementId;
    case FromTextRole:
        return isFood() ? record.restaurantNameValue() : record.from;
    case ToTextRole:
        return record.to;
    case DishesTextRole:
        return dishes > 0 ? QString::number(dishes) + QStringLiteral(" món") : QString();
    case ShowsDishesRole:
        return dishes > 0;
    case AmountTextRole:
        return Money::format(record.total);
    }
    return QVariant();
}

QHash<int, QByteArray> DetailListModel::roleNames() const
{
    return {{CreatedTextRole, "createdText"},
            {EngagementIdRole, "engagementId"},
            {EngagementTextRole, "engagementText"},
            {FromTextRole, "fromText"},
            {ToTextRole, "toText"},
            {DishesTextRole, "dishesText"},
            {ShowsDishesRole, "showsDishes"},
            {AmountTextRole, "amountText"}};
}
