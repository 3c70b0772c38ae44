#pragma once

#include "app_context.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

// The kept periods of the signed-in user, newest first: the period, its total, the cap it was
// checked against and whether it stayed within it.
class PeriodHistoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the allowance panel")
    // Read when set; nobody signed in, or no store, lists nothing.
    Q_PROPERTY(AppContext *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY appChanged)

public:
    enum Role { PeriodRole = Qt::UserRole + 1, TotalRole, CapRole, OutcomeRole, OverRole };

    explicit PeriodHistoryModel(QObject *parent = nullptr);

    AppContext *app() const { return _app; }
    void setApp(AppContext *app);
    bool isEmpty() const { return _rows.isEmpty(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void appChanged();

private:
    struct Row {
        QString period;
        QString total;
        QString cap;
        QString outcome;
        bool over = false;
    };

    QPointer<AppContext> _app;
    QList<Row> _rows;
};
