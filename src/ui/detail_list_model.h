#pragma once

#include "excluded_order.h"
#include "order_record.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <vector>

// The orders of one service's scan as the detail screen lists them, one card per order in the
// order given, with every line already written: the counted ones ("Tính") or the ones the scan
// saw and did not count, each with its reason ("Không tính").
class DetailListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a service row")
    // The service, how many orders the list shows and, once given, their period.
    Q_PROPERTY(QString title READ title NOTIFY listChanged)
    Q_PROPERTY(QString totalText READ totalText CONSTANT)
    // Food cards name the restaurant where the others name the start address.
    Q_PROPERTY(bool isFood READ isFood CONSTANT)
    // Of the list shown.
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    // The list shown: the orders not counted instead of the counted ones.
    Q_PROPERTY(bool showsExcluded READ showsExcluded WRITE setShowsExcluded NOTIFY listChanged)
    Q_PROPERTY(QString countedTabText READ countedTabText CONSTANT)
    Q_PROPERTY(QString excludedTabText READ excludedTabText CONSTANT)

public:
    enum Role {
        CreatedTextRole = Qt::UserRole + 1,
        EngagementIdRole,
        EngagementTextRole,
        FromTextRole,
        ToTextRole,
        // Empty unless the order has a positive number of dishes.
        DishesTextRole,
        ShowsDishesRole,
        AmountTextRole,
        // The card as drawn: its first line (the time, after its icon), then the other lines, one
        // a row, each after its icon.
        TimeLineRole,
        BodyLinesRole,
        // The card as a reader says it: every field after what it means.
        AccessibleTextRole,
        // Why the order is not counted, in words; empty in the counted list.
        ReasonTextRole,
    };
    Q_ENUM(Role)

    // Titled with the display name of `service`'s kind (an unknown code names itself).
    DetailListModel(QList<OrderRecord> histories, const QString &service, double serviceTotal,
                    QObject *parent = nullptr);

    // The orders the scan did not count; before the screen is given the list. With no counted
    // order the list opens on them.
    void setExcluded(QList<ExcludedOrder> excluded);
    // The billing period the orders were scanned for; before the screen is given the list.
    void setPeriod(const QDateTime &start, const QDateTime &end);

    // What the screen says of a reason.
    static QString reasonText(ExclusionReason reason);

    QString title() const;
    QString totalText() const;
    bool isFood() const { return _isFood; }
    int count() const { return _showsExcluded ? int(_excluded.size()) : int(_histories.size()); }
    int countedCount() const { return int(_histories.size()); }
    int excludedCount() const { return int(_excluded.size()); }
    bool showsExcluded() const { return _showsExcluded; }
    void setShowsExcluded(bool showsExcluded);
    QString countedTabText() const;
    QString excludedTabText() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void listChanged();

private:
    struct Card {
        QString created;
        QString engagementText;
        QString from;
        QString dishes;
        QString amount;
        QString timeLine;
        QString bodyLines;
        QString accessibleText;
        QString reason;
    };

    // Written the first time the card is asked for, then kept: a long list is opened without
    // writing the cards it does not show, and a card scrolled back into view is not written again.
    const Card &card(int row) const;
    const OrderRecord &record(int row) const;

    QList<OrderRecord> _histories;
    QList<ExcludedOrder> _excluded;
    QString _name;
    bool _isFood;
    double _serviceTotal;
    QDateTime _periodStart;
    QDateTime _periodEnd;
    bool _showsExcluded = false;
    mutable std::vector<std::optional<Card>> _cards;
    mutable std::vector<std::optional<Card>> _excludedCards;
};
