/*
 * Builds the plain-text report of a run and the subject it is shared under. The summary gives the
 * period, the start time, one line per service with its count and total or the reason it was not
 * counted, and then the totals against the cap. When every service counted, it shows what is left
 * and any overrun. When any service is missing, the total is given as a lower bound or as unknown,
 * what is left is unknown, and the reasons are listed.
 */
#include "run_report.h"

#include "date_format.h"
#include "money.h"
#include "run_result.h"

namespace RunReport {

QString summary(const RunResult &result, double cap)
{
    const auto money = [](double amount) { return Money::format(amount); };
    QString text = QStringLiteral("Kỳ : %1 -> %2\n")
                       .arg(DateFormat::format(result.periodStart, u"dd/MM/yyyy"_qs),
                            DateFormat::format(result.periodEnd, u"dd/MM/yyyy"_qs));
    text +=
        QStringLiteral("Check lúc : %1\n")
            .arg(DateFormat::format(result.startedAt.toLocalTime(), u"HH:mm dd/MM/yyyy"_qs));

    QStringList missing;
    QStringList reasons;
    bool anyCounted = false;
    // Counted services `continue`, so every service that reaches the code below it is one that was
    // not counted.
    for (const ServiceOutcome &outcome : result.services) {
        const QString &service = outcome.service;
        const QString name = outcome.name();
        if (outcome.counted()) {
            anyCounted = true;
            text += QStringLiteral("%1 (%2) : %3 đơn, %4\n")
                        .arg(name, service)
                        .arg(outcome.orders.size())
                        .arg(money(outcome.total));
            continue;
        }
        QString reason;
        // The reason follows the state: Unknown, Stopped and Failed each have their own text, and
        // a failure with empty text falls back to a generic one. The final `else` therefore covers
        // only Unticked.
        if (outcome.state == ServiceOutcome::State::Unknown)
            reason = QStringLiteral("mã không hợp lệ");
        else if (outcome.state == ServiceOutcome::State::Stopped)
            reason = QStringLiteral("đã dừng");
        else if (outcome.state == ServiceOutcome::State::Failed)
            reason = outcome.failure.text.isEmpty() ? QStringLiteral("lỗi") : outcome.failure.text;
        else
            // Unticked while the run went on: it reported nothing, and nothing is not zero.
            reason = QStringLiteral("bỏ chọn trong lúc check");
        text += QStringLiteral("%1 (%2) : chưa tính (%3)\n").arg(name, service, reason);
        missing.append(name);
        reasons.append(name + QStringLiteral(" (") + reason + u')');
    }

    // Spending of 1,200,000 against a cap of 1,000,000 shows a remaining amount of -200,000 and an
    // overrun line of 200,000.
    const double spent = result.total;
    if (missing.isEmpty()) {
        text += QStringLiteral("Tổng cộng đã dùng : ") + money(spent) + u'\n';
        text += QStringLiteral("Hạn mức : ") + money(cap) + u'\n';
        text += QStringLiteral("Còn lại trong tháng : ") + money(cap - spent) + u'\n';
        if (spent > cap)
            text += QStringLiteral("Vượt hạn mức ") + money(spent - cap) + u'\n';
        return text;
    }
    // A total that lacks a service is said to be one, never passed off as the month's.
    const QString lacking = QStringLiteral(" (thiếu ") + missing.join(QStringLiteral(", ")) + u')';
    // With no counted service the total is said to be unknown, not shown as 0.
    text += QStringLiteral("Tổng cộng đã dùng : ") +
            (anyCounted ? QStringLiteral("ít nhất ") + money(spent) : u"chưa biết"_qs) + lacking +
            u'\n';
    text += QStringLiteral("Hạn mức : ") + money(cap) + u'\n';
    text += QStringLiteral("Còn lại trong tháng : chưa biết\n");
    // The overrun is shown only when something counted, and then it is a lower bound like the
    // total.
    if (anyCounted && spent > cap)
        text += QStringLiteral("Vượt hạn mức ít nhất ") + money(spent - cap) + u'\n';
    text += QStringLiteral("Lần check này chưa đầy đủ, chưa tính: ") +
            reasons.join(QStringLiteral(", ")) + u'\n';
    return text;
}

QString text(const RunResult &result, double cap)
{
    // The summary ends with a newline, so this leaves an empty line before the blocks.
    return summary(result, cap) + u'\n' + result.blocks;
}

QString subject(const RunResult &result)
{
    const QString pattern = QStringLiteral("dd/MM");
    return QStringLiteral("Check vexacorp [") + DateFormat::format(result.periodStart, pattern) +
           QStringLiteral(" -> ") + DateFormat::format(result.periodEnd, pattern) +
           QStringLiteral("]");
}

} // namespace RunReport
