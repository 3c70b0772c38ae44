#include "cap_warnings.h"

#include "money.h"
#include "preferences_store.h"

namespace {

QString periodTag(const QDate &periodStart)
{
    return periodStart.toString(Qt::ISODate);
}

} // namespace

QStringList CapWarnings::_said(const QDate &periodStart) const
{
    // "<period start>:<mark>,<mark>"; another period's marks are forgotten.
    const QString stored = _store.getString(QString::fromLatin1(storeKey)).value_or(QString());
    const qsizetype colon = stored.indexOf(u':');
    if (colon < 0 || stored.left(colon) != periodTag(periodStart))
        return {};
    return stored.mid(colon + 1).split(u',', Qt::SkipEmptyParts);
}

QList<CapWarnings::Warning> CapWarnings::due(const QDate &periodStart, double total, double cap,
                                             const QStringList &failedServices) const
{
    const QStringList said = _said(periodStart);
    QList<Warning> warnings;
    if (cap > 0) {
        const double share = total / cap;
        const int passed = share > 1.0 ? 100 : share >= 0.9 ? 90 : share >= 0.8 ? 80 : 0;
        if (passed > 0 && !said.contains(QString::number(passed))) {
            const QString spent = Money::format(total);
            const QString body =
                passed == 100
                    ? QStringLiteral("Đã dùng %1, vượt hạn mức %2").arg(spent, Money::format(cap))
                    : QStringLiteral("Đã dùng %1 (%2 % hạn mức %3)")
                          .arg(spent)
                          .arg(int(share * 100))
                          .arg(Money::format(cap));
            warnings.append({QString::number(passed),
                             passed == 100 ? QStringLiteral("Tallyvane: đã vượt hạn mức")
                                           : QStringLiteral("Tallyvane: đã dùng %1 % hạn mức")
                                                 .arg(passed),
                             body});
        }
    }
    if (!failedServices.isEmpty() && !said.contains(QStringLiteral("failed")))
        warnings.append({QStringLiteral("failed"), QStringLiteral("Tallyvane: check chưa xong"),
                         QStringLiteral("Không check được: %1")
                             .arg(failedServices.join(QStringLiteral(", ")))});
    return warnings;
}

void CapWarnings::markSaid(const QDate &periodStart, const QList<Warning> &warnings)
{
    QStringList said = _said(periodStart);
    for (const Warning &warning : warnings) {
        // A higher threshold said covers the lower ones.
        const int passed = warning.mark.toInt();
        for (int threshold : {80, 90, 100})
            if (passed >= threshold && !said.contains(QString::number(threshold)))
                said.append(QString::number(threshold));
        if (!said.contains(warning.mark))
            said.append(warning.mark);
    }
    _store.setString(QString::fromLatin1(storeKey),
                     periodTag(periodStart) + u':' + said.join(u','));
}
