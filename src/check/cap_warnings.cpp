/*
 * Works out which cap and failure warnings a check result calls for, and records each one in the
 * preferences store under a key per user and billing period before it is said. due() is static and
 * gives at most one threshold warning plus one failure warning. claim() then takes the warning's
 * key while handing the store the keys of every higher threshold. release() removes a claim whose
 * warning could not be delivered.
 */
#include "cap_warnings.h"

#include "money.h"
#include "preferences_store.h"

#include <QDateTime>

namespace {

// Ordered from lowest to highest: claim() treats every entry after a mark as a higher threshold.
const QStringList thresholds = {QStringLiteral("80"), QStringLiteral("90"), QStringLiteral("100")};

} // namespace

QList<CapWarnings::Warning> CapWarnings::due(double total, double cap,
                                             const QStringList &failedServices)
{
    QList<Warning> warnings;
    // A cap of zero or below gives no threshold warning, though a failure warning can still
    // follow.
    if (cap > 0) {
        const double share = total / cap;
        // Only the highest threshold passed is chosen, and 100 needs the total strictly over the
        // cap: 1000 of a cap of 1000 gives 90, and 850 of 1000 gives 80.
        const int passed = share > 1.0 ? 100 : share >= 0.9 ? 90 : share >= 0.8 ? 80 : 0;
        if (passed > 0) {
            // With a service missing the total is only a floor, and said so, as the window does.
            const QString atLeast =
                failedServices.isEmpty() ? QString() : QStringLiteral("ít nhất ");
            const QString spent = atLeast + Money::format(total);
            const QString body =
                passed == 100
                    ? QStringLiteral("Đã dùng %1, vượt hạn mức %2%3 (hạn mức %4)")
                          .arg(spent, atLeast, Money::format(total - cap), Money::format(cap))
                    : QStringLiteral("Đã dùng %1 (%2 % hạn mức %3)")
                          .arg(spent)
                          .arg(int(share * 100))
                          .arg(Money::format(cap));
            warnings.append({QString::number(passed),
                             passed == 100
                                 ? QStringLiteral("Tallyvane: đã vượt hạn mức")
                                 : QStringLiteral("Tallyvane: đã dùng %1 % hạn mức").arg(passed),
                             body});
        }
    }
    if (!failedServices.isEmpty())
        warnings.append({QStringLiteral("failed"), QStringLiteral("Tallyvane: check chưa xong"),
                         QStringLiteral("Không check được: %1")
                             .arg(failedServices.join(QStringLiteral(", ")))});
    return warnings;
}

QString CapWarnings::key(const QDate &periodStart, const QString &mark) const
{
    return QStringLiteral("%1:%2:%3:%4")
        .arg(QString::fromLatin1(storeKey), _userId, periodStart.toString(Qt::ISODate), mark);
}

bool CapWarnings::claim(const QDate &periodStart, const Warning &warning)
{
    // A higher threshold said covers the lower ones.
    QStringList higher;
    // A mark outside the thresholds, such as "failed", is found at -1 and gets no higher keys,
    // while "80" gets the keys of "90" and "100".
    const qsizetype at = thresholds.indexOf(warning.mark);
    if (at >= 0)
        for (const QString &mark : thresholds.mid(at + 1))
            higher.append(key(periodStart, mark));
    // The value stored under the key is the UTC time of the claim.
    return _store.claim(key(periodStart, warning.mark),
                        QDateTime::currentDateTimeUtc().toString(Qt::ISODate), higher);
}

void CapWarnings::release(const QDate &periodStart, const Warning &warning)
{
    // Only this mark's key goes; claims of other thresholds stay.
    _store.remove(key(periodStart, warning.mark));
}
