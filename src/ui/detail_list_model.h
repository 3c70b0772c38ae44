#pragma once

#include "order_record.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <vector>

// The counted orders of one service's scan as the detail screen lists them, one card per order in
// the order given, with every line already written.
class DetailListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a service row")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString totalText READ totalText CONSTANT)
    // Food cards name the restaurant where the others name the start address.
    Q_PROPERTY(bool isFood READ isFood CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)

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
    };
    Q_ENUM(Role)

    // Titled with the display name of `service`'s kind (an unknown code names itself).
    DetailListModel(QList<OrderRecord> histories, const QString &service, double serviceTotal,
                    QObject *parent = nullptr);

    QString title() const { return _title; }
    // A list of another run than the one on screen names its period in the title; before the
    // screen is given the list.
    void markPeriod(const QString &period) { _title += QStringLiteral(" (") + period + u')'; }
    QString totalText() const;
    bool isFood() const { return _isFood; }
    int count() const { return int(_histories.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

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
    };

    // Written the first time the card is asked for, then kept: a long list is opened without
    // writing the cards it does not show, and a card scrolled back into view is not written again.
    const Card &card(int row) const;

    QList<OrderRecord> _histories;
    QString _title;
    bool _isFood;
    double _serviceTotal;
    mutable std::vector<std::optional<Card>> _cards;
};
